// The appointment dialog: a new one, or an occurrence changed (for a series, in the scope the
// person chooses). Title, place, notes, start and end, all day, zone, repetition with its end
// and up to five reminders; the backend checks them and words its refusals.
import { useState } from 'preact/hooks';
import type { EventInput, Frequency, OccurrenceView, Recurrence, RecurrenceEnd, SeriesEditScope, ZoneInfo, ZoneId } from '../../bridge/contract';
import { useT } from '../../i18n';
import { Dialog } from '../../shared/Dialog';
import { DateField, TimeField } from '../../shared/DateField';
import { ReservedLine } from '../../shared/Progress';
import { civilFromFields, dateKey, minutesBetween, shiftCivil, timeText, type CivilDate } from './model';
import { ScopeChoice } from './ScopeChoice';

export const maxReminders = 5;
const frequencies: Frequency[] = ['daily', 'weekly', 'monthly', 'yearly'];

export interface EventForm {
  title: string;
  location: string;
  notes: string;
  // The date and time fields: null while one holds a text that names no date or time.
  startDate: string | null;
  startTime: string | null;
  endDate: string | null;
  endTime: string | null;
  allDay: boolean;
  zone: ZoneId;
  repeat: Frequency | 'none';
  interval: string;
  endKind: RecurrenceEnd['kind'];
  count: string;
  untilDate: string | null;
  reminders: string[];
}

export function newForm(day: CivilDate, zone: ZoneId): EventForm {
  const date = dateKey(day);
  return {
    title: '', location: '', notes: '', startDate: date, startTime: '09:00', endDate: date, endTime: '10:00',
    allDay: false, zone, repeat: 'none', interval: '1', endKind: 'openEnded', count: '10', untilDate: date, reminders: [],
  };
}

export function formOf(occurrence: OccurrenceView): EventForm {
  const recurrence = occurrence.recurrence;
  const end = recurrence?.end;
  return {
    title: occurrence.title, location: occurrence.location ?? '', notes: occurrence.notes ?? '',
    startDate: dateKey(occurrence.start), startTime: timeText(occurrence.start),
    endDate: dateKey(occurrence.end), endTime: timeText(occurrence.end),
    allDay: occurrence.allDay, zone: occurrence.zone,
    repeat: recurrence?.frequency ?? 'none', interval: String(recurrence?.interval ?? 1),
    endKind: end?.kind ?? 'openEnded', count: end?.kind === 'count' ? String(end.value) : '10',
    untilDate: end?.kind === 'until' ? dateKey(end.value) : dateKey(occurrence.start),
    reminders: occurrence.reminders.map((reminder) => String(reminder.minutesBefore)),
  };
}

function recurrenceOf(form: EventForm, byWeekday: Recurrence['byWeekday']): Recurrence | null | undefined {
  if (form.repeat === 'none') return null;
  const until = civilFromFields(form.untilDate, '23:59');
  if (form.endKind === 'until' && !until) return undefined;
  const end: RecurrenceEnd = form.endKind === 'count' ? { kind: 'count', value: Number(form.count) }
    : form.endKind === 'until' && until ? { kind: 'until', value: until } : { kind: 'openEnded' };
  return { frequency: form.repeat, interval: Number(form.interval), end, byWeekday: byWeekday ?? [] };
}

// The form with its start's date or time moved from `since` to `value`: the end keeps its
// distance to the start (none when it was set before it), so a moved appointment keeps its
// length. An end or start that does not read stays as it is.
export function withStart(form: EventForm, key: 'startDate' | 'startTime', value: string | null, since: string | null): EventForm {
  const next = { ...form, [key]: value };
  const clock = (time: string | null) => (form.allDay ? '00:00' : time);
  const previous = { ...form, [key]: since };
  const before = civilFromFields(previous.startDate, clock(previous.startTime));
  const end = civilFromFields(form.endDate, clock(form.endTime));
  const after = civilFromFields(next.startDate, clock(next.startTime));
  if (!before || !end || !after) return next;
  const moved = shiftCivil(after, Math.max(0, minutesBetween(before, end)));
  return { ...next, endDate: dateKey(moved), endTime: form.allDay ? form.endTime : timeText(moved) };
}

// The form as the backend reads it; null when a date or time field does not read.
export function inputOf(form: EventForm, id: string | null, byWeekday?: Recurrence['byWeekday']): EventInput | null {
  const start = civilFromFields(form.startDate, form.allDay ? '00:00' : form.startTime);
  const end = civilFromFields(form.endDate, form.allDay ? '00:00' : form.endTime);
  const recurrence = recurrenceOf(form, byWeekday);
  if (!start || !end || recurrence === undefined) return null;
  return {
    id, title: form.title, location: form.location.trim() === '' ? null : form.location,
    notes: form.notes.trim() === '' ? null : form.notes, start, end, allDay: form.allDay, zone: form.zone,
    recurrence, reminders: form.reminders.map((minutes) => ({ minutesBefore: Number(minutes) })),
  };
}

interface Props {
  zones: ZoneInfo[];
  initial: EventForm;
  occurrence: OccurrenceView | null;  // the occurrence being changed, or null for a new appointment
  busy: boolean;
  error: string | null;  // the backend's refusal of the last save, shown in the dialog above the page's
  onSave: (form: EventForm, scope: SeriesEditScope | null) => void;
  onCancel: () => void;
}

