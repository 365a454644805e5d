// A queue of jobs: each with its state and progress (from status polling or events, which
// the page feeds in), its failed items with the backend's texts, and cancel and retry.
import { useT } from '../i18n';
import { ErrorText, Progress } from './Progress';

export type BatchJobState = 'queued' | 'running' | 'done' | 'failed' | 'cancelled';

export interface BatchJob {
  id: string;
  label: string;
  state: BatchJobState;
  done?: number;
  total?: number;
  error?: string;
  failedItems?: { label: string; error: string }[];
}

export interface BatchWorkspaceProps {
  jobs: BatchJob[];
  onCancel?: (id: string) => void;
  onRetry?: (id: string) => void;
}

const stateKey = {
  queued: 'batch.queued',
  running: 'batch.running',
  done: 'batch.done',
  failed: 'batch.failed',
  cancelled: 'batch.cancelled',
} as const;

export function BatchWorkspace({ jobs, onCancel, onRetry }: BatchWorkspaceProps) {
  const t = useT();
  if (jobs.length === 0) return <p class="batch-empty">{t('batch.empty')}</p>;
  return (
    <ul class="batch">
      {jobs.map((job) => (
        <li key={job.id} data-job={job.id} data-state={job.state}>
          <span class="batch-label">{job.label}</span>
          <span class="batch-state">{t(stateKey[job.state])}</span>
          {job.state === 'running' && <Progress label={job.label} done={job.done} total={job.total} />}
          <ErrorText text={job.error} />
          {job.failedItems && job.failedItems.length > 0 && (
            <ul class="batch-failures">
              {job.failedItems.map((item, index) => (
                <li key={index}>
                  <span>{item.label}</span>: <span class="error-text">{item.error}</span>
                </li>
              ))}
            </ul>
          )}
          {(job.state === 'queued' || job.state === 'running') && onCancel && (
            <button type="button" data-batch="cancel" onClick={() => onCancel(job.id)}>
              {t('batch.cancel')}
            </button>
          )}
          {job.state === 'failed' && onRetry && (
            <button type="button" data-batch="retry" onClick={() => onRetry(job.id)}>
              {t('batch.retry')}
            </button>
          )}
        </li>
      ))}
    </ul>
  );
}
