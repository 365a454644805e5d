// The inventory as the page holds it: the overview the last answer left, the count of stored
// records the opening could not read, and the item shown in detail. Every change runs after
// the one before it and names the revision the last answer left, so two quick clicks never
// race each other to the backend with one revision.
import { useCallback, useRef, useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { HouseOverview, ItemDetail } from '../../bridge/contract';
import { useActions, type Actions } from '../../shared/use-action';
import { useSequence } from '../../shared/use-sequence';
import { dayText } from './model';

export interface House {
  overview: HouseOverview | null;
  unreadable: number;
  detail: ItemDetail | null;
  actions: Actions;
  open: () => Promise<void>;
  select: (itemId: string | null) => Promise<void>;
  // Runs `work` with the current revision, shows the overview its answer carries (when it
  // carries one) and reads the shown item again; a failure is thrown to the caller (a dialog
  // shows it). Never called from inside another `work`: it would wait for itself.
  submit: <T>(work: (revision: number) => Promise<T>, overviewOf?: (answer: T) => HouseOverview | null) => Promise<T>;
  // submit for the commands that answer the overview itself.
  save: (work: (revision: number) => Promise<HouseOverview>) => Promise<HouseOverview>;
  // The same as a page action: its failure is the page's error text.
  change: <T>(name: string, work: (revision: number) => Promise<T>, overviewOf?: (answer: T) => HouseOverview | null) => Promise<T | undefined>;
}

export function useHouse(): House {
  const actions = useActions();
  const sequence = useSequence();
  const [overview, setOverview] = useState<HouseOverview | null>(null);
  const [unreadable, setUnreadable] = useState(0);
  const [detail, setDetail] = useState<ItemDetail | null>(null);
  const revision = useRef(0);
  const shownItem = useRef<string | null>(null);

  const readDetail = useCallback(async (itemId: string | null) => {
    shownItem.current = itemId;
    setDetail(itemId === null ? null : await invoke('zelvo_house_item_detail', { request: { itemId, today: dayText() } }));
  }, []);

  const show = useCallback(async (next: HouseOverview) => {
    revision.current = next.revision;
    setOverview(next);
    const itemId = shownItem.current;
    await readDetail(itemId !== null && next.items.some((item) => item.id === itemId) ? itemId : null);
  }, [readDetail]);

  const open = useCallback(async () => {
    await actions.run('open', () =>
      sequence(async () => {
        const opened = await invoke('zelvo_house_open', { request: { today: dayText() } });
        setUnreadable(opened.undecodableRecords);
        await show(opened);
      }),
    );
  }, [actions.run, sequence, show]);

  const select = useCallback(async (itemId: string | null) => {
    await actions.run('detail', () => sequence(() => readDetail(itemId)));
  }, [actions.run, sequence, readDetail]);

  const submit = useCallback(
    <T,>(work: (revision: number) => Promise<T>, overviewOf?: (answer: T) => HouseOverview | null) =>
      sequence(async () => {
        const answer = await work(revision.current);
        const next = overviewOf?.(answer);
        if (next) await show(next);
        return answer;
      }),
    [sequence, show],
  );

  const change = useCallback(
    <T,>(name: string, work: (revision: number) => Promise<T>, overviewOf?: (answer: T) => HouseOverview | null) =>
      actions.run(name, () => submit(work, overviewOf)),
    [actions.run, submit],
  );

  const save = useCallback((work: (revision: number) => Promise<HouseOverview>) => submit(work, itself), [submit]);

  return { overview, unreadable, detail, actions, open, select, submit, save, change };
}

// For the commands that answer the overview itself.
export const itself = (overview: HouseOverview) => overview;
// For those that answer it beside what they did.
export const snapshotOf = (answer: { snapshot: HouseOverview }) => answer.snapshot;
