// Numbers, sizes, durations, dates and the order of names as the person's language writes
// them, all through Intl. Each takes the locale; pages use `useFormat()`, which binds the
// interface's current one.
import { useContext } from 'preact/hooks';
import { I18nContext } from '../i18n';

export function formatNumber(value: number, locale: string, fractionDigits = 0): string {
  return new Intl.NumberFormat(locale, { maximumFractionDigits: fractionDigits }).format(value);
}

// A share of a whole (0.25) as a percentage, whole numbers only.
export function formatPercent(fraction: number, locale: string): string {
  return new Intl.NumberFormat(locale, { style: 'percent', maximumFractionDigits: 0 }).format(fraction);
}

const sizeUnits = ['KB', 'MB', 'GB', 'TB'] as const;

// A size in bytes, then in binary units with one decimal below ten: "900 B", "3,0 GB" (pt-PT).
export function formatSize(bytes: number, locale: string): string {
  if (bytes < 1024) return `${formatNumber(bytes, locale)} B`;
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < sizeUnits.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const digits = value < 10 ? 1 : 0;
  const number = new Intl.NumberFormat(locale, { minimumFractionDigits: digits, maximumFractionDigits: digits });
  return `${number.format(value)} ${sizeUnits[unit]}`;
}

// A length of time in the language's short units, largest first and zero parts left out:
// "1 h 2 min 5 s" (pt-PT), "1h 2m 5s" (en-US). Under a second reads as "0 s".
export function formatDuration(ms: number, locale: string): string {
  const seconds = Math.max(0, Math.floor(ms / 1000));
  const parts: [number, 'hour' | 'minute' | 'second'][] = [
    [Math.floor(seconds / 3600), 'hour'],
    [Math.floor(seconds / 60) % 60, 'minute'],
    [seconds % 60, 'second'],
  ];
  const shown = parts.filter(([amount]) => amount > 0);
  return (shown.length > 0 ? shown : [[0, 'second'] as const])
    .map(([amount, unit]) => new Intl.NumberFormat(locale, { style: 'unit', unit, unitDisplay: 'narrow' }).format(amount))
    .join(' ');
}

// A moment as date and time in the language's own order ("17/12/2026, 23:30" in pt-PT).
export function formatDate(moment: Date | number, locale: string, withTime = true): string {
  return new Intl.DateTimeFormat(locale, withTime ? { dateStyle: 'medium', timeStyle: 'short' } : { dateStyle: 'medium' })
    .format(moment);
}

// A moment's time of day to the second, in the language's own way ("23:30:05" in pt-PT).
export function formatTime(moment: Date | number, locale: string): string {
  return new Intl.DateTimeFormat(locale, { timeStyle: 'medium' }).format(moment);
}

// The mark the language writes between a number's whole part and its fraction ("," in pt-PT).
export function decimalSeparator(locale: string): string {
  return new Intl.NumberFormat(locale).formatToParts(1.5).find((part) => part.type === 'decimal')?.value ?? '.';
}

// Cents as a form's amount field shows them again, with the language's decimal mark and no
// grouping, as they are typed: "1234,50" in pt-PT, "1234.50" in en-US; '' for none.
export function amountText(cents: number | null | undefined, locale: string): string {
  if (cents === null || cents === undefined) return '';
  const sign = cents < 0 ? '-' : '';
  const magnitude = Math.abs(cents);
  return `${sign}${Math.floor(magnitude / 100)}${decimalSeparator(locale)}${String(magnitude % 100).padStart(2, '0')}`;
}

// A date read off a wall clock, with no zone of its own, and its time of day when it has one,
// in the language's own order ("1 de mar. de 2027, 18:00" in pt-PT, "Mar 1, 2027, 6:00 PM" in
// en-US).
export interface CivilMoment {
  year: number;
  month: number;
  day: number;
  hour?: number;
  minute?: number;
}

