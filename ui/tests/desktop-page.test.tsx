import { render } from 'preact';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type {
  InspectionView,
  LayoutApplication,
  LayoutPlanView,
  MonitorView,
  PresentationView,
  ShellModule,
  TopologyPlanView,
  WatchdogStatusView,
} from '../src/bridge/contract';
import { screenProfileRequest } from '../src/modules/desktop/Displays';
import DesktopPage from '../src/modules/desktop/index';
import { keepInspection, setShownBefore } from '../src/modules/desktop/kept-inspection';
import { answered, countdownOver, monitorMap, onMap, reportGraceMs, secondsLeft, startCountdown, type Countdown } from '../src/modules/desktop/model';
import { backend, handle, settle, callsOf } from './fake-backend';
import { click } from './page-input';

const module: ShellModule = {
  id: 'com.zelvo.desktop', name: 'Desktop', summary: '', version: '1', category: 'utility', accent: 'blue', icon: 'desktop',
  integrationStatus: 'ready', delivery: 'built_in', runtimeKind: 'ui_only', loadPolicy: 'on_demand', resourceClass: 'light', capabilities: [], selected: true,
  workspaceAvailable: true, engineIntegrated: true, engineLoaded: false, outputActive: false, runtimeRevision: 0,
  packState: 'built_in', installedPackVersion: null, availablePackVersion: null, packDownloadBytes: null,
  quickActions: [], blocker: null, releaseStatus: 'released', developmentPlayable: false,
};

// Labelled as the backend labels them: the primary by its role, the others by their device.
const monitor = (key: string, left: number, top: number, width: number, height: number): MonitorView => ({
  key, label: `${left === 0 ? 'Ecrã principal' : key} (${width}×${height})`, primary: left === 0, bounds: { left, top, width, height },
  workArea: { left, top, width, height: height - 40 }, scalePercent: key === 'EXT' ? null : 150,
});

const inspection: InspectionView = {
  revision: 3,
  monitors: [monitor('LAPTOP', 0, 0, 1920, 1080), monitor('EXT', 1920, 0, 1280, 1024)],
  windows: [
    { token: 'w1', title: 'Notes', application: 'notes.exe', instanceOrdinal: 0, monitor: 'LAPTOP',
      rect: { left: 0, top: 0, width: 800, height: 600 }, manageable: true, notice: null },
    { token: 'w2', title: 'Admin console', application: 'console.exe', instanceOrdinal: 0, monitor: 'EXT',
      rect: { left: 1920, top: 0, width: 800, height: 600 }, manageable: false, notice: 'Runs with higher rights' },
  ],
  followSession: false,
  capability: { monitors: [], remoteSession: false, elevated: false, scaleObserved: true, limitations: [] },
};

const plan = (needsResolution: boolean): LayoutPlanView => ({
  planId: 11, planRevision: 1, inspectionRevision: 3, title: 'Halves',
  steps: [{ entryId: 1, label: 'Notes', target: { left: 0, top: 0, width: 960, height: 1040 }, approximation: null }],
  ambiguities: needsResolution ? [{ entryId: 2, candidates: [inspection.windows[0]!, inspection.windows[1]!] }] : [],
  missingEntries: [], protectedEntries: [], missingMonitors: [], needsResolution,
});

const mounted: HTMLElement[] = [];
afterEach(() => {
  for (const host of mounted.splice(0)) render(null, host);
});
beforeEach(() => {
  backend.reset();
  keepInspection(null);
  setShownBefore(true);
});

function mount(): HTMLElement {
  const host = document.body.appendChild(document.createElement('div'));
  mounted.push(host);
  render(<DesktopPage module={module} openSettings={() => {}} showNotice={() => {}} refreshSnapshot={() => {}} />, host);
  return host;
}
const $ = <T extends Element = HTMLElement>(host: HTMLElement, selector: string) => host.querySelector<T>(selector)!;

describe('the monitor map', () => {
  it('draws every monitor in one frame at one scale, from the leftmost and topmost edge', () => {
    const monitors = [monitor('LEFT', -1280, 100, 1280, 1024), monitor('MAIN', 0, 0, 1920, 1080)];
    const map = monitorMap(monitors, 320)!;
    expect(map.scale).toBeCloseTo(0.1);
    expect(map.height).toBeCloseTo(112.4);
    expect(onMap(map, monitors[0]!.bounds)).toEqual({ left: 0, top: 10, width: 128, height: 102.4 });
    expect(onMap(map, monitors[1]!.bounds).left).toBeCloseTo(128);
    expect(monitorMap([], 320)).toBeNull();
  });
});

