// The keyboard shortcuts: the shell's own, which it acts on wherever the focus is (unless a
// dialog is open, which keeps its keys), and those the shared pieces give every page. The
// settings list them from this table.
import type { TextKey } from '../i18n';

export type ShellAction = 'nextTab' | 'previousTab' | 'closeTab' | 'search';

export interface Shortcut {
  keys: string[];      // as printed on the keys
  click?: boolean;     // with a click of the mouse
  does: TextKey;
  action?: ShellAction;
}

export const shortcuts: readonly Shortcut[] = [
  { keys: ['Ctrl', 'Tab'], does: 'shortcut.nextTab', action: 'nextTab' },
  { keys: ['Ctrl', 'Shift', 'Tab'], does: 'shortcut.previousTab', action: 'previousTab' },
  { keys: ['Ctrl', 'W'], does: 'shortcut.closeTab', action: 'closeTab' },
  { keys: ['Ctrl', 'F'], does: 'shortcut.search', action: 'search' },
  { keys: ['Enter'], does: 'shortcut.confirm' },
  { keys: ['Esc'], does: 'shortcut.cancel' },
  { keys: ['Shift', 'F10'], does: 'shortcut.menu' },
  { keys: ['Shift'], click: true, does: 'shortcut.range' },
];

type Keys = Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'shiftKey' | 'altKey' | 'metaKey'>;

// The shell's action for a key press, if it has one.
export function shellAction(event: Keys): ShellAction | null {
  if (!event.ctrlKey || event.altKey || event.metaKey) return null;
  const key = event.key.toLowerCase();
  if (key === 'tab') return event.shiftKey ? 'previousTab' : 'nextTab';
  if (key === 'pagedown' && !event.shiftKey) return 'nextTab';
  if (key === 'pageup' && !event.shiftKey) return 'previousTab';
  if (key === 'w' && !event.shiftKey) return 'closeTab';
  if (key === 'f' && !event.shiftKey) return 'search';
  return null;
}
