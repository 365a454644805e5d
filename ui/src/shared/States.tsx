// What a page or a part of it shows instead of its content: nothing there yet, still loading,
// or a failure with the backend's text (and, where it helps, a way to try again). Each keeps
// the height of one line of text, so controls below do not jump when one comes or goes.
import type { ComponentChildren } from 'preact';
import { useT } from '../i18n';
import type { DeviceStateKind } from './device-state';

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

// A device page's state in one note: what holds and what the person can do about it. `texts`
// gives both for each state the page can be in; a ready page shows nothing.
export interface DeviceStateTexts {
  what: string;
  action: string;
}

export function DeviceStateNote({ state, texts }: {
  state: DeviceStateKind | null;
  texts: Partial<Record<DeviceStateKind, DeviceStateTexts>>;
}) {
  const shown = state && state !== 'ready' ? texts[state] : undefined;
  if (!shown) return null;
  return (
    <div class="state state-device" data-device-state={state} role="note">
      <p>{shown.what}</p>
      <p>{shown.action}</p>
    </div>
  );
}