describe('the keep-or-revert countdown', () => {
  const at = (kind: WatchdogStatusView['kind'], nowMs: number, remainingMs: number | null = null): Countdown => ({
    deadlineMs: 15000, status: { kind, remainingMs, reason: null }, nowMs,
  });
  it.each<[string, Countdown, number, boolean]>([
    ['a waiting watchdog counts', at('waiting', 1000, 14001), 15, false],
    ['a waiting watchdog at its end', at('waiting', 15000, 0), 0, false],
    // A watchdog in its own process answers notArmed until its report: the page counts itself.
    ['no report yet: the page counts', at('notArmed', 6500), 9, false],
    ['no report just past the deadline', at('notArmed', 16000), 0, false],
    ['no report long past the deadline', at('notArmed', 15000 + reportGraceMs + 1), 0, true],
    ['keep or revert found nothing waiting', { ...at('notArmed', 4000), decided: true }, 11, true],
    ['kept', at('kept', 4000), 11, true],
    ['restored', at('restored', 15200), 0, true],
    ['restore failed', at('restoreFailed', 15200), 0, true],
  ])('%s', (_, countdown, seconds, over) => {
    expect(secondsLeft(countdown)).toBe(seconds);
    expect(countdownOver(countdown)).toBe(over);
  });
  it.each<[string, Countdown, boolean, WatchdogStatusView['kind'], boolean]>([
    ['a tick counts on', at('waiting', 1000, 14000), false, 'notArmed', false],
    ['keep or revert finding nothing ends it', at('waiting', 1000, 14000), true, 'notArmed', true],
    ['a late answer leaves a kept change kept', at('kept', 4000), true, 'kept', true],
    ['a late tick leaves restored displays restored', at('restored', 15200), false, 'restored', true],
  ])('answered: %s', (_, countdown, decision, kind, over) => {
    const next = answered(countdown, { kind: 'notArmed', remainingMs: null, reason: null }, 5000, decision);
    expect(next.status.kind).toBe(kind);
    expect(countdownOver(next)).toBe(over);
  });
  it('starts from the time the apply was stamped with', () => {
    expect(startCountdown(1000, 15)).toEqual({ deadlineMs: 16000, status: { kind: 'waiting', remainingMs: 15000, reason: null }, nowMs: 1000 });
  });
});

describe('a screen profile request', () => {
  it.each([
    ['single', { profile: 'single', monitor: 'EXT' }],
    ['extend', { profile: 'extend', primary: 'EXT' }],
    ['duplicate', { profile: 'duplicate' }],
  ] as const)('%s', (profile, expected) => {
    expect(screenProfileRequest(profile, 'EXT')).toEqual(expected);
  });
  const ext = { monitor: 'EXT', width: 1280, height: 720, refreshMhz: 60000, orientationDegrees: 0 };
  const laptop = { ...ext, monitor: 'LAPTOP' };
  it.each([
    ['single: only the mode of the screen that stays', 'single', [laptop, ext], { profile: 'single', monitor: 'EXT', screens: [ext] }],
    ['single: another screen\'s mode is no request', 'single', [laptop], { profile: 'single', monitor: 'EXT' }],
    ['extend: every mode picked', 'extend', [laptop, ext], { profile: 'extend', primary: 'EXT', screens: [laptop, ext] }],
    ['duplicate: every mode picked', 'duplicate', [laptop], { profile: 'duplicate', screens: [laptop] }],
  ] as const)('with modes picked, %s', (_, profile, screens, expected) => {
    expect(screenProfileRequest(profile, 'EXT', [...screens])).toEqual(expected);
  });
});

