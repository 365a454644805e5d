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

type Keys = Pick<KeyboardEvent, 'key' | 'code' | 'ctrlKey' | 'shiftKey' | 'altKey' | 'metaKey'>;

// The key pressed, by what it writes or, where that says nothing of use (Shift+Tab comes as
// "Unidentified" from the engine, W writes "ς" on a Greek layout), by its place on the keyboard.
function pressed(event: Keys, key: string, code: string): boolean {
  return event.key.toLowerCase() === key || event.code === code;
}

// The shell's action for a key press, if it has one.
export function shellAction(event: Keys): ShellAction | null {
  if (!event.ctrlKey || event.altKey || event.metaKey) return null;
  if (pressed(event, 'tab', 'Tab')) return event.shiftKey ? 'previousTab' : 'nextTab';
  if (event.shiftKey) return null;
  if (pressed(event, 'pagedown', 'PageDown')) return 'nextTab';
  if (pressed(event, 'pageup', 'PageUp')) return 'previousTab';
  if (pressed(event, 'w', 'KeyW')) return 'closeTab';
  if (pressed(event, 'f', 'KeyF')) return 'search';
  return null;
}
