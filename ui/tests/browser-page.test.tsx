import { render } from 'preact';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { BrowserPreferences, BrowserSnapshot, BrowserTab, DownloadRecord } from '../src/bridge/contract';
import BrowserPage from '../src/modules/browser/index';
import { Dialog } from '../src/shared/Dialog';
import { neighbourTab, steppedZoom, viewportOf } from '../src/modules/browser/model';
import { backend, callsOf, handle, settle } from './fake-backend';
import { click, enter } from './page-input';
import { mount, mountSwitching } from './mount';
import { moduleOf } from './page-module';

const tab = (id: string, more: Partial<BrowserTab> = {}): BrowserTab => ({
  id, profile: 'normal', title: `Page ${id}`, url: `https://example.org/${id}`, displayUrl: `example.org/${id}`, state: 'live', loading: false,
  canGoBack: true, canGoForward: true, zoom: 1, pinned: false, playingAudio: false, secure: true, error: null, compatibilityIssue: null, ...more,
});

const snapshot = (more: Partial<BrowserSnapshot> = {}): BrowserSnapshot => ({
  schemaVersion: 1, runtimeRevision: 4, supported: true,
  engine: { nativeFind: true, nativePrint: true, nativeSuspend: false, trackingPrevention: true, downloadProgress: true, downloadPauseResume: false },
  workspaceActive: true, viewportReady: true, activeTabId: 'b', tabs: [tab('a'), tab('b', { zoom: 1.2 }), tab('c')], recentlyClosed: [],
  settingsSummary: { searchProvider: 'duckduckgo', trackingPrevention: 'balanced', restorePreviousSession: false, bookmarkBarVisible: true, downloadDirectoryDisplay: 'Transferências' },
  activeDownloadCount: 0, liveWebviewCount: 3, suspendedWebviewCount: 0, compatibilityNotices: [], ...more,
});

// The content area's rectangle as the layout would give it; happy-dom lays nothing out.
let area = { left: 0, top: 0, width: 0, height: 0 };
const observers: (() => void)[] = [];
class FakeResizeObserver {
  constructor(private readonly changed: () => void) {}
  observe() { observers.push(this.changed); }
  // Stops every observation of this observer, as the real one does.
  disconnect() {
    for (let at = observers.indexOf(this.changed); at >= 0; at = observers.indexOf(this.changed)) observers.splice(at, 1);
  }
}
async function layOut(next: typeof area) {
  area = next;
  observers.forEach((changed) => changed());
  await settle();
}

function answerEverything(state: BrowserSnapshot) {
  for (const name of ['get_browser_snapshot', 'activate_browser_workspace', 'deactivate_browser_workspace', 'set_browser_viewport', 'create_browser_tab',
    'select_browser_tab', 'close_browser_tab', 'reopen_closed_browser_tab', 'browser_reload', 'browser_stop', 'browser_go_back', 'browser_go_forward',
    'browser_set_zoom', 'navigate_browser_tab', 'set_browser_native_surface_occluded'] as const) handle(name, () => state);
}

const occlusions = () => callsOf('set_browser_native_surface_occluded').map((call) => call.request.occluded);

async function mountPage() {
  const noop = () => {};
  const host = mount(<BrowserPage module={moduleOf('com.zelvo.browser')} openSettings={noop} showNotice={noop} refreshSnapshot={noop} />);
  await settle();
  return host;
}

beforeEach(() => {
  document.body.innerHTML = '';
  backend.reset();
  area = { left: 0, top: 0, width: 0, height: 0 };
  vi.stubGlobal('ResizeObserver', FakeResizeObserver);
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
    return (this.dataset.browser === 'content' ? area : { left: 0, top: 0, width: 0, height: 0 }) as DOMRect;
  });
});

