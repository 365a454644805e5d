import { render } from 'preact';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AlertEvent, HistoryView, IntentOfferView, PreparationView, PreparationsView, SessionSummary, SessionView, TimerStatusView } from '../src/bridge/contract';
import { I18nContext } from '../src/i18n';
import shellTexts from '../src/i18n/pt-PT';
import FocusPage from '../src/modules/focus/index';
import { historyFilter, minutesToMs, taskInputs, timerMode } from '../src/modules/focus/model';
import { TimerDisplay } from '../src/modules/focus/TimerDisplay';
import { backend, callsOf, handle } from './fake-backend';
import { mount } from './mount';
import { moduleOf } from './page-module';

const flush = async () => {
  for (let i = 0; i < 8; i += 1) await vi.advanceTimersByTimeAsync(0);
};

// The page's clock is the test's, for the whole file: the observation once a second happens
// when the test says. Each test lets its page run on a few seconds before it is taken down, so
// no observation is still on its way when the next test begins.
beforeAll(() => vi.useFakeTimers());
afterAll(() => vi.useRealTimers());
beforeEach(() => backend.reset());
afterEach(() => vi.advanceTimersByTimeAsync(3000));

const countdown = (remainingMs: number, rest: Partial<TimerStatusView> = {}): TimerStatusView => ({
  mode: { kind: 'countdown', targetMs: 1_500_000 }, state: 'running', stateLabel: 'A decorrer', explanation: 'A contagem está a correr.',
  phase: 'work', cycle: 1, workedMs: 1_500_000 - remainingMs, remainingMs, suspendedMs: 0, clockChanged: false, ...rest,
});

const policy = { sound: false, visual: true, requiresZelvoOpen: true, backgroundNotice: 'Requer o Zelvo aberto.', exitNotice: 'Sair interrompe.', deliveryNote: 'Ficam em espera.' };

const viewOf = (revision: number, timer: TimerStatusView, alerts: AlertEvent[] = []): SessionView => ({
  revision, timer, alerts, alertPolicy: policy, ownershipNotice: 'A sessão pertence ao Zelvo.', completionNotice: 'Terminar regista o tempo.',
  session: {
    id: 1, preparationId: null, goal: 'Escrever o relatório', state: 'live', mode: timer.mode, timerState: timer.state, startedWallMs: 0,
    finishedWallMs: null, workedMs: timer.workedMs, suspendedMs: 0, interruptions: 0, interrupted: false, clockChanged: false,
    tasks: [{ id: 1, text: 'Ler as notas', done: false }], tasksDone: 0, tasksTotal: 1, materials: [], notes: '', nextStep: '',
    agendaOrigin: null, desktopProfile: null,
  },
});

const noPreparations: PreparationsView = { revision: 1, preparations: [], templates: [], maximum: 200 };
const noHistory: HistoryView = { revision: 1, sessions: [], totals: { sessions: 0, workedMs: 0, suspendedMs: 0, interruptedSessions: 0, tasksDone: 0, tasksTotal: 0 }, maximum: 500, completionNotice: 'Terminar regista o tempo.' };

// The reads of an opened page; `observed` gives each observation's answer in turn.
function backendWith(observed: () => SessionView | null) {
  handle('zelvo_focus_preparations', () => noPreparations);
  handle('zelvo_focus_history', () => noHistory);
  handle('zelvo_focus_alert_policy', () => policy);
  handle('zelvo_focus_observe_session', observed);
  handle('zelvo_intents_pending', () => []);
}

const page = () => mount(<FocusPage module={moduleOf('com.zelvo.focus')} openSettings={() => {}} showNotice={() => {}} refreshSnapshot={() => {}} />);
const text = (root: ParentNode, selector: string) => root.querySelector(selector)?.textContent ?? null;

