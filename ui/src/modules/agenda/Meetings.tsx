// Meetings: the list, a new meeting, and the one view of a meeting (its detail) with its
// participants, proposed dates and votes (the tally and its summaries), the chosen date, tasks,
// expenses and settlements, and its phone sessions. Every change answers the detail anew.
import { useContext, useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { Availability, MeetingDetail, OptionTally, Participant } from '../../bridge/contract';
import { I18nContext, usePlural, useT } from '../../i18n';
import { DateField, TimeField } from '../../shared/DateField';
import { useFormat } from '../../shared/format';
import { timeMovedWithStart } from '../../shared/typed-dates';
import { MeetingMoney } from './MeetingMoney';
import { MeetingSession } from './MeetingSession';
import { MeetingTasks } from './MeetingTasks';
import { civilFromFields, dateKey, dayOnly } from './model';
import type { Agenda } from './use-agenda';

export const availabilities: Availability[] = ['available', 'if_needed', 'unavailable', 'no_response'];

export interface MeetingScope {
  detail: MeetingDetail;
  idle: boolean;
  people: Participant[];
  // Runs a meeting change at the current revision and shows the detail it answers.
  change: (name: string, work: (revision: number) => Promise<MeetingDetail>) => Promise<MeetingDetail | undefined>;
}

// A date's answers in one sentence with the language's counts: "1 pode, 0 se necessário, 2 não
// podem." A meeting without participants keeps the agenda's own sentence for that.
export function useTallyText(): (tally: OptionTally) => string {
  const i18n = useContext(I18nContext);
  const t = useT();
  const plural = usePlural();
  return (tally) => {
    const { available, ifNeeded, unavailable, noResponse } = tally;
    if (available.length + ifNeeded.length + unavailable.length + noResponse.length === 0) return tally.summary;
    const counts = {
      available: plural('agenda.tally.available', available.length),
      ifNeeded: plural('agenda.tally.ifNeeded', ifNeeded.length),
      unavailable: plural('agenda.tally.unavailable', unavailable.length),
    };
    const sentence = noResponse.length === 0 ? t('agenda.tally.summary', counts)
      : t('agenda.tally.summaryPending', { ...counts, noResponse: plural('agenda.tally.noResponse', noResponse.length) });
    return sentence.charAt(0).toLocaleUpperCase(i18n.locale) + sentence.slice(1);
  };
}

export function nameOf(people: Participant[], id: string | null | undefined): string {
  return people.find((person) => person.id === id)?.displayName ?? '';
}

// One of the meeting's people, or nobody (the empty value).
export function PersonChoice({ people, label, value, onChange, disabled = false, data }: {
  people: Participant[]; label: string; value: string; onChange: (id: string) => void; disabled?: boolean; data?: string;
}) {
  const t = useT();
  return (
    <label>
      {label}
      <select data-session={data} value={value} disabled={disabled} onChange={(event) => onChange(event.currentTarget.value)}>
        <option value="">{t('agenda.tasks.nobody')}</option>
        {people.map((person) => <option key={person.id} value={person.id}>{person.displayName}</option>)}
      </select>
    </label>
  );
}

function DatesAndVotes({ scope }: { scope: MeetingScope }) {
  const t = useT();
  const format = useFormat();
  const tallyText = useTallyText();
  const { detail, idle, people, change } = scope;
  const meetingId = detail.meeting.id;
  const [date, setDate] = useState<string | null>('');
  const [start, setStart] = useState<string | null>('18:00');
  const [end, setEnd] = useState<string | null>('19:00');
  // The end keeps the option's length when the start moves.
  const moveStart = (time: string | null, since: string | null) => {
    setEnd(timeMovedWithStart(since, time, end));
    setStart(time);
  };
  const addDate = () => {
    const from = civilFromFields(date, start);
    const to = civilFromFields(date, end);
    if (!from || !to) return;
    void change('add-date', (revision) => invoke('zelvo_agenda_add_date_option', {
      request: { revision, meetingId, start: from, end: to, zone: null, notes: null, nowMs: Date.now() },
    }));
  };
  const vote = (optionId: string, participantId: string, availability: Availability) =>
    change('vote', (revision) => invoke('zelvo_agenda_record_vote', {
      request: { revision, meetingId, optionId, participantId, availability, participantToken: null, nowMs: Date.now() },
    }));
  const choose = (optionId: string) =>
    change('choose-date', (revision) =>
      invoke('zelvo_agenda_choose_date', { request: { revision, meetingId, optionId, createEvent: true, nowMs: Date.now() } }));
  const answerOf = (optionId: string, participantId: string) =>
    detail.meeting.votes?.find((each) => each.optionId === optionId && each.participantId === participantId)?.availability ?? 'no_response';
  return (
    <section class="agenda-dates" aria-labelledby="agenda-dates-title">
      <h4 id="agenda-dates-title">{t('agenda.meeting.dates')}</h4>
      <div class="row">
        <label>{t('agenda.event.startDate')}<DateField data-meeting="date" value={date} onChange={setDate} /></label>
        <label>{t('agenda.event.startTime')}<TimeField data-meeting="date-start" value={start} onChange={moveStart} /></label>
        <label>{t('agenda.event.endTime')}<TimeField data-meeting="date-end" value={end} onChange={setEnd} /></label>
        <button type="button" data-meeting="add-date" disabled={!idle || !civilFromFields(date, start) || !civilFromFields(date, end)} onClick={addDate}>{t('agenda.meeting.addDate')}</button>
      </div>
      <ul>
        {(detail.meeting.dateOptions ?? []).map((option) => {
          const tally = detail.tally.find((each) => each.optionId === option.id);
          const chosen = detail.meeting.chosenOptionId === option.id;
          return (
            <li key={option.id} data-option={dateKey(option.start)} data-chosen={chosen ? 'true' : 'false'}>
              <strong>{`${format.civil(dayOnly(option.start))} ${format.clock(option.start)}–${format.clock(option.end)}`}</strong>
              {chosen && <span class="badge on">{t('agenda.meeting.chosen')}</span>}
              {people.map((person) => (
                <label key={person.id}>
                  {person.displayName}
                  <select data-vote={person.displayName} value={answerOf(option.id, person.id)} disabled={!idle}
                    onChange={(event) => void vote(option.id, person.id, event.currentTarget.value as Availability)}>
                    {availabilities.map((each) => <option key={each} value={each}>{t(`agenda.availability.${each}`)}</option>)}
                  </select>
                </label>
              ))}
              {tally && <p class="agenda-tally" data-complete={tally.complete ? 'true' : 'false'}>{tallyText(tally)}</p>}
              <button type="button" data-meeting="choose-date" disabled={!idle || chosen} onClick={() => void choose(option.id)}>
                {t('agenda.meeting.choose')}
              </button>
            </li>
          );
        })}
      </ul>
      {detail.outstanding.length > 0 && <p>{t('agenda.meeting.outstanding', { names: detail.outstanding.map((id) => nameOf(people, id)).join(', ') })}</p>}
    </section>
  );
}

function Participants({ scope }: { scope: MeetingScope }) {
  const t = useT();
  const [name, setName] = useState('');
  const add = async () => {
    const done = await scope.change('add-participant', (revision) => invoke('zelvo_agenda_add_participant', {
      request: { revision, meetingId: scope.detail.meeting.id, displayName: name, isOrganiser: false, nowMs: Date.now() },
    }));
    if (done) setName('');
  };
  return (
    <section aria-labelledby="agenda-people-title">
      <h4 id="agenda-people-title">{t('agenda.meeting.people')}</h4>
      <ul>{scope.people.map((person) => <li key={person.id} data-person={person.displayName}>{person.displayName}</li>)}</ul>
      {/* Enter in the name adds the person, as the button does. */}
      <form class="row" onSubmit={(event) => {
        event.preventDefault();
        if (scope.idle && name.trim() !== '') void add();
      }}>
        <label>{t('agenda.meeting.personName')}<input data-meeting="person" value={name} onInput={(event) => setName(event.currentTarget.value)} /></label>
        <button type="submit" data-meeting="add-person" disabled={!scope.idle || name.trim() === ''}>{t('agenda.meeting.addPerson')}</button>
      </form>
    </section>
  );
}

export function Meetings({ agenda, idle }: { agenda: Agenda; idle: boolean }) {
  const t = useT();
  const [title, setTitle] = useState('');
  const [objective, setObjective] = useState('');
  const [detail, setDetail] = useState<MeetingDetail | null>(null);
  const meetings = agenda.overview?.meetings ?? [];

  const show = async (meetingId: string) => {
    const read = await agenda.change('meeting', () => invoke('zelvo_agenda_meeting_detail', { request: { meetingId, nowMs: Date.now() } }));
    if (read) setDetail(read);
  };
  const create = async () => {
    const known = new Set(meetings.map((meeting) => meeting.id));
    const saved = await agenda.change('save-meeting', (revision) => invoke('zelvo_agenda_save_meeting', {
      request: { revision, meeting: { id: null, title, objective: objective.trim() === '' ? null : objective }, nowMs: Date.now() },
    }));
    const made = saved?.meetings.find((meeting) => !known.has(meeting.id));
    if (!made) return;
    setTitle('');
    setObjective('');
    await show(made.id);
  };
  const change = async (name: string, work: (revision: number) => Promise<MeetingDetail>) => {
    const answer = await agenda.change(name, work);
    if (answer) setDetail(answer);
    return answer;
  };

  return (
    <section class="agenda-meetings" aria-labelledby="agenda-meetings-title">
      <h3 id="agenda-meetings-title">{t('agenda.meeting.title')}</h3>
      <ul>
        {meetings.map((meeting) => (
          <li key={meeting.id} data-meeting-entry={meeting.title}>
            <button type="button" disabled={!idle} onClick={() => void show(meeting.id)}>{meeting.title}</button>
          </li>
        ))}
      </ul>
      <div class="row">
        <label>{t('agenda.meeting.name')}<input data-meeting="title" value={title} onInput={(event) => setTitle(event.currentTarget.value)} /></label>
        <label>{t('agenda.meeting.objective')}<input data-meeting="objective" value={objective} onInput={(event) => setObjective(event.currentTarget.value)} /></label>
        <button type="button" data-meeting="create" disabled={!idle || title.trim() === ''} onClick={() => void create()}>{t('agenda.meeting.create')}</button>
      </div>
      {detail && (
        <article class="agenda-meeting" data-meeting-detail={detail.meeting.title} aria-label={detail.meeting.title}>
          <h3>{detail.meeting.title}</h3>
          {detail.meeting.objective && <p>{detail.meeting.objective}</p>}
          <MeetingParts scope={{ detail, idle, people: detail.meeting.participants ?? [], change }} />
          <button type="button" disabled={!idle} onClick={() => setDetail(null)}>{t('agenda.close')}</button>
        </article>
      )}
    </section>
  );
}

function MeetingParts({ scope }: { scope: MeetingScope }) {
  return (
    <>
      <Participants scope={scope} />
      <DatesAndVotes scope={scope} />
      <MeetingTasks scope={scope} />
      <MeetingMoney scope={scope} />
      <MeetingSession scope={scope} />
    </>
  );
}