export function EventEditor({ zones, initial, occurrence, busy, error, onSave, onCancel }: Props) {
  const t = useT();
  const [form, setForm] = useState(initial);
  const [scope, setScope] = useState<SeriesEditScope>('this_occurrence');
  const set = <K extends keyof EventForm>(key: K, value: EventForm[K]) => setForm((current) => ({ ...current, [key]: value }));
  const text = (key: 'title' | 'location' | 'notes' | 'interval' | 'count') =>
    ({ value: form[key], onInput: (event: { currentTarget: HTMLInputElement | HTMLTextAreaElement }) => set(key, event.currentTarget.value) });
  const start = (key: 'startDate' | 'startTime') => ({
    value: form[key],
    onChange: (value: string | null, since: string | null) => setForm((current) => withStart(current, key, value, since)),
  });
  const field = (key: 'endDate' | 'endTime' | 'untilDate') => ({ value: form[key], onChange: (value: string | null) => set(key, value) });
  const series = occurrence?.isRecurring ?? false;
  const save = () => onSave(form, series ? scope : null);
  return (
    <Dialog label={t(occurrence ? 'agenda.event.edit' : 'agenda.event.new')} class="agenda-editor" busy={busy} onCancel={onCancel} onDefault={save}>
      <h2>{t(occurrence ? 'agenda.event.edit' : 'agenda.event.new')}</h2>
      <div class="agenda-form">
        <label>{t('agenda.event.title')}<input data-event="title" {...text('title')} /></label>
        <label>{t('agenda.event.location')}<input data-event="location" {...text('location')} /></label>
        <label>{t('agenda.event.notes')}<textarea data-event="notes" {...text('notes')} /></label>
        <label class="agenda-check">
          <input type="checkbox" data-event="all-day" checked={form.allDay} onChange={(event) => set('allDay', event.currentTarget.checked)} />
          {t('agenda.event.allDay')}
        </label>
        <label>{t('agenda.event.startDate')}<DateField data-event="start-date" {...start('startDate')} /></label>
        {!form.allDay && <label>{t('agenda.event.startTime')}<TimeField data-event="start-time" {...start('startTime')} /></label>}
        <label>{t('agenda.event.endDate')}<DateField data-event="end-date" {...field('endDate')} /></label>
        {!form.allDay && <label>{t('agenda.event.endTime')}<TimeField data-event="end-time" {...field('endTime')} /></label>}
        <label>
          {t('agenda.event.zone')}
          <select data-event="zone" value={form.zone} onChange={(event) => set('zone', event.currentTarget.value as ZoneId)}>
            {zones.map((zone) => <option key={zone.zone} value={zone.zone}>{zone.label}</option>)}
          </select>
        </label>
        <label>
          {t('agenda.event.repeat')}
          <select data-event="repeat" value={form.repeat} onChange={(event) => set('repeat', event.currentTarget.value as EventForm['repeat'])}>
            <option value="none">{t('agenda.repeat.none')}</option>
            {frequencies.map((each) => <option key={each} value={each}>{t(`agenda.repeat.${each}`)}</option>)}
          </select>
        </label>
        {form.repeat !== 'none' && (
          <>
            <label>{t('agenda.repeat.interval')}<input type="number" min="1" data-event="interval" {...text('interval')} /></label>
            <label>
              {t('agenda.repeat.end')}
              <select data-event="repeat-end" value={form.endKind} onChange={(event) => set('endKind', event.currentTarget.value as EventForm['endKind'])}>
                <option value="openEnded">{t('agenda.repeat.openEnded')}</option>
                <option value="count">{t('agenda.repeat.count')}</option>
                <option value="until">{t('agenda.repeat.until')}</option>
              </select>
            </label>
            {form.endKind === 'count' && <label>{t('agenda.repeat.times')}<input type="number" min="1" data-event="count" {...text('count')} /></label>}
            {form.endKind === 'until' && <label>{t('agenda.repeat.untilDate')}<DateField data-event="until" {...field('untilDate')} /></label>}
          </>
        )}
        <fieldset class="agenda-reminders-form">
          <legend>{t('agenda.event.reminders')}</legend>
          {form.reminders.map((minutes, index) => (
            <label key={index}>
              {t('agenda.event.minutesBefore')}
              <input type="number" min="0" data-event="reminder" value={minutes}
                onInput={(event) => set('reminders', form.reminders.map((each, at) => (at === index ? event.currentTarget.value : each)))} />
              <button type="button" onClick={() => set('reminders', form.reminders.filter((_, at) => at !== index))}>
                {t('agenda.event.removeReminder')}
              </button>
            </label>
          ))}
          <button type="button" data-event="add-reminder" disabled={form.reminders.length >= maxReminders}
            onClick={() => set('reminders', [...form.reminders, '15'])}>
            {t('agenda.event.addReminder')}
          </button>
        </fieldset>
      </div>
      {series && <ScopeChoice scope={scope} onChange={setScope} />}
      <ReservedLine text={error} error data-event="refusal" />
      <div class="actions">
        <button type="button" class="primary" data-event="save" disabled={busy} onClick={save}>{t('agenda.event.save')}</button>
        <button type="button" data-event="cancel" disabled={busy} onClick={onCancel}>{t('agenda.cancel')}</button>
      </div>
    </Dialog>
  );
}