describe('the content area', () => {
  it.each([
    ['a laid-out area, rounded to whole pixels', { left: 240.4, top: 130.6, width: 800.2, height: 500.5 }, { x: 240, y: 131, width: 801, height: 500 }],
    ['a hidden area', { left: 0, top: 0, width: 0, height: 0 }, null],
    ['an area without height', { left: 10, top: 10, width: 300, height: 0 }, null],
  ])('measures %s', (_name, rect, bounds) => {
    expect(viewportOf(rect)).toEqual(bounds);
  });

  it('enters the workspace when shown, follows each move and leaves when hidden or closed', async () => {
    answerEverything(snapshot());
    const host = await mountPage();
    expect(callsOf('activate_browser_workspace')).toHaveLength(0);

    await layOut({ left: 200, top: 120, width: 900, height: 600 });
    await layOut({ left: 200, top: 120, width: 900, height: 600 });
    await layOut({ left: 60, top: 120, width: 1040, height: 600 });
    expect(backend.calls.map((call) => call.command).filter((name) => name !== 'get_browser_snapshot')).toEqual([
      'set_browser_native_surface_occluded', 'activate_browser_workspace', 'set_browser_viewport', 'set_browser_viewport',
    ]);
    expect(callsOf('set_browser_viewport').map((call) => call.request.bounds)).toEqual([
      { x: 200, y: 120, width: 900, height: 600 }, { x: 60, y: 120, width: 1040, height: 600 },
    ]);

    await layOut({ left: 0, top: 0, width: 0, height: 0 });
    expect(callsOf('deactivate_browser_workspace')).toHaveLength(1);
    await layOut({ left: 60, top: 120, width: 1040, height: 600 });
    expect(callsOf('activate_browser_workspace')).toHaveLength(2);

    render(null, host);
    await settle();
    expect(callsOf('deactivate_browser_workspace')).toHaveLength(2);
  });

  it('keeps the private tabs while another page shows, and closes them with the browser\'s own tab', async () => {
    const withPrivate = snapshot({ tabs: [tab('a'), tab('p', { profile: 'private' })], activeTabId: 'p' });
    answerEverything(withPrivate);
    handle('close_browser_tab', () => snapshot({ tabs: [tab('a')], activeTabId: 'a', workspaceActive: false }));
    const host = await mountPage();
    const warning = () => host.querySelector('[data-browser="private-warning"]')?.textContent ?? null;
    await layOut({ left: 200, top: 120, width: 900, height: 600 });
    expect(warning()).toContain('fecha-se quando fechas o separador do navegador');
    // Another page shows: the workspace is left, the private tab stays.
    await layOut({ left: 0, top: 0, width: 0, height: 0 });
    await layOut({ left: 200, top: 120, width: 900, height: 600 });
    expect(callsOf('deactivate_browser_workspace')).toHaveLength(1);
    expect(callsOf('close_browser_tab')).toHaveLength(0);
    expect(warning()).toContain('fecha-se quando fechas o separador do navegador');
    // The browser's tab closes: its private tab closes with it, before the workspace is left.
    render(null, host);
    await settle();
    expect(callsOf('close_browser_tab').map((call) => call.request.tabId)).toEqual(['p']);
    expect(backend.calls.map((call) => call.command).slice(-2)).toEqual(['close_browser_tab', 'deactivate_browser_workspace']);
  });

  it('places nothing without the engine and says so', async () => {
    answerEverything(snapshot({ supported: false, tabs: [], activeTabId: null }));
    const host = await mountPage();
    await layOut({ left: 200, top: 120, width: 900, height: 600 });
    expect(host.querySelector('[data-browser="unsupported"]')).not.toBeNull();
    expect(host.querySelector('[data-browser="address"]')).toBeNull();
    expect(callsOf('activate_browser_workspace')).toHaveLength(0);
    expect(callsOf('set_browser_viewport')).toHaveLength(0);
  });
});

describe('the state shown', () => {
  // Events and answers come from several backend threads and may arrive out of order.
  it('is replaced only by a state at least as new, from an event or an answer alike', async () => {
    answerEverything(snapshot({ runtimeRevision: 3, tabs: [tab('a'), tab('b', { title: 'Stale answer' })] }));
    const host = await mountPage();
    const shown = () => [...host.querySelectorAll('[data-browser="tab-title"]')].map((title) => title.textContent);
    const titled = (runtimeRevision: number, title: string) => snapshot({ runtimeRevision, tabs: [tab('a'), tab('b', { title })] });

    backend.emit('zelvo://browser-state-changed', titled(6, 'Newest'));
    await settle();
    expect(shown()).toEqual(['Page a', 'Newest']);
    backend.emit('zelvo://browser-state-changed', titled(5, 'Older event'));
    await settle();
    await click(host, '[data-browser="reload"]');
    expect(callsOf('browser_reload')).toHaveLength(1);
    expect(shown()).toEqual(['Page a', 'Newest']);
    backend.emit('zelvo://browser-state-changed', titled(6, 'Same revision, read again'));
    await settle();
    expect(shown()).toEqual(['Page a', 'Same revision, read again']);
  });
});