describe("the session view's countdown display", () => {
  it.each([
    ['a countdown at its start', countdown(1_500_000), '25:00', 'Tempo restante', null, null],
    ['a countdown part of a second into a minute, rounded up', countdown(59_001), '1:00', 'Tempo restante', null, null],
    ['a countdown at its end', countdown(0, { state: 'finished', stateLabel: 'Terminada' }), '0:00', 'Tempo restante', null, null],
    ['the break of an interval plan',
      countdown(300_000, { mode: { kind: 'interval', workMs: 1_500_000, breakMs: 300_000, cycles: 4 }, phase: 'break', cycle: 2 }),
      '5:00', 'Tempo restante', 'Pausa · ciclo 2 de 4', 'A pausa não conta como tempo de trabalho.'],
    ['a stopwatch past an hour, rounded down', countdown(0, { mode: { kind: 'stopwatch' }, remainingMs: null, workedMs: 3_725_999 }),
      '1:02:05', 'Tempo trabalhado', null, null],
  ])('shows %s', (_name, timer, face, label, phase, note) => {
    const host = mount(<TimerDisplay timer={timer} />);
    expect(text(host, '[data-focus="clock"]')).toBe(face);
    expect(text(host, '.focus-clock-label')).toBe(label);
    expect(text(host, '[data-focus="phase"]')).toBe(phase);
    expect(text(host, '[data-focus="state-label"]')).toBe(timer.stateLabel);
    expect(text(host, '[data-focus="explanation"]')).toBe(note ?? timer.explanation);
  });

  it('says the time left in words to assistive technology, with the worked time beside it', () => {
    const host = mount(<TimerDisplay timer={countdown(1_430_000)} />);
    expect(host.querySelector('[role="timer"]')!.getAttribute('aria-label')).toBe('Faltam 23 min 50 s');
    expect(text(host, '[data-focus="worked"]')).toBe('Trabalhado até agora: 1 min 10 s');
  });
});

