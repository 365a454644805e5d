// Progress of work that runs longer than a second: what is happening and how much is left.
// Without a total it shows that work goes on.
import { useT } from '../i18n';

export interface ProgressProps {
  label: string;
  done?: number;
  total?: number;
}

export function Progress({ label, done, total }: ProgressProps) {
  const t = useT();
  const known = done !== undefined && total !== undefined && total > 0;
  return (
    <div class="progress" role="status" aria-live="polite">
      <span class="progress-label">{label}</span>
      {known ? <progress max={total} value={done} /> : <progress />}
      {known && <span class="progress-count">{t('batch.progress', { done, total })}</span>}
    </div>
  );
}

// The backend's text of a failure, shown exactly as it came.
export function ErrorText({ text }: { text: string | null | undefined }) {
  if (!text) return null;
  return (
    <p class="error-text" role="alert">
      {text}
    </p>
  );
}
