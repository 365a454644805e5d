// The agenda page's calendar arithmetic: civil dates and times in the working zone (through the
// engine's own zone rules, Intl), the days a month, week or day view shows, the window of
// instants the backend is asked for, and which occurrences fall on which day.
import type { CivilDateTime, OccurrenceView, ZoneId } from '../../bridge/contract';
import { dayKey, dayOfKey } from '../../shared/typed-dates';

export type ViewMode = 'month' | 'week' | 'day';

export interface CivilDate {
  year: number;
  month: number;
  day: number;
}

const dayMs = 86_400_000;

const zoneParts = new Map<string, Intl.DateTimeFormat>();
function partsIn(zone: ZoneId): Intl.DateTimeFormat {
  let format = zoneParts.get(zone);
  if (!format) {
    format = new Intl.DateTimeFormat('en-US', {
      timeZone: zone, hourCycle: 'h23', year: 'numeric', month: 'numeric', day: 'numeric', hour: 'numeric', minute: 'numeric',
    });
    zoneParts.set(zone, format);
  }
  return format;
}

// The civil date and time an instant has in `zone`.
export function civilAt(utcMs: number, zone: ZoneId): CivilDateTime {
  const read = (type: Intl.DateTimeFormatPartTypes, parts: Intl.DateTimeFormatPart[]) =>
    Number(parts.find((part) => part.type === type)?.value ?? 0);
  const parts = partsIn(zone).formatToParts(utcMs);
  return {
    year: read('year', parts), month: read('month', parts), day: read('day', parts), hour: read('hour', parts) % 24, minute: read('minute', parts),
  };
}

function naiveMs(civil: CivilDateTime): number {
  return Date.UTC(civil.year, civil.month - 1, civil.day, civil.hour, civil.minute);
}

// The instant a civil time names in `zone` (the earlier one when the clocks went back; a time
// the clocks skipped lands just after the change).
export function utcOf(civil: CivilDateTime, zone: ZoneId): number {
  const naive = naiveMs(civil);
  let guess = naive;
  for (let step = 0; step < 2; step += 1) guess = naive - (naiveMs(civilAt(guess, zone)) - guess);
  return guess;
}

export function addDays(date: CivilDate, days: number): CivilDate {
  const moved = new Date(Date.UTC(date.year, date.month - 1, date.day + days));
  return { year: moved.getUTCFullYear(), month: moved.getUTCMonth() + 1, day: moved.getUTCDate() };
}

// A day's key is the date fields' own ("yyyy-mm-dd").
export const dateKey: (date: CivilDate) => string = dayKey;
export const parseDateKey: (key: string) => CivilDate | null = dayOfKey;

function weekday(date: CivilDate): number {
  return (new Date(Date.UTC(date.year, date.month - 1, date.day)).getUTCDay() + 6) % 7;  // Monday 0
}

// The days a view shows around `anchor`: weeks start on Monday; a month shows whole weeks.
export function daysShown(mode: ViewMode, anchor: CivilDate): CivilDate[] {
  if (mode === 'day') return [anchor];
  if (mode === 'week') return Array.from({ length: 7 }, (_, index) => addDays(anchor, index - weekday(anchor)));
  const first = { ...anchor, day: 1 };
  const last = addDays({ year: anchor.month === 12 ? anchor.year + 1 : anchor.year, month: (anchor.month % 12) + 1, day: 1 }, -1);
  const start = addDays(first, -weekday(first));
  const count = Math.round((Date.UTC(last.year, last.month - 1, last.day) - Date.UTC(start.year, start.month - 1, start.day)) / dayMs)
    + 7 - weekday(last);
  return Array.from({ length: count }, (_, index) => addDays(start, index));
}

// The anchor one view further on (or back).
export function stepAnchor(mode: ViewMode, anchor: CivilDate, direction: 1 | -1): CivilDate {
  if (mode === 'day') return addDays(anchor, direction);
  if (mode === 'week') return addDays(anchor, 7 * direction);
  const month = anchor.month - 1 + direction;
  return { year: anchor.year + Math.floor(month / 12), month: ((month % 12) + 12) % 12 + 1, day: 1 };
}

export function startOfDay(date: CivilDate): CivilDateTime {
  return { ...date, hour: 0, minute: 0 };
}

// The instants from the first shown day's midnight to the midnight after the last, in `zone`.
export function windowOf(days: CivilDate[], zone: ZoneId): { windowStartUtcMs: number; windowEndUtcMs: number } {
  const first = days[0] ?? { year: 1970, month: 1, day: 1 };
  const last = days[days.length - 1] ?? first;
  return { windowStartUtcMs: utcOf(startOfDay(first), zone), windowEndUtcMs: utcOf(startOfDay(addDays(last, 1)), zone) };
}

function compareDates(a: CivilDate, b: CivilDate): number {
  return a.year - b.year || a.month - b.month || a.day - b.day;
}

