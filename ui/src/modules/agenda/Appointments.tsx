// The appointments: the chosen occurrence with its details and actions (change, duplicate,
// delete, prepare a focus session), the editor dialog and the deletion's confirmation.
import { useEffect, useRef, useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { CivilDateTime, OccurrenceView, SeriesEditScope } from '../../bridge/contract';
import { later, useT } from '../../i18n';
import { Dialog } from '../../shared/Dialog';
import { useFormat } from '../../shared/format';
import type { ShowNotice } from '../../shared/Toasts';
import { EventEditor, formOf, inputOf, newForm, type EventForm } from './EventEditor';
import { occurrenceKey } from './Calendar';
import { civilAt, dayOnly, minutesBetween, shiftCivil, type CivilDate } from './model';
import { ScopeChoice } from './ScopeChoice';
import type { Agenda } from './use-agenda';

export type Editing = { form: EventForm; occurrence: OccurrenceView | null };

interface Props {
  agenda: Agenda;
  idle: boolean;
  error: string | null;
  chosen: OccurrenceView | null;
  onChosen: (occurrence: OccurrenceView | null) => void;
  editing: Editing | null;
  onEditing: (editing: Editing | null) => void;
  showNotice: ShowNotice;
}

// The stored start and end of a series, as the agenda keeps them: a change to the whole series
// moves these by what the person moved the shown occurrence, so the series keeps its first date.
async function storedTimes(eventId: string): Promise<{ start: CivilDateTime; end: CivilDateTime } | null> {
  const snapshot = await invoke('zelvo_agenda_export_snapshot', { request: { excludePrivate: false } });
  const events = snapshot.collections.find((collection) => collection.collection === 'events')?.records ?? [];
  const found = events.find((record) => (record as { id?: unknown }).id === eventId) as { start?: CivilDateTime; end?: CivilDateTime } | undefined;
  return found?.start && found.end ? { start: found.start, end: found.end } : null;
}

export function Appointments({ agenda, idle, error, chosen, onChosen, editing, onEditing, showNotice }: Props) {
  const t = useT();
  const format = useFormat();
  const [deleting, setDeleting] = useState<OccurrenceView | null>(null);
  const [scope, setScope] = useState<SeriesEditScope>('this_occurrence');
  const zones = agenda.overview?.zones ?? [];
  // The details open below the calendar: brought into sight, so a click on an appointment shows
  // what it opened without the person scrolling for it.
  const details = useRef<HTMLElement>(null);
  const chosenKey = chosen && occurrenceKey(chosen);
  useEffect(() => {
    if (chosenKey) details.current?.scrollIntoView?.({ block: 'nearest' });
  }, [chosenKey]);

  const save = async (form: EventForm, editScope: SeriesEditScope | null) => {
    const occurrence = editing?.occurrence ?? null;
    const input = inputOf(form, occurrence?.eventId ?? null, occurrence?.recurrence?.byWeekday);
    if (!input) {
      showNotice(later('agenda.event.unreadable'));
      return;
    }
    const saved = await agenda.change('save-event', async (revision) => {
      if (occurrence && editScope && editScope !== 'this_occurrence') {
        const stored = await storedTimes(occurrence.eventId);
        if (stored) {
          const length = minutesBetween(input.start, input.end);
          input.start = shiftCivil(stored.start, minutesBetween(occurrence.start, input.start));
          input.end = shiftCivil(input.start, length);
        }
      }
      return invoke('zelvo_agenda_save_event', {
        request: { revision, event: input, scope: editScope, originalStart: occurrence?.originalStart ?? null, nowMs: Date.now() },
      });
    });
    if (saved) {
      onEditing(null);
      onChosen(null);
    }
  };
  const remove = async () => {
    if (!deleting) return;
    const done = await agenda.change('delete-event', (revision) => invoke('zelvo_agenda_delete_event', {
      request: {
        revision, eventId: deleting.eventId, scope: deleting.isRecurring ? scope : null,
        originalStart: deleting.originalStart, nowMs: Date.now(),
      },
    }));
    setDeleting(null);
    if (done) onChosen(null);
  };
  const duplicate = (occurrence: OccurrenceView) =>
    agenda.change('duplicate-event', (revision) =>
      invoke('zelvo_agenda_duplicate_event', { request: { revision, eventId: occurrence.eventId, nowMs: Date.now() } }));
  const focus = async (occurrence: OccurrenceView) => {
    const offered = await agenda.change('offer-focus', () =>
      invoke('zelvo_intents_offer_focus_session', { request: { eventId: occurrence.eventId } }));
    if (offered) showNotice(later('agenda.event.focusOffered'));
  };

  return (
    <>
      {chosen && (
        <section ref={details} class="agenda-chosen" aria-labelledby="agenda-chosen-title" data-chosen={chosen.eventId}>
          <h3 id="agenda-chosen-title">{chosen.title}</h3>
          <p>
            {chosen.allDay ? t('agenda.event.allDayOn', { date: format.civil(dayOnly(chosen.start)) })
              : t('agenda.event.when', {
                date: format.civil(dayOnly(civilAt(chosen.startUtcMs, agenda.zone))),
                start: format.clock(civilAt(chosen.startUtcMs, agenda.zone)),
                end: format.clock(civilAt(chosen.endUtcMs, agenda.zone)),
              })}
          </p>
          {chosen.location && <p>{chosen.location}</p>}
          {chosen.notes && <p class="agenda-notes">{chosen.notes}</p>}
          {chosen.isRecurring && <p>{t('agenda.event.partOfSeries')}</p>}
          <div class="row">
            <button type="button" data-agenda="edit-event" disabled={!idle}
              onClick={() => onEditing({ form: formOf(chosen), occurrence: chosen })}>{t('agenda.event.edit')}</button>
            <button type="button" data-agenda="duplicate-event" disabled={!idle} onClick={() => void duplicate(chosen)}>
              {t('agenda.event.duplicate')}
            </button>
            <button type="button" data-agenda="delete-event" disabled={!idle} onClick={() => { setScope('this_occurrence'); setDeleting(chosen); }}>
              {t('agenda.event.delete')}
            </button>
            <button type="button" data-agenda="offer-focus" disabled={!idle} onClick={() => void focus(chosen)}>
              {t('agenda.event.focus')}
            </button>
            <button type="button" disabled={!idle} onClick={() => onChosen(null)}>{t('agenda.close')}</button>
          </div>
        </section>
      )}
      {editing && (
        <EventEditor zones={zones} initial={editing.form} occurrence={editing.occurrence} busy={!idle} error={error}
          onSave={(form, editScope) => void save(form, editScope)} onCancel={() => onEditing(null)} />
      )}
      {deleting && (
        <Dialog label={t('agenda.event.deleteTitle', { title: deleting.title })} class="agenda-delete" busy={!idle}
          onCancel={() => setDeleting(null)} onDefault={() => void remove()}>
          <h2>{t('agenda.event.deleteTitle', { title: deleting.title })}</h2>
          {deleting.isRecurring && <ScopeChoice scope={scope} onChange={setScope} deleting />}
          <div class="actions">
            <button type="button" class="primary" data-agenda="confirm-delete" disabled={!idle} onClick={() => void remove()}>
              {t('agenda.event.delete')}
            </button>
            <button type="button" disabled={!idle} onClick={() => setDeleting(null)}>{t('agenda.cancel')}</button>
          </div>
        </Dialog>
      )}
    </>
  );
}

export function newEditing(day: CivilDate, agenda: Agenda): Editing {
  return { form: newForm(day, agenda.zone), occurrence: null };
}
