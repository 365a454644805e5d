// The duplicates finder as the page holds it: the scan's status (read when the page opens and
// then polled, twice a second while a scan walks or compares), the folders of the last pick,
// the minimum size typed, the files chosen for the Trash and the last deletion's report.
// Opening the page only reads the status; a scan starts from the person's press.
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { DeletionReport, DuplicateScanPhase, DuplicateScanStatus } from '../../bridge/contract';
import { useActions, useStatusPoll, type Actions } from '../../shared/use-action';
import { currentChoice, type Chosen } from './choice';

export const runningPollMs = 500;
const restingPollMs = 15000;
export const maximumMinimumMb = 8192;

export function isRunning(phase: DuplicateScanPhase | undefined): boolean {
  return phase === 'walking' || phase === 'hashing';
}

// The minimum size as typed: a whole number of MB from 0 to 8192, or null.
export function minimumMbOf(text: string): number | null {
  if (!/^\d+$/.test(text.trim())) return null;
  const value = Number(text.trim());
  return value <= maximumMinimumMb ? value : null;
}

// One requested file of a deletion: null when it went to the Trash, else the backend's reason.
export interface FileOutcome {
  path: string;
  reason: string | null;
}

// What became of each requested file: the report lists the files it did not send with their
// reason; every other requested file went to the Trash.
export function outcomesOf(paths: readonly string[], report: DeletionReport): FileOutcome[] {
  const reasons = new Map(report.skipped.map((skipped) => [skipped.path, skipped.reason]));
  return paths.map((path) => ({ path, reason: reasons.get(path) ?? null }));
}

export interface Deletion {
  report: DeletionReport;
  outcomes: FileOutcome[];
}

export interface DuplicatesPage {
  status: DuplicateScanStatus | null;
  statusError: string | null;
  folders: string[];
  minimum: string;
  setMinimum: (text: string) => void;
  chosen: Chosen;
  setChosen: (chosen: Set<string>) => void;
  deletion: Deletion | null;
  startedAt: number | null;
  actions: Actions;
  pick: () => Promise<void>;
  start: () => Promise<void>;
  cancel: () => Promise<void>;
  remove: (paths: string[]) => Promise<void>;
}

export function useDuplicates(refreshSnapshot: () => void): DuplicatesPage {
  const actions = useActions();
  const status = useStatusPoll(() => invoke('get_duplicate_scan_status'), (last) =>
    isRunning(last?.phase) ? runningPollMs : restingPollMs);
  const [picked, setPicked] = useState<string[] | null>(null);
  const [minimum, setMinimum] = useState('0');
  const [chosen, setChosenState] = useState<Chosen>(new Set());
  const [deletion, setDeletion] = useState<Deletion | null>(null);
  const [startedAt, setStartedAt] = useState<number | null>(null);
  const value = status.value;

  // A new scan forgets the last one's choice and report; the groups a status shows decide
  // what of the choice still holds.
  const shownScan = useRef<number | null>(null);
  useEffect(() => {
    if (!value) return;
    if (shownScan.current !== value.scanId) {
      shownScan.current = value.scanId;
      setDeletion(null);
      setChosenState(new Set());
    } else {
      setChosenState((last) => currentChoice(value.groups, last));
    }
  }, [value]);

  // The shell's quick action to cancel follows the scan: the snapshot is read again when a
  // scan is seen to end.
  const wasRunning = useRef(false);
  useEffect(() => {
    const running = isRunning(value?.phase);
    if (running && startedAt === null) setStartedAt(Date.now());
    if (!running && startedAt !== null) setStartedAt(null);
    if (wasRunning.current && !running) refreshSnapshot();
    wasRunning.current = running;
  }, [value?.phase]);

  const pick = useCallback(async () => {
    await actions.run('pick', async () => {
      const folders = await invoke('pick_duplicate_scan_folders');
      // A cancelled dialog answers none and leaves the earlier pick in force.
      if (folders.length > 0) setPicked(folders);
    });
  }, [actions.run]);

  // Until the person picks, the folders of the last scan are offered again: the backend
  // keeps the last pick for the whole run of the program.
  const folders = picked ?? value?.roots ?? [];

  const start = useCallback(async () => {
    const minimumMb = minimumMbOf(minimum);
    if (minimumMb === null || folders.length === 0) return;
    await actions.run('start', async () => {
      const started = await invoke('start_duplicate_scan', { roots: folders, minimumFileMb: minimumMb });
      setStartedAt(Date.now());
      status.setValue(started);
      refreshSnapshot();
    });
  }, [actions.run, folders, minimum, status.setValue, refreshSnapshot]);

  const cancel = useCallback(async () => {
    await actions.run('cancel', async () => status.setValue(await invoke('cancel_duplicate_scan')));
  }, [actions.run, status.setValue]);

  // Rejects with the backend's text when the whole deletion is refused, for the confirmation
  // to show; the status is read again in any case.
  const remove = useCallback(async (paths: string[]) => {
    if (!value) return;
    try {
      const report = await invoke('delete_duplicate_files', { scanId: value.scanId, paths });
      setDeletion({ report, outcomes: outcomesOf(paths, report) });
    } finally {
      // A failed read leaves the poll to show the groups on its next round.
      await invoke('get_duplicate_scan_status').then(status.setValue, () => undefined);
    }
  }, [value, status.setValue]);

  return {
    status: value, statusError: status.error, folders, minimum, setMinimum, chosen, setChosen: setChosenState,
    deletion, startedAt, actions, pick, start, cancel, remove,
  };
}