describe('the desktop page', () => {
  it('inspects by itself on its first showing in a run; an inspection forgotten then stays forgotten', async () => {
    setShownBefore(false);
    handle('zelvo_desktop_inspect', () => inspection);
    handle('zelvo_desktop_forget_inspection', () => null);
    const first = mount();
    await settle();
    expect(first.querySelectorAll('[data-monitor]')).toHaveLength(2);
    await click(first, '[data-desktop="forget"]');
    render(null, first);
    const later = mount();
    await settle();
    expect(later.textContent).toContain('Ainda não há inspeção');
    expect(callsOf('zelvo_desktop_inspect')).toEqual([{ request: { trigger: 'explicitAction' } }]);
  });

  it('reads nothing when shown, and shows the inspection with each window and its notice', async () => {
    const host = mount();
    await settle();
    expect(backend.calls).toEqual([]);
    handle('zelvo_desktop_inspect', () => inspection);
    await click(host, '[data-desktop="inspect"]');
    expect(callsOf('zelvo_desktop_inspect')).toEqual([{ request: { trigger: 'explicitAction' } }]);
    expect(host.querySelectorAll('[data-monitor]')).toHaveLength(2);
    // The primary screen is said to be so once, by its own label.
    expect($(host, '[data-monitor="LAPTOP"] .desktop-monitor-label').textContent).toBe('Ecrã principal (1920×1080) · escala 150%');
    expect($(host, '[data-monitor="EXT"] .desktop-monitor-label').textContent).toBe('EXT (1280×1024) · escala desconhecida');
    expect($(host, '[data-window="w2"]').textContent).toContain('Runs with higher rights');

    handle('zelvo_desktop_forget_inspection', () => null);
    await click(host, '[data-desktop="forget"]');
    expect(host.querySelector('[data-monitor]')).toBeNull();
  });

  it('shows the last inspection again on the next visit, until it is forgotten', async () => {
    handle('zelvo_desktop_inspect', () => inspection);
    handle('zelvo_desktop_forget_inspection', () => null);
    const first = mount();
    await click(first, '[data-desktop="inspect"]');
    render(null, first);
    backend.calls = [];

    const again = mount();
    await settle();
    expect(backend.calls).toEqual([]);
    expect([...again.querySelectorAll<HTMLElement>('[data-monitor]')].map((shown) => shown.dataset.monitor)).toEqual(['LAPTOP', 'EXT']);
    await click(again, '[data-desktop="forget"]');
    render(null, again);

    const forgotten = mount();
    await settle();
    expect(forgotten.querySelector('[data-monitor]')).toBeNull();
    expect(forgotten.textContent).toContain('Ainda não há inspeção');
  });

  it('counts the chosen windows in the plural form the number takes', async () => {
    const host = mount();
    handle('zelvo_desktop_inspect', () => inspection);
    await click(host, '[data-desktop="inspect"]');
    const counted = () => [$(host, '.desktop-arrange .workspace-note').textContent, $(host, '[data-desktop="save-profile"]').textContent];
    expect(counted()).toEqual(['0 janelas escolhidas', 'Guardar as 0 janelas escolhidas']);
    await click(host, '[data-choose="w1"]');
    expect(counted()).toEqual(['1 janela escolhida', 'Guardar a janela escolhida']);

    handle('zelvo_desktop_list_profiles', () => [
      { id: 'p1', name: 'Work', entryCount: 1, monitors: ['LAPTOP'] },
      { id: 'p2', name: 'Home', entryCount: 3, monitors: ['LAPTOP', 'EXT', 'GONE'] },
    ]);
    await click(host, '[data-desktop="list-profiles"]');
    // Screens by the names a person knows them by; the system's name only for one no longer seen.
    expect($(host, '[data-profile="p1"]').textContent).toContain('Work: 1 janela (ecrã principal)');
    expect($(host, '[data-profile="p2"]').textContent).toContain('Home: 3 janelas (ecrã principal, ecrã 2, GONE)');
  });

  it('plans the windows placed on zones, blocks applying while ambiguous, and shows each outcome line', async () => {
    const host = mount();
    handle('zelvo_desktop_inspect', () => inspection);
    handle('zelvo_desktop_zone_layouts', () => [{ id: 'halves', name: 'Halves', columns: 2, rows: 1, cells: [1, 2] }]);
    await click(host, '[data-desktop="inspect"]');
    await click(host, '[data-desktop="zone-layouts"]');
    // Only manageable windows can be placed.
    expect(host.querySelector('[data-zone-for="w2"]')).toBeNull();
    const select = $<HTMLSelectElement>(host, '[data-zone-for="w1"]');
    select.value = '2';
    select.dispatchEvent(new Event('change', { bubbles: true }));
    await settle();

    handle('zelvo_desktop_plan_zone', () => plan(true));
    await click(host, '[data-desktop="plan-zone"]');
    expect(callsOf('zelvo_desktop_plan_zone')).toEqual([
      { request: { revision: 3, layoutId: 'halves', assignments: [{ windowToken: 'w1', cellId: 2 }] } },
    ]);
    expect($(host, '[data-ambiguity="2"]').textContent).toContain('console.exe');
    expect($<HTMLButtonElement>(host, '[data-desktop="apply-layout"]').disabled).toBe(true);

    handle('zelvo_desktop_plan_zone', () => plan(false));
    await click(host, '[data-desktop="plan-zone"]');
    handle('zelvo_desktop_apply_layout', () => ({
      lines: [
        { entryId: 1, label: 'Notes', outcome: { kind: 'applied' } },
        { entryId: 2, label: 'Mail', outcome: { kind: 'monitorMissing', monitor: 'EXT', approximation: 'placed on LAPTOP' } },
      ],
      cancelled: false, atomicBatch: false, atomicityNote: 'Each window moves alone.',
    }));
    await click(host, '[data-desktop="apply-layout"]');
    expect(callsOf('zelvo_desktop_apply_layout')).toEqual([{ request: { planId: 11, planRevision: 1, inspectionRevision: 3, rememberPrevious: true } }]);
    expect($(host, '[data-outcome="monitorMissing"]').textContent).toBe('Mail: monitor EXT em falta; placed on LAPTOP');
    expect($(host, '[data-desktop-outcome]').textContent).toContain('Each window moves alone.');
  });

  it('places a window dragged onto a zone there, and discards the plan made of it', async () => {
    // The test document lacks the drag handlers' properties, so the page would listen under other
    // names than in the webview.
    for (const name of ['ondragstart', 'ondragover', 'ondrop']) {
      if (!(name in HTMLElement.prototype)) Object.defineProperty(HTMLElement.prototype, name, { value: null, writable: true, configurable: true });
    }
    const host = mount();
    handle('zelvo_desktop_inspect', () => inspection);
    handle('zelvo_desktop_zone_layouts', () => [{ id: 'thirds', name: 'Thirds', columns: 3, rows: 1, cells: [1, 2, 3] }]);
    await click(host, '[data-desktop="inspect"]');
    await click(host, '[data-desktop="zone-layouts"]');
    const carried = new Map<string, string>();
    const dataTransfer = { setData: (type: string, value: string) => carried.set(type, value), getData: (type: string) => carried.get(type) ?? '' };
    const drag = (target: Element, type: string) => {
      const event = new Event(type, { bubbles: true, cancelable: true });
      Object.defineProperty(event, 'dataTransfer', { value: dataTransfer });
      target.dispatchEvent(event);
    };
    drag($(host, '[data-zone-for="w1"]').closest('li')!, 'dragstart');
    drag($(host, '[data-zone="3"]'), 'drop');
    await settle();
    expect($(host, '[data-zone="3"]').textContent).toContain('Notes');
    expect($<HTMLSelectElement>(host, '[data-zone-for="w1"]').value).toBe('3');

    handle('zelvo_desktop_plan_zone', () => plan(false));
    handle('zelvo_desktop_discard_layout', () => null);
    await click(host, '[data-desktop="plan-zone"]');
    expect(callsOf('zelvo_desktop_plan_zone')).toEqual([
      { request: { revision: 3, layoutId: 'thirds', assignments: [{ windowToken: 'w1', cellId: 3 }] } },
    ]);
    await click(host, '[data-desktop="discard-layout"]');
    expect(callsOf('zelvo_desktop_discard_layout')).toEqual([{ request: { planId: 11 } }]);
    expect(host.querySelector('[data-layout-plan]')).toBeNull();
  });

  it('stops an application under way, and shows the lines it answers', async () => {
    const host = mount();
    handle('zelvo_desktop_inspect', () => inspection);
    handle('zelvo_desktop_plan_rescue', () => plan(false));
    await click(host, '[data-desktop="inspect"]');
    await click(host, '[data-desktop="plan-rescue"]');
    expect($<HTMLButtonElement>(host, '[data-desktop="cancel-layout"]').disabled).toBe(true);
    let finish: (value: LayoutApplication) => void = () => {};
    handle('zelvo_desktop_apply_layout', () => new Promise((resolve) => (finish = resolve)));
    handle('zelvo_desktop_cancel_layout', () => null);
    await click(host, '[data-desktop="apply-layout"]');
    await click(host, '[data-desktop="cancel-layout"]');
    expect(callsOf('zelvo_desktop_cancel_layout')).toEqual([{ request: { planId: 11 } }]);
    finish({
      lines: [{ entryId: 1, label: 'Notes', outcome: { kind: 'protected', reason: 'Stopped' } }],
      cancelled: true, atomicBatch: false, atomicityNote: 'n',
    });
    await settle();
    expect($(host, '[data-outcome="protected"]').textContent).toBe('Notes: protegida: Stopped');
    expect($(host, '[data-desktop-outcome]').textContent).toContain('Parado a meio');
  });

  it('settles a profile plan by planning it again with the chosen windows, then applies it', async () => {
    const host = mount();
    handle('zelvo_desktop_inspect', () => inspection);
    handle('zelvo_desktop_list_profiles', () => [{ id: 'p1', name: 'Work', entryCount: 2, monitors: ['LAPTOP'] }]);
    handle('zelvo_desktop_plan_profile', (args) =>
      plan(((args.request as { resolutions: unknown[] }).resolutions).length === 0));
    await click(host, '[data-desktop="inspect"]');
    await click(host, '[data-desktop="list-profiles"]');
    await click(host, '[data-profile="p1"] [data-desktop="plan-profile"]');
    expect($<HTMLButtonElement>(host, '[data-desktop="apply-layout"]').disabled).toBe(true);
    expect($<HTMLButtonElement>(host, '[data-desktop="settle"]').disabled).toBe(true);
    const candidate = $<HTMLSelectElement>(host, '[data-ambiguity="2"] select');
    candidate.value = 'w1';
    candidate.dispatchEvent(new Event('change', { bubbles: true }));
    await settle();
    await click(host, '[data-desktop="settle"]');
    expect(callsOf('zelvo_desktop_plan_profile')).toEqual([
      { request: { revision: 3, profileId: 'p1', resolutions: [] } },
      { request: { revision: 3, profileId: 'p1', resolutions: [{ entryId: 2, windowToken: 'w1' }] } },
    ]);
    expect(host.querySelector('[data-ambiguity]')).toBeNull();
    expect($<HTMLButtonElement>(host, '[data-desktop="apply-layout"]').disabled).toBe(false);
  });

  it('defines a shortcut from the modifiers, key and profile chosen, and says they stay off until switched on', async () => {
    const host = mount();
    expect($(host, '.desktop-shortcuts').textContent).toContain('desligados sempre que o Zelvo arranca');
    const shortcuts = (enabled: boolean, count: number) => ({
      enabled, refused: [], notice: 'Held by the system while on.',
      shortcuts: Array.from({ length: count }, (_, at) =>
        ({ id: `s${at}`, combination: `Alt+F${at + 1}`, action: 'Apply Work', boundAs: enabled && at === 0 ? 'Alt+F1' : null })),
    });
    handle('zelvo_desktop_list_shortcuts', () => shortcuts(false, 0));
    handle('zelvo_desktop_list_profiles', () => [{ id: 'p1', name: 'Work', entryCount: 2, monitors: ['LAPTOP'] }]);
    handle('zelvo_desktop_define_shortcut', () => shortcuts(false, 24));
    handle('zelvo_desktop_set_shortcuts_enabled', () =>
      ({ state: shortcuts(true, 24), release: { released: [], stillHeld: ['Alt+F1'] } }));
    await click(host, '[data-desktop="list-shortcuts"]');
    const choose = async (selector: string, value: string) => {
      const select = $<HTMLSelectElement>(host, selector);
      select.value = value;
      select.dispatchEvent(new Event('change', { bubbles: true }));
      await settle();
    };
    await click(host, '[data-modifier="control"]');
    await click(host, '[data-modifier="windows"]');
    await choose('#desktop-shortcut-key', 'f2');
    await choose('#desktop-shortcut-action', 'applyProfile');
    await choose('#desktop-shortcut-first', 'p1');
    await click(host, '[data-desktop="define-shortcut"]');
    const [defined] = callsOf('zelvo_desktop_define_shortcut');
    expect(defined?.request).toEqual({
      id: expect.stringMatching(/^shortcut-/) as unknown,
      combination: { modifiers: ['alt', 'windows'], key: 'f2' },
      action: { kind: 'applyProfile', profileId: 'p1' },
    });
    // The list is full at 24.
    expect($<HTMLButtonElement>(host, '[data-desktop="define-shortcut"]').disabled).toBe(true);

    await click(host, '[data-desktop="enable-shortcuts"]');
    expect(callsOf('zelvo_desktop_set_shortcuts_enabled')).toEqual([{ request: { enabled: true } }]);
    expect($(host, '[data-shortcuts-enabled]').dataset.shortcutsEnabled).toBe('true');
    expect($(host, '.desktop-shortcuts').textContent).toContain('Combinações ainda ocupadas: Alt+F1');
    // What the desktop bound, where it binds shortcuts itself.
    expect($(host, '[data-shortcut="s0"] [data-bound-as]').textContent).toContain('Atribuído pelo ambiente de trabalho como: Alt+F1');
    expect(host.querySelector('[data-shortcut="s1"] [data-bound-as]')).toBeNull();
  });

  it('follows the session with its notice, and offers the presentation tools with the unavailable ones explained', async () => {
    const host = mount();
    handle('zelvo_desktop_inspect', () => inspection);
    handle('zelvo_desktop_set_follow_session', (args) =>
      ({ enabled: (args.request as { enabled: boolean }).enabled, notice: 'Only while Zelvo runs.' }));
    const presentation: PresentationView = {
      sessionId: 1, keepingWindow: false, captureActive: false, toolsAvailable: ['keep_window_visible'],
      toolsUnavailable: [{ tool: 'magnify_region', reason: 'Needs a newer system' }],
      screenMaySleep: 'The screen may go dark.',
    };
    handle('zelvo_desktop_start_presentation', () => presentation);
    handle('zelvo_desktop_presentation_tool', () => ({ ...presentation, keepingWindow: true }));
    await click(host, '[data-desktop="inspect"]');
    await click(host, '[data-desktop="follow-session"]');
    expect(callsOf('zelvo_desktop_set_follow_session')).toEqual([{ request: { enabled: true } }]);
    expect($(host, '.desktop-session').textContent).toContain('Only while Zelvo runs.');

    await click(host, '[data-desktop="start-presentation"]');
    expect($(host, '[data-tool-unavailable="magnify_region"]').textContent).toContain('Needs a newer system');
    expect($(host, '[data-desktop="screen-may-sleep"]').textContent).toBe('The screen may go dark.');
    expect($<HTMLButtonElement>(host, '[data-tool="keep_window_visible"]').disabled).toBe(true);  // no window chosen
    await click(host, '[data-choose="w1"]');
    await click(host, '[data-tool="keep_window_visible"]');
    expect(callsOf('zelvo_desktop_presentation_tool')).toEqual([{ request: { tool: 'keep_window_visible', windowToken: 'w1' } }]);
    handle('zelvo_desktop_presentation_tool', () => ({ ...presentation, screenMaySleep: null }));
    await click(host, '[data-tool="keep_window_visible"]');
    expect(host.querySelector('[data-desktop="screen-may-sleep"]')).toBeNull();  // kept awake
  });

  it('carries a fired shortcut out on a fresh inspection through plan and apply', async () => {
    const host = mount();
    await settle();
    const fresh = { ...inspection, revision: 9 };
    handle('zelvo_desktop_inspect', () => fresh);
    handle('zelvo_desktop_plan_profile', () => ({ ...plan(false), inspectionRevision: 9 }));
    handle('zelvo_desktop_apply_layout', () => ({
      lines: [{ entryId: 1, label: 'Notes', outcome: { kind: 'applied' } }], cancelled: false, atomicBatch: false, atomicityNote: 'n',
    }));
    backend.emit('zelvo://desktop-shortcut', { kind: 'applyProfile', profileId: 'p1' });
    await settle(10);
    expect(backend.calls.map((call) => call.command)).toEqual([
      'zelvo_desktop_inspect', 'zelvo_desktop_plan_profile', 'zelvo_desktop_apply_layout',
    ]);
    expect(callsOf('zelvo_desktop_plan_profile')).toEqual([{ request: { revision: 9, profileId: 'p1', resolutions: [] } }]);
    expect(callsOf('zelvo_desktop_apply_layout')).toEqual([{ request: { planId: 11, planRevision: 1, inspectionRevision: 9, rememberPrevious: true } }]);
    expect($(host, '[data-fired]').dataset.fired).toBe('applyProfile');
    expect($(host, '[data-fired]').dataset.firedDone).toBe('true');
    expect(host.querySelectorAll('[data-outcome="applied"]')).toHaveLength(1);
  });

  it('leaves a fired plan that needs settling on screen instead of applying it', async () => {
    const host = mount();
    await settle();
    handle('zelvo_desktop_inspect', () => inspection);
    handle('zelvo_desktop_plan_profile', () => plan(true));
    backend.emit('zelvo://desktop-shortcut', { kind: 'applyProfile', profileId: 'p1' });
    await settle(10);
    expect(callsOf('zelvo_desktop_apply_layout')).toEqual([]);
    expect(host.querySelector('[data-ambiguity="2"]')).not.toBeNull();
  });

  async function appliedTopology(tick: () => WatchdogStatusView): Promise<HTMLElement> {
    const host = mount();
    const ready = { monitor: 'EXT', width: 1280, height: 1024, refreshMhz: 75000, orientationDegrees: 0, label: '1280×1024' };
    handle('zelvo_desktop_query_topology', () => ({ mode: 'internal', screens: [], primary: 'LAPTOP' }));
    handle('zelvo_desktop_monitor_modes', () => [
      { monitor: 'EXT', label: 'EXT', primary: false, state: 'ready', reason: null, current: ready, preferred: ready, modes: [ready] },
      { monitor: 'TV', label: 'TV', primary: false, state: 'unavailable', reason: 'No signal', current: null, preferred: null, modes: [] },
    ]);
    handle('zelvo_desktop_plan_topology', () => ({
      planId: 5, planRevision: 1, previous: { mode: 'internal', screens: [], primary: 'LAPTOP' },
      requested: { mode: 'extend', screens: [ready], primary: 'LAPTOP' }, warnings: ['The TV will go dark'],
      reversalSeconds: 15, crashSurvival: true, reversalNotice: 'A separate process restores it.',
    }));
    handle('zelvo_desktop_apply_topology', () => ({
      outcome: { kind: 'applied', observed: { mode: 'extend', modes: [], primary: 'LAPTOP' } }, outcomeLabel: 'Applied', awaitingConfirmation: true, reversalSeconds: 15,
    }));
    handle('zelvo_desktop_watchdog_tick', tick);
    await click(host, '[data-desktop="query-topology"]');
    expect($(host, '[data-modes="TV"]').textContent).toContain('No signal');
    await click(host, '[data-desktop="plan-topology"]');
    expect(callsOf('zelvo_desktop_plan_topology')).toEqual([
      { request: { mode: 'extend', screens: [{ monitor: 'EXT', width: 1280, height: 1024, refreshMhz: 75000, orientationDegrees: 0 }] } },
    ]);
    expect($(host, '[data-topology-plan]').textContent).toContain('The TV will go dark');
    await click(host, '[data-desktop="apply-topology"]');
    return host;
  }

  it('tells the watchdog the hub runs while it waits, and says when the displays were restored', async () => {
    const host = await appliedTopology(() => ({ kind: 'restored', remainingMs: null, reason: null }));
    const [apply] = callsOf('zelvo_desktop_apply_topology');
    const [tick] = callsOf('zelvo_desktop_watchdog_tick');
    expect(tick?.request.parentAlive).toBe(true);
    expect(tick?.request.nowMs).toBeGreaterThanOrEqual(apply?.request.nowMs ?? Infinity);
    expect($(host, '[data-watchdog]').dataset.watchdog).toBe('restored');
    expect($(host, '[data-watchdog]').textContent).toBe('Os ecrãs anteriores foram repostos.');
    expect(host.querySelector('[data-desktop="keep-topology"]')).toBeNull();
  });

  it('keeps counting while the watchdog has nothing to report yet', async () => {
    const host = await appliedTopology(() => ({ kind: 'notArmed', remainingMs: null, reason: null }));
    expect(callsOf('zelvo_desktop_watchdog_tick').length).toBeGreaterThan(0);
    expect($(host, '[data-watchdog]').dataset.watchdog).toBe('notArmed');
    expect($(host, '[data-watchdog]').textContent).toMatch(/revertida dentro de 1[45] s/);
    expect(host.querySelector('[data-desktop="revert-topology"]')).not.toBeNull();
  });

  it('plans each screen at the mode picked for it, its current one unless another was picked', async () => {
    const host = mount();
    const mode = (monitor: string, width: number, height: number, refreshMhz: number) =>
      ({ monitor, width, height, refreshMhz, orientationDegrees: 0, label: `${width}×${height}` });
    const [laptopNow, laptopSmall] = [mode('LAPTOP', 1920, 1080, 60000), mode('LAPTOP', 1280, 720, 60000)];
    const [extNow, extSmall] = [mode('EXT', 1280, 1024, 75000), mode('EXT', 1280, 720, 60000)];
    handle('zelvo_desktop_query_topology', () => ({ mode: 'extend', screens: [laptopNow, extNow], primary: 'LAPTOP' }));
    handle('zelvo_desktop_monitor_modes', () => [
      { monitor: 'LAPTOP', label: 'Laptop', primary: true, state: 'ready', reason: null, current: laptopNow, preferred: laptopNow,
        modes: [laptopNow, laptopSmall] },
      { monitor: 'EXT', label: 'Ext', primary: false, state: 'ready', reason: null, current: extNow, preferred: extNow,
        modes: [extNow, extSmall] },
      { monitor: 'TV', label: 'TV', primary: false, state: 'unavailable', reason: 'No signal', current: null, preferred: null, modes: [] },
    ]);
    const planned: TopologyPlanView = { planId: 5, planRevision: 1, previous: { mode: 'extend', screens: [], primary: 'LAPTOP' },
      requested: { mode: 'extend', screens: [], primary: 'LAPTOP' }, warnings: [], reversalSeconds: 15, crashSurvival: true,
      reversalNotice: 'n' };
    handle('zelvo_desktop_plan_topology', () => planned);
    handle('zelvo_desktop_plan_screen_profile', () => planned);
    await click(host, '[data-desktop="query-topology"]');
    expect(host.querySelector('[data-mode-for="TV"]')).toBeNull();  // no modes to pick from
    const pick = async (monitor: string, index: string) => {
      const select = $<HTMLSelectElement>(host, `[data-mode-for="${monitor}"]`);
      select.value = index;
      select.dispatchEvent(new Event('change', { bubbles: true }));
      await settle();
    };
    const asked = (m: typeof laptopNow) =>
      ({ monitor: m.monitor, width: m.width, height: m.height, refreshMhz: m.refreshMhz, orientationDegrees: 0 });

    await click(host, '[data-desktop="plan-screen-profile"]');  // nothing picked: the screens keep their modes
    await pick('EXT', '1');
    await click(host, '[data-desktop="plan-topology"]');
    const profile = $<HTMLSelectElement>(host, '#desktop-screen-profile');
    profile.value = 'extend';
    profile.dispatchEvent(new Event('change', { bubbles: true }));
    await settle();
    await pick('LAPTOP', '1');
    await click(host, '[data-desktop="plan-screen-profile"]');

    expect(callsOf('zelvo_desktop_plan_topology')).toEqual([
      { request: { mode: 'extend', screens: [asked(laptopNow), asked(extSmall)] } },
    ]);
    expect(callsOf('zelvo_desktop_plan_screen_profile')).toEqual([
      { request: { profile: 'single', monitor: 'LAPTOP' } },
      { request: { profile: 'extend', primary: 'LAPTOP', screens: [asked(laptopSmall), asked(extSmall)] } },
    ]);
    // Reading the displays again starts the picks afresh.
    await click(host, '[data-desktop="query-topology"]');
    expect($<HTMLSelectElement>(host, '[data-mode-for="EXT"]').value).toBe('');
  });

  it('ends the countdown when keep finds the change no longer waiting', async () => {
    const host = await appliedTopology(() => ({ kind: 'notArmed', remainingMs: null, reason: null }));
    handle('zelvo_desktop_keep_topology', () => ({ kind: 'notArmed', remainingMs: null, reason: null }));
    await click(host, '[data-desktop="keep-topology"]');
    expect($(host, '[data-watchdog]').textContent).toBe('Não há nenhuma mudança à espera de confirmação.');
    expect(host.querySelector('[data-desktop="revert-topology"]')).toBeNull();
  });

  it('counts down from what the watchdog answers until the change is kept', async () => {
    const host = await appliedTopology(() => ({ kind: 'waiting', remainingMs: 8200, reason: null }));
    expect($(host, '[data-watchdog]').textContent).toContain('revertida dentro de 9 s');
    handle('zelvo_desktop_keep_topology', () => ({ kind: 'kept', remainingMs: null, reason: null }));
    await click(host, '[data-desktop="keep-topology"]');
    expect(callsOf('zelvo_desktop_keep_topology')).toEqual([{ request: {} }]);
    expect($(host, '[data-watchdog]').textContent).toBe('Mudança mantida.');
  });
});