describe('the focus page', () => {
  it('opens on what is there and starts no session', async () => {
    backendWith(() => null);
    const host = page();
    await flush();
    await vi.advanceTimersByTimeAsync(5000);
    expect(host.querySelector('[data-focus="no-session"]')).not.toBeNull();
    expect(callsOf('zelvo_focus_start_session')).toEqual([]);
    expect(callsOf('zelvo_focus_recover_session')).toEqual([]);
    // With no session live there is nothing to observe every second.
    expect(callsOf('zelvo_focus_observe_session')).toHaveLength(1);
  });

  it('shows the alert notices only in the language the page now speaks, asking them again after a switch', async () => {
    backendWith(() => null);
    let notice = 'Meldingen verschijnen zolang Zelvo open is.';
    const pending: { answer?: () => void } = {};
    handle('zelvo_focus_alert_policy', () => {
      const asked = notice;
      return new Promise((resolve) => { pending.answer = () => resolve({ ...policy, backgroundNotice: asked }); });
    });
    const element = document.createElement('div');
    document.body.append(element);
    const speaking = (locale: 'nl-NL' | 'sv-SE') =>
      render(<I18nContext.Provider value={{ locale, texts: shellTexts }}>
        <FocusPage module={moduleOf('com.zelvo.focus')} openSettings={() => {}} showNotice={() => {}} refreshSnapshot={() => {}} />
      </I18nContext.Provider>, element);
    const notices = () => text(element, '.focus-policy-notices li');
    speaking('nl-NL');
    await flush();
    pending.answer?.();
    await flush();
    expect(notices()).toBe('Meldingen verschijnen zolang Zelvo open is.');
    // The backend speaks Swedish from now on; the notices asked in Dutch are not shown meanwhile.
    notice = 'Aviseringar visas medan Zelvo är öppet.';
    speaking('sv-SE');
    await flush();
    expect(notices()).toBeNull();
    pending.answer?.();
    await flush();
    expect(notices()).toBe('Aviseringar visas medan Zelvo är öppet.');
    expect(callsOf('zelvo_focus_alert_policy')).toHaveLength(2);
    render(null, element);
    element.remove();
  });

  it('observes a live countdown every second, and shows an alert once however many views follow', async () => {
    const ended: AlertEvent = { kind: 'work_span_ended', atWallMs: 0, message: 'Acabou o período de trabalho. Faz a pausa.', sound: false, visual: true };
    const views = [viewOf(1, countdown(2000)), viewOf(1, countdown(1000)), viewOf(1, countdown(0, { state: 'finished' }), [ended])];
    let read = 0;
    backendWith(() => views[Math.min(read++, views.length - 1)] ?? null);
    const host = page();
    await flush();
    expect(text(host, '[data-focus="clock"]')).toBe('0:02');
    await vi.advanceTimersByTimeAsync(1000);
    await flush();
    expect(text(host, '[data-focus="clock"]')).toBe('0:01');
    await vi.advanceTimersByTimeAsync(1000);
    await flush();
    await vi.advanceTimersByTimeAsync(1000);
    await flush();
    expect(text(host, '[data-focus="clock"]')).toBe('0:00');
    expect([...host.querySelectorAll('[data-focus-alert]')].map((alert) => alert.firstChild!.textContent)).toEqual([ended.message]);
    host.querySelector<HTMLButtonElement>('[data-focus="put-away"]')!.click();
    await flush();
    expect(host.querySelector('[data-focus-alert]')).toBeNull();
  });

  // The backend observes the live session whatever tab is shown and has the shell say its
  // alerts; a hidden page observing it as well would take them first.
  it('leaves the observing to the backend while its tab is hidden, and observes again once shown', async () => {
    backendWith(() => viewOf(1, countdown(60_000)));
    const panel = document.body.appendChild(document.createElement('section'));
    panel.setAttribute('data-tab-panel', 'com.zelvo.focus');
    panel.hidden = true;
    const host = panel.appendChild(document.createElement('div'));
    render(<FocusPage module={moduleOf('com.zelvo.focus')} openSettings={() => {}} showNotice={() => {}} refreshSnapshot={() => {}} />, host);
    await flush();
    await vi.advanceTimersByTimeAsync(5000);
    await flush();
    expect(callsOf('zelvo_focus_observe_session')).toHaveLength(1);
    panel.hidden = false;
    // The engine tells of the change on a timer of its own, not the test's.
    await vi.waitFor(async () => {
      await vi.advanceTimersByTimeAsync(1000);
      await flush();
      expect(callsOf('zelvo_focus_observe_session').length).toBeGreaterThan(1);
    });
    render(null, host);
    panel.remove();
  });

  it("shows the alerts the backend's own observation raised, each once", async () => {
    const ended: AlertEvent = { kind: 'session_ended', atWallMs: 7, message: 'A sessão terminou.', sound: false, visual: true };
    backendWith(() => null);
    const host = page();
    await flush();
    backend.emit('zelvo://focus-alerts', [ended]);
    backend.emit('zelvo://focus-alerts', [ended]);
    await flush();
    expect([...host.querySelectorAll('[data-focus-alert]')].map((alert) => alert.firstChild!.textContent)).toEqual([ended.message]);
  });

  it('reads the session again when a change is refused as stale, and names the revision it read', async () => {
    let live = viewOf(1, countdown(60_000));
    backendWith(() => live);
    const stale = 'Esta sessão mudou entretanto. Atualiza o ecrã antes de continuar.';
    handle('zelvo_focus_pause_session', ({ request }) => {
      if (request.revision !== live.revision) throw stale;
      return viewOf(live.revision + 1, countdown(60_000, { state: 'paused' }));
    });
    const host = page();
    await flush();
    // Another tab ticked a task meanwhile: the session moved on to revision 2.
    live = viewOf(2, countdown(60_000));
    host.querySelector<HTMLButtonElement>('[data-focus="pause"]')!.click();
    await flush();
    expect(text(host, '[role="alert"]')).toBe(stale);
    expect(host.querySelector('[data-focus="live"]')!.getAttribute('data-revision')).toBe('2');
    host.querySelector<HTMLButtonElement>('[data-focus="pause"]')!.click();
    await flush();
    expect(callsOf('zelvo_focus_pause_session').map((call) => call.request.revision)).toEqual([1, 2]);
    expect(host.querySelector('[data-focus="resume"]')).not.toBeNull();
  });
});

