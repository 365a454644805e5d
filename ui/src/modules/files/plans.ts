// The plans the chosen files can be given from the side panel, the context menu or a key:
// each asks the backend for its preview and answers what the plan dialog shows.
import { invoke } from '../../bridge/commands';
import type { ConflictPolicy, HistoryPageEntry, TransferMode } from '../../bridge/contract';
import type { TextKey } from '../../i18n';
import type { FileSelection, FolderRef } from './model';
import type { PendingPlan } from './PlanRunner';

type Translate = (key: TextKey, values?: Record<string, string | number>) => string;

export async function transferPlan(t: Translate, size: (bytes: number) => string, selection: FileSelection,
  destination: FolderRef, mode: TransferMode, policy: ConflictPolicy): Promise<PendingPlan> {
  const answer = await invoke('zelvo_files_preview_transfer', {
    request: { fileTokens: selection.tokens, destinationToken: destination.token, revision: selection.revision, mode, policy },
  });
  const { space } = answer.preview;
  const warnings: string[] = [];
  if (answer.preview.crossVolume) warnings.push(t('files.plan.crossVolume'));
  if (answer.preview.destinationInsideSource) warnings.push(t('files.plan.insideSource'));
  if (space.fits === false) warnings.push(t('files.plan.noSpace'));
  return {
    title: t(mode === 'copy' ? 'files.plan.copy' : 'files.plan.move', { folder: destination.label }),
    plan: answer.plan,
    destinationToken: destination.token,
    totals: [
      { label: t('files.plan.required'), value: size(space.requiredBytes) },
      { label: t('files.plan.available'), value: space.availableBytes === null ? '—' : size(space.availableBytes) },
      // The choice made beside the copy button, said as that choice.
      { label: t('files.transfer.policy'), value: t(`files.policy.${policy}`) },
    ],
    warnings,
    leftOut: new Map(answer.preview.keptAtDestination.map((id) => [String(id), t('files.plan.keptAtDestination', { choice: t('files.policy.skip') })])),
  };
}

export async function recyclePlan(t: Translate, selection: FileSelection): Promise<PendingPlan> {
  const plan = await invoke('zelvo_files_preview_recycle', { request: { fileTokens: selection.tokens, revision: selection.revision } });
  return { title: t('files.plan.recycle'), plan, destinationToken: selection.folderToken };
}

// The plan that puts back what a rename or move of the history changed, staged in `stagingToken`.
export async function undoPlan(t: Translate, date: (ms: number) => string, entry: HistoryPageEntry, stagingToken: string): Promise<PendingPlan> {
  const plan = await invoke('zelvo_files_preview_undo', { request: { historyId: entry.id } });
  return { title: t('files.plan.undo', { what: `${t(`files.history.kind.${entry.kind}`)} · ${date(entry.atMs)}` }), plan, destinationToken: stagingToken };
}

// The newest entry of `entries` (oldest first) the history can undo now; null when none can.
// An entry already undone, or changed on disk since, is refused and the one before it is asked.
export async function lastUndoable(entries: HistoryPageEntry[]): Promise<HistoryPageEntry | null> {
  for (const entry of [...entries].reverse()) {
    if (entry.irreversibilityNote || entry.moves.length === 0) continue;
    const evaluation = await invoke('zelvo_files_evaluate_undo', { request: { historyId: entry.id } });
    if (evaluation.decision === 'possible') return entry;
  }
  return null;
}
