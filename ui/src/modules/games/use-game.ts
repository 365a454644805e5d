// One game as its page holds it: the library's status of the game (installed, running, the last
// failed start), and for a game the hub installs itself its install status, the versions the
// last check found and the steps of the work under way as the backend announces them. Opening
// the page reads both statuses and starts nothing; a game that runs is read again every few
// seconds, so the page sees it end. Every change reads both statuses again, whether it worked
// or not.
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { failureText, invoke } from '../../bridge/commands';
import type { GameInstallStatus, StandaloneGameStatus } from '../../bridge/contract';
import { listen, type GameInstallChangedEvent } from '../../bridge/events';
import { poll } from '../../bridge/poll';
import { useActions, useChangeThenRead, type Actions } from '../../shared/use-action';
import { isWorking, type Channel } from './model';

export const runningReadEveryMs = 5000;

export type GameAction = 'launch' | 'page' | 'install' | 'check' | 'rollback';

export interface Game {
  actions: Actions;
  standalone: StandaloneGameStatus | null;
  // The install status; `known` false for a game the hub does not install itself.
  install: GameInstallStatus | null;
  // The answer of the last check that found the catalogue's version, until an install or a
  // rollback changes what is installed.
  offer: GameInstallStatus | null;
  // The last step announced while work runs; null once it ended.
  progress: GameInstallChangedEvent | null;
  // When the work shown in progress began (Date.now()).
  startedAt: number | null;
  readError: string | null;
  // Why the last request to stop the install was not heard.
  cancelError: string | null;
  channel: Channel;
  setChannel: (channel: Channel) => void;
  launch: () => Promise<StandaloneGameStatus | undefined>;
  openPage: () => Promise<boolean>;
  installGame: () => Promise<GameInstallStatus | undefined>;
  check: () => Promise<GameInstallStatus | undefined>;
  rollback: () => Promise<GameInstallStatus | undefined>;
  // Reads both statuses again, as opening the page did.
  refresh: () => Promise<void>;
  // Asks the running install to stop; it answers "cancelled" once it has.
  cancel: () => Promise<void>;
}

export function useGame(moduleId: string): Game {
  const actions = useActions();
  const [standalone, setStandalone] = useState<StandaloneGameStatus | null>(null);
  const [install, setInstall] = useState<GameInstallStatus | null>(null);
  const [offer, setOffer] = useState<GameInstallStatus | null>(null);
  const [progress, setProgress] = useState<GameInstallChangedEvent | null>(null);
  const [startedAt, setStartedAt] = useState<number | null>(null);
  const [readError, setReadError] = useState<string | null>(null);
  const [cancelError, setCancelError] = useState<string | null>(null);
  const [channel, setChannel] = useState<Channel>('stable');
  const shown = useRef(true);

  const read = useCallback(async () => {
    try {
      const [game, installs] = await Promise.all([
        invoke('get_standalone_game_status', { moduleId }),
        invoke('get_game_install_status', { moduleId }),
      ]);
      if (!shown.current) return;
      setStandalone(game);
      setInstall(installs);
      setReadError(null);
    } catch (reason) {
      if (shown.current) setReadError(failureText(reason));
    }
  }, [moduleId]);
  const change = useChangeThenRead(actions, read);

  useEffect(() => {
    shown.current = true;
    void read();
    return () => {
      shown.current = false;
    };
  }, [read]);

  // The steps of this game's work, from whichever call started it; a step that ends the work
  // leaves the page reading what the backend holds now.
  useEffect(() => {
    const stop = listen('zelvo://game-install-changed', (event) => {
      if (event.gameId !== moduleId || !shown.current) return;
      if (isWorking(event.phase)) {
        setProgress(event);
        setStartedAt((started) => started ?? Date.now());
      } else {
        setProgress(null);
        setStartedAt(null);
        void read();
      }
    });
    return () => void stop.then((unlisten) => unlisten());
  }, [moduleId, read]);

  const running = standalone?.state === 'running';
  useEffect(() => {
    if (!running) return;
    const controller = new AbortController();
    // The first read is the one just shown; the poll starts at once, so it waits one round.
    const timer = setTimeout(() => {
      poll({
        read: () => invoke('get_standalone_game_status', { moduleId }),
        onValue: (next) => shown.current && setStandalone(next),
        intervalMs: runningReadEveryMs,
        signal: controller.signal,
      });
    }, runningReadEveryMs);
    return () => {
      clearTimeout(timer);
      controller.abort();
    };
  }, [running, moduleId]);

  const launch = useCallback(() => change('launch', () => invoke('launch_standalone_game', { moduleId })), [change, moduleId]);
  const openPage = useCallback(
    async () => (await actions.run('page', () => invoke('open_standalone_game_page', { moduleId }).then(() => true))) === true,
    [actions.run, moduleId],
  );
  const installGame = useCallback(
    () =>
      change('install', async () => {
        setStartedAt(Date.now());
        try {
          const answer = await invoke('install_game_update', { moduleId, channel });
          setOffer(null);
          return answer;
        } finally {
          setProgress(null);
          setStartedAt(null);
        }
      }),
    [change, moduleId, channel],
  );
  const check = useCallback(
    () =>
      change('check', async () => {
        const answer = await invoke('check_game_updates', { moduleId, channel });
        setOffer(answer.availableVersion === null ? null : answer);
        return answer;
      }),
    [change, moduleId, channel],
  );
  const rollback = useCallback(
    () =>
      change('rollback', async () => {
        const answer = await invoke('rollback_game_version', { moduleId });
        setOffer(null);
        return answer;
      }),
    [change, moduleId],
  );
  // Not one of the page's actions: it must be heard while the install runs.
  const cancel = useCallback(async () => {
    setCancelError(null);
    await invoke('cancel_game_transfer', { moduleId }).catch((reason) => shown.current && setCancelError(failureText(reason)));
  }, [moduleId]);

  return {
    actions, standalone, install, offer, progress, startedAt, readError, cancelError, channel, setChannel,
    refresh: read, launch, openPage, installGame, check, rollback, cancel,
  };
}
