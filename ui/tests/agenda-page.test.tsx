import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { render } from 'preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { MeetingDetail, OccurrenceView, OptionTally, Participant } from '../src/bridge/contract';
import AgendaPage from '../src/modules/agenda';
import { Appointments, type Editing } from '../src/modules/agenda/Appointments';
import { CalendarFiles } from '../src/modules/agenda/CalendarFiles';
import { EventEditor, formOf, inputOf, newForm, withStart, type EventForm } from '../src/modules/agenda/EventEditor';
import { Meetings, useTallyText } from '../src/modules/agenda/Meetings';
import { daySpans, daysShown, placeOccurrences, utcOf, windowOf } from '../src/modules/agenda/model';
import { codewordsOf, eccOf, formatBits, qrMatrix } from '../src/shared/qr';
import { I18nContext } from '../src/i18n';
import shellTexts from '../src/i18n/pt-PT';
import { SplitForm, splitOf, type SplitDraft } from '../src/modules/agenda/SplitForm';
import english from '../src/modules/agenda/texts.en-US';
import portuguese from '../src/modules/agenda/texts.pt-PT';
import type { Agenda } from '../src/modules/agenda/use-agenda';
import { backend, callsOf, handle, settle } from './fake-backend';
import { mountIn } from './mount';
import { enter } from './page-input';
import { moduleOf } from './page-module';

const mounted: HTMLElement[] = [];
function host(): HTMLElement {
  const element = document.body.appendChild(document.createElement('div'));
  mounted.push(element);
  return element;
}

afterEach(() => {
  for (const element of mounted.splice(0)) render(null, element);
  backend.reset();
});

const civil = (day: number, hour: number) => ({ year: 2027, month: 3, day, hour, minute: 0 });

// The third Monday of a weekly series begun on 1 March, 18:00 to 19:00 in Lisbon.
const third: OccurrenceView = {
  eventId: 'evt-1', uid: 'evt-1@zelvo-agenda', originalStart: civil(15, 18), start: civil(15, 18), end: civil(15, 19),
  zone: 'Europe/Lisbon', allDay: false, title: 'Ginásio', location: null, notes: null,
  recurrence: { frequency: 'weekly', interval: 1, end: { kind: 'count', value: 4 }, byWeekday: [] }, reminders: [],
  startUtcMs: Date.UTC(2027, 2, 15, 18), endUtcMs: Date.UTC(2027, 2, 15, 19), offsetMinutes: 0, resolution: 'exact',
  resolutionSentence: null, isOverride: false, isRecurring: true, zoneRuleWarning: null,
};

function fakeAgenda(): Agenda {
  return {
    overview: null, view: null, zone: 'Europe/Lisbon', mode: 'week', anchor: { year: 2027, month: 3, day: 15 }, days: [],
    open: async () => undefined, show: async () => undefined, revision: () => 7,
    change: async (_name, work) => work(7),
  };
}

