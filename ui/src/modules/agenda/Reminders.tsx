// The reminders while the page is shown: every reminder the backend reported and the person has
// not answered yet, due or missed, with snooze and dismiss; the page's sweep answers them all,
// the ones it finds now with the earlier ones. The backend sweeps by itself every minute,
// whatever tab is shown (apps/agenda/agenda_attention.hpp), and hands a firing to the desktop or
// the shell; so the page sweeps only while its tab is shown, lest a hidden page take a firing
// the shell is to say: when it opens, each minute, when it is shown again, when a firing is
// handed to the window and after each answer.
import { useCallback, useContext, useEffect, useRef, useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { ReminderKey, ReminderSweep } from '../../bridge/contract';
import { listen } from '../../bridge/events';
import { I18nContext, useT } from '../../i18n';
import { useFormat } from '../../shared/format';
import { ErrorText } from '../../shared/Progress';
import { useStatusPoll } from '../../shared/use-action';
import { usePanelShown } from '../../shared/use-panel-shown';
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

// A sweep's answer with the language it was asked in: its policy sentence is in that language.
interface Swept {
  sweep: ReminderSweep;
  locale: string;
}

function keyOf(key: ReminderKey): string {
  return `${key.eventId}@${key.occurrenceUtcMs}-${key.minutesBefore}`;
}

export function Reminders({ agenda }: { agenda: Agenda }) {
  const t = useT();
  const format = useFormat();
  const { locale } = useContext(I18nContext);
  const localeNow = useRef(locale);
  localeNow.current = locale;
  const place = useRef<HTMLElement>(null);
  const shownNow = usePanelShown(place);
  const visible = useRef(shownNow);
  visible.current = shownNow;
  const last = useRef<Swept | null>(null);
  const sweepIn = useCallback(async (): Promise<Swept> => {
    const asked = localeNow.current;
    return { sweep: await sweepNow(), locale: asked };
  }, []);
  const sweep = useStatusPoll<Swept | null>(() => (visible.current ? sweepIn() : Promise.resolve(last.current)), () => sweepEveryMs);
  last.current = sweep.value;
  const sweepAgain = useCallback(async () => sweep.setValue(await sweepIn()), [sweep.setValue, sweepIn]);
  // Swept again when shown; a new language sweeps again through the poll, and the policy
  // sentence comes in the language it was asked in.
  useEffect(() => {
    if (shownNow) void sweepAgain().catch(() => undefined);
  }, [shownNow, sweepAgain]);
  useEffect(() => {
    let current = true;
    const stop = listen('zelvo://agenda-reminders-due', () => void (current && visible.current && sweepAgain().catch(() => undefined)));
    return () => {
      current = false;
      void stop.then((unlisten) => unlisten());
    };
  }, [sweepAgain]);
  const [snooze, setSnooze] = useState('10');
  const answer = (key: ReminderKey, snoozeMinutes: number | null) =>
    agenda.change('answer-reminder', async () => {
      await invoke('zelvo_agenda_answer_reminder', { request: { key, nowMs: Date.now(), snoozeMinutes } });
      await sweepAgain();
    });
  const shown = sweep.value?.sweep;
  const policy = sweep.value?.locale === locale ? sweep.value.sweep.policySentence : null;
  // Only a whole number snoozes: anything else would reach the backend as no minutes, a dismissal.
  const minutes = /^\d+$/.test(snooze.trim()) ? Number(snooze) : null;
  const actions = (key: ReminderKey) => (
    <>
      <button type="button" data-reminder="snooze" disabled={minutes === null} onClick={() => minutes !== null && void answer(key, minutes)}>{t('agenda.reminders.snooze')}</button>
      <button type="button" data-reminder="dismiss" onClick={() => void answer(key, null)}>{t('agenda.reminders.dismiss')}</button>
    </>
  );
  return (
    <section ref={place} class="agenda-reminders" aria-labelledby="agenda-reminders-title">
      <h3 id="agenda-reminders-title">{t('agenda.reminders.title')}</h3>
      <ErrorText text={sweep.error} />
      {policy && <p data-agenda="reminder-policy">{policy}</p>}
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
