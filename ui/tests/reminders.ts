// A sweep of reminders as the backend hands it to the window: the dentist's, due at the wall
// clock time given.
import type { ReminderSweep } from '../src/bridge/contract';

export function dentistDue(occurrenceLocal: string): ReminderSweep {
  return {
    due: [{ key: { eventId: 'evt-1', occurrenceUtcMs: 1, minutesBefore: 15 }, title: 'Dentista', occurrenceLocal,
      zone: 'Europe/Lisbon', fireAtMs: 0, lateByMs: 0, description: '' }],
    missed: [],
    policy: '',
    policySentence: '',
  };
}
