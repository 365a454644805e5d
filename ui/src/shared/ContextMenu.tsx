// Our own context menu, in the interface's language, in place of the web engine's (whose
// Back, Forward and Reload mean nothing here). It opens at the pointer or at a row, takes the
// focus, moves with the arrow keys, and closes on Escape, on a choice or on a click outside.
import type { JSX } from 'preact';
import { useEffect, useRef } from 'preact/hooks';
import { useT } from '../i18n';
import { useOverlay } from './overlays';

export interface MenuItem {
  id: string;
  label: string;
  disabled?: boolean;
  onSelect: () => void;
}

export interface ContextMenuProps {
  x: number;
  y: number;
  items: MenuItem[];
  onClose: () => void;
}

export function ContextMenu({ x, y, items, onClose }: ContextMenuProps) {
  const t = useT();
  const menu = useRef<HTMLDivElement>(null);
  useOverlay();

  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    menu.current?.querySelector<HTMLElement>('[role="menuitem"]:not([disabled])')?.focus();
    const outside = (event: Event) => {
      if (event.target instanceof Node && !menu.current?.contains(event.target)) onClose();
    };
    document.addEventListener('pointerdown', outside, true);
    return () => {
      document.removeEventListener('pointerdown', outside, true);
      if (before?.isConnected) before.focus();
    };
  }, []);

  const keyDown = (event: JSX.TargetedKeyboardEvent<HTMLDivElement>) => {
    const entries = [...(menu.current?.querySelectorAll<HTMLButtonElement>('[role="menuitem"]:not([disabled])') ?? [])];
    const at = entries.indexOf(document.activeElement as HTMLButtonElement);
    const move = { ArrowDown: 1, ArrowUp: -1 }[event.key];
    if (move !== undefined && entries.length > 0) {
      event.preventDefault();
      entries[(at + move + entries.length) % entries.length]?.focus();
    } else if (event.key === 'Home' || event.key === 'End') {
      event.preventDefault();
      (event.key === 'Home' ? entries[0] : entries[entries.length - 1])?.focus();
    } else if (event.key === 'Escape' || event.key === 'Tab') {
      event.preventDefault();
      event.stopPropagation();
      onClose();
    }
  };

  // Kept inside the window: a menu opened near the right or bottom edge opens towards the middle.
  const style = {
    left: `${Math.max(0, Math.min(x, window.innerWidth - 220))}px`,
    top: `${Math.max(0, Math.min(y, window.innerHeight - 32 * items.length - 8))}px`,
  };
  return (
    <div ref={menu} class="context-menu" role="menu" aria-label={t('menu.label')} style={style} onKeyDown={keyDown}>
      {items.map((item) => (
        <button
          type="button"
          role="menuitem"
          key={item.id}
          data-menu-item={item.id}
          disabled={item.disabled}
          onClick={() => {
            onClose();
            item.onSelect();
          }}
        >
          {item.label}
        </button>
      ))}
    </div>
  );
}

// The web engine's own menu stays away everywhere but in text fields, where it cuts, copies
// and pastes. Installed once by the page.
export function suppressEngineMenu(target: Document = document): void {
  target.addEventListener('contextmenu', (event) => {
    const element = event.target instanceof Element ? event.target : null;
    if (element?.closest('input, textarea, [contenteditable="true"]')) return;
    event.preventDefault();
  });
}
