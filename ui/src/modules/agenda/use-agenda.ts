// The loaded agenda as the page holds it: the overview, the shown view and the revision the
// last answer left. Every change runs in turn (useSequence) under the page's actions, names
// that revision, and is followed by a fresh read of the view, also when the backend refused
// it, so the page shows what the agenda now holds.
import { useCallback, useRef, useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { AgendaOverview, AgendaView, ZoneId } from '../../bridge/contract';
import type { Actions } from '../../shared/use-action';
import { useSequence } from '../../shared/use-sequence';
import { daysShown, windowOf, type CivilDate, type ViewMode } from './model';

export const viewLimit = 1000;

export interface Agenda {
  overview: AgendaOverview | null;
  view: AgendaView | null;
  zone: ZoneId;
  mode: ViewMode;
  anchor: CivilDate;
  days: CivilDate[];
  open: () => Promise<unknown>;
  show: (mode: ViewMode, anchor: CivilDate) => Promise<unknown>;
  // Runs a change at the current revision; an overview it answers replaces the shown one.
  change: <T>(name: string, work: (revision: number) => Promise<T>) => Promise<T | undefined>;
  revision: () => number;
}

export function deviceZoneName(): string | null {
  return Intl.DateTimeFormat().resolvedOptions().timeZone ?? null;
}

function isOverview(value: unknown): value is AgendaOverview {
  return typeof value === 'object' && value !== null && 'workingZone' in value && 'zones' in value;
}

export function useAgenda(actions: Actions, today: CivilDate): Agenda {
  const sequence = useSequence();
  const [overview, setOverview] = useState<AgendaOverview | null>(null);
  const [view, setView] = useState<AgendaView | null>(null);
  const [mode, setMode] = useState<ViewMode>('week');
  const [anchor, setAnchor] = useState<CivilDate>(today);
  const revision = useRef(0);
  const shown = useRef({ mode, anchor, zone: 'UTC' as ZoneId });

  const read = useCallback(async () => {
    const { mode: viewMode, anchor: at, zone } = shown.current;
    const answer = await invoke('zelvo_agenda_view', {
      request: { ...windowOf(daysShown(viewMode, at), zone), limit: viewLimit },
    });
    revision.current = answer.revision;
    setView(answer);
    return answer;
  }, []);

  const take = useCallback((answer: AgendaOverview) => {
    revision.current = answer.revision;
    shown.current.zone = answer.workingZone;
    setOverview(answer);
  }, []);

  const open = useCallback(
    () => actions.run('open', () => sequence(async () => {
      take(await invoke('zelvo_agenda_open', { request: { deviceZoneName: deviceZoneName() } }));
      await read();
    })),
    [actions, sequence, read, take],
  );

  const show = useCallback(
    (nextMode: ViewMode, nextAnchor: CivilDate) => {
      shown.current = { ...shown.current, mode: nextMode, anchor: nextAnchor };
      setMode(nextMode);
      setAnchor(nextAnchor);
      return actions.run('view', () => sequence(read));
    },
    [actions, sequence, read],
  );

  const change = useCallback(
    <T,>(name: string, work: (at: number) => Promise<T>) =>
      actions.run(name, () => sequence(async () => {
        try {
          const answer = await work(revision.current);
          if (isOverview(answer)) take(answer);
          return answer;
        } finally {
          await read().catch(() => undefined);
        }
      })),
    [actions, sequence, read, take],
  );

  const zone = overview?.workingZone ?? 'UTC';
  return {
    overview, view, zone, mode, anchor, days: daysShown(mode, anchor),
    open, show, change, revision: () => revision.current,
  };
}