describe('the scope of a change to a series', () => {
  const snapshot = () => ({
    schemaVersion: 1, appId: 'agenda', excludedCollections: [],
    collections: [{ schemaVersion: 1, appId: 'agenda', collection: 'events', revision: 3, records: [{ id: 'evt-1', start: civil(1, 18), end: civil(1, 19) }] }],
  });
  const overview = () => ({
    revision: 8, workingZone: 'Europe/Lisbon' as const, zoneSentence: '', zones: [], eventCount: 1, meetings: [], reminderPolicy: '',
    undecodableRecords: 0, zoneNotice: null,
  });

  // The occurrence is moved an hour later; each scope is sent as chosen, and a change to the
  // whole series moves the series' own first date by that hour instead of restarting it there.
  it.each([
    ['this_occurrence', civil(15, 19), civil(15, 20)],
    ['whole_series', civil(1, 19), civil(1, 20)],
    ['whole_series_keeping_exceptions', civil(1, 19), civil(1, 20)],
  ] as const)('sends %s with the start it applies to', async (scope, start, end) => {
    handle('zelvo_agenda_export_snapshot', snapshot);
    handle('zelvo_agenda_save_event', overview);
    const element = host();
    let editing: Editing | null = { form: { ...formOf(third), startTime: '19:00', endTime: '20:00' }, occurrence: third };
    const show = () => render(
      <Appointments agenda={fakeAgenda()} idle error={null} chosen={null} onChosen={() => {}} editing={editing}
        onEditing={(next) => { editing = next; show(); }} showNotice={() => {}} />, element);
    show();
    const choices = [...element.querySelectorAll<HTMLInputElement>('[data-scope]')];
    expect(choices.map((choice) => choice.dataset.scope)).toEqual(['this_occurrence', 'whole_series', 'whole_series_keeping_exceptions']);
    expect(element.querySelector('.agenda-scope')?.textContent).toContain('mantendo as exceções');
    element.querySelector<HTMLInputElement>(`[data-scope="${scope}"]`)?.click();
    await settle();
    element.querySelector<HTMLButtonElement>('[data-event="save"]')?.click();
    await settle();
    const [sent] = callsOf('zelvo_agenda_save_event');
    expect(sent?.request).toMatchObject({ revision: 7, scope, originalStart: civil(15, 18), event: { id: 'evt-1', start, end } });
    expect(editing).toBeNull();
  });

  it('offers only this occurrence or the whole series when deleting, and deletes the one chosen', async () => {
    handle('zelvo_agenda_delete_event', overview);
    const element = host();
    render(<Appointments agenda={fakeAgenda()} idle error={null} chosen={third} onChosen={() => {}} editing={null} onEditing={() => {}} showNotice={() => {}} />, element);
    element.querySelector<HTMLButtonElement>('[data-agenda="delete-event"]')?.click();
    await settle();
    expect([...document.querySelectorAll<HTMLInputElement>('.agenda-delete [data-scope]')].map((choice) => choice.dataset.scope))
      .toEqual(['this_occurrence', 'whole_series']);
    document.querySelector<HTMLButtonElement>('[data-agenda="confirm-delete"]')?.click();
    await settle();
    expect(callsOf('zelvo_agenda_delete_event')[0]?.request).toMatchObject({ eventId: 'evt-1', scope: 'this_occurrence', originalStart: civil(15, 18) });
  });

  // No command sends these texts, so the page holds them: they must stay the catalogue's own.
  const catalogue = JSON.parse(readFileSync(resolve(__dirname, '../../src/apps/agenda/agenda.messages.json'), 'utf8')) as
    Record<string, Record<string, string>>;
  it.each([
    ['agenda.scope.this_occurrence', 'soEstaOcorrencia'],
    ['agenda.scope.this_occurrence.explained', 'asRestantesOcorrenciasFicam'],
    ['agenda.scope.whole_series', 'todaASerie'],
    ['agenda.scope.whole_series.explained', 'todasAsOcorrenciasPassam'],
    ['agenda.scope.whole_series_keeping_exceptions', 'todaASerieMantendo'],
    ['agenda.scope.whole_series_keeping_exceptions.explained', 'todasAsOcorrenciasPassam2'],
  ] as const)('words %s as the catalogue does in both languages', (key, entry) => {
    const texts = catalogue[`backend.text.agendaRecurrence.${entry}`];
    expect([portuguese[key], english[key]]).toEqual([texts?.['pt-PT'], texts?.['en-US']]);
  });
});

