// How the files page reads the rules' dates and the extensions typed in its fields; dates typed
// in the language's order are read by shared/typed-dates.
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

// Whether the hub can extract a file of this name: it reads ZIP archives alone.
export function readsAsArchive(name: string): boolean {
  return /\.zip$/i.test(name);
}
