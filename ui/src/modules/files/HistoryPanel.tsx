// The history of finished operations, newest first, with what cannot be undone said as the
// backend says it; an undo is evaluated, then planned and confirmed like any other plan.
import { useState } from 'preact/hooks';
import { failureText, invoke } from '../../bridge/commands';
import type { HistoryPageEntry, UndoEvaluation } from '../../bridge/contract';
import { usePlural, useT } from '../../i18n';
import { useFormat } from '../../shared/format';
import type { PageActions } from './model';
import { undoPlan } from './plans';

export interface HistoryPanelProps {
  entries: HistoryPageEntry[];
  // The folder an undo stages its work in: a base folder's token.
  stagingToken: string | null;
  actions: PageActions;
}

export function HistoryPanel({ entries, stagingToken, actions }: HistoryPanelProps) {
  const t = useT();
  const plural = usePlural();
  const format = useFormat();
  const [evaluations, setEvaluations] = useState<Record<number, UndoEvaluation>>({});

  const evaluate = async (historyId: number) => {
    try {
      const evaluation = await invoke('zelvo_files_evaluate_undo', { request: { historyId } });
      setEvaluations({ ...evaluations, [historyId]: evaluation });
    } catch (reason) {
      actions.fail(failureText(reason));
    }
  };
  const undo = async (entry: HistoryPageEntry) => {
    if (!stagingToken) return;
    try {
      actions.openPlan(await undoPlan(t, format.date, entry, stagingToken));
    } catch (reason) {
      actions.fail(failureText(reason));
    }
  };

  if (entries.length === 0) return <p data-files-section="history">{t('files.history.none')}</p>;
  return (
    <ol class="files-history" data-files-section="history">
      {[...entries].reverse().map((entry) => {
        const evaluation = evaluations[entry.id];
        return (
          <li key={entry.id} data-history={entry.id} data-kind={entry.kind}>
            <strong>{t(`files.history.kind.${entry.kind}`)}</strong>{' '}
            <span>{format.date(entry.atMs)}</span>{' '}
            <span>{plural('files.history.counts', entry.itemCount, { done: format.number(entry.done), failed: format.number(entry.failed) })}</span>
            {entry.cancelled > 0 && <span data-history-stopped={entry.cancelled}>{' · '}{t('files.history.stopped', { count: format.number(entry.cancelled) })}</span>}
            <p class="files-history-labels">{entry.labels.join(', ')}</p>
            {entry.irreversibilityNote ? (
              <p class="files-note">{entry.irreversibilityNote}</p>
            ) : (
              <button type="button" data-history-evaluate={entry.id} onClick={() => void evaluate(entry.id)}>
                {t('files.history.evaluate')}
              </button>
            )}
            {evaluation?.decision === 'refused' && <p class="error-text">{evaluation.reason}</p>}
            {evaluation?.decision === 'possible' && (
              <button type="button" data-history-undo={entry.id} disabled={!stagingToken} onClick={() => void undo(entry)}>
                {plural('files.history.undo', evaluation.items.length)}
              </button>
            )}
          </li>
        );
      })}
    </ol>
  );
}