describe('the address bar', () => {
  it('keeps what the person types while the tab\'s page moves on, and shows the page of a tab chosen after', async () => {
    answerEverything(snapshot({ runtimeRevision: 3, activeTabId: 'b', tabs: [tab('a'), tab('b', { displayUrl: '' })] }));
    const host = await mountPage();
    const bar = () => host.querySelector<HTMLInputElement>('[data-browser="address"]')!;
    await enter(bar(), 'example.org/typed');
    // The tab's first page arrives while the person types.
    backend.emit('zelvo://browser-state-changed', snapshot({ runtimeRevision: 4, activeTabId: 'b', tabs: [tab('a'), tab('b')] }));
    await settle();
    expect(bar().value).toBe('example.org/typed');
    expect(host.querySelector<HTMLButtonElement>('[data-browser="go"]')!.disabled).toBe(false);
    backend.emit('zelvo://browser-state-changed', snapshot({ runtimeRevision: 5, activeTabId: 'a', tabs: [tab('a'), tab('b')] }));
    await settle();
    expect(bar().value).toBe('example.org/a');
  });

  it('keeps what the person typed before the first tab was shown once it is', async () => {
    answerEverything(snapshot({ runtimeRevision: 3, activeTabId: null, tabs: [tab('a', { displayUrl: '' })] }));
    const host = await mountPage();
    const bar = () => host.querySelector<HTMLInputElement>('[data-browser="address"]')!;
    await enter(bar(), 'example.org/typed');
    backend.emit('zelvo://browser-state-changed', snapshot({ runtimeRevision: 4, activeTabId: 'a', tabs: [tab('a', { displayUrl: '' })] }));
    await settle();
    expect(bar().value).toBe('example.org/typed');
    expect(host.querySelector<HTMLButtonElement>('[data-browser="go"]')!.disabled).toBe(false);
  });

  // The page's effects run after it is painted: what is typed into a tab the moment it shows
  // comes before the effect that follows its showing, and stays.
  it('keeps what the person types the moment the first tab shows', async () => {
    answerEverything(snapshot({ runtimeRevision: 3, activeTabId: null, tabs: [] }));
    const host = await mountPage();
    const bar = () => host.querySelector<HTMLInputElement>('[data-browser="address"]')!;
    backend.emit('zelvo://browser-state-changed', snapshot({ runtimeRevision: 4, activeTabId: 'a', tabs: [tab('a', { displayUrl: '' })] }));
    for (let turn = 0; turn < 20 && !host.querySelector('[aria-current="page"]'); turn += 1) await Promise.resolve();
    expect(host.querySelector('[aria-current="page"]')).not.toBeNull();
    await enter(bar(), 'example.org/typed');
    expect(bar().value).toBe('example.org/typed');
    expect(host.querySelector<HTMLButtonElement>('[data-browser="go"]')!.disabled).toBe(false);
  });
});

describe('shortcuts from the tab views', () => {
  it.each([
    ['reload', 'browser_reload', { request: { tabId: 'b' } }],
    ['stop', 'browser_stop', { request: { tabId: 'b' } }],
    ['back', 'browser_go_back', { request: { tabId: 'b' } }],
    ['forward', 'browser_go_forward', { request: { tabId: 'b' } }],
    ['next-tab', 'select_browser_tab', { request: { tabId: 'c' } }],
    ['previous-tab', 'select_browser_tab', { request: { tabId: 'a' } }],
    ['new-tab', 'create_browser_tab', { request: { profile: 'normal' } }],
    ['new-private-tab', 'create_browser_tab', { request: { profile: 'private' } }],
    ['reopen-tab', 'reopen_closed_browser_tab', {}],
    ['close-tab', 'close_browser_tab', { request: { tabId: 'b' } }],
    ['zoom-in', 'browser_set_zoom', { request: { tabId: 'b', zoom: 1.3 } }],
    ['zoom-out', 'browser_set_zoom', { request: { tabId: 'b', zoom: 1.1 } }],
    ['zoom-reset', 'browser_set_zoom', { request: { tabId: 'b', zoom: 1 } }],
  ])('%s calls %s', async (shortcut, command, args) => {
    answerEverything(snapshot());
    await mountPage();
    backend.calls = [];
    backend.emit('zelvo://browser-shortcut', shortcut);
    await settle();
    expect(backend.calls).toEqual([{ command, args }]);
  });

  it('focuses the address bar, and ignores names it does not know', async () => {
    answerEverything(snapshot());
    const host = await mountPage();
    backend.calls = [];
    backend.emit('zelvo://browser-shortcut', 'focus-omnibox');
    backend.emit('zelvo://browser-shortcut', 'format-disk');
    await settle();
    expect(document.activeElement).toBe(host.querySelector('[data-browser="address"]'));
    expect(backend.calls).toEqual([]);
  });

  it.each([
    [1, 'in', 1.1], [1.2, 'out', 1.1], [2, 'in', 2], [0.5, 'out', 0.5], [1.7, 'reset', 1],
  ] as const)('steps the zoom from %d %s to %d', (zoom, step, expected) => {
    expect(steppedZoom(zoom, step)).toBe(expected);
  });

  it.each([
    ['c', 1, 'a'], ['a', -1, 'c'], ['b', 1, 'c'], ['x', 1, null],
  ] as const)('from %s by %d goes to %s', (active, by, expected) => {
    expect(neighbourTab([tab('a'), tab('b'), tab('c')], active, by)?.id ?? null).toBe(expected);
  });
});