describe('the dates and times of an appointment', () => {
  const at = (startDate: string, startTime: string, endDate: string, endTime: string | null, allDay = false): EventForm =>
    ({ ...newForm({ year: 2027, month: 3, day: 1 }, 'Europe/Lisbon'), startDate, startTime, endDate, endTime, allDay });

  it.each<[string, EventForm, 'startDate' | 'startTime', string | null, string | null, [string | null, string | null]]>([
    ['a later day moves the end as far', at('2027-03-01', '09:00', '2027-03-01', '10:00'), 'startDate', '2027-03-05', '2027-03-01', ['2027-03-05', '10:00']],
    ['a later time keeps the length', at('2027-03-01', '09:00', '2027-03-01', '10:30'), 'startTime', '11:00', '09:00', ['2027-03-01', '12:30']],
    ['a length across midnight crosses it again', at('2027-03-01', '23:00', '2027-03-02', '00:30'), 'startTime', '23:30', '23:00', ['2027-03-02', '01:00']],
    ['an all-day appointment keeps its days', at('2027-03-01', '09:00', '2027-03-03', '10:00', true), 'startDate', '2027-02-27', '2027-03-01', ['2027-03-01', '10:00']],
    ['an end set before the start comes to the start', at('2027-03-05', '09:00', '2027-03-01', '10:00'), 'startDate', '2027-03-06', '2027-03-05', ['2027-03-06', '09:00']],
    ['a start typed so far names no day: the end stays', at('2027-03-01', '09:00', '2027-03-01', '10:00'), 'startDate', null, '2027-03-01', ['2027-03-01', '10:00']],
    ['an end that names no time stays so', at('2027-03-01', '09:00', '2027-03-01', null), 'startTime', '10:00', '09:00', ['2027-03-01', null]],
  ])('%s', (_what, form, key, value, since, [endDate, endTime]) => {
    const moved = withStart(form, key, value, since);
    expect(moved[key]).toBe(value);
    expect([moved.endDate, moved.endTime]).toEqual([endDate, endTime]);
  });

  it('takes a start typed in Portuguese, moves the end with it and saves both as the backend reads them', async () => {
    const saved: EventForm[] = [];
    mountIn('pt-PT', <EventEditor zones={[]} initial={newForm({ year: 2027, month: 3, day: 1 }, 'Europe/Lisbon')} occurrence={null} busy={false}
      error={null} onSave={(form) => saved.push(form)} onCancel={() => {}} />);
    const field = (name: string) => document.querySelector<HTMLInputElement>(`.agenda-editor [data-event="${name}"]`)!;
    expect([field('start-date').value, field('end-date').value]).toEqual(['01/03/2027', '01/03/2027']);
    let typed = '';
    for (const key of '05/03/2027') await enter(field('start-date'), (typed += key));
    await enter(field('start-time'), '10:30');
    expect([field('end-date').value, field('end-time').value]).toEqual(['05/03/2027', '11:30']);
    document.querySelector<HTMLButtonElement>('.agenda-editor [data-event="save"]')!.click();
    expect(inputOf(saved[0]!, null)).toMatchObject({
      start: { year: 2027, month: 3, day: 5, hour: 10, minute: 30 }, end: { year: 2027, month: 3, day: 5, hour: 11, minute: 30 },
    });
  });
});

describe('a meeting', () => {
  const detail = (): MeetingDetail => ({
    meeting: {
      id: 'mtg-1', title: 'Jantar', createdAtMs: 1, updatedAtMs: 1, participants: [{ id: 'par-1', displayName: 'Ana' }, { id: 'par-2', displayName: 'Rui' }, { id: 'par-3', displayName: 'Eva' }],
      tasks: [{ id: 'tsk-1', description: 'Sobremesa', assigneeId: 'par-2', state: 'done' }],
    },
    tally: [], outstanding: ['par-1', 'par-3'], presence: [], hasOpenSession: false, consentSentence: '',
    settlement: { balances: [], transfers: [], currencies: [], disclaimer: '' },
  });

  it('names those who have not answered and shows task states by their fixed labels', async () => {
    handle('zelvo_agenda_meeting_detail', detail);
    const agenda: Agenda = {
      ...fakeAgenda(),
      overview: {
        revision: 7, workingZone: 'Europe/Lisbon', zoneSentence: '', zones: [], eventCount: 0, reminderPolicy: '', undecodableRecords: 0, zoneNotice: null,
        meetings: [{ id: 'mtg-1', title: 'Jantar', participantCount: 3, optionCount: 0, outstanding: ['par-1', 'par-3'], chosenOptionId: null, scheduledEventId: null, hasOpenSession: false }],
      },
    };
    const element = host();
    render(<Meetings agenda={agenda} idle />, element);
    element.querySelector<HTMLButtonElement>('[data-meeting-entry="Jantar"] button')?.click();
    await settle(10);
    expect(element.querySelector('.agenda-dates')?.textContent).toContain('Ainda não responderam: Ana, Eva');
    const [, state] = element.querySelectorAll<HTMLSelectElement>('[data-task="Sobremesa"] select');  // who, then the state
    expect([...state?.options ?? []].map((option) => option.textContent)).toEqual(['Sugerida', 'Atribuída', 'Aceite', 'Concluída', 'Recusada']);
    expect(state?.selectedOptions[0]?.textContent).toBe('Concluída');
  });
  it('adds a person with Enter in the name, as with the button', async () => {
    handle('zelvo_agenda_meeting_detail', detail);
    handle('zelvo_agenda_add_participant', detail);
    const agenda: Agenda = {
      ...fakeAgenda(),
      overview: {
        revision: 7, workingZone: 'Europe/Lisbon', zoneSentence: '', zones: [], eventCount: 0, reminderPolicy: '', undecodableRecords: 0, zoneNotice: null,
        meetings: [{ id: 'mtg-1', title: 'Jantar', participantCount: 3, optionCount: 0, outstanding: [], chosenOptionId: null, scheduledEventId: null, hasOpenSession: false }],
      },
    };
    const element = host();
    render(<Meetings agenda={agenda} idle />, element);
    element.querySelector<HTMLButtonElement>('[data-meeting-entry="Jantar"] button')?.click();
    await settle(10);
    const name = element.querySelector<HTMLInputElement>('[data-meeting="person"]')!;
    await enter(name, 'Zé');
    // Enter in a field submits its form: the engine's implicit submission, which happy-dom leaves out.
    name.form?.requestSubmit();
    await settle(10);
    expect(callsOf('zelvo_agenda_add_participant').map((call) => call.request.displayName)).toEqual(['Zé']);
  });
});

