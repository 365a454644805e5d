// What a page or a part of it shows instead of its content: nothing there yet, still loading,
// or a failure with the backend's text (and, where it helps, a way to try again). Each keeps
// the height of one line of text, so controls below do not jump when one comes or goes.
import type { ComponentChildren } from 'preact';
import { useT } from '../i18n';

export function EmptyState({ text, children }: { text?: string; children?: ComponentChildren }) {
  const t = useT();
  return (
    <div class="state state-empty" data-state="empty">
      <p>{text ?? t('state.empty')}</p>
      {children}
    </div>
  );
}

export function LoadingState({ text }: { text?: string }) {
  const t = useT();
  return (
    <div class="state state-loading" data-state="loading" role="status" aria-live="polite">
      <span class="spinner" aria-hidden="true" />
      <p>{text ?? t('state.loading')}</p>
    </div>
  );
}

export function ErrorState({ text, onRetry }: { text: string; onRetry?: () => void }) {
  const t = useT();
  return (
    <div class="state state-error" data-state="error" role="alert">
      <p class="error-text">{text}</p>
      {onRetry && (
        <button type="button" onClick={onRetry}>
          {t('state.retry')}
        </button>
      )}
    </div>
  );
}