describe('controls that stay where the person aims', () => {
  it('keeps the hint line under the count when a window is chosen, so Align and Distribute stay put', async () => {
    const host = mount();
    handle('zelvo_desktop_inspect', () => inspection);
    await click(host, '[data-desktop="inspect"]');
    const hint = $(host, '[data-desktop-note="choose"]');
    expect(hint.textContent).not.toBe('');
    await click(host, '[data-choose="w1"]');
    // The same line, emptied: nothing above the arrange row was taken away.
    expect($(host, '[data-desktop-note="choose"]')).toBe(hint);
    expect(hint.textContent).toBe('');
    expect(hint.classList.contains('reserved-line')).toBe(true);
  });

  it('shows the listed shortcuts below every other section, pushing none of their controls down', async () => {
    const host = mount();
    handle('zelvo_desktop_list_shortcuts', () => ({ enabled: false, refused: [], notice: 'Held by the system while on.', shortcuts: [] }));
    handle('zelvo_desktop_list_profiles', () => []);
    const others = [...host.querySelectorAll('button')].filter((button) => !button.closest('.desktop-shortcuts'));
    expect(others.length).toBeGreaterThan(0);
    await click(host, '[data-desktop="list-shortcuts"]');
    const form = $(host, '.desktop-shortcuts fieldset');
    for (const button of others) {
      expect(button.isConnected).toBe(true);
      expect(form.compareDocumentPosition(button) & Node.DOCUMENT_POSITION_PRECEDING).toBeTruthy();
    }
  });
});