describe('the preview of a calendar file', () => {
  it('says how many appointments past the cap are left out and why', async () => {
    handle('zelvo_agenda_pick_calendar_file', () => ({ tokens: ['t1'], labels: ['grande.ics'], revision: 1 }));
    handle('zelvo_agenda_preview_import', () => ({ candidates: [], fileWarnings: [], unreadableEvents: 0, truncated: true, leftOutEvents: 5000 }));
    const element = host();
    render(<CalendarFiles agenda={fakeAgenda()} idle />, element);
    element.querySelector<HTMLButtonElement>('[data-agenda="import-calendar"]')?.click();
    await settle(10);
    expect(element.querySelector('.agenda-import')?.textContent).toContain(
      'Ficam de fora 5000 compromissos do ficheiro: uma importação traz no máximo os que aqui se mostram.');
  });
});

describe("the answers to a proposed date", () => {
  const people = (count: number) => Array.from({ length: count }, (_, index) => `par-${index}`);
  function Tally({ tally }: { tally: OptionTally }) {
    return <p>{useTallyText()(tally)}</p>;
  }
  const shown = (locale: 'pt-PT' | 'en-US', tally: Partial<OptionTally>) =>
    mountIn(locale, <Tally tally={{ optionId: 'o1', available: [], ifNeeded: [], unavailable: [], noResponse: [], complete: true, summary: 'Sem participantes.', ...tally }} />)
      .textContent;

  // Each count agrees with its verb, as the language counts.
  it.each([
    ['pt-PT', 0, '0 podem, 0 se necessário, 1 não pode, 0 ainda não responderam.'],
    ['pt-PT', 1, '1 pode, 0 se necessário, 1 não pode, 1 ainda não respondeu.'],
    ['pt-PT', 2, '2 podem, 0 se necessário, 1 não pode, 2 ainda não responderam.'],
    ['pt-PT', 5, '5 podem, 0 se necessário, 1 não pode, 5 ainda não responderam.'],
    ['en-US', 0, '0 can, 0 if necessary, 1 cannot, 0 have not responded yet.'],
    ['en-US', 1, '1 can, 0 if necessary, 1 cannot, 1 has not responded yet.'],
    ['en-US', 2, '2 can, 0 if necessary, 1 cannot, 2 have not responded yet.'],
    ['en-US', 5, '5 can, 0 if necessary, 1 cannot, 5 have not responded yet.'],
  ] as const)('in %s with %d available and as many not answered reads %j', (locale, count, sentence) => {
    // Nobody left to answer leaves that part out; with count 0 someone else is there to count.
    const noResponse = count === 0 ? [] : people(count);
    const expected = count === 0 ? sentence.replace(', 0 ainda não responderam', '').replace(', 0 have not responded yet', '') : sentence;
    expect(shown(locale, { available: people(count), unavailable: ['par-x'], noResponse })).toBe(expected);
  });

  it("keeps the agenda's own sentence for a meeting nobody takes part in", () => {
    expect(shown('pt-PT', {})).toBe('Sem participantes.');
  });
});

