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
    compare: naturalCompare(locale),
  };
}

// The formatters of the interface's current language.
export function useFormat(): Formatters {
  return formatters(useContext(I18nContext).locale);
}