describe('keys pressed on the page', () => {
  const press = (target: Element, code: string, shiftKey = false) =>
    target.dispatchEvent(new KeyboardEvent('keydown', { code, key: code.slice(-1).toLowerCase(), ctrlKey: true, shiftKey, bubbles: true, cancelable: true }));

  it.each([
    ['Ctrl+T on a button', 'back', 'KeyT', false, 'create_browser_tab', { request: { profile: 'normal' } }],
    ['Ctrl+Shift+T in the address', 'address', 'KeyT', true, 'reopen_closed_browser_tab', {}],
    ['Ctrl+Shift+N on the page', 'page', 'KeyN', true, 'create_browser_tab', { request: { profile: 'private' } }],
  ])('%s does what it does in a tab view', async (_what, where, code, shift, command, args) => {
    answerEverything(snapshot());
    const host = await mountPage();
    backend.calls = [];
    press(host.querySelector(`[data-browser="${where}"]`)!, code, shift);
    await settle();
    expect(backend.calls).toEqual([{ command, args }]);
  });

  it('opens the find bar with Ctrl+F from the address, and takes no key while its tab is hidden', async () => {
    answerEverything(snapshot());
    const host = await mountPage();
    press(host.querySelector('[data-browser="address"]')!, 'KeyF');
    await settle();
    await new Promise((resolve) => requestAnimationFrame(resolve));
    expect(document.activeElement).toBe(host.querySelector('[data-browser="find-term"]'));

    const panel = document.body.appendChild(document.createElement('section'));
    panel.setAttribute('data-tab-panel', 'com.zelvo.browser');
    panel.hidden = true;
    const hidden = panel.appendChild(document.createElement('div'));
    render(<BrowserPage module={moduleOf('com.zelvo.browser')} openSettings={() => {}} showNotice={() => {}} refreshSnapshot={() => {}} />, hidden);
    await settle();
    render(null, host);
    backend.calls = [];
    press(document.body, 'KeyT');
    await settle();
    expect(callsOf('create_browser_tab')).toEqual([]);
    render(null, hidden);
  });
});

