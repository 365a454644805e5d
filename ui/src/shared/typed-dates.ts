// Dates and times as a person types them in the language's own order and as the date and time
// fields show them again. A day is kept as its key, "yyyy-mm-dd", and a time of day as "hh:mm"
// (24 hours): the forms the pages store and send.
import { formatClock } from './format';

type DatePart = 'day' | 'month' | 'year';

// The order and separator of a date written in numbers in the language ("31/12/2026" in pt-PT,
// "12/31/2026" in en-US, "2026/12/31" in ja-JP).
function dateShape(locale: string): { order: DatePart[]; example: string; format: Intl.DateTimeFormat } {
  const format = new Intl.DateTimeFormat(locale, { day: '2-digit', month: '2-digit', year: 'numeric', timeZone: 'UTC' });
  const sample = Date.UTC(2026, 11, 31);
  const order = format.formatToParts(sample).map((part) => part.type).filter((type): type is DatePart =>
    type === 'day' || type === 'month' || type === 'year');
  return { order, example: format.format(sample), format };
}

// How a date is typed in the language: a last day of the year written its way.
export function dateExample(locale: string): string {
  return dateShape(locale).example;
}

export interface Day {
  year: number;
  month: number;
  day: number;
}

const two = (value: number) => String(value).padStart(2, '0');

export function dayKey({ year, month, day }: Day): string {
  return `${String(year).padStart(4, '0')}-${two(month)}-${two(day)}`;
}

// The day a key names, or null for a text that is no key of a real day.
export function dayOfKey(key: string): Day | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(key);
  if (!match) return null;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  return realDay(year, month, day) ? { year, month, day } : null;
}

function realDay(year: number, month: number, day: number): boolean {
  const moment = new Date(Date.UTC(year, month - 1, day));
  return year >= 1000 && moment.getUTCFullYear() === year && moment.getUTCMonth() === month - 1 && moment.getUTCDate() === day;
}

// What a typed date holds: nothing, the day it names, numbers in the language's order that name
// no day (31/02/2026), or a text that is not written as a date at all.
export type TypedDay = { kind: 'empty' } | { kind: 'day'; day: Day } | { kind: 'unreal' } | { kind: 'unshaped' };

export function readTypedDay(text: string, locale: string): TypedDay {
  if (text.trim() === '') return { kind: 'empty' };
  const numbers = text.trim().split(/[^0-9]+/).filter((part) => part !== '');
  // A year written first in four digits is read year, month, day in every language (2026-12-31).
  const order: DatePart[] = numbers[0]?.length === 4 ? ['year', 'month', 'day'] : dateShape(locale).order;
  if (numbers.length !== 3 || order.length !== 3) return { kind: 'unshaped' };
  const value = (part: DatePart) => numbers[order.indexOf(part)]!;
  if (value('year').length !== 4 || value('day').length > 2 || value('month').length > 2) return { kind: 'unshaped' };
  const [year, month, day] = [Number(value('year')), Number(value('month')), Number(value('day'))];
  return realDay(year, month, day) ? { kind: 'day', day: { year, month, day } } : { kind: 'unreal' };
}

// A typed date as its key: '' for an empty text, null for one that names no real day.
export function typedDayKey(text: string, locale: string): string | null {
  const typed = readTypedDay(text, locale);
  return typed.kind === 'empty' ? '' : typed.kind === 'day' ? dayKey(typed.day) : null;
}

// A typed date as local midnight in Unix milliseconds; null for an empty field, undefined for
// one that holds no real date.
export function typedDateToMs(text: string, locale: string): number | null | undefined {
  const typed = readTypedDay(text, locale);
  if (typed.kind === 'empty') return null;
  if (typed.kind !== 'day') return undefined;
  return new Date(typed.day.year, typed.day.month - 1, typed.day.day).getTime();
}

// A day's key written as the language types it ("2026-03-01" as "01/03/2026" in pt-PT); ''
// for no day.
export function dayKeyShown(key: string, locale: string): string {
  const day = dayOfKey(key);
  return day ? dateShape(locale).format.format(Date.UTC(day.year, day.month - 1, day.day)) : '';
}

