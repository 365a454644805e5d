// How the files page writes sizes and times.
import { useContext } from 'preact/hooks';
import { I18nContext } from '../../i18n';

export { formatBytes } from '../../shared/format-bytes';

// A time as the interface's language writes it.
export function useFormatTime(): (ms: number | null | undefined) => string {
  const { locale } = useContext(I18nContext);
  return (ms) => (ms === null || ms === undefined ? '—' : new Date(ms).toLocaleString(locale));
}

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

// "txt, .md" as ["txt", "md"].
export function parseExtensions(text: string): string[] {
  return text
    .split(/[\s,;]+/)
    .map((part) => part.replace(/^\.+/, ''))
    .filter((part) => part.length > 0);
}