// The days an occurrence covers: an all-day one its own dates (its end day too when the end is
// later that day), a timed one the working zone's days from its start to its end (an end at
// midnight leaves that day out).
export function daysCovered(occurrence: OccurrenceView, zone: ZoneId): [CivilDate, CivilDate] {
  if (occurrence.allDay) {
    const endsAtMidnight = occurrence.end.hour === 0 && occurrence.end.minute === 0;
    const last = endsAtMidnight && compareDates(occurrence.end, occurrence.start) > 0 ? addDays(occurrence.end, -1) : occurrence.end;
    return [occurrence.start, compareDates(last, occurrence.start) < 0 ? occurrence.start : last];
  }
  const start = civilAt(occurrence.startUtcMs, zone);
  const end = civilAt(occurrence.endUtcMs, zone);
  const endsAtMidnight = end.hour === 0 && end.minute === 0 && occurrence.endUtcMs > occurrence.startUtcMs;
  const last = endsAtMidnight ? addDays(end, -1) : end;
  return [start, compareDates(last, start) < 0 ? start : last];
}

// The occurrences of each shown day, by its date key, in the order the backend gave them.
export function placeOccurrences(days: CivilDate[], occurrences: OccurrenceView[], zone: ZoneId): Map<string, OccurrenceView[]> {
  const placed = new Map(days.map((day) => [dateKey(day), [] as OccurrenceView[]]));
  for (const occurrence of occurrences) {
    const [first, last] = daysCovered(occurrence, zone);
    for (const day of days)
      if (compareDates(day, first) >= 0 && compareDates(day, last) <= 0) placed.get(dateKey(day))?.push(occurrence);
  }
  return placed;
}

// A civil time's date alone.
export function dayOnly({ year, month, day }: CivilDate): CivilDate {
  return { year, month, day };
}

export const dayMinutes = 24 * 60;

// A timed occurrence as an hour grid draws it on one day: the wall-clock minutes of that day it
// covers (from its start, or midnight when it began before; to its end, or the next midnight
// when it goes on), and its lane of `lanes` side by side, so that appointments at the same time
// stand next to each other.
export interface DaySpan {
  occurrence: OccurrenceView;
  fromMinute: number;
  toMinute: number;
  lane: number;
  lanes: number;
}

function minuteOfDay(civil: CivilDateTime): number {
  return civil.hour * 60 + civil.minute;
}

// The timed occurrences of `day` (those placeOccurrences put there) on its hour grid, earliest
// first; each takes the first lane free at its start, and every span of the day has as many
// lanes as the day needed at its busiest.
export function daySpans(day: CivilDate, occurrences: OccurrenceView[], zone: ZoneId): DaySpan[] {
  const spans = occurrences
    .filter((occurrence) => !occurrence.allDay)
    .map((occurrence) => {
      const start = civilAt(occurrence.startUtcMs, zone);
      const end = civilAt(occurrence.endUtcMs, zone);
      const fromMinute = compareDates(start, day) < 0 ? 0 : minuteOfDay(start);
      const toMinute = compareDates(end, day) > 0 ? dayMinutes : minuteOfDay(end);
      return { occurrence, fromMinute, toMinute: Math.max(fromMinute, toMinute), lane: 0, lanes: 1 };
    })
    .sort((a, b) => a.fromMinute - b.fromMinute || b.toMinute - a.toMinute);
  const laneEnds: number[] = [];
  for (const span of spans) {
    const free = laneEnds.findIndex((end) => end <= span.fromMinute);
    span.lane = free >= 0 ? free : laneEnds.length;
    laneEnds[span.lane] = Math.max(span.toMinute, span.fromMinute + 1);
  }
  for (const span of spans) span.lanes = laneEnds.length;
  return spans;
}

export function timeText(civil: CivilDateTime): string {
  return `${String(civil.hour).padStart(2, '0')}:${String(civil.minute).padStart(2, '0')}`;
}

// A date field's and a time field's values as a civil time, or null when either does not read.
export function civilFromFields(date: string | null, time: string | null): CivilDateTime | null {
  const day = date === null ? null : parseDateKey(date);
  const clock = time === null ? null : /^(\d{2}):(\d{2})$/.exec(time);
  if (!day || !clock) return null;
  return { ...day, hour: Number(clock[1]), minute: Number(clock[2]) };
}

export function sameCivil(a: CivilDateTime, b: CivilDateTime): boolean {
  return a.year === b.year && a.month === b.month && a.day === b.day && a.hour === b.hour && a.minute === b.minute;
}

// Amounts typed as "12,50" or "12.50" in cents; null when the text is not an amount.
export function centsOf(text: string): number | null {
  const match = /^\s*(\d+)(?:[.,](\d{1,2}))?\s*$/.exec(text);
  if (!match) return null;
  return Number(match[1]) * 100 + Number((match[2] ?? '0').padEnd(2, '0'));
}

// Minutes from `a` to `b` as wall-clock readings, and a reading moved by some minutes.
export function minutesBetween(a: CivilDateTime, b: CivilDateTime): number {
  return (naiveMs(b) - naiveMs(a)) / 60_000;
}

export function shiftCivil(civil: CivilDateTime, minutes: number): CivilDateTime {
  const moved = new Date(naiveMs(civil) + minutes * 60_000);
  return {
    year: moved.getUTCFullYear(), month: moved.getUTCMonth() + 1, day: moved.getUTCDate(),
    hour: moved.getUTCHours(), minute: moved.getUTCMinutes(),
  };
}