describe('the split of an expense', () => {
  const people: Participant[] = [{ id: 'p-ana', displayName: 'Ana' }, { id: 'p-rui', displayName: 'Rui' }, { id: 'p-eva', displayName: 'Eva' }];

  it.each<[string, SplitDraft, ReturnType<typeof splitOf>]>([
    ['equal among the ticked, in the list order', { kind: 'equal', included: ['p-eva', 'p-ana'], values: {} }, { kind: 'equal', value: ['p-ana', 'p-eva'] }],
    ['weights, those without one left out', { kind: 'weighted', included: [], values: { 'p-ana': '2', 'p-rui': ' ', 'p-eva': '1' } },
      { kind: 'weighted', value: [['p-ana', 2], ['p-eva', 1]] }],
    ['amounts in cents from either decimal mark', { kind: 'amounts', included: [], values: { 'p-ana': '12,50', 'p-rui': '7.5' } },
      { kind: 'amounts', value: [['p-ana', 1250], ['p-rui', 750]] }],
    ['an amount that is not one', { kind: 'amounts', included: [], values: { 'p-ana': '12,5,0' } }, null],
    ['a weight that is not whole', { kind: 'weighted', included: [], values: { 'p-ana': '1.5' } }, null],
  ])('reads %s', (_case, draft, expected) => {
    expect(splitOf(draft, people)).toEqual(expected);
  });

  it('starts a new kind with empty values and takes what the person types', async () => {
    const element = host();
    let draft: SplitDraft = { kind: 'equal', included: ['p-ana'], values: {} };
    const show = () => render(<SplitForm people={people} draft={draft} onChange={(next) => { draft = next; show(); }} />, element);
    show();
    element.querySelector<HTMLInputElement>('[data-split="amounts"]')?.click();
    await settle();
    expect(draft).toEqual({ kind: 'amounts', included: ['p-ana'], values: {} });
    const field = element.querySelector<HTMLInputElement>('[aria-label="Valor de Rui"]');
    if (!field) throw new Error('no field for Rui');
    field.value = '3,20';
    field.dispatchEvent(new Event('input', { bubbles: true }));
    await settle();
    expect(splitOf(draft, people)).toEqual({ kind: 'amounts', value: [['p-rui', 320]] });
  });
});

describe('the calendar arithmetic', () => {
  it('shows whole weeks from Monday in a month and asks for the instants of the days shown', () => {
    const month = daysShown('month', { year: 2027, month: 3, day: 18 });
    expect(month[0]).toEqual({ year: 2027, month: 3, day: 1 });
    expect(month).toHaveLength(35);
    expect(daysShown('week', { year: 2027, month: 3, day: 31 })[0]).toEqual({ year: 2027, month: 3, day: 29 });
    // The week the clocks go forward in Lisbon: an hour shorter.
    const window = windowOf(daysShown('week', { year: 2027, month: 3, day: 28 }), 'Europe/Lisbon');
    expect(window.windowStartUtcMs).toBe(Date.UTC(2027, 2, 22));
    expect(window.windowEndUtcMs).toBe(Date.UTC(2027, 2, 28, 23));
  });

  it('places a time in the working zone, across midnight, on each day it covers', () => {
    expect(utcOf(civil(28, 1), 'Europe/Lisbon')).toBe(Date.UTC(2027, 2, 28, 1));
    const late = { ...third, isRecurring: false, startUtcMs: Date.UTC(2027, 2, 16, 22), endUtcMs: Date.UTC(2027, 2, 17, 1) };
    const placed = placeOccurrences(daysShown('week', { year: 2027, month: 3, day: 15 }), [late], 'Asia/Tokyo');
    expect([...placed].filter(([, here]) => here.length > 0).map(([day]) => day)).toEqual(['2027-03-17']);
    const utc = placeOccurrences(daysShown('week', { year: 2027, month: 3, day: 15 }), [late], 'UTC');
    expect([...utc].filter(([, here]) => here.length > 0).map(([day]) => day)).toEqual(['2027-03-16', '2027-03-17']);
  });
});