describe('what the page works out before it asks', () => {
  it('gives new micro-tasks ids above every id kept, so none is shared', () => {
    // The first task was removed in the editor, so the new one must not take its place's id 2.
    expect(taskInputs([{ id: 2, text: 'b', done: true }, { id: 0, text: 'novo', done: false }, { id: 0, text: 'outro', done: false }]))
      .toEqual([{ id: 2, text: 'b', done: true }, { id: 3, text: 'novo', done: false }, { id: 4, text: 'outro', done: false }]);
    expect(taskInputs([{ id: 0, text: 'a', done: false }])).toEqual([{ id: 1, text: 'a', done: false }]);
  });

  it.each([
    ['25', 1_500_000], ['1,5', 90_000], [' 90 ', 5_400_000], ['', null], ['0', null], ['-3', null], ['meia hora', null],
  ])('reads %j minutes as %j ms', (typed, ms) => {
    expect(minutesToMs(typed)).toBe(ms);
  });

  it.each([
    [{ kind: 'stopwatch', countdown: '', work: '', rest: '', cycles: '' }, { kind: 'stopwatch' }],
    [{ kind: 'countdown', countdown: '25', work: '', rest: '', cycles: '' }, { kind: 'countdown', targetMs: 1_500_000 }],
    [{ kind: 'interval', countdown: '', work: '50', rest: '10', cycles: '3' }, { kind: 'interval', workMs: 3_000_000, breakMs: 600_000, cycles: 3 }],
    // What holds no number goes as 0, for the focus app to say what is missing.
    [{ kind: 'interval', countdown: '', work: '', rest: '5', cycles: '2,5' }, { kind: 'interval', workMs: 0, breakMs: 300_000, cycles: 0 }],
  ] as const)('sends the start form %j as the timer mode %j', (fields, mode) => {
    expect(timerMode(fields)).toEqual(mode);
  });

  it('filters whole days of the wall stamps, from the first to the last millisecond', () => {
    expect(historyFilter({ from: '2026-12-19', to: '2026-12-19', onlyInterrupted: true, preparationId: 3 })).toEqual({
      fromMs: Date.UTC(2026, 11, 19), toMs: Date.UTC(2026, 11, 20) - 1, onlyInterrupted: true, preparationId: 3,
    });
    expect(historyFilter({ from: '', to: '', onlyInterrupted: false, preparationId: null }))
      .toEqual({ fromMs: null, toMs: null, onlyInterrupted: false, preparationId: null });
  });
});

describe('the focus page after a restart and in the history', () => {
  it('filters the history by days typed in Portuguese, the last day following the first, and not while one names no day', async () => {
    backendWith(() => null);
    const host = page();
    await flush();
    const field = (name: string) => host.querySelector<HTMLInputElement>(`[data-focus="filter-${name}"]`)!;
    const type = async (name: string, value: string) => {
      field(name).value = value;
      field(name).dispatchEvent(new Event('input', { bubbles: true }));
      await flush();
    };
    await type('from', '01/12/2026');
    await type('to', '07/12/2026');
    await type('from', '10/12/2026');
    expect(field('to').value).toBe('16/12/2026');
    await type('to', '31/11/2026');
    expect(host.querySelector<HTMLButtonElement>('[data-focus="filter"]')!.disabled).toBe(true);
    await type('to', '16/12/2026');
    host.querySelector<HTMLButtonElement>('[data-focus="filter"]')!.click();
    await flush();
    expect(callsOf('zelvo_focus_history').at(-1)?.request.filter).toMatchObject({
      fromMs: Date.UTC(2026, 11, 10), toMs: Date.UTC(2026, 11, 17) - 1,
    });
  });


  it('recovers the interrupted session with its notice and resumes it at revision 1', async () => {
    let live: SessionView | null = null;
    backendWith(() => live);
    const waiting = viewOf(1, countdown(600_000, { state: 'awaiting_resume', stateLabel: 'Interrompida' }));
    handle('zelvo_focus_recover_session', () => {
      live = waiting;
      return { recovered: waiting.session, notice: 'O Zelvo fechou com uma sessão a decorrer.' };
    });
    handle('zelvo_focus_resume_session', ({ request }) => viewOf(request.revision + 1, countdown(600_000)));
    const host = page();
    await flush();
    host.querySelector<HTMLButtonElement>('[data-focus="recover"]')!.click();
    await flush();
    expect(text(host, '[data-focus="recovery"]')).toBe('O Zelvo fechou com uma sessão a decorrer.');
    expect(text(host, '[data-focus="state-label"]')).toBe('Interrompida');
    expect(host.querySelector('[data-focus="pause"]')).toBeNull();
    host.querySelector<HTMLButtonElement>('[data-focus="resume"]')!.click();
    await flush();
    expect(callsOf('zelvo_focus_resume_session')).toEqual([{ request: { revision: 1 } }]);
    expect(host.querySelector('[data-focus="pause"]')).not.toBeNull();
  });

  it('carries the chosen open tasks, materials and goal of a session into a preparation, naming the revisions read', async () => {
    const session: SessionSummary = {
      ...viewOf(0, countdown(0, { state: 'finished' })).session, id: 7, state: 'finished', finishedWallMs: 60_000,
      tasks: [{ id: 1, text: 'Ler as notas', done: true }, { id: 2, text: 'Escrever a conclusão', done: false }, { id: 3, text: 'Rever', done: false }],
      tasksDone: 1, tasksTotal: 3, materials: [{ id: 4, label: 'notas.txt', status: 'available', note: null }],
    };
    backendWith(() => null);
    handle('zelvo_focus_history', () => ({ ...noHistory, revision: 9, sessions: [session], totals: { ...noHistory.totals, sessions: 1, tasksDone: 1, tasksTotal: 3 } }));
    handle('zelvo_focus_preparations', () => ({ ...noPreparations, revision: 5 }));
    handle('zelvo_focus_pending_tasks', () => session.tasks.filter((task) => !task.done));
    handle('zelvo_focus_carry_forward', ({ request }) => ({
      id: 1, goal: request.choice.goal ?? '', plannedMs: null, isTemplate: false, tasks: [], materials: [], agendaOrigin: null, desktopProfile: null,
      unavailableMaterials: 0, createdMs: 0, updatedMs: 0,
    }));
    handle('zelvo_focus_delete_session', () => 1);
    const host = page();
    await flush();
    host.querySelector<HTMLButtonElement>('[data-focus-session="7"] [data-focus="carry"]')!.click();
    await flush();
    const dialog = document.querySelector('.focus-carry')!;
    dialog.querySelector<HTMLInputElement>('[data-focus-carry-task="3"]')!.click();
    const goal = dialog.querySelector<HTMLInputElement>('[data-focus="carry-goal"]')!;
    goal.value = 'Acabar o relatório';
    goal.dispatchEvent(new Event('input', { bubbles: true }));
    await flush();
    dialog.querySelector<HTMLButtonElement>('[data-focus="carry-confirm"]')!.click();
    await flush();
    expect(callsOf('zelvo_focus_carry_forward')).toEqual([
      { request: { sessionId: 7, revision: 5, choice: { taskIds: [2], materialIds: [4], goal: 'Acabar o relatório' } } },
    ]);
    expect(document.querySelector('.focus-carry')).toBeNull();

    host.querySelector<HTMLButtonElement>('[data-focus-session="7"] [data-focus="delete-session"]')!.click();
    await flush();
    document.querySelector<HTMLButtonElement>('.focus-confirm [data-focus="confirm"]')!.click();
    await flush();
    expect(callsOf('zelvo_focus_delete_session')).toEqual([{ request: { sessionId: 7, revision: 9 } }]);
  });
});

