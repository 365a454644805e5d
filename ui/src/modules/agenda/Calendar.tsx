// The month, week and day views: the shown days in the working zone with their occurrences,
// the backend's notes on the view, the sentences about a time the clocks skipped or repeated
// and the zone-rule warnings beside the days they concern, and its note when a series has more
// occurrences than shown. The week and the day are an hour grid, as a desktop calendar draws
// them: the appointments of a whole day on top, the others where their hours are, the grid
// scrolled to the morning when it is first shown.
import type { ComponentChildren } from 'preact';
import type { OccurrenceView, ZoneId } from '../../bridge/contract';
import { useContext, useEffect, useRef } from 'preact/hooks';
import { I18nContext, useT } from '../../i18n';
import { DateField } from '../../shared/DateField';
import { useFormat } from '../../shared/format';
import {
  civilAt, dateKey, dayMinutes, daySpans, parseDateKey, placeOccurrences, stepAnchor, timeText, type CivilDate, type ViewMode,
} from './model';
import type { Agenda } from './use-agenda';

const modes: ViewMode[] = ['month', 'week', 'day'];
const hours = Array.from({ length: 24 }, (_, hour) => hour);
// The hour the grid shows first.
const morning = 7;

export function occurrenceKey(occurrence: OccurrenceView): string {
  const start = occurrence.originalStart;
  return `${occurrence.eventId}@${dateKey(start)}T${timeText(start)}`;
}

// A share of the day as a length along the grid.
const along = (minutes: number) => `${(minutes * 100) / dayMinutes}%`;

function OccurrenceButton({ occurrence, zone, onPick, style }: {
  occurrence: OccurrenceView;
  zone: ZoneId;
  onPick: (occurrence: OccurrenceView) => void;
  style?: Record<string, string>;
}) {
  const format = useFormat();
  return (
    <button type="button" class="agenda-occurrence" data-occurrence={occurrenceKey(occurrence)}
      data-title={occurrence.title} style={style} onClick={() => onPick(occurrence)}>
      {!occurrence.allDay && <span class="agenda-time">{format.clock(civilAt(occurrence.startUtcMs, zone))}</span>}
      {occurrence.title}
    </button>
  );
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
      {mode === 'month' ? (
        <ol class="agenda-days agenda-days-month">
          {days.map((day) => {
            const here = placed.get(dateKey(day)) ?? [];
            return (
              <DayCell key={dateKey(day)} day={day} today={today} label={dayName(day, true)}>
                <span class="agenda-day-name" aria-hidden="true">{dayName(day, false)}</span>
                <ul>
                  {here.map((occurrence) => (
                    <li key={occurrenceKey(occurrence)}><OccurrenceButton occurrence={occurrence} zone={zone} onPick={onPick} /></li>
                  ))}
                </ul>
                {warningsOf(here).map((warning) => <p key={warning} class="agenda-day-note">{warning}</p>)}
              </DayCell>
            );
          })}
        </ol>
      ) : (
        <HourGrid days={days} placed={placed} today={today} mode={mode} zone={zone} dayName={dayName} onPick={onPick}
          label={t(`agenda.view.${mode}`)} />
      )}
    </section>
  );
}

// A shown day, named for assistive technology by its long name; today is marked.
function DayCell({ day, today, label, children }: { day: CivilDate; today: CivilDate; label: string; children: ComponentChildren }) {
  const key = dateKey(day);
  return (
    <li data-day={key} class={key === dateKey(today) ? 'agenda-day today' : 'agenda-day'} aria-label={label}>
      {children}
    </li>
  );
}

// The sentences about the times of a day's occurrences, each once.
function warningsOf(here: OccurrenceView[]): string[] {
  return [...new Set(here.flatMap((each) => [each.resolutionSentence, each.zoneRuleWarning]
    .filter((text): text is string => text !== null)))];
}

function HourGrid({ days, placed, today, mode, zone, dayName, onPick, label }: {
  label: string;
  days: CivilDate[];
  placed: Map<string, OccurrenceView[]>;
  today: CivilDate;
  mode: ViewMode;
  zone: ZoneId;
  dayName: (day: CivilDate, long: boolean) => string;
  onPick: (occurrence: OccurrenceView) => void;
}) {
  const scroller = useRef<HTMLDivElement>(null);
  // Shown from the morning on, as the grid first comes; the person's own scrolling stays.
  useEffect(() => {
    const box = scroller.current;
    const area = box?.querySelector<HTMLElement>('.agenda-hour-area');
    if (box && area) box.scrollTop = (area.offsetHeight * morning) / 24;
  }, [mode]);
  return (
    // The grid scrolls on its own: the keyboard reaches it too.
    <div class="agenda-hours" ref={scroller} tabIndex={0} role="group" aria-label={label}>
      <ol class={`agenda-days agenda-days-${mode}`}>
        <li class="agenda-hour-labels" aria-hidden="true">
          <div class="agenda-day-head" />
          <div class="agenda-hour-area">
            {hours.map((hour) => (
              <span key={hour} data-hour={hour} style={{ top: along(hour * 60) }}>{`${String(hour).padStart(2, '0')}:00`}</span>
            ))}
          </div>
        </li>
        {days.map((day) => {
          const here = placed.get(dateKey(day)) ?? [];
          return (
            <DayCell key={dateKey(day)} day={day} today={today} label={dayName(day, true)}>
              <div class="agenda-day-head">
                <span class="agenda-day-name" aria-hidden="true">{dayName(day, mode === 'day')}</span>
                <ul class="agenda-all-day">
                  {here.filter((occurrence) => occurrence.allDay).map((occurrence) => (
                    <li key={occurrenceKey(occurrence)}><OccurrenceButton occurrence={occurrence} zone={zone} onPick={onPick} /></li>
                  ))}
                </ul>
                {warningsOf(here).map((warning) => <p key={warning} class="agenda-day-note">{warning}</p>)}
              </div>
              <ul class="agenda-hour-area">
                {daySpans(day, here, zone).map((span) => (
                  <li key={occurrenceKey(span.occurrence)} data-from-minute={span.fromMinute}>
                    <OccurrenceButton occurrence={span.occurrence} zone={zone} onPick={onPick} style={{
                      top: along(span.fromMinute), height: along(span.toMinute - span.fromMinute),
                      left: `${(span.lane * 100) / span.lanes}%`, width: `${100 / span.lanes}%`,
                    }} />
                  </li>
                ))}
              </ul>
            </DayCell>
          );
        })}
      </ol>
    </div>
  );
}
