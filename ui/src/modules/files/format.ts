// How the files page reads the dates and extensions typed in its fields.
// A date field's value (yyyy-mm-dd, taken as UTC midnight) as Unix milliseconds, and back.
export function dateToMs(value: string): number | null {
  if (!value) return null;
  const ms = Date.parse(`${value}T00:00:00Z`);
  return Number.isNaN(ms) ? null : ms;
}

export function msToDate(ms: number | null | undefined): string {
  if (ms === null || ms === undefined) return '';
  return new Date(ms).toISOString().slice(0, 10);
}

// The order and separator of a typed date in the language: day, month and year as the
// language writes them in numbers ("31/12/2026" in pt-PT, "12/31/2026" in en-US).
type DatePart = 'day' | 'month' | 'year';
function dateShape(locale: string): { order: DatePart[]; example: string } {
  const format = new Intl.DateTimeFormat(locale, { day: '2-digit', month: '2-digit', year: 'numeric', timeZone: 'UTC' });
  const sample = Date.UTC(2026, 11, 31);
  const order = format.formatToParts(sample).map((part) => part.type).filter((type): type is DatePart =>
    type === 'day' || type === 'month' || type === 'year');
  return { order, example: format.format(sample) };
}

// How a date is typed in the language: a last day of the year written its way.
export function dateExample(locale: string): string {
  return dateShape(locale).example;
}

// A date typed in the language's order as local midnight in Unix milliseconds; null for an
// empty field, undefined for one that holds no real date.
export function typedDateToMs(text: string, locale: string): number | null | undefined {
  if (text.trim() === '') return null;
  const numbers = text.trim().split(/[^0-9]+/).filter((part) => part !== '').map(Number);
  const { order } = dateShape(locale);
  if (numbers.length !== 3 || order.length !== 3) return undefined;
  const value = (part: DatePart) => numbers[order.indexOf(part)]!;
  const [year, month, day] = [value('year'), value('month'), value('day')];
  const moment = new Date(year, month - 1, day);
  const real = year >= 1000 && moment.getFullYear() === year && moment.getMonth() === month - 1 && moment.getDate() === day;
  return real ? moment.getTime() : undefined;
}

// "txt, .md" as ["txt", "md"].
export function parseExtensions(text: string): string[] {
  return text
    .split(/[\s,;]+/)
    .map((part) => part.replace(/^\.+/, ''))
    .filter((part) => part.length > 0);
}