describe('the tab strip', () => {
  const openMenu = async (host: HTMLElement, id: string) => {
    await click(host, `[data-browser-tab="${id}"] [data-browser="tab-menu"]`);
  };
  const choose = async (item: string) => {
    await click(document, `[data-menu-item="${item}"]`);
  };

  it.each([
    ['pin', 'b', 'set_browser_tab_pinned', { request: { tabId: 'b', pinned: true } }],
    ['pin', 'p', 'set_browser_tab_pinned', { request: { tabId: 'p', pinned: false } }],
    ['duplicate', 'b', 'duplicate_browser_tab', { request: { tabId: 'b' } }],
    ['move-left', 'b', 'reorder_browser_tabs', { request: { order: ['b', 'a', 'p'], expectedRevision: 4 } }],
    ['move-right', 'b', 'reorder_browser_tabs', { request: { order: ['a', 'p', 'b'], expectedRevision: 4 } }],
    ['close-others', 'b', 'close_other_browser_tabs', { request: { tabId: 'b', expectedRevision: 4 } }],
  ])('%s on tab %s calls %s', async (item, id, command, args) => {
    answerEverything(snapshot({ tabs: [tab('a'), tab('b'), tab('p', { pinned: true })] }));
    for (const name of ['set_browser_tab_pinned', 'duplicate_browser_tab', 'reorder_browser_tabs', 'close_other_browser_tabs'] as const)
      handle(name, () => snapshot());
    const host = await mountPage();
    backend.calls = [];
    await openMenu(host, id);
    await choose(item);
    expect(backend.calls.filter((call) => call.command !== 'set_browser_native_surface_occluded')).toEqual([{ command, args }]);
  });

  it('offers no move past the ends, and marks a pinned tab', async () => {
    answerEverything(snapshot({ tabs: [tab('a', { pinned: true }), tab('b')] }));
    const host = await mountPage();
    expect(host.querySelector('[data-browser-tab="a"]')?.textContent).toContain('Fixado');
    await openMenu(host, 'a');
    const item = (name: string) => document.querySelector<HTMLButtonElement>(`[data-menu-item="${name}"]`)!;
    expect([item('pin').textContent, item('move-left').disabled, item('move-right').disabled]).toEqual(['Desafixar o separador', true, false]);
  });

  it('moves a tab dragged onto another to its place', async () => {
    // The engine's elements have the drag handlers' properties, happy-dom's not: without them
    // Preact would listen under the handlers' own spelling.
    for (const name of ['ondragstart', 'ondragover', 'ondrop', 'ondragend'])
      if (!(name in HTMLElement.prototype)) Object.defineProperty(HTMLElement.prototype, name, { value: null, writable: true, configurable: true });
    answerEverything(snapshot());
    handle('reorder_browser_tabs', () => snapshot());
    const host = await mountPage();
    const drag = (id: string, type: string) => host.querySelector(`[data-browser-tab="${id}"]`)!.dispatchEvent(new Event(type, { bubbles: true, cancelable: true }));
    drag('c', 'dragstart');
    expect(drag('c', 'dragover')).toBe(true);  // not a place to drop on
    expect(drag('a', 'dragover')).toBe(false);
    drag('a', 'drop');
    await settle();
    expect(callsOf('reorder_browser_tabs')).toEqual([{ request: { order: ['c', 'a', 'b'], expectedRevision: 4 } }]);
  });
});

describe('overlays over the content area', () => {
  it('hide the tab views while a dialog or menu is open, the shell\'s included', async () => {
    answerEverything(snapshot());
    const host = await mountPage();
    // Said once the state is known: views an exit guard's refusal hid are shown again.
    expect(occlusions()).toEqual([false]);
    const shell = mount(<Dialog label="Sair"><button type="button">Cancelar</button></Dialog>);
    await settle();
    expect(occlusions()).toEqual([false, true]);
    render(null, shell);
    await settle();
    expect(occlusions()).toEqual([false, true, false]);

    await click(host, '[data-browser-tab="b"] [data-browser="tab-menu"]');
    expect(occlusions()).toEqual([false, true, false, true]);
    document.querySelector('[role="menu"]')!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    await settle();
    expect(occlusions()).toEqual([false, true, false, true, false]);
  });
});

// Types `text` in the field `selector` picks.

// Types `text` in the address bar and goes there.
async function go(host: HTMLElement, text: string) {
  await enter(host.querySelector<HTMLInputElement>('[data-browser="address"]')!, text);
  await click(host, '[data-browser="go"]');
}

describe('the address bar', () => {
  it('sends the text as typed to the tab shown, and shows the backend\'s refusal', async () => {
    answerEverything(snapshot());
    handle('navigate_browser_tab', () => {
      throw 'O endereço usa um esquema bloqueado.';
    });
    const host = await mountPage();
    await go(host, '  file:///etc/passwd ');
    expect(callsOf('navigate_browser_tab')).toEqual([{ request: { tabId: 'b', input: 'file:///etc/passwd', expectedRevision: null } }]);
    expect(host.querySelector('[role="alert"]')?.textContent).toContain('O endereço usa um esquema bloqueado.');
  });

  it('opens a tab for the first address when none is open', async () => {
    answerEverything(snapshot({ tabs: [], activeTabId: null }));
    handle('create_browser_tab', () => snapshot({ tabs: [tab('n', { title: '' })], activeTabId: 'n', runtimeRevision: 5 }));
    await go(await mountPage(), 'receitas de bacalhau');
    expect(callsOf('navigate_browser_tab')).toEqual([{ request: { tabId: 'n', input: 'receitas de bacalhau', expectedRevision: null } }]);
  });
});

