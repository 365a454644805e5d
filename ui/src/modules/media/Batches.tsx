// The media queue: every batch with its state, its progress and a stop that answers at once
// while it runs, the failed items and discard once it ended, and the report per item of the
// last run.
import { invoke } from '../../bridge/commands';
import type { MediaBatchView, VideoItemDetail } from '../../bridge/contract';
import { usePlural, useT } from '../../i18n';
import { useFormat } from '../../shared/format';
import { Progress } from '../../shared/Progress';
import type { Actions } from '../../shared/use-action';
import { reportRows } from './model';

export function Report({ batch, details }: { batch: MediaBatchView; details: VideoItemDetail[] }) {
  const t = useT();
  const format = useFormat();
  if (!batch.report) return null;
  return (
    <ul class="media-report" data-report={batch.batchId}>
      {reportRows(batch.report, details, format.size).map((row) => (
        <li key={row.itemId} data-outcome={row.outcome}>
          <span>{row.label}</span> <span>{t(`files.outcome.${row.outcome}`)}</span>
          {row.message && <span class="error-text"> {row.message}</span>}
          {row.sentence && <span class="workspace-note"> {row.sentence}</span>}
          {row.sizes && <span class="media-sizes"> {t('media.report.sizes', { sizes: row.sizes })}</span>}
        </li>
      ))}
    </ul>
  );
}

export interface BatchesProps {
  actions: Actions;
  batches: MediaBatchView[];
  details: Map<number, VideoItemDetail[]>;
  failed: Map<number, number[]>;
  refresh: () => Promise<void>;
  onFailed: (batchId: number, items: number[]) => void;
}

export function Batches({ actions, batches, details, failed, refresh, onFailed }: BatchesProps) {
  const t = useT();
  const plural = usePlural();
  // Stop is no user action that waits its turn: it must reach a batch whose run is under way.
  const stop = (batchId: number) =>
    invoke('zelvo_media_stop_batch', { request: { batchId } }).then(refresh, () => refresh());
  const discard = (batchId: number) =>
    actions.run('discard', async () => {
      await invoke('zelvo_media_discard_batch', { request: { batchId } });
      await refresh();
    });
  const readFailed = (batchId: number) =>
    actions.run('failed', async () => onFailed(batchId, await invoke('zelvo_media_failed_items', { request: { batchId } })));
  const shown = batches.filter((batch) => batch.state !== 'discarded');
  return (
    <section class="media-batches" data-media-section="batches">
      <h3>{t('media.batches.title')}</h3>
      <button type="button" data-media="refresh-batches" onClick={() => void refresh()}>{t('media.batches.refresh')}</button>
      {shown.length === 0 && <p>{t('media.batches.none')}</p>}
      {shown.map((batch) => (
        <article key={batch.batchId} class="media-batch" data-batch={batch.batchId} data-state={batch.state}>
          <h4>
            {t(`media.kind.${batch.kind}`)} · {plural('media.batches.items', batch.itemCount)} ·{' '}
            {batch.stopping ? t('media.state.stopping') : t(`media.state.${batch.state}`)}
          </h4>
          <div class="actions">

            {batch.state === 'finished' && (
              <button type="button" data-media="failed" onClick={() => void readFailed(batch.batchId)}>{t('media.batches.failed')}</button>
            )}
            {batch.state !== 'running' && (
              <button type="button" data-media="discard" onClick={() => void discard(batch.batchId)}>{t('media.batches.discard')}</button>
            )}
          </div>
          {batch.state === 'running' && (
            <Progress key={String(batch.stopping)} label={batch.stopping ? t('media.state.stopping') : t('media.state.running')}
              onStop={batch.stopping ? undefined : () => void stop(batch.batchId)} />
          )}
          {failed.has(batch.batchId) && (
            <p class="workspace-note" data-failed={batch.batchId}>{plural('media.batches.failedCount', failed.get(batch.batchId)!.length)}</p>
          )}
          <Report batch={batch} details={details.get(batch.batchId) ?? []} />
        </article>
      ))}
    </section>
  );
}
