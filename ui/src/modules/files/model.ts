// What the files page's parts share: the chosen files as tokens with their labels, the
// folders it names by token, how a part hands a plan or a failure to the page, and the pure
// rules of what the browser shows.
import type { FolderEntry, HitPlace, OperationStatus, RootSelection, SearchHit } from '../../bridge/contract';
import { searchable } from '../../shared/format';
import type { PendingPlan } from './PlanRunner';

// Files adopted from one folder: every token of one selection revision.
export interface FileSelection {
  revision: number;
  tokens: string[];
  labels: string[];
  folderToken: string;  // the folder the files are in
}

// A folder as the page knows it: its token and the label the backend's names make.
export interface FolderRef {
  token: string;
  label: string;
}

export interface PageActions {
  openPlan: (pending: PendingPlan) => void;
  fail: (text: string | null) => void;
  notice: (text: string) => void;
}

// The folder a run stages its work in; it is ours, never the person's.
export const stagingFolderName = '.zelvo-temporario';

// The entries the browser shows: without our staging folder, and, when a name filter is
// typed, those whose name holds it regardless of case and accents.
export function shownEntries(entries: readonly FolderEntry[], nameFilter: string, locale: string): FolderEntry[] {
  const wanted = searchable(nameFilter.trim(), locale);
  return entries.filter((entry) => entry.name !== stagingFolderName && searchable(entry.name, locale).includes(wanted));
}

// The chosen names as the folder holds them after an operation: a renamed file under its new
// name, a file that is gone (trashed, moved away) left out. `renamed` maps a name the run may
// have changed to the name it asked for; `present` is every name the folder lists now.
export function namesOnDisk(chosen: readonly string[], renamed: ReadonlyMap<string, string>, present: ReadonlySet<string>): string[] {
  const now = new Set<string>();
  for (const name of chosen) {
    const asked = renamed.get(name);
    if (asked !== undefined && present.has(asked) && !present.has(name)) now.add(asked);
    else if (present.has(name)) now.add(name);
  }
  return [...now];
}

// The folders from the base folder a hit was found in down to the one holding it, labelled
// as the browser labels the folders it opens.
export function trailOfHit(place: HitPlace, hit: SearchHit, roots: RootSelection): FolderRef[] {
  const root = roots.rootLabels[place.rootIndex] ?? '';
  return [
    { token: roots.rootTokens[place.rootIndex] ?? '', label: root },
    ...place.folderTokens.map((token, index) => ({ token, label: [root, ...hit.folderTrail.slice(0, index + 1)].join(' › ') })),
  ];
}

// Placed hits as the chosen files the plans take; their folder is the first hit's.
export function selectionOfHits(revision: number, hits: readonly SearchHit[], places: readonly HitPlace[],
  roots: RootSelection): FileSelection {
  const first = places[0];
  const folderToken = first ? (first.folderTokens.at(-1) ?? roots.rootTokens[first.rootIndex] ?? '') : '';
  return { revision, tokens: places.map((place) => place.fileToken), labels: hits.map((hit) => hit.name), folderToken };
}

// About how long a run has left at the pace it kept so far; none before it has done anything.
export function timeLeftMs(done: number, total: number, elapsedMs: number): number | null {
  if (total > 0 && done >= total) return 0;
  if (done <= 0 || elapsedMs <= 0) return null;
  return Math.round((elapsedMs * (total - done)) / done);
}

// How an operation ended, counted from its report: a stopped run is never "all done".
export type OperationEnd =
  | { kind: 'running' }
  | { kind: 'failed' }
  | { kind: 'stopped' | 'finished'; done: number; total: number };

export function operationEnd(status: OperationStatus): OperationEnd {
  if (status.running) return { kind: 'running' };
  if (!status.report) return { kind: 'failed' };
  const done = status.report.items.filter((item) => item.outcome === 'done').length;
  const total = status.report.items.length;
  const stopped = status.report.cancelled || status.report.items.some((item) => item.outcome === 'cancelled');
  return { kind: stopped ? 'stopped' : 'finished', done, total };
}