describe('the hour grid of a week or a day', () => {
  const at = (title: string, from: [number, number], to: [number, number], allDay = false): OccurrenceView => ({
    ...third, eventId: title, title, allDay, isRecurring: false, originalStart: civil(from[0], from[1]),
    startUtcMs: Date.UTC(2027, 2, from[0], from[1]), endUtcMs: Date.UTC(2027, 2, to[0], to[1]),
  });
  const spans = (day: number, occurrences: OccurrenceView[]) =>
    daySpans({ year: 2027, month: 3, day }, occurrences, 'UTC').map((span) => [span.occurrence.title, span.fromMinute, span.toMinute, span.lane, span.lanes]);

  it.each<[string, number, OccurrenceView[], (string | number)[][]]>([
    ['an hour in the evening stands at its hours', 15, [at('Ginásio', [15, 18], [15, 19])], [['Ginásio', 1080, 1140, 0, 1]]],
    ['a night over midnight runs to the end of its first day', 16, [at('Voo', [16, 22], [17, 1])], [['Voo', 1320, 1440, 0, 1]]],
    ['and from the start of the next', 17, [at('Voo', [16, 22], [17, 1])], [['Voo', 0, 60, 0, 1]]],
    ['a day over the whole of one in between fills it', 16, [at('Congresso', [15, 9], [17, 17])], [['Congresso', 0, 1440, 0, 1]]],
    ['two at the same time stand side by side, the next one after them back in the first lane', 15,
      [at('Tarde', [15, 20], [15, 21]), at('Jantar', [15, 18], [15, 19]), at('Chamada', [15, 18], [15, 20])],
      [['Chamada', 1080, 1200, 0, 2], ['Jantar', 1080, 1140, 1, 2], ['Tarde', 1200, 1260, 0, 2]]],
    ['an appointment of the whole day is not on the hours', 15, [at('Feriado', [15, 0], [16, 0], true)], []],
  ])('%s', (_, day, occurrences, expected) => {
    expect(spans(day, occurrences)).toEqual(expected);
  });
});

describe('the QR code of a pairing link', () => {
  it('computes the error correction of a known block and the format bits of level M', () => {
    // "HELLO WORLD" at version 1-M, as written out in the QR code standard's worked example.
    const data = [32, 91, 11, 120, 209, 114, 220, 77, 67, 64, 236, 17, 236, 17, 236, 17];
    expect(eccOf(data, 10)).toEqual([196, 35, 39, 119, 235, 215, 231, 226, 93, 23]);
    expect(formatBits().toString(2).padStart(15, '0')).toBe('101010000010010');
    expect(codewordsOf(new TextEncoder().encode('ab'), 1)).toEqual([0x40, 0x26, 0x16, 0x20, 0xec, 0x11, 0xec, 0x11, 0xec, 0x11, 0xec, 0x11, 0xec, 0x11, 0xec, 0x11]);
  });

  it('grows with the text and keeps its finder patterns in three corners', () => {
    expect(qrMatrix('zelvo').length).toBe(21);
    const link = qrMatrix(`zelvo-meet://192.168.1.20:47810/s/${'a'.repeat(32)}?code=123456&fp=${'0f'.repeat(32)}`);
    expect(link.length).toBeGreaterThan(21);
    const size = link.length;
    const ring = (x: number, y: number) => [0, 1, 2, 3, 4, 5, 6].every((i) => link[y]?.[x + i] && link[y + 6]?.[x + i] && link[y + i]?.[x] && link[y + i]?.[x + 6]);
    expect([ring(0, 0), ring(size - 7, 0), ring(0, size - 7)]).toEqual([true, true, true]);
    expect(link[size - 8]?.[8]).toBe(true);  // the dark module beside the lower finder
  });
});

