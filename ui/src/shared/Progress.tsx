// Progress of work that runs longer than a second: what is happening, how far it is (percent
// and items or bytes where the answer carries a total, the time it has run otherwise) and a
// stop that shows at once that it was heard, before the work has wound down.
import { useEffect, useState } from 'preact/hooks';
import { useT } from '../i18n';
import { useFormat } from './format';
import { useShownWork } from './shown-work';

export interface ProgressProps {
  label: string;
  done?: number;
  total?: number;
  unit?: 'items' | 'bytes';
  startedAt?: number;          // Date.now() when the work began: the elapsed time is shown without a total
  onStop?: () => void;
  now?: () => number;          // the clock, for tests
  listed?: boolean;            // named by the exit dialog as work under way (the default)
}

// Re-renders every second while `on`, so an elapsed time moves.
function useTick(on: boolean): void {
  const [, setTick] = useState(0);
  useEffect(() => {
    if (!on) return;
    const timer = setInterval(() => setTick((tick) => tick + 1), 1000);
    return () => clearInterval(timer);
  }, [on]);
}

export function Progress({ label, done, total, unit = 'items', startedAt, onStop, now = Date.now, listed = true }: ProgressProps) {
  const t = useT();
  useShownWork(label, listed);
  const format = useFormat();
  const [stopping, setStopping] = useState(false);
  const known = done !== undefined && total !== undefined && total > 0;
  useTick(!known && startedAt !== undefined);
  const amount = (value: number) => (unit === 'bytes' ? format.size(value) : format.number(value));
  const stop = () => {
    setStopping(true);
    onStop?.();
  };
  return (
    <div class="progress" role="status" aria-live="polite" data-stopping={stopping || undefined}>
      <span class="progress-label">{stopping ? t('progress.stopping') : label}</span>
      {known ? <progress max={total} value={done} /> : <progress />}
      {known && (
        <span class="progress-count">
          {t('progress.percent', { percent: format.percent(Math.min(done, total) / total), done: amount(done), total: amount(total) })}
        </span>
      )}
      {!known && startedAt !== undefined && (
        <span class="progress-count">{t('progress.elapsed', { time: format.duration(now() - startedAt) })}</span>
      )}
      {onStop && (
        <button type="button" data-progress="stop" disabled={stopping} onClick={stop}>
          {t('progress.stop')}
        </button>
      )}
    </div>
  );
}

// A line that is there before its message comes, empty until then: what sits below it never
// moves when a message is shown or goes. An error is an alert only while it is shown, as
// ErrorText's is.
export function ReservedLine({ text, error = false, ...data }: { text: string | null | undefined; error?: boolean } & Record<`data-${string}`, string>) {
  const role = error ? (text ? 'alert' : undefined) : 'status';
  return (
    <p class={text && error ? 'error-text reserved-line' : 'reserved-line'} role={role} {...data}>
      {text ?? ''}
    </p>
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
