// The reminders while the page is shown: the agenda is swept every minute (the backend keeps
// which firings were reported), and what is due or was missed is shown with snooze and dismiss,
// with what the backend's own sweep hands the page while the window has the person's attention.
import { useEffect, useRef, useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { ReminderKey, ReminderSweep } from '../../bridge/contract';
import { listen } from '../../bridge/events';
import { useT } from '../../i18n';
import { useFormat } from '../../shared/format';
import { ErrorText } from '../../shared/Progress';
import { useStatusPoll } from '../../shared/use-action';
import type { Agenda } from './use-agenda';

export const sweepEveryMs = 60_000;
const lookBackMs = 7 * 86_400_000;
const lookAheadMs = 86_400_000;

export function sweepNow() {
  const nowMs = Date.now();
  return invoke('zelvo_agenda_sweep_reminders', {
    request: { nowMs, windowStartUtcMs: nowMs - lookBackMs, windowEndUtcMs: nowMs + lookAheadMs },
  });
}

function keyOf(key: ReminderKey): string {
  return `${key.eventId}@${key.occurrenceUtcMs}-${key.minutesBefore}`;
}

// What is shown with what came besides it, each firing once.
export function withFound(shown: ReminderSweep | null, found: ReminderSweep): ReminderSweep {
  if (shown === null) return found;
  const absent = (list: { key: ReminderKey }[]) => {
    const known = new Set(list.map((each) => keyOf(each.key)));
    return (each: { key: ReminderKey }) => !known.has(keyOf(each.key));
  };
  return {
    ...shown,
    due: [...shown.due, ...found.due.filter(absent(shown.due))],
    missed: [...shown.missed, ...found.missed.filter(absent(shown.missed))],
  };
}

export function Reminders({ agenda }: { agenda: Agenda }) {
  const t = useT();
  const format = useFormat();
  const sweep = useStatusPoll<ReminderSweep>(sweepNow, () => sweepEveryMs);
  const shownNow = useRef(sweep.value);
  shownNow.current = sweep.value;
  useEffect(() => {
    let current = true;
    const stop = listen('zelvo://agenda-reminders-due', (found) => current && sweep.setValue(withFound(shownNow.current, found)));
    return () => {
      current = false;
      void stop.then((unlisten) => unlisten());
    };
  }, [sweep.setValue]);
  const [snooze, setSnooze] = useState('10');
  const answer = (key: ReminderKey, snoozeMinutes: number | null) =>
    agenda.change('answer-reminder', async () => {
      sweep.setValue(await invoke('zelvo_agenda_answer_reminder', { request: { key, nowMs: Date.now(), snoozeMinutes } }));
    });
  const shown = sweep.value;
  // Only a whole number snoozes: anything else would reach the backend as no minutes, a dismissal.
  const minutes = /^\d+$/.test(snooze.trim()) ? Number(snooze) : null;
  const actions = (key: ReminderKey) => (
    <>
      <button type="button" data-reminder="snooze" disabled={minutes === null} onClick={() => minutes !== null && void answer(key, minutes)}>{t('agenda.reminders.snooze')}</button>
      <button type="button" data-reminder="dismiss" onClick={() => void answer(key, null)}>{t('agenda.reminders.dismiss')}</button>
    </>
  );
  return (
    <section class="agenda-reminders" aria-labelledby="agenda-reminders-title">
      <h3 id="agenda-reminders-title">{t('agenda.reminders.title')}</h3>
      <ErrorText text={sweep.error} />
      {shown && <p data-agenda="reminder-policy">{shown.policySentence}</p>}
      <label>
        {t('agenda.reminders.snoozeMinutes')}
        <input type="number" min="1" max="1440" value={snooze} onInput={(event) => setSnooze(event.currentTarget.value)} />
      </label>
      {shown && shown.due.length === 0 && shown.missed.length === 0 && <p>{t('agenda.reminders.none')}</p>}
      <ul>
        {shown?.due.map((due) => (
          <li key={keyOf(due.key)} data-reminder-due={due.title}>
            <strong>{due.title}</strong> <span>{format.civilText(due.occurrenceLocal)}</span> <span>{due.description}</span>
            {actions(due.key)}
          </li>
        ))}
        {shown?.missed.map((missed) => (
          <li key={keyOf(missed.key)} data-reminder-missed={missed.title}>
            <strong>{missed.title}</strong> <span>{missed.sentence}</span>
            {actions(missed.key)}
          </li>
        ))}
      </ul>
    </section>
  );
}