export function formatCivil(civil: CivilMoment, locale: string): string {
  const at = Date.UTC(civil.year, civil.month - 1, civil.day, civil.hour ?? 0, civil.minute ?? 0);
  const style: Intl.DateTimeFormatOptions = civil.hour === undefined ? { dateStyle: 'medium' } : { dateStyle: 'medium', timeStyle: 'short' };
  return new Intl.DateTimeFormat(locale, { ...style, timeZone: 'UTC' }).format(at);
}

// A wall-clock text the backend wrote ("2026-12-27T22:58", "2026-12-27") in the language's own
// order; a text that does not read as one is shown as it came.
export function formatCivilText(text: string, locale: string): string {
  const match = /^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2}))?/.exec(text);
  if (!match) return text;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  return formatCivil(match[4] === undefined ? { year, month, day } : { year, month, day, hour: Number(match[4]), minute: Number(match[5]) }, locale);
}

// A time of day on a wall clock as the language shows it: two digits of hours on a 24-hour
// clock ("09:30" in pt-PT), the language's own on a 12-hour one ("9:30 AM" in en-US).
export function formatClock({ hour, minute }: { hour: number; minute: number }, locale: string): string {
  const twelve = new Intl.DateTimeFormat(locale, { hour: 'numeric' }).resolvedOptions().hourCycle?.startsWith('h1') ?? false;
  return new Intl.DateTimeFormat(locale, { hour: twelve ? 'numeric' : '2-digit', minute: '2-digit', timeZone: 'UTC' })
    .format(Date.UTC(2026, 0, 1, hour, minute));
}

// An amount in hundredths of its currency as the language writes money ("549,99 €" in pt-PT,
// "€549.99" in en-US); a currency the engine does not know follows the number as it was
// given, and an amount without one is the number alone.
export function formatMoney(cents: number, currency: string | null | undefined, locale: string): string {
  const digits = { minimumFractionDigits: 2, maximumFractionDigits: 2 };
  if (currency) {
    try {
      return new Intl.NumberFormat(locale, { style: 'currency', currency, ...digits }).format(cents / 100);
    } catch {
      // not a currency code: written after the number below
    }
  }
  const number = new Intl.NumberFormat(locale, digits).format(cents / 100);
  return currency ? `${number} ${currency}` : number;
}

// The order a person expects of names: letters without regard to case or accents, and runs
// of digits by their value ("f2" before "f10"). Names equal that way keep a fixed order.
export function naturalCompare(locale: string): (a: string, b: string) => number {
  const loose = new Intl.Collator(locale, { numeric: true, sensitivity: 'base' });
  const strict = new Intl.Collator(locale, { numeric: true });
  return (a, b) => loose.compare(a, b) || strict.compare(a, b);
}

// The text a search compares: lower case, without accents ("Relatório" finds "RELATORIO").
export function searchable(text: string, locale: string): string {
  return text.normalize('NFD').replace(/\p{M}/gu, '').toLocaleLowerCase(locale);
}

export interface Formatters {
  number: (value: number, fractionDigits?: number) => string;
  percent: (fraction: number) => string;
  size: (bytes: number) => string;
  duration: (ms: number) => string;
  date: (moment: Date | number, withTime?: boolean) => string;
  time: (moment: Date | number) => string;
  civil: (civil: CivilMoment) => string;
  civilText: (text: string) => string;
  clock: (time: { hour: number; minute: number }) => string;
  money: (cents: number, currency: string | null | undefined) => string;
  compare: (a: string, b: string) => number;
}

export function formatters(locale: string): Formatters {
  return {
    number: (value, digits) => formatNumber(value, locale, digits),
    percent: (fraction) => formatPercent(fraction, locale),
    size: (bytes) => formatSize(bytes, locale),
    duration: (ms) => formatDuration(ms, locale),
    date: (moment, withTime) => formatDate(moment, locale, withTime),
    time: (moment) => formatTime(moment, locale),
    civil: (civil) => formatCivil(civil, locale),
    civilText: (text) => formatCivilText(text, locale),
    clock: (time) => formatClock(time, locale),
    money: (cents, currency) => formatMoney(cents, currency, locale),
    compare: naturalCompare(locale),
  };
}

// The formatters of the interface's current language.
export function useFormat(): Formatters {
  return formatters(useContext(I18nContext).locale);
}
