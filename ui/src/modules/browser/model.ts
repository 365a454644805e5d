// The browser page's logic apart from its view: the place the tab views go, measured as the
// window's logical pixels, and what each shortcut the tab views report does.
import type { ViewportBounds } from '../../bridge/contract';

// The bounds the tab views take: the content area's rectangle, rounded to whole pixels; none
// while the area is not laid out (its panel hidden), since the views must not show then.
export function viewportOf(rect: Pick<DOMRect, 'left' | 'top' | 'width' | 'height'>): ViewportBounds | null {
  if (!(rect.width > 0 && rect.height > 0)) return null;
  const x = Math.round(rect.left);
  const y = Math.round(rect.top);
  return { x, y, width: Math.round(rect.left + rect.width) - x, height: Math.round(rect.top + rect.height) - y };
}

export function sameViewport(a: ViewportBounds | null, b: ViewportBounds | null): boolean {
  if (a === null || b === null) return a === b;
  return a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height;
}

// What the page does for the person; each button calls the same.
export interface BrowserControls {
  reload: () => void;
  stop: () => void;
  back: () => void;
  forward: () => void;
  cycleTab: (by: 1 | -1) => void;
  newTab: (profile: 'normal' | 'private') => void;
  reopenTab: () => void;
  focusAddress: () => void;
  closeTab: () => void;
  bookmark: () => void;
  find: () => void;
  print: () => void;
  history: () => void;
  downloads: () => void;
  zoom: (step: 'in' | 'out' | 'reset') => void;
}

const shortcuts: Record<string, (controls: BrowserControls) => void> = {
  reload: (c) => c.reload(),
  stop: (c) => c.stop(),
  back: (c) => c.back(),
  forward: (c) => c.forward(),
  'next-tab': (c) => c.cycleTab(1),
  'previous-tab': (c) => c.cycleTab(-1),
  'new-tab': (c) => c.newTab('normal'),
  'reopen-tab': (c) => c.reopenTab(),
  'new-private-tab': (c) => c.newTab('private'),
  'focus-omnibox': (c) => c.focusAddress(),
  'close-tab': (c) => c.closeTab(),
  bookmark: (c) => c.bookmark(),
  find: (c) => c.find(),
  print: (c) => c.print(),
  history: (c) => c.history(),
  downloads: (c) => c.downloads(),
  'zoom-in': (c) => c.zoom('in'),
  'zoom-out': (c) => c.zoom('out'),
  'zoom-reset': (c) => c.zoom('reset'),
};

type Keys = Pick<KeyboardEvent, 'key' | 'code' | 'ctrlKey' | 'shiftKey' | 'altKey' | 'metaKey'>;

// The browser's Ctrl keys pressed in the hub's own page while the browser page is shown, by the
// key's place on the keyboard (a layout that writes other letters keeps them): the same names a
// tab view reports for the keys pressed in it (webview/tab_input.cpp). Ctrl+Tab and Ctrl+W stay
// the shell's, which moves between and closes the hub's tabs.
const pageKeys: Record<string, [plain: string | null, shifted: string | null]> = {
  KeyT: ['new-tab', 'reopen-tab'],
  KeyN: [null, 'new-private-tab'],
  KeyL: ['focus-omnibox', null],
  KeyD: ['bookmark', null],
  KeyF: ['find', null],
  KeyP: ['print', null],
  KeyH: ['history', null],
  KeyJ: ['downloads', null],
  KeyR: ['reload', null],
  Equal: ['zoom-in', 'zoom-in'],
  NumpadAdd: ['zoom-in', 'zoom-in'],
  Minus: ['zoom-out', 'zoom-out'],
  NumpadSubtract: ['zoom-out', 'zoom-out'],
  Digit0: ['zoom-reset', null],
  Numpad0: ['zoom-reset', null],
};

// The shortcut a key press in the page makes, if any.
export function pageShortcut(event: Keys): string | null {
  if (!event.ctrlKey || event.altKey || event.metaKey) return null;
  const names = Object.hasOwn(pageKeys, event.code) ? pageKeys[event.code] : undefined;
  return names?.[event.shiftKey ? 1 : 0] ?? null;
}

// Carries out the shortcut `name` names; answers whether it was one.
export function runShortcut(name: unknown, controls: BrowserControls): boolean {
  const run = typeof name === 'string' && Object.hasOwn(shortcuts, name) ? shortcuts[name] : undefined;
  run?.(controls);
  return run !== undefined;
}

export const zoomStep = 0.1;
const zoomRange = { min: 0.5, max: 2 };

// The zoom after `step` from `zoom`, kept to tenths so repeated steps land on round figures
// and held inside the range the tab views take.
export function steppedZoom(zoom: number, step: 'in' | 'out' | 'reset'): number {
  if (step === 'reset') return 1;
  const next = Math.round((zoom + (step === 'in' ? zoomStep : -zoomStep)) * 10) / 10;
  return Math.min(zoomRange.max, Math.max(zoomRange.min, next));
}

// The tab `by` places from `active` in the strip's order, going round at the ends.
export function neighbourTab<T extends { id: string }>(tabs: T[], active: string | null, by: 1 | -1): T | null {
  const at = tabs.findIndex((tab) => tab.id === active);
  if (at < 0 || tabs.length < 2) return null;
  return tabs[(at + by + tabs.length) % tabs.length] ?? null;
}

// The strip's order with `id` moved to where `target` stands (before it when coming from the
// left of it, after it when coming from its right); the order unchanged for an unknown id.
export function movedTab(order: string[], id: string, target: string): string[] {
  const from = order.indexOf(id);
  const to = order.indexOf(target);
  if (from < 0 || to < 0 || from === to) return order;
  const rest = order.filter((other) => other !== id);
  rest.splice(to, 0, id);
  return rest;
}