describe('what the agenda hands the focus page', () => {
  const preparation = (id: number, goal: string, origin: PreparationView['agendaOrigin'] = null): PreparationView => ({
    id, goal, plannedMs: null, isTemplate: false, tasks: [], materials: [], agendaOrigin: origin, desktopProfile: null,
    unavailableMaterials: 0, createdMs: 0, updatedMs: 0,
  });
  const offer: IntentOfferView = {
    intentId: 'reuniao', kind: 'prepare_focus_session', requirement: 'IN-06', source: 'agenda', sourceName: 'Zelvo Agenda', target: 'focus',
    targetName: 'Zelvo Foco', payload: 'reference', items: [], itemCount: 1, state: 'offered', confirmation: '', expiresInMs: 60000,
  };

  it('accepts an appointment into the preparation chosen, which then shows where it came from', async () => {
    let preparations = [preparation(1, 'Rever o orçamento'), preparation(2, 'Preparar a reunião')];
    let pending = [offer];
    backendWith(() => null);
    handle('zelvo_focus_preparations', () => ({ ...noPreparations, revision: 4, preparations }));
    handle('zelvo_intents_pending', () => pending);
    handle('zelvo_intents_accept_in_focus', ({ request }) => {
      pending = [];
      preparations = preparations.map((each) => (each.id === request.preparationId
        ? preparation(each.id, each.goal, { eventId: 'e1', eventRevision: 3, label: 'Reunião de equipa' }) : each));
      return preparations[1];
    });
    const host = page();
    await flush();
    const into = host.querySelector<HTMLSelectElement>('[data-focus="handoff-into"]')!;
    into.value = '2';
    into.dispatchEvent(new Event('change', { bubbles: true }));
    await flush();
    host.querySelector<HTMLButtonElement>('[data-intent="reuniao"] button')!.click();
    await flush();
    expect(callsOf('zelvo_intents_accept_in_focus')).toEqual([{ request: { intentId: 'reuniao', revision: 4, preparationId: 2 } }]);
    expect(text(host, '[data-focus-preparation="Preparar a reunião"] [data-focus="origin"]')).toBe('Preparada a partir da Agenda: Reunião de equipa');
    expect(host.querySelector('[data-intent]')).toBeNull();
  });
});