// `end` moved by as many days as the start moved from `previous` to `start`: the end of a range
// keeps its distance to the start. An end that is not set, or a start that was or is not a day,
// leaves the end as it is.
export function dayMovedWithStart(previous: string | null, start: string | null, end: string | null): string | null {
  const [from, to, last] = [previous, start, end].map((key) => (key ? dayOfKey(key) : null));
  if (!from || !to || !last) return end;
  const shift = Date.UTC(to.year, to.month - 1, to.day) - Date.UTC(from.year, from.month - 1, from.day);
  const moved = new Date(Date.UTC(last.year, last.month - 1, last.day) + shift);
  return dayKey({ year: moved.getUTCFullYear(), month: moved.getUTCMonth() + 1, day: moved.getUTCDate() });
}

// ---- times of day ----

function clockFormat(locale: string): Intl.DateTimeFormat {
  return new Intl.DateTimeFormat(locale, { hour: 'numeric', minute: '2-digit', timeZone: 'UTC' });
}

// The words the language marks the morning and the afternoon with on a 12-hour clock ("AM",
// "PM"), lower case; none where it counts 24 hours.
function dayPeriods(locale: string): { am: string; pm: string } | null {
  const format = clockFormat(locale);
  if (format.resolvedOptions().hourCycle?.startsWith('h2')) return null;
  const period = (hour: number) =>
    format.formatToParts(Date.UTC(2026, 0, 1, hour)).find((part) => part.type === 'dayPeriod')?.value.toLocaleLowerCase(locale) ?? null;
  const [am, pm] = [period(9), period(21)];
  return am && pm ? { am, pm } : null;
}

// How a time of day is typed in the language: half past six in the evening written its way.
export function timeExample(locale: string): string {
  return formatClock({ hour: 18, minute: 30 }, locale);
}

// A typed time of day as "hh:mm": '' for an empty text, null for one that names no time. Hours
// and minutes may be typed with a colon, a point or an "h" between them ("18:30", "18.30",
// "18h30"), or as hours alone; a language with a 12-hour clock also takes its morning and
// afternoon words, or "am" and "pm" ("6:30 PM", "6:30pm").
export function typedTime(text: string, locale: string): string | null {
  let rest = text.trim().toLocaleLowerCase(locale);
  if (rest === '') return '';
  const periods = dayPeriods(locale);
  let afternoon: boolean | null = null;
  const words: [string, boolean][] = periods ? [[periods.pm, true], [periods.am, false], ['p.m.', true], ['pm', true], ['a.m.', false], ['am', false]] : [];
  const word = words.find(([each]) => rest.includes(each));
  if (word) {
    afternoon = word[1];
    rest = rest.replace(word[0], '').trim();
  }
  const match = /^(\d{1,2})(?:\s*[:.,h\s]\s*(\d{2}))?\s*h?$/.exec(rest);
  if (!match) return null;
  let hour = Number(match[1]);
  const minute = Number(match[2] ?? '0');
  if (afternoon !== null) {
    if (hour < 1 || hour > 12) return null;
    hour = (hour % 12) + (afternoon ? 12 : 0);
  }
  return hour <= 23 && minute <= 59 ? `${two(hour)}:${two(minute)}` : null;
}

// "hh:mm" written as the language shows a time of day ("18:30" in pt-PT, "6:30 PM" in
// en-US); '' for a text that is no such time.
export function timeShown(time: string, locale: string): string {
  const match = /^(\d{2}):(\d{2})$/.exec(time);
  if (!match) return '';
  return formatClock({ hour: Number(match[1]), minute: Number(match[2]) }, locale);
}

// `end` moved by as many minutes as the start moved from `previous` to `start`, as the end of a
// span on one day keeps its length; an end that would leave the day, or a time that is not
// set, leaves the end as it is.
export function timeMovedWithStart(previous: string | null, start: string | null, end: string | null): string | null {
  const minutes = (time: string | null) => {
    const match = time ? /^(\d{2}):(\d{2})$/.exec(time) : null;
    return match ? Number(match[1]) * 60 + Number(match[2]) : null;
  };
  const [from, to, last] = [minutes(previous), minutes(start), minutes(end)];
  if (from === null || to === null || last === null) return end;
  const moved = last + to - from;
  return moved >= 0 && moved < 24 * 60 ? `${two(Math.floor(moved / 60))}:${two(moved % 60)}` : end;
}
