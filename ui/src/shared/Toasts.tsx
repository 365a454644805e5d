// Notices as toasts: they float over a corner of the window, so the page's layout stays where
// it was; each goes by itself after a while or when dismissed, the newest few at a time. A
// lasting one (a reminder, an alert) stays until the person closes it.
import { useCallback, useContext, useEffect, useRef, useState } from 'preact/hooks';
import { I18nContext, useT, written, type ShownText } from '../i18n';
import { ControlIcon } from './icons';

// A toast's text: one written already (the backend's), or one the interface writes in the
// language shown while the toast is up, so a language switch reaches the toasts shown.
export type ToastText = ShownText;
export type ShowNotice = (text: ToastText) => void;

export interface Toast {
  id: number;
  text: ToastText;
  tone: 'info' | 'error';
  lasting?: boolean;
}

export const toastLifetimeMs = 8000;
export const toastsShown = 3;

export interface ToastTimer {
  set: (run: () => void, ms: number) => unknown;
  clear: (handle: unknown) => void;
}

const windowTimer: ToastTimer = {
  set: (run, ms) => setTimeout(run, ms),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

// The newest few; a passing toast gives way before a lasting one does.
function newestFew(toasts: Toast[]): Toast[] {
  const kept = [...toasts];
  while (kept.length > toastsShown) {
    const passing = kept.findIndex((toast) => !toast.lasting);
    kept.splice(passing === -1 ? 0 : passing, 1);
  }
  return kept;
}

export function useToasts(timer: ToastTimer = windowTimer) {
  const [toasts, setToasts] = useState<Toast[]>([]);
  const next = useRef(1);
  const timers = useRef(new Map<number, unknown>());

  const dismiss = useCallback((id: number) => {
    timer.clear(timers.current.get(id));
    timers.current.delete(id);
    setToasts((shown) => shown.filter((toast) => toast.id !== id));
  }, [timer]);

  const show = useCallback((text: ToastText, tone: Toast['tone'] = 'info', lasting = false) => {
    if (!text) return;
    const id = next.current++;
    setToasts((shown) => newestFew([...shown, { id, text, tone, lasting }]));
    if (!lasting) timers.current.set(id, timer.set(() => dismiss(id), toastLifetimeMs));
  }, [timer, dismiss]);

  useEffect(() => () => timers.current.forEach((handle) => timer.clear(handle)), [timer]);
  return { toasts, show, dismiss };
}

// The corner the toasts float in; it is the window's status region for assistive technology.
export function ToastRegion({ toasts, onDismiss, id }: { toasts: Toast[]; onDismiss: (id: number) => void; id?: string }) {
  const t = useT();
  const i18n = useContext(I18nContext);
  return (
    <div class="toasts" id={id} role="status" aria-live="polite">
      {toasts.map((toast) => (
        <div class={`toast ${toast.tone}`} key={toast.id} data-toast={toast.tone} data-lasting={toast.lasting ? 'true' : undefined}>
          <span class="toast-text">{written(i18n, toast.text)}</span>
          <button type="button" class="icon-button" aria-label={t('toast.dismiss')} onClick={() => onDismiss(toast.id)}>
            <ControlIcon name="close" size={14} />
          </button>
        </div>
      ))}
    </div>
  );
}
