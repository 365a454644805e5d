// The scan's request: the folders chosen in the system's dialog (the backend refuses system
// folders and more than eight with its own text), the minimum size in MB, and the start. While
// a scan runs its progress stands here, with the stop.
import { usePlural, useT } from '../../i18n';
import { useFormat } from '../../shared/format';
import { Progress } from '../../shared/Progress';
import { isRunning, maximumMinimumMb, minimumMbOf, type DuplicatesPage } from './use-duplicates';

export function ScanForm({ page }: { page: DuplicatesPage }) {
  const t = useT();
  const plural = usePlural();
  const format = useFormat();
  const status = page.status;
  const running = isRunning(status?.phase);
  const idle = page.actions.busy === null && !running;
  const minimumMb = minimumMbOf(page.minimum);
  return (
    <section class="duplicates-scan" aria-labelledby="duplicates-scan-title">
      <h3 id="duplicates-scan-title">{t('duplicates.scan.title')}</h3>
      {page.folders.length === 0 ? (
        <p data-duplicates="no-folders">{t('duplicates.scan.none')}</p>
      ) : (
        <ul class="duplicates-folders" aria-label={t('duplicates.scan.folders')} data-duplicates="folders">
          {page.folders.map((folder) => <li key={folder} data-duplicates-folder={folder}>{folder}</li>)}
        </ul>
      )}
      <p class="workspace-note">{t('duplicates.scan.limits')}</p>
      <div class="row">
        <button type="button" data-duplicates="pick" disabled={!idle} onClick={() => void page.pick()}>{t('duplicates.scan.pick')}</button>
        <label>{t('duplicates.scan.minimum')}
          <input type="number" min={0} max={maximumMinimumMb} step={1} inputMode="numeric" data-duplicates="minimum" value={page.minimum}
            aria-invalid={minimumMb === null || undefined} onInput={(event) => page.setMinimum(event.currentTarget.value)} />
        </label>
        <button type="button" class="primary" data-duplicates="start" disabled={!idle || minimumMb === null || page.folders.length === 0}
          onClick={() => void page.start()}>
          {t('duplicates.scan.start')}
        </button>
      </div>
      {minimumMb === null && <p class="workspace-note" role="alert" data-duplicates="minimum-hint">{t('duplicates.scan.minimumHint')}</p>}
      {running && status && (
        <div data-duplicates="running" data-phase={status.phase}>
          <Progress label={t(status.phase === 'walking' ? 'duplicates.phase.walking' : 'duplicates.phase.hashing')}
            startedAt={page.startedAt ?? undefined} onStop={() => void page.cancel()} />
          <p class="duplicates-seen" data-duplicates="seen" data-files={status.filesSeen}>
            {t('duplicates.seen', { files: plural('duplicates.seen.files', status.filesSeen), bytes: format.size(status.bytesSeen) })}
          </p>
        </div>
      )}
    </section>
  );
}
