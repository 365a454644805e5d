// The desktop page's own logic: the monitor map's scale, the zone assignments a plan is asked
// for, and what the display watchdog's status means for the keep-or-revert countdown.
import type { MonitorView, Rect, WatchdogStatusView } from '../../bridge/contract';

// The map's box: every monitor's bounds in one frame, drawn `width` pixels wide.
export interface MonitorMap {
  origin: { left: number; top: number };
  scale: number;
  width: number;
  height: number;
}

export function monitorMap(monitors: MonitorView[], width: number): MonitorMap | null {
  if (monitors.length === 0) return null;
  const left = Math.min(...monitors.map((m) => m.bounds.left));
  const top = Math.min(...monitors.map((m) => m.bounds.top));
  const right = Math.max(...monitors.map((m) => m.bounds.left + m.bounds.width));
  const bottom = Math.max(...monitors.map((m) => m.bounds.top + m.bounds.height));
  const spanX = Math.max(right - left, 1);
  const scale = width / spanX;
  return { origin: { left, top }, scale, width, height: Math.max(bottom - top, 1) * scale };
}

// A rectangle of the desktop in the map's pixels.
export function onMap(map: MonitorMap, rect: Rect): Rect {
  return {
    left: (rect.left - map.origin.left) * map.scale,
    top: (rect.top - map.origin.top) * map.scale,
    width: rect.width * map.scale,
    height: rect.height * map.scale,
  };
}

// The windows placed on cells, in the order they were placed; a window on no cell is left out.
export function zoneAssignments(placed: Map<string, number>): { windowToken: string; cellId: number }[] {
  return [...placed].map(([windowToken, cellId]) => ({ windowToken, cellId }));
}

// About once a second while the countdown runs.
export const watchdogTickMs = 1000;

// The countdown after a display change: the deadline on the page's clock (the one the apply
// was stamped with), the watchdog's last answer and when it came. A watchdog in its own
// process answers `notArmed` until it reports how it ended, so until then the page counts
// to the deadline itself.
export interface Countdown {
  deadlineMs: number;
  status: WatchdogStatusView;
  nowMs: number;
  // Set once keep or revert was answered: `notArmed` then means nothing waits for a decision
  // any more (the watchdog settled and its report was read, or none was armed).
  decided?: boolean;
}

// How long past the deadline the page waits for the watchdog's report before it stops asking.
export const reportGraceMs = 15000;

export function startCountdown(nowMs: number, reversalSeconds: number): Countdown {
  return { deadlineMs: nowMs + reversalSeconds * 1000, status: { kind: 'waiting', remainingMs: reversalSeconds * 1000, reason: null }, nowMs };
}

// The whole seconds left to show, never below zero.
export function secondsLeft(countdown: Countdown): number {
  const { status } = countdown;
  const ms = status.kind === 'waiting' ? (status.remainingMs ?? 0) : countdown.deadlineMs - countdown.nowMs;
  return Math.max(0, Math.ceil(ms / 1000));
}

const finalKinds: WatchdogStatusView['kind'][] = ['kept', 'restored', 'restoredSingleScreen', 'restoreFailed'];

// The countdown with the watchdog's next answer, from a tick or (`decision`) from keep or
// revert. How the change ended stays: the watchdog reports it once, so an answer that crossed
// it (a second keep, a tick under way) only finds nothing left.
export function answered(countdown: Countdown, status: WatchdogStatusView, nowMs: number, decision = false): Countdown {
  if (finalKinds.includes(countdown.status.kind)) return countdown;
  return { ...countdown, status, nowMs, decided: countdown.decided === true || decision };
}

// Over once the change was kept or the displays restored (or could not be), once a decision
// found nothing waiting, or when no report came well past the deadline.
export function countdownOver(countdown: Countdown): boolean {
  switch (countdown.status.kind) {
    case 'waiting': return false;
    case 'notArmed': return countdown.decided === true || countdown.nowMs > countdown.deadlineMs + reportGraceMs;
    default: return true;
  }
}

// A fresh id for a record the page names (a profile, a shortcut).
export function freshId(prefix: string): string {
  return `${prefix}-${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 10)}`;
}
