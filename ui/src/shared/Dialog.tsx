// A modal dialog: it takes the focus when it opens and keeps it inside (Tab and Shift+Tab go
// round its controls), gives it back to where it was when it closes, Escape cancels, and
// Enter does the dialog's default action only: never a control behind the dialog, and on a
// focused button Enter presses that button as it always does. The keys are the dialog's
// wherever the focus is while it is open, so a control that goes away under the focus does
// not hand them to the page behind; with dialogs over dialogs, the newest has them.
import type { ComponentChildren } from 'preact';
import { useEffect, useRef } from 'preact/hooks';
import { useOverlay } from './overlays';

export interface DialogProps {
  label: string;               // what the dialog is, for assistive technology
  labelledBy?: string;         // or the id of its visible title
  class?: string;
  id?: string;
  onCancel?: () => void;       // Escape; absent, Escape does nothing
  onDefault?: () => void;      // Enter outside a button or link; absent, Enter does nothing
  busy?: boolean;              // while the dialog works, neither key acts
  children: ComponentChildren;
  [data: `data-${string}`]: string | undefined;
}

const focusable = 'button, [href], input, select, textarea, [tabindex]:not([tabindex="-1"])';

export function focusableIn(root: Element): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(focusable)].filter((element) => !(element as HTMLButtonElement).disabled && !element.hidden);
}

// Enter acts on these by itself: a button or link is pressed, a text area takes a new line.
function handlesEnter(element: EventTarget | null): boolean {
  return element instanceof HTMLElement && element.closest('button, a[href], textarea, select, [role="menuitem"]') !== null;
}

// The open dialogs, newest last.
const open: HTMLElement[] = [];

interface Keys {
  onCancel?: () => void;
  onDefault?: () => void;
  busy?: boolean;
}

function handleKey(root: HTMLElement, keys: Keys, event: KeyboardEvent): void {
  const inside = event.target instanceof Node && root.contains(event.target);
  if (event.key === 'Tab') {
    const controls = focusableIn(root);
    const first = controls[0];
    const last = controls[controls.length - 1];
    const at = document.activeElement;
    if (!first || !last) {
      event.preventDefault();
    } else if (!inside || (event.shiftKey && (at === first || at === root)) || (!event.shiftKey && at === last)) {
      event.preventDefault();
      (event.shiftKey ? last : first).focus();
    }
    return;
  }
  if (event.key === 'Escape') {
    event.preventDefault();
    event.stopPropagation();
    if (!keys.busy) keys.onCancel?.();
    return;
  }
  if (event.key === 'Enter' && !event.isComposing && !(inside && handlesEnter(event.target))) {
    event.preventDefault();
    event.stopPropagation();
    if (!keys.busy) keys.onDefault?.();
  }
}

export function Dialog({ label, labelledBy, class: className, id, onCancel, onDefault, busy, children, ...data }: DialogProps) {
  const box = useRef<HTMLDivElement>(null);
  const keys = useRef<Keys>({});
  keys.current = { onCancel, onDefault, busy };
  useOverlay();

  useEffect(() => {
    const root = box.current;
    if (!root) return;
    const before = document.activeElement as HTMLElement | null;
    open.push(root);
    (root.querySelector<HTMLElement>('[data-autofocus]:not(:disabled)') ?? focusableIn(root)[0] ?? root).focus();
    const keyDown = (event: KeyboardEvent) => {
      if (open[open.length - 1] === root) handleKey(root, keys.current, event);
    };
    // Focus that leaves the dialog (a click on the backdrop, a script) comes back to it.
    const keepInside = (event: FocusEvent) => {
      if (open[open.length - 1] === root && event.target instanceof Node && !root.contains(event.target))
        (focusableIn(root)[0] ?? root).focus();
    };
    document.addEventListener('keydown', keyDown, true);
    document.addEventListener('focusin', keepInside);
    return () => {
      document.removeEventListener('keydown', keyDown, true);
      document.removeEventListener('focusin', keepInside);
      open.splice(open.indexOf(root), 1);
      if (before?.isConnected) before.focus();
    };
  }, []);

  return (
    <div class="modal-backdrop">
      <div
        ref={box}
        class={className ? `modal ${className}` : 'modal'}
        id={id}
        role="dialog"
        aria-modal="true"
        aria-label={labelledBy ? undefined : label}
        aria-labelledby={labelledBy}
        aria-busy={busy || undefined}
        tabIndex={-1}
        {...data}
      >
        {children}
      </div>
    </div>
  );
}
