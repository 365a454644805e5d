// The schedule's times of day: the backend keeps minutes after 00:00 UTC; the page takes and
// shows them as "HH:MM" in local time, with the UTC time beside each. `offsetMinutes` is what
// `Date.getTimezoneOffset()` answers (UTC minus local time, so 60 west of Greenwich by an hour
// and -60 east of it); it is today's, so a time is shown as it falls today.

export const maxScheduleTimes = 8;
const minutesPerDay = 24 * 60;

const two = (value: number) => String(value).padStart(2, '0');

export function formatDayMinutes(minutes: number): string {
  const wrapped = ((minutes % minutesPerDay) + minutesPerDay) % minutesPerDay;
  return `${two(Math.floor(wrapped / 60))}:${two(wrapped % 60)}`;
}

// "7:05" or "07:05" as minutes after midnight; null for what is no time of day.
export function parseDayTime(text: string): number | null {
  const match = /^\s*(\d{1,2}):(\d{2})\s*$/.exec(text);
  if (!match) return null;
  const hours = Number(match[1]);
  const minutes = Number(match[2]);
  return hours < 24 && minutes < 60 ? hours * 60 + minutes : null;
}

// The local time of day of a time kept in UTC.
export function localOfUtc(utcMinutes: number, offsetMinutes: number): string {
  return formatDayMinutes(utcMinutes - offsetMinutes);
}

// The minutes after 00:00 UTC of a local time of day.
export function utcOfLocal(localMinutes: number, offsetMinutes: number): number {
  return (((localMinutes + offsetMinutes) % minutesPerDay) + minutesPerDay) % minutesPerDay;
}

// The typed local times, one a field, as the backend takes them (minutes after 00:00 UTC):
// blank fields left out, each time once, in the order of the UTC day; null when a field is no
// time or there are more than eight.
export function scheduleMinutes(fields: readonly string[], offsetMinutes: number): number[] | null {
  const filled = fields.filter((field) => field.trim() !== '');
  const minutes = filled.map(parseDayTime);
  if (minutes.some((value) => value === null)) return null;
  const unique = [...new Set((minutes as number[]).map((local) => utcOfLocal(local, offsetMinutes)))].sort((a, b) => a - b);
  return unique.length <= maxScheduleTimes ? unique : null;
}