describe('finding in the page', () => {
  // The engine's count comes as an event after the search's answer, or, when the machine is
  // busy, before it.
  it.each([['after', false], ['before', true]])('shows the count that comes %s the answer', async (_when, countFirst) => {
    answerEverything(snapshot());
    const count = () => backend.emit('zelvo://browser-find-matches', { tabId: 'b', matches: 3 });
    handle('browser_find_in_page', () => {
      if (countFirst) count();
      return { native: true, matches: null, found: false, supported: true };
    });
    const host = await mountPage();
    await click(host, '[data-browser="find"]');
    await enter(host.querySelector<HTMLInputElement>('[data-browser="find-term"]')!, 'bacalhau');
    await click(host, '[data-browser="find-bar"] [type="submit"]');
    if (!countFirst) count();
    await settle();
    expect(callsOf('browser_find_in_page')).toEqual([{ request: { tabId: 'b', term: 'bacalhau', step: 'first' } }]);
    expect(host.querySelector('[data-browser="find-count"]')?.textContent).toMatch(/^3 /);
  });

  it('steps through the matches once they are shown, and starts over for a new term', async () => {
    answerEverything(snapshot());
    handle('browser_find_in_page', () => ({ native: true, matches: 3, found: true, supported: true }));
    const host = await mountPage();
    await click(host, '[data-browser="find"]');
    expect(host.querySelector<HTMLButtonElement>('[data-browser="find-next"]')?.disabled).toBe(true);
    const field = host.querySelector<HTMLInputElement>('[data-browser="find-term"]')!;
    await enter(field, 'bacalhau');
    await click(host, '[data-browser="find-bar"] [type="submit"]');
    await click(host, '[data-browser="find-bar"] [type="submit"]');
    await click(host, '[data-browser="find-previous"]');
    await click(host, '[data-browser="find-next"]');
    await enter(field, 'sardinha');
    await click(host, '[data-browser="find-bar"] [type="submit"]');
    expect(callsOf('browser_find_in_page').map((call) => [call.request.term, call.request.step])).toEqual([
      ['bacalhau', 'first'], ['bacalhau', 'next'], ['bacalhau', 'previous'], ['bacalhau', 'next'], ['sardinha', 'first'],
    ]);
    expect(host.querySelector('[data-browser="find-count"]')?.textContent).toMatch(/^3 /);
  });
});

const download = (id: string, more: Partial<DownloadRecord> = {}): DownloadRecord => ({
  id, fileName: `${id}.bin`, sourceHost: '127.0.0.1', state: 'completed', totalBytes: 4096, receivedBytes: 4096, executable: false, fromPrivateTab: false,
  startedAtUnixMs: 1_700_000_000_000, completedAtUnixMs: 1_700_000_001_000, error: null, ...more,
});

