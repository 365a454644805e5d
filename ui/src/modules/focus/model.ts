// What the focus page works out on its own: the timer's clock face, the focus app's wall
// stamps as dates, minutes typed into durations, the ids of micro-tasks added in the editor
// and the history filter from the days chosen.
import type { HistoryFilter, MicroTask, TaskInput, TimerMode } from '../../bridge/contract';

const two = (value: number) => String(value).padStart(2, '0');

// A clock face: "24:59", "1:05:00". A countdown rounds up (it reads 0:00 only at its end),
// a count of worked time rounds down.
export function clockText(ms: number, roundUp: boolean): string {
  const seconds = Math.max(0, roundUp ? Math.ceil(ms / 1000) : Math.floor(ms / 1000));
  const hours = Math.floor(seconds / 3600);
  const minutes = Math.floor(seconds / 60) % 60;
  return hours > 0 ? `${hours}:${two(minutes)}:${two(seconds % 60)}` : `${minutes}:${two(seconds % 60)}`;
}

// The focus app stamps its records with local civil time read as a UTC instant, so the date
// it shows is read in UTC.
export function wallDate(wallMs: number, locale: string): string {
  return new Intl.DateTimeFormat(locale, { dateStyle: 'medium', timeStyle: 'short', timeZone: 'UTC' }).format(wallMs);
}

export function wallTime(wallMs: number, locale: string): string {
  return new Intl.DateTimeFormat(locale, { timeStyle: 'medium', timeZone: 'UTC' }).format(wallMs);
}

// Whole minutes typed in a field; null when the field holds no positive number.
export function minutesToMs(text: string): number | null {
  const minutes = Number(text.trim().replace(',', '.'));
  return text.trim() !== '' && Number.isFinite(minutes) && minutes > 0 ? Math.round(minutes * 60_000) : null;
}

export function msToMinutes(ms: number | null): string {
  return ms === null ? '' : String(Math.round(ms / 60_000));
}

// The micro-tasks an editor saves: kept ones keep their ids, each new one takes the next id
// above every id in the list, so no two share one.
export function taskInputs(tasks: readonly (MicroTask | { id: 0; text: string; done: boolean })[]): TaskInput[] {
  let next = tasks.reduce((highest, task) => Math.max(highest, task.id), 0);
  return tasks.map((task) => ({ id: task.id !== 0 ? task.id : (next += 1), text: task.text, done: task.done }));
}

export interface ModeFields {
  kind: TimerMode['kind'];
  countdown: string;  // minutes
  work: string;       // minutes
  rest: string;       // minutes
  cycles: string;
}

// The timer mode of the start form. A field that holds no number is sent as 0, so the focus
// app's own text says what is missing.
export function timerMode(fields: ModeFields): TimerMode {
  const ms = (text: string) => minutesToMs(text) ?? 0;
  switch (fields.kind) {
    case 'stopwatch': return { kind: 'stopwatch' };
    case 'countdown': return { kind: 'countdown', targetMs: ms(fields.countdown) };
    case 'interval': {
      const cycles = Number(fields.cycles);
      return { kind: 'interval', workMs: ms(fields.work), breakMs: ms(fields.rest), cycles: Number.isInteger(cycles) && cycles > 0 ? cycles : 0 };
    }
  }
}

// "2026-12-19" as the wall stamp of that day's first millisecond (or, for `end`, its last).
function dayStamp(day: string, end: boolean): number | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(day);
  if (!match) return null;
  const start = Date.UTC(Number(match[1]), Number(match[2]) - 1, Number(match[3]));
  return end ? start + 86_400_000 - 1 : start;
}

export interface FilterFields {
  from: string;
  to: string;
  onlyInterrupted: boolean;
  preparationId: number | null;
}

export function historyFilter(fields: FilterFields): HistoryFilter {
  return {
    fromMs: dayStamp(fields.from, false),
    toMs: dayStamp(fields.to, true),
    onlyInterrupted: fields.onlyInterrupted,
    preparationId: fields.preparationId,
  };
}