describe('the agenda page', () => {
  const overview = (revision: number) => ({
    revision, workingZone: 'Europe/Lisbon' as const, zoneSentence: 'Fuso horário lido do computador: Lisboa.',
    zones: [{ zone: 'Europe/Lisbon' as const, name: 'Europe/Lisbon', label: 'Lisboa', observesDaylightSaving: true }],
    eventCount: 0, meetings: [], reminderPolicy: '', undecodableRecords: 0, zoneNotice: 'O computador indica o fuso horário «Mars/Base».',
  });
  const view = (revision: number) => ({ revision, zone: 'Europe/Lisbon' as const, occurrences: [], truncated: false, truncationNote: null, notes: [] });
  const sweep = (snoozed: boolean) => ({
    policy: 'enquanto corre', policySentence: 'Os avisos aparecem enquanto o Zelvo está a correr.',
    due: snoozed ? [] : [{ key: { eventId: 'evt-1', occurrenceUtcMs: 5, minutesBefore: 15 }, title: 'Dentista', occurrenceLocal: '18/03 10:00',
      zone: 'Europe/Lisbon' as const, fireAtMs: 4, lateByMs: 0, description: '15 minutos antes' }],
    missed: [],
  });

  function mount(): HTMLElement {
    const element = host();
    render(<AgendaPage module={moduleOf('com.zelvo.agenda')} openSettings={() => {}} showNotice={() => {}} refreshSnapshot={() => {}} />, element);
    return element;
  }

  it('shows a refusal as the backend words it, reads the view again and changes next at the revision it brought', async () => {
    let revision = 1;
    handle('zelvo_agenda_open', () => overview(revision));
    handle('zelvo_agenda_view', () => view(revision));
    handle('zelvo_agenda_sweep_reminders', () => sweep(false));
    handle('zelvo_intents_pending', () => []);
    handle('zelvo_agenda_set_zone', (args) => {
      if (args.request.revision !== revision) throw 'A agenda foi alterada noutro separador. Recarrega antes de guardar.';
      revision += 1;
      return overview(revision);
    });
    const element = mount();
    await settle(10);
    expect(callsOf('zelvo_agenda_open')[0]?.request.deviceZoneName).toBeTypeOf('string');
    expect(element.querySelector('[data-agenda="zone-notice"]')?.textContent).toBe('O computador indica o fuso horário «Mars/Base».');
    revision = 4;  // another tab changed the agenda
    const zone = element.querySelector<HTMLSelectElement>('[data-agenda="zone"]')!;
    zone.dispatchEvent(new Event('change', { bubbles: true }));
    await settle(10);
    expect(element.querySelector('[role="alert"]')?.textContent).toBe('A agenda foi alterada noutro separador. Recarrega antes de guardar.');
    expect(callsOf('zelvo_agenda_view')).toHaveLength(2);
    zone.dispatchEvent(new Event('change', { bubbles: true }));
    await settle(10);
    expect(callsOf('zelvo_agenda_set_zone').map((call) => call.request.revision)).toEqual([1, 4]);
    expect(element.querySelector('[role="alert"]')).toBeNull();
  });

  it('shows the reminder policy only in the language the page now speaks', async () => {
    handle('zelvo_agenda_open', () => overview(1));
    handle('zelvo_agenda_view', () => view(1));
    handle('zelvo_intents_pending', () => []);
    let sentence = 'Herinneringen verschijnen zolang Zelvo actief is.';
    let answerNext = () => {};
    handle('zelvo_agenda_sweep_reminders', () => {
      const asked = sentence;
      return new Promise((resolve) => { answerNext = () => resolve({ ...sweep(true), policySentence: asked }); });
    });
    const element = host();
    const speaking = (locale: 'nl-NL' | 'sv-SE') =>
      render(<I18nContext.Provider value={{ locale, texts: shellTexts }}>
        <AgendaPage module={moduleOf('com.zelvo.agenda')} openSettings={() => {}} showNotice={() => {}} refreshSnapshot={() => {}} />
      </I18nContext.Provider>, element);
    const sweeps = () => callsOf('zelvo_agenda_sweep_reminders').length;
    const policy = () => element.querySelector('[data-agenda="reminder-policy"]')?.textContent ?? null;
    speaking('nl-NL');
    await vi.waitFor(() => expect(sweeps()).toBeGreaterThan(0));
    answerNext();
    await vi.waitFor(() => expect(policy()).toBe('Herinneringen verschijnen zolang Zelvo actief is.'));
    // The backend speaks Swedish from now on; the sweep asked in Dutch is not shown meanwhile.
    sentence = 'Påminnelser visas medan Zelvo körs.';
    const before = sweeps();
    speaking('sv-SE');
    await vi.waitFor(() => expect(sweeps()).toBeGreaterThan(before));
    expect(policy()).toBeNull();
    answerNext();
    await vi.waitFor(() => expect(policy()).toBe('Påminnelser visas medan Zelvo körs.'));
  });

  it.each([['snooze', 30], ['dismiss', null]] as const)('shows the reminders due and answers one with %s', async (button, snoozeMinutes) => {
    handle('zelvo_agenda_open', () => overview(1));
    handle('zelvo_agenda_view', () => view(1));
    let answered = false;
    handle('zelvo_agenda_sweep_reminders', () => sweep(answered));
    handle('zelvo_intents_pending', () => []);
    handle('zelvo_agenda_answer_reminder', () => {
      answered = true;
      return sweep(true);
    });
    const element = mount();
    await settle(10);
    expect(element.querySelector('[data-reminder-due="Dentista"]')?.textContent).toContain('15 minutos antes');
    const minutes = element.querySelector<HTMLInputElement>('.agenda-reminders input')!;
    // Minutes that do not read snooze nothing: they would reach the backend as a dismissal.
    minutes.value = 'dez';
    minutes.dispatchEvent(new Event('input', { bubbles: true }));
    await settle();
    expect(element.querySelector<HTMLButtonElement>('[data-reminder="snooze"]')?.disabled).toBe(true);
    minutes.value = '30';
    minutes.dispatchEvent(new Event('input', { bubbles: true }));
    await settle();
    element.querySelector<HTMLButtonElement>(`[data-reminder="${button}"]`)?.click();
    await settle(10);
    expect(element.querySelector('[data-reminder-due]')).toBeNull();
    expect(callsOf('zelvo_agenda_answer_reminder')[0]?.request).toMatchObject({ key: { eventId: 'evt-1', minutesBefore: 15 }, snoozeMinutes });
  });

  it.each([
    ['a time the backend wrote as a wall-clock text', '2026-12-27T22:58', '27/12/2026, 22:58'],
    ['a text that is no such time, as it came', '18/03 10:00', '18/03 10:00'],
  ])('shows a reminder\'s occurrence, %s, in the language', async (_what, occurrenceLocal, shown) => {
    handle('zelvo_agenda_open', () => overview(1));
    handle('zelvo_agenda_view', () => view(1));
    handle('zelvo_agenda_sweep_reminders', () => ({ ...sweep(false), due: sweep(false).due.map((due) => ({ ...due, occurrenceLocal })) }));
    handle('zelvo_intents_pending', () => []);
    const element = mount();
    await settle(10);
    expect(element.querySelector('[data-reminder-due="Dentista"] span')?.textContent).toBe(shown);
  });

  // A hidden tab's page leaves a firing to the backend's sweep, which has the shell say it; shown
  // again, it sweeps and lists what waits for an answer, and keeps it through the next sweeps.
  it('sweeps only while its tab is shown and keeps listing a reminder the backend still holds', async () => {
    handle('zelvo_agenda_open', () => overview(1));
    handle('zelvo_agenda_view', () => view(1));
    handle('zelvo_agenda_sweep_reminders', () => sweep(false));
    handle('zelvo_intents_pending', () => []);
    const panel = host();
    panel.setAttribute('data-tab-panel', 'com.zelvo.agenda');
    panel.hidden = true;
    const element = panel.appendChild(document.createElement('div'));
    mounted.unshift(element);
    render(<AgendaPage module={moduleOf('com.zelvo.agenda')} openSettings={() => {}} showNotice={() => {}} refreshSnapshot={() => {}} />, element);
    await settle(10);
    backend.emit('zelvo://agenda-reminders-due', sweep(false));
    await settle(10);
    expect(callsOf('zelvo_agenda_sweep_reminders')).toHaveLength(0);
    panel.hidden = false;
    // Shown, the page sweeps once its effects have run, after the next frame.
    await vi.waitFor(() => expect(element.querySelector('[data-reminder-due="Dentista"]')).not.toBeNull());
    expect(callsOf('zelvo_agenda_sweep_reminders')).toHaveLength(1);
    backend.emit('zelvo://agenda-reminders-due', sweep(false));
    await vi.waitFor(() => expect(callsOf('zelvo_agenda_sweep_reminders')).toHaveLength(2));
    await settle(10);
    expect([...element.querySelectorAll('[data-reminder-due]')].map((item) => item.getAttribute('data-reminder-due'))).toEqual(['Dentista']);
  });
});