describe('the lists over the content area', () => {
  const openPanel = async (host: HTMLElement, name: string) => {
    await click(host, `[data-browser-open="${name}"]`);
  };

  it('hide the tab views while one is open, and show them again when it closes', async () => {
    answerEverything(snapshot());
    handle('list_browser_bookmarks', () => []);
    handle('query_browser_history', () => []);
    const host = await mountPage();
    await openPanel(host, 'bookmarks');
    await openPanel(host, 'history');
    expect(occlusions()).toEqual([false, true]);
    await click(host, '[data-browser="close-panel"]');
    expect(occlusions()).toEqual([false, true, false]);
  });

  it('offer only what the engine can do with a download, and reveal a program instead of opening it', async () => {
    answerEverything(snapshot());
    handle('list_browser_downloads', () => [download('running', { state: 'running', receivedBytes: 1024 }), download('setup', { executable: true })]);
    handle('reveal_browser_download', () => null);
    handle('open_browser_download', () => null);
    const host = await mountPage();
    await openPanel(host, 'downloads');
    const running = host.querySelector('[data-download="running"]')!;
    expect([...running.querySelectorAll('button')].map((button) => button.textContent)).toEqual(['Cancelar']);
    await click(host, '[data-download="setup"] [data-browser="download-open"]');
    expect(callsOf('open_browser_download')).toEqual([]);
    expect(callsOf('reveal_browser_download')).toEqual([{ request: { downloadId: 'setup' } }]);
    expect(host.querySelector('[data-download="setup"] [role="status"]')?.textContent).toContain('programa');
  });

  it('writes its note on a revealed program in the language chosen after it', async () => {
    answerEverything(snapshot());
    handle('list_browser_downloads', () => [download('setup', { executable: true })]);
    handle('reveal_browser_download', () => null);
    const noop = () => {};
    const { host, choose } = mountSwitching(<BrowserPage module={moduleOf('com.zelvo.browser')} openSettings={noop} showNotice={noop} refreshSnapshot={noop} />);
    await settle();
    await openPanel(host, 'downloads');
    await click(host, '[data-download="setup"] [data-browser="download-open"]');
    const note = () => host.querySelector('[data-download="setup"] [role="status"]')?.textContent;
    expect(note()).toBe('É um programa: foi mostrado na pasta em vez de ser aberto.');
    await choose('de-DE');
    await settle();
    expect(note()).toBe('Es ist ein Programm: Es wurde in seinem Ordner angezeigt, statt geöffnet zu werden.');
  });

  it('name each history entry by its title and address, and one without a title by its address once', async () => {
    answerEverything(snapshot());
    handle('query_browser_history', () => [
      { id: 'h1', title: 'Página A', url: 'http://127.0.0.1:8765/a', displayUrl: '127.0.0.1:8765/a', visitedAtUnixMs: 1_700_000_000_000 },
      { id: 'h2', title: '', url: 'http://127.0.0.1:8765/b', displayUrl: '127.0.0.1:8765/b', visitedAtUnixMs: 1_700_000_000_000 },
    ]);
    const host = await mountPage();
    await openPanel(host, 'history');
    const times = (id: string, text: string) => host.querySelector(`[data-history="${id}"]`)!.textContent!.split(text).length - 1;
    expect([times('h1', 'Página A'), times('h1', '127.0.0.1:8765/a'), times('h2', '127.0.0.1:8765/b')]).toEqual([1, 1, 1]);
  });

  it('clear the history only once confirmed, with the revision of the state shown', async () => {
    answerEverything(snapshot());
    handle('query_browser_history', () => []);
    handle('clear_browser_history', () => snapshot({ runtimeRevision: 5 }));
    const host = await mountPage();
    await openPanel(host, 'history');
    await click(host, '[data-browser="clear-history"]');
    expect(callsOf('clear_browser_history')).toEqual([]);
    await click(host, '[data-browser="clear-history-confirm"]');
    expect(callsOf('clear_browser_history')).toEqual([{ request: { expectedRevision: 4 } }]);
  });
});

describe('the settings', () => {
  const preferences: BrowserPreferences = {
    searchProvider: 'duckduckgo', customSearchTemplate: null, trackingPrevention: 'balanced', restorePreviousSession: false, bookmarkBarVisible: true,
    showRecentOnNewTab: true, askWhereToSave: false, generalAutofill: false,
  };

  it('save the record as changed with the latest revision, and delete the pages\' data only once confirmed', async () => {
    answerEverything(snapshot());
    handle('get_browser_settings', () => preferences);
    handle('save_browser_settings', () => snapshot({ runtimeRevision: 6 }));
    handle('clear_browser_webview_data', () => snapshot({ runtimeRevision: 7 }));
    const host = await mountPage();
    await click(host, '[data-browser-open="settings"]');
    const provider = host.querySelector<HTMLSelectElement>('[data-browser="search-provider"]')!;
    provider.value = 'custom';
    provider.dispatchEvent(new Event('change', { bubbles: true }));
    await settle();
    const template = host.querySelector<HTMLInputElement>('[data-browser="search-template"]')!;
    template.value = 'https://procura.example/?q={searchTerms}';
    template.dispatchEvent(new Event('input', { bubbles: true }));
    await click(host, '[data-browser-setting="askWhereToSave"]');
    await click(host, '[data-browser="settings-save"]');
    expect(callsOf('save_browser_settings')).toEqual([{ request: {
      preferences: { ...preferences, searchProvider: 'custom', customSearchTemplate: 'https://procura.example/?q={searchTerms}', askWhereToSave: true },
      expectedRevision: 4,
    } }]);

    await click(host, '[data-browser="clear-data"]');
    expect(callsOf('clear_browser_webview_data')).toEqual([]);
    await click(host, '[data-browser="clear-data-confirm"]');
    expect(callsOf('clear_browser_webview_data')).toHaveLength(1);
  });
});
