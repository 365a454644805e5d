// The month, week and day views: the shown days in the working zone with their occurrences,
// the backend's notes on the view, the sentences about a time the clocks skipped or repeated
// and the zone-rule warnings beside the days they concern, and its note when a series has more
// occurrences than shown.
import type { OccurrenceView } from '../../bridge/contract';
import { useContext } from 'preact/hooks';
import { I18nContext, useT } from '../../i18n';
import { DateField } from '../../shared/DateField';
import { useFormat } from '../../shared/format';
import { civilAt, dateKey, parseDateKey, placeOccurrences, stepAnchor, timeText, type CivilDate, type ViewMode } from './model';
import type { Agenda } from './use-agenda';

const modes: ViewMode[] = ['month', 'week', 'day'];

export function occurrenceKey(occurrence: OccurrenceView): string {
  const start = occurrence.originalStart;
  return `${occurrence.eventId}@${dateKey(start)}T${timeText(start)}`;
}

interface Props {
  agenda: Agenda;
  today: CivilDate;
  idle: boolean;
  onPick: (occurrence: OccurrenceView) => void;
  onNew: (day: CivilDate) => void;
}

export function Calendar({ agenda, today, idle, onPick, onNew }: Props) {
  const t = useT();
  const format = useFormat();
  const { locale } = useContext(I18nContext);
  const { view, zone, mode, anchor, days } = agenda;
  const placed = placeOccurrences(days, view?.occurrences ?? [], zone);
  const dayName = (day: CivilDate, long: boolean) =>
    new Intl.DateTimeFormat(locale, { timeZone: 'UTC', weekday: long ? 'long' : 'short', day: 'numeric', month: long ? 'long' : 'short' })
      .format(Date.UTC(day.year, day.month - 1, day.day));
  const title = new Intl.DateTimeFormat(locale, { timeZone: 'UTC', month: 'long', year: 'numeric' })
    .format(Date.UTC(anchor.year, anchor.month - 1, 1));
  return (
    <section class="agenda-calendar" aria-labelledby="agenda-calendar-title" data-agenda-mode={mode}>
      <div class="row agenda-toolbar">
        <h3 id="agenda-calendar-title">{title}</h3>
        <button type="button" data-agenda="previous" disabled={!idle} onClick={() => void agenda.show(mode, stepAnchor(mode, anchor, -1))}>
          {t('agenda.view.previous')}
        </button>
        <button type="button" data-agenda="today" disabled={!idle} onClick={() => void agenda.show(mode, today)}>{t('agenda.view.today')}</button>
        <button type="button" data-agenda="next" disabled={!idle} onClick={() => void agenda.show(mode, stepAnchor(mode, anchor, 1))}>
          {t('agenda.view.next')}
        </button>
        <label>
          {t('agenda.view.goTo')}
          <DateField data-agenda="go-to" value={dateKey(anchor)} disabled={!idle} onChange={(key) => {
            const day = key ? parseDateKey(key) : null;
            if (day) void agenda.show(mode, day);
          }} />
        </label>
        <div role="group" aria-label={t('agenda.view.mode')}>
          {modes.map((each) => (
            <button key={each} type="button" data-agenda-view={each} aria-pressed={each === mode} disabled={!idle}
              onClick={() => void agenda.show(each, anchor)}>
              {t(`agenda.view.${each}`)}
            </button>
          ))}
        </div>
        <button type="button" class="primary" data-agenda="new-event" disabled={!idle} onClick={() => onNew(mode === 'day' ? anchor : today)}>
          {t('agenda.event.new')}
        </button>
      </div>
      {view?.notes.map((note) => <p key={note} class="agenda-note" role="note">{note}</p>)}
      {view?.truncated && <p class="agenda-note" role="note" data-agenda="truncated">{view.truncationNote}</p>}
      <ol class={`agenda-days agenda-days-${mode}`}>
        {days.map((day) => {
          const key = dateKey(day);
          const here = placed.get(key) ?? [];
          const warnings = [...new Set(here.flatMap((each) => [each.resolutionSentence, each.zoneRuleWarning]
            .filter((text): text is string => text !== null)))];
          return (
            <li key={key} data-day={key} class={key === dateKey(today) ? 'agenda-day today' : 'agenda-day'}
              aria-label={dayName(day, true)}>
              <span class="agenda-day-name" aria-hidden="true">{dayName(day, mode !== 'month')}</span>
              <ul>
                {here.map((occurrence) => (
                  <li key={occurrenceKey(occurrence)}>
                    <button type="button" class="agenda-occurrence" data-occurrence={occurrenceKey(occurrence)}
                      data-title={occurrence.title} onClick={() => onPick(occurrence)}>
                      {!occurrence.allDay && <span class="agenda-time">{format.clock(civilAt(occurrence.startUtcMs, zone))}</span>}
                      {occurrence.title}
                    </button>
                  </li>
                ))}
              </ul>
              {warnings.map((warning) => <p key={warning} class="agenda-day-note">{warning}</p>)}
            </li>
          );
        })}
      </ol>
    </section>
  );
}
