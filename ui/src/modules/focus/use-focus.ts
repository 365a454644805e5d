// The focus app as the page holds it: the preparations and the history the last reads left,
// the live session's last view, the view a finish answered and the alerts not yet put away.
// Opening the page reads the session once and starts nothing; while a session is live and the
// page is shown it observes it every second. The backend observes it too, whatever page is
// shown, and hands the alerts it raised to the desktop or, while the window has the person's
// attention, as an event; a hidden page leaves the observing to it, lest it take an alert the
// shell is to say. Every change of the session names the revision of the last
// view; when the focus app refuses one (a stale revision among the reasons) the page reads the
// session again, so the next change names the revision it holds now.
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { failureText, invoke } from '../../bridge/commands';
import type { AlertEvent, HistoryFilter, HistoryView, PreparationsView, SessionView, StartSessionRequest } from '../../bridge/contract';
import { listen } from '../../bridge/events';
import { poll } from '../../bridge/poll';
import { useActions, useChangeThenRead, type Actions } from '../../shared/use-action';
import { chime } from '../../shared/chime';

export const observeEveryMs = 1000;

export interface Focus {
  actions: Actions;
  preparations: PreparationsView | null;
  history: HistoryView | null;
  filter: HistoryFilter;
  live: SessionView | null;
  finished: SessionView | null;
  alerts: AlertEvent[];
  // Why the last observation failed, until one succeeds.
  observeError: string | null;
  putAway: (alert: AlertEvent) => void;
  // Runs a change of the live session with the revision of the last view.
  changeSession: (name: string, work: (revision: number) => Promise<SessionView>) => Promise<SessionView | undefined>;
  // Starts a session; only the person's action does.
  start: (request: StartSessionRequest) => Promise<void>;
  // The notice of the last recovery, kept until the session it brought back ends.
  recoveryNotice: string | null;
  // Brings back a session the hub left running, then reads it.
  recover: () => Promise<void>;
  // Runs `work` as the page action `name`, then reads the preparations and the history again.
  change: <T>(name: string, work: () => Promise<T>) => Promise<T | undefined>;
  readHistory: (filter: HistoryFilter) => Promise<void>;
}

const alertKey = (alert: AlertEvent) => `${alert.kind}@${alert.atWallMs}`;

export function useFocus(shown: boolean): Focus {
  const actions = useActions();
  const [preparations, setPreparations] = useState<PreparationsView | null>(null);
  const [history, setHistory] = useState<HistoryView | null>(null);
  const [filter, setFilter] = useState<HistoryFilter>({});
  const [live, setLive] = useState<SessionView | null>(null);
  const [finished, setFinished] = useState<SessionView | null>(null);
  const [alerts, setAlerts] = useState<AlertEvent[]>([]);
  const [observeError, setObserveError] = useState<string | null>(null);
  const [recoveryNotice, setRecoveryNotice] = useState<string | null>(null);
  const revision = useRef(0);
  // One more at every view shown: an observation that began before is not shown when it lands.
  const generation = useRef(0);
  const filterShown = useRef(filter);

  // The alerts a view carries are handed out once, so they are kept even from a view that is
  // not shown; an alert that shows nothing and plays nothing is dropped.
  const takeAlerts = useCallback((raised: AlertEvent[]) => {
    const fresh = raised.filter((alert) => alert.visual || alert.sound);
    if (fresh.some((alert) => alert.sound)) chime();
    const shown = fresh.filter((alert) => alert.visual);
    if (shown.length > 0) {
      setAlerts((kept) => [...kept, ...shown.filter((alert) => !kept.some((each) => alertKey(each) === alertKey(alert)))]);
    }
  }, []);

  const readPreparations = useCallback(async () => setPreparations(await invoke('zelvo_focus_preparations', { request: {} })), []);
  const readHistory = useCallback(async (next: HistoryFilter) => {
    filterShown.current = next;
    setFilter(next);
    setHistory(await invoke('zelvo_focus_history', { request: { filter: next } }));
  }, []);
  const readAll = useCallback(async () => {
    await readPreparations();
    await readHistory(filterShown.current);
  }, [readPreparations, readHistory]);

  const showSession = useCallback((view: SessionView) => {
    generation.current += 1;
    takeAlerts(view.alerts);
    if (view.session.state === 'finished') {
      revision.current = 0;
      setLive(null);
      setFinished(view);
      setRecoveryNotice(null);
    } else {
      revision.current = view.revision;
      setLive(view);
      setFinished(null);
    }
  }, [takeAlerts]);

  const observeOnce = useCallback(async () => {
    const started = generation.current;
    const view = await invoke('zelvo_focus_observe_session', { request: {} });
    if (view) takeAlerts(view.alerts);
    if (started !== generation.current) return;
    generation.current += 1;
    revision.current = view?.revision ?? 0;
    setLive(view);
  }, [takeAlerts]);

  // A session command the focus app refused leaves the page reading the session again: the
  // refusal may come from a change made elsewhere (a stale revision, a session already live).
  const orReadAgain = useCallback(async (work: () => Promise<SessionView>) => {
    try {
      return await work();
    } catch (reason) {
      await observeOnce().catch(() => undefined);
      throw reason;
    }
  }, [observeOnce]);

  const changeSession = useCallback(
    (name: string, work: (revision: number) => Promise<SessionView>) =>
      actions.run(name, async () => {
        const view = await orReadAgain(() => work(revision.current));
        showSession(view);
        if (view.session.state === 'finished') await readAll();
        return view;
      }),
    [actions.run, orReadAgain, showSession, readAll],
  );

  const change = useChangeThenRead(actions, readAll);

  const start = useCallback(async (request: StartSessionRequest) => void (await actions.run('start', async () => {
    const view = await orReadAgain(() => invoke('zelvo_focus_start_session', { request }));
    setRecoveryNotice(null);
    showSession(view);
  })), [actions.run, orReadAgain, showSession]);

  const recover = useCallback(async () => void (await actions.run('recover', async () => {
    const result = await invoke('zelvo_focus_recover_session', { request: {} });
    setRecoveryNotice(result.notice);
    // A recovered session is live again, waiting to be resumed or finished.
    if (result.recovered) await observeOnce();
  })), [actions.run, observeOnce]);

  useEffect(() => {
    let current = true;
    const stop = listen('zelvo://focus-alerts', (raised) => current && takeAlerts(raised));
    return () => {
      current = false;
      void stop.then((unlisten) => unlisten());
    };
  }, [takeAlerts]);

  // Opening the page reads what is there: no session is started, nothing is chosen.
  useEffect(() => {
    void actions.run('open', async () => {
      await readAll();
      await observeOnce();
    });
  }, [actions.run, readAll, observeOnce]);

  // The timer advances only when it is observed: once a second while a session is live.
  const observing = live !== null && shown;
  useEffect(() => {
    if (!observing) return;
    const controller = new AbortController();
    let first = true;
    poll({
      read: async () => {
        // The view that made the session live is the first reading.
        if (first) first = false;
        else await observeOnce();
      },
      onValue: () => setObserveError(null),
      onError: (reason) => setObserveError(failureText(reason)),
      intervalMs: observeEveryMs,
      signal: controller.signal,
    });
    return () => controller.abort();
  }, [observing, observeOnce]);

  const putAway = useCallback((alert: AlertEvent) => setAlerts((kept) => kept.filter((each) => alertKey(each) !== alertKey(alert))), []);

  return {
    actions, preparations, history, filter, live, finished, alerts, observeError, putAway, recoveryNotice, recover, changeSession, start, change,
    readHistory: async (next) => void (await actions.run('history', () => readHistory(next))),
  };
}
