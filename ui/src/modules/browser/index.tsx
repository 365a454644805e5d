// The browser page: the strip of tabs, the address bar with its navigation buttons, and the
// content area the tab views are laid over. The page measures that area and tells the backend
// where it is whenever it moves or changes size; the area's panel being hidden leaves the
// workspace, which hides the views. The state is read once and then follows its event; every
// command answers the new state, which is shown at once.
import { useEffect, useRef, useState } from 'preact/hooks';
import { failureText, invoke } from '../../bridge/commands';
import type { BrowserSnapshot, BrowserTab, TabProfile, ViewportBounds } from '../../bridge/contract';
import { listen } from '../../bridge/events';
import { later, usePlural, useT, useWritten, type ShownText } from '../../i18n';
import type { ModulePageProps } from '../../shared/module-frame';
import { ContextMenu, type MenuItem } from '../../shared/ContextMenu';
import { ModuleWorkspaceShell } from '../../shared/ModuleWorkspaceShell';
import { useOverlaysOpen } from '../../shared/overlays';
import { LoadingState } from '../../shared/States';
import { useActions } from '../../shared/use-action';
import { useEventState } from '../../shared/use-event-state';
import { usePanelShown } from '../../shared/use-panel-shown';
import { SettingsPanel } from './Settings';
import { BookmarksPanel, DownloadsPanel, HistoryPanel, type PanelName } from './Panels';
import { movedTab, neighbourTab, pageShortcut, runShortcut, sameViewport, steppedZoom, viewportOf, type BrowserControls } from './model';
import './browser.css';

// While `enabled`, follows the bounds of `element` (none while it is hidden) and hands each
// change to `onChange`, starting with the bounds it has.
export function useViewport(element: { current: HTMLElement | null }, enabled: boolean, onChange: (bounds: ViewportBounds | null) => void) {
  const last = useRef<ViewportBounds | null>(null);
  const report = useRef(onChange);
  report.current = onChange;
  useEffect(() => {
    const target = element.current;
    if (!target || !enabled) return;
    last.current = null;
    const measure = () => {
      const bounds = viewportOf(target.getBoundingClientRect());
      if (sameViewport(bounds, last.current)) return;
      last.current = bounds;
      report.current(bounds);
    };
    const observer = new ResizeObserver(measure);
    observer.observe(target);
    // A bar opening above the area moves it down without changing its size, and grows the page.
    if (target.parentElement) observer.observe(target.parentElement);
    // The area also moves without changing size: the window resized, the page scrolled.
    window.addEventListener('resize', measure);
    window.addEventListener('scroll', measure, true);
    measure();
    return () => {
      observer.disconnect();
      window.removeEventListener('resize', measure);
      window.removeEventListener('scroll', measure, true);
    };
  }, [element, enabled]);
}

// What a tab's menu does besides selecting and closing it.
export interface TabActions {
  select: (tab: BrowserTab) => void;
  close: (tab: BrowserTab) => void;
  closeOthers: (tab: BrowserTab) => void;
  duplicate: (tab: BrowserTab) => void;
  setPinned: (tab: BrowserTab, pinned: boolean) => void;
  reorder: (order: string[]) => void;
}

// The tabs in their order. A tab is moved by dragging it onto another, or from its menu (one
// place left or right), which also pins, duplicates and closes the others; the menu opens from
// the tab's own button or a right click.
function TabStrip({ snapshot, busy, actions }: { snapshot: BrowserSnapshot; busy: boolean; actions: TabActions }) {
  const t = useT();
  const [menu, setMenu] = useState<{ tab: BrowserTab; x: number; y: number } | null>(null);
  const dragged = useRef<string | null>(null);
  const order = snapshot.tabs.map((tab) => tab.id);
  const moveBy = (tab: BrowserTab, by: 1 | -1) => {
    const target = order[order.indexOf(tab.id) + by];
    if (target) actions.reorder(movedTab(order, tab.id, target));
  };
  const menuItems = (tab: BrowserTab): MenuItem[] => {
    const at = order.indexOf(tab.id);
    return [
      { id: 'pin', label: t(tab.pinned ? 'browser.unpin' : 'browser.pin'), onSelect: () => actions.setPinned(tab, !tab.pinned) },
      { id: 'duplicate', label: t('browser.duplicate'), onSelect: () => actions.duplicate(tab) },
      { id: 'move-left', label: t('browser.moveLeft'), disabled: at <= 0, onSelect: () => moveBy(tab, -1) },
      { id: 'move-right', label: t('browser.moveRight'), disabled: at >= order.length - 1, onSelect: () => moveBy(tab, 1) },
      { id: 'close-others', label: t('browser.closeOthers'), disabled: order.length < 2, onSelect: () => actions.closeOthers(tab) },
    ];
  };
  return (
    <div class="browser-tabs" role="group" aria-label={t('browser.tabs')}>
      {snapshot.tabs.map((tab) => {
        const title = tab.title || tab.displayUrl || t('browser.newTab');
        return (
          <span key={tab.id} class="browser-tab" data-browser-tab={tab.id} data-profile={tab.profile} data-loading={tab.loading}
            data-state={tab.state} data-pinned={tab.pinned || undefined} draggable={!busy}
            onDragStart={(event) => {
              dragged.current = tab.id;
              event.dataTransfer?.setData('text/plain', tab.id);
              if (event.dataTransfer) event.dataTransfer.effectAllowed = 'move';
            }}
            onDragOver={(event) => {
              if (dragged.current && dragged.current !== tab.id) event.preventDefault();
            }}
            onDrop={(event) => {
              event.preventDefault();
              const moving = dragged.current;
              dragged.current = null;
              if (moving && moving !== tab.id) actions.reorder(movedTab(order, moving, tab.id));
            }}
            onDragEnd={() => (dragged.current = null)}
            onContextMenu={(event) => {
              event.preventDefault();
              setMenu({ tab, x: event.clientX, y: event.clientY });
            }}>
            <button type="button" aria-current={tab.id === snapshot.activeTabId ? 'page' : undefined} disabled={busy} onClick={() => actions.select(tab)}
              title={tab.displayUrl}>
              {tab.pinned && <span class="badge">{t('browser.pinned')}</span>}
              {tab.profile === 'private' && <span class="badge">{t('browser.private')}</span>}
              <span data-browser="tab-title">{title}</span>
              {tab.loading && <span class="badge">{t('browser.loading')}</span>}
              {tab.playingAudio && <span class="badge">{t('browser.audio')}</span>}
              {tab.state === 'error' && <span class="badge">{t('browser.crashed')}</span>}
            </button>
            <button type="button" class="icon" data-browser="tab-menu" aria-haspopup="menu" aria-label={t('browser.tabMenu', { title })} disabled={busy}
              onClick={(event) => {
                const box = event.currentTarget.getBoundingClientRect();
                setMenu({ tab, x: box.left, y: box.bottom });
              }}>
              ⋯
            </button>
            <button type="button" class="icon" aria-label={t('browser.closeTab', { title })} disabled={busy} onClick={() => actions.close(tab)}>
              ×
            </button>
          </span>
        );
      })}
      {menu && <ContextMenu x={menu.x} y={menu.y} items={menuItems(menu.tab)} onClose={() => setMenu(null)} />}
    </div>
  );
}

export default function BrowserPage({ module, openSettings }: ModulePageProps) {
  const t = useT();
  const plural = usePlural();
  const actions = useActions();
  const state = useEventState('zelvo://browser-state-changed', () => invoke('get_browser_snapshot'),
    (shown) => shown.runtimeRevision);
  const snapshot = state.value;
  const [address, setAddress] = useState('');
  const [panel, setPanel] = useState<PanelName | null>(null);
  const [surfaceError, setSurfaceError] = useState<string | null>(null);
  // The term in the find bar, its count, and whether the page shows its matches (so Enter and
  // the arrows step through them).
  const [finding, setFinding] = useState<{ term: string; matches: number | null; shown?: boolean } | null>(null);
  const write = useWritten();
  const [said, setSaid] = useState<ShownText | null>(null);
  const findField = useRef<HTMLInputElement>(null);
  const addressField = useRef<HTMLInputElement>(null);
  const content = useRef<HTMLDivElement>(null);
  const active = snapshot?.tabs.find((tab) => tab.id === snapshot.activeTabId) ?? null;

  // Runs a command answering the new state and shows that state.
  const apply = (name: string, call: () => Promise<BrowserSnapshot>) => actions.run(name, async () => show(await call()));
  const onTab = (name: string, call: (tabId: string) => Promise<BrowserSnapshot>) => {
    if (active) void apply(name, () => call(active.id));
  };

  useEffect(() => {
    const stop = listen('zelvo://browser-compatibility-notice', (next) => setSaid(next.message));
    return () => void stop.then((unlisten) => unlisten());
  }, []);

  const toggle = (name: PanelName) => setPanel((shown) => (shown === name ? null : name));

  const latestActive = useRef<string | null>(null);
  latestActive.current = active?.id ?? null;
  useEffect(() => {
    const stop = listen('zelvo://browser-find-matches', (found) => {
      if (found.tabId === latestActive.current) setFinding((shown) => shown && { ...shown, matches: found.matches });
    });
    return () => void stop.then((unlisten) => unlisten());
  }, []);

  // The address shows the tab's page until the person types over it. What they typed stays
  // while that tab's page moves on (a state that arrives mid-typing does not wipe it), and
  // goes when another tab is shown or the address is sent. Typed while the page was still
  // coming up, before any tab was shown, it is the first tab's. Effects run once the page is
  // painted, so what is typed into a tab the moment it shows is typed before this effect runs.
  const typedFor = useRef<{ tab: string | null } | null>(null);
  useEffect(() => {
    if (active && (typedFor.current?.tab === null || typedFor.current?.tab === active.id)) {
      typedFor.current = { tab: active.id };
      return;
    }
    typedFor.current = null;
    setAddress(active?.displayUrl ?? '');
  }, [active?.id]);
  useEffect(() => {
    if (typedFor.current?.tab !== (active?.id ?? null)) setAddress(active?.displayUrl ?? '');
  }, [active?.displayUrl]);

  // The calls that place the tab views run one after another, so a placement never overtakes
  // the entry; a command that names the state's revision waits for them and names the latest.
  const surfaceCalls = useRef<Promise<unknown>>(Promise.resolve());
  const revision = useRef(0);
  if (snapshot) revision.current = Math.max(revision.current, snapshot.runtimeRevision);
  const latestSnapshot = useRef<BrowserSnapshot | null>(null);
  latestSnapshot.current = snapshot;
  const show = (next: BrowserSnapshot) => {
    revision.current = Math.max(revision.current, next.runtimeRevision);
    latestSnapshot.current = next;
    state.setValue(next);
  };
  const inTurn = (work: () => Promise<unknown>) => {
    surfaceCalls.current = surfaceCalls.current.then(work).catch((reason) => setSurfaceError(failureText(reason)));
  };
  const latestRevision = async () => {
    await surfaceCalls.current;
    return revision.current;
  };

  // Showing the area enters the workspace and places the views; hiding it or leaving the page
  // leaves the workspace, which keeps every tab, the private ones too.
  const entered = useRef(false);
  const place = (bounds: ViewportBounds | null) =>
    inTurn(async () => {
      if (bounds && !entered.current) {
        entered.current = true;
        show(await invoke('activate_browser_workspace'));
      }
      if (bounds) show(await invoke('set_browser_viewport', { request: { bounds } }));
      else if (entered.current) {
        entered.current = false;
        show(await invoke('deactivate_browser_workspace'));
      }
    });
  // The browser's own tab closing ends private browsing: its private tabs close with it.
  const closePrivateTabs = () =>
    inTurn(async () => {
      for (const tab of latestSnapshot.current?.tabs ?? []) {
        if (tab.profile === 'private') show(await invoke('close_browser_tab', { request: { tabId: tab.id } }));
      }
    });

  // The tab views are hidden while anything covers the content area: one of the page's lists,
  // or a dialog or menu of the page or the shell. The page says so whenever that changes, and
  // once the state is known, which also shows the views again after an occlusion nobody here
  // asked for (the exit guard hides them when it refuses a close).
  const supported = snapshot?.supported === true;
  const overlaysOpen = useOverlaysOpen();
  const covered = panel !== null || overlaysOpen;
  useEffect(() => {
    if (supported) inTurn(async () => show(await invoke('set_browser_native_surface_occluded', { request: { occluded: covered } })));
  }, [covered, supported]);
  useViewport(content, supported, place);
  useEffect(() => () => {
    closePrivateTabs();
    if (entered.current) place(null);
  }, []);

  const focusAddress = () => {
    addressField.current?.focus();
    addressField.current?.select();
  };
  // A new tab waits for its address: the keyboard goes to the bar.
  const newTab = (profile: TabProfile) =>
    void apply('new-tab', () => invoke('create_browser_tab', { request: { profile } })).then(() => requestAnimationFrame(focusAddress));
  // Goes to `input` in the tab `tabId`, in a new tab for none.
  const goTo = (tabId: string | null, input: string) => {
    // The address goes to the tab it was typed for, whatever its pages did meanwhile: every
    // load and title moves the state's revision on, so naming one would refuse most addresses
    // typed while a page loads.
    const go = (id: string) => invoke('navigate_browser_tab', { request: { tabId: id, input, expectedRevision: null } });
    return apply('navigate', async () => {
      if (tabId) return go(tabId);
      const opened = await invoke('create_browser_tab', { request: { profile: 'normal' } });
      return go(opened.activeTabId ?? '');
    });
  };
  // A page of the lists opens in the tab shown, which the list then leaves uncovered.
  const openPage = (url: string, inNewTab: boolean) => {
    if (!inNewTab) setPanel(null);
    void goTo(inNewTab ? null : active?.id ?? null, url);
  };
  const controls: BrowserControls = {
    reload: () => onTab('reload', (tabId) => invoke('browser_reload', { request: { tabId } })),
    stop: () => onTab('stop', (tabId) => invoke('browser_stop', { request: { tabId } })),
    back: () => onTab('back', (tabId) => invoke('browser_go_back', { request: { tabId } })),
    forward: () => onTab('forward', (tabId) => invoke('browser_go_forward', { request: { tabId } })),
    cycleTab: (by) => {
      const next = snapshot && neighbourTab(snapshot.tabs, snapshot.activeTabId, by);
      if (next) void apply('select', () => invoke('select_browser_tab', { request: { tabId: next.id } }));
    },
    newTab,
    reopenTab: () => void apply('reopen', () => invoke('reopen_closed_browser_tab')),
    focusAddress,
    closeTab: () => onTab('close', (tabId) => invoke('close_browser_tab', { request: { tabId } })),
    bookmark: () => {
      if (!active?.url) return;
      const title = active.title || active.displayUrl;
      void actions.run('bookmark', async () => {
        await invoke('add_browser_bookmark', { request: { title, url: active.url, folder: null } });
        setSaid(later('browser.bookmarked', { title }));
      });
    },
    find: () => {
      setFinding((shown) => shown ?? { term: '', matches: null });
      requestAnimationFrame(() => findField.current?.focus());
    },
    print: () => {
      if (active) void actions.run('print', () => invoke('browser_print_page', { request: { tabId: active.id } }));
    },
    history: () => toggle('history'),
    downloads: () => toggle('downloads'),
    zoom: (step) => onTab('zoom', (tabId) => invoke('browser_set_zoom', { request: { tabId, zoom: steppedZoom(active?.zoom ?? 1, step) } })),
  };
  const tabActions: TabActions = {
    select: (tab) => void apply('select', () => invoke('select_browser_tab', { request: { tabId: tab.id } })),
    close: (tab) => void apply('close', () => invoke('close_browser_tab', { request: { tabId: tab.id } })),
    closeOthers: (tab) =>
      void apply('close-others', async () => invoke('close_other_browser_tabs', { request: { tabId: tab.id, expectedRevision: await latestRevision() } })),
    duplicate: (tab) => void apply('duplicate', () => invoke('duplicate_browser_tab', { request: { tabId: tab.id } })),
    setPinned: (tab, pinned) => void apply('pin', () => invoke('set_browser_tab_pinned', { request: { tabId: tab.id, pinned } })),
    reorder: (order) => void apply('reorder', async () => invoke('reorder_browser_tabs', { request: { order, expectedRevision: await latestRevision() } })),
  };
  const panelProps = snapshot && { snapshot, actions, apply, revision: latestRevision, open: openPage };
  const latest = useRef(controls);
  latest.current = controls;
  useEffect(() => {
    const stop = listen('zelvo://browser-shortcut', (name) => runShortcut(name, latest.current));
    return () => void stop.then((unlisten) => unlisten());
  }, []);
  // The same keys pressed anywhere on the page shown, as in a browser; a dialog keeps its own.
  const pageElement = useRef<HTMLDivElement>(null);
  const pageShown = usePanelShown(pageElement);
  useEffect(() => {
    if (!pageShown) return;
    const keyDown = (event: KeyboardEvent) => {
      if (document.querySelector('[aria-modal="true"]')) return;
      if (runShortcut(pageShortcut(event), latest.current)) event.preventDefault();
    };
    document.addEventListener('keydown', keyDown);
    return () => document.removeEventListener('keydown', keyDown);
  }, [pageShown]);

  const navigate = (event: Event) => {
    event.preventDefault();
    const input = address.trim();
    typedFor.current = null;
    if (input && snapshot) void goTo(active?.id ?? null, input);
  };

  const findStep = (step: 'first' | 'next' | 'previous') => {
    const term = finding?.term ?? '';
    if (!active || !term) return;
    void actions.run('find', async () => {
      if (step === 'first') setFinding({ term, matches: null });
      const found = await invoke('browser_find_in_page', { request: { tabId: active.id, term, step } });
      // An engine that counts reports the count as its event, which may come before this answer.
      setFinding((shown) => ({ term, matches: found.matches ?? shown?.matches ?? null, shown: true }));
    });
  };
  const find = (event: Event) => {
    event.preventDefault();
    findStep(finding?.shown ? 'next' : 'first');
  };

  const busy = actions.busy !== null;
  const error = actions.error ?? surfaceError ?? state.error;
  return (
    <ModuleWorkspaceShell module={module} reserveError error={error} onOpenSettings={openSettings}>
      <div class="browser-page" data-browser="page" ref={pageElement}>
        {!snapshot && !state.error && <LoadingState />}
        {snapshot && !supported && (
          <p class="empty-state" data-browser="unsupported">{snapshot.compatibilityNotices[0]?.message ?? t('browser.unsupported')}</p>
        )}
        {snapshot && supported && (
          <>
            <div class="browser-strip">
              <TabStrip snapshot={snapshot} busy={busy} actions={tabActions} />
              <button type="button" data-browser="new-tab" disabled={busy} onClick={() => newTab('normal')}>{t('browser.newTab')}</button>
              <button type="button" data-browser="new-private-tab" disabled={busy} onClick={() => newTab('private')}>{t('browser.newPrivateTab')}</button>
            </div>
            <form class="browser-address" onSubmit={navigate}>
              <button type="button" data-browser="back" disabled={busy || !active?.canGoBack} onClick={controls.back}>{t('browser.back')}</button>
              <button type="button" data-browser="forward" disabled={busy || !active?.canGoForward} onClick={controls.forward}>{t('browser.forward')}</button>
              {active?.loading ? (
                <button type="button" data-browser="stop" disabled={busy} onClick={controls.stop}>{t('browser.stop')}</button>
              ) : (
                <button type="button" data-browser="reload" disabled={busy || !active} onClick={controls.reload}>{t('browser.reload')}</button>
              )}
              <input aria-label={t('browser.address')} ref={addressField} data-browser="address" type="text" value={address} spellcheck={false}
                placeholder={t('browser.addressHint')} onInput={(event) => {
                  typedFor.current = { tab: active?.id ?? null };
                  setAddress(event.currentTarget.value);
                }} />
              <button type="submit" data-browser="go" disabled={busy || !address.trim()}>{t('browser.go')}</button>
              <button type="button" data-browser="bookmark" disabled={busy || !active?.url} onClick={controls.bookmark}>{t('browser.bookmarkPage')}</button>
              <button type="button" data-browser="find" disabled={!active} onClick={controls.find}>{t('browser.find')}</button>
              <button type="button" data-browser="print" disabled={busy || !active || !snapshot.engine.nativePrint} onClick={controls.print}>{t('browser.print')}</button>
              <button type="button" data-browser="external" disabled={busy || !active?.url}
                onClick={() => void actions.run('external', () => invoke('browser_open_current_url_externally', { request: { tabId: active?.id ?? '' } }))}>
                {t('browser.openExternally')}
              </button>
              {(['zoom-out', 'zoom-reset', 'zoom-in'] as const).map((name) => (
                <button key={name} type="button" data-browser={name} disabled={busy || !active} onClick={() => runShortcut(name, controls)}>
                  {name === 'zoom-reset' ? `${Math.round((active?.zoom ?? 1) * 100)} %` : t(`browser.${name}`)}
                </button>
              ))}
            </form>
            <div class="browser-strip" role="toolbar" aria-label={t('browser.lists')}>
              {(['bookmarks', 'history', 'downloads', 'settings'] as const).map((name) => (
                <button key={name} type="button" data-browser-open={name} aria-pressed={panel === name} onClick={() => toggle(name)}>
                  {t(`browser.${name}`)}
                  {name === 'downloads' && snapshot.activeDownloadCount > 0 && <span class="badge">{snapshot.activeDownloadCount}</span>}
                </button>
              ))}
            </div>
            {finding && (
              <form class="browser-address" data-browser="find-bar" onSubmit={find}>
                <input ref={findField} aria-label={t('browser.find')} data-browser="find-term" value={finding.term}
                  onInput={(event) => setFinding({ term: event.currentTarget.value, matches: null })} />
                <button type="submit" disabled={busy || !finding.term}>{t('browser.find')}</button>
                <button type="button" data-browser="find-previous" disabled={busy || !finding.shown} onClick={() => findStep('previous')}>
                  {t('browser.findPrevious')}
                </button>
                <button type="button" data-browser="find-next" disabled={busy || !finding.shown} onClick={() => findStep('next')}>
                  {t('browser.findNext')}
                </button>
                <span data-browser="find-count" role="status">
                  {finding.matches === null ? '' : plural('browser.findCount', finding.matches)}
                </span>
                <button type="button" onClick={() => setFinding(null)}>{t('browser.closeFind')}</button>
              </form>
            )}
            {/* One line kept for what the page says, so the tab views below never move when it speaks. */}
            <p class="browser-notice reserved-line" role="status" data-browser="notice-line">
              {said ? (
                <span data-browser="said" title={write(said)}>
                  <span class="browser-said">{write(said)}</span>
                  <button type="button" onClick={() => setSaid(null)}>{t('browser.dismiss')}</button>
                </span>
              ) : (
                snapshot.tabs.some((tab) => tab.profile === 'private') && (
                  <span data-browser="private-warning">{t('browser.privateWarning')}</span>
                )
              )}
            </p>
          </>
        )}
        <div class="browser-content" ref={content} data-browser="content" data-viewport-ready={snapshot?.viewportReady ?? false}
          data-workspace-active={snapshot?.workspaceActive ?? false}>
          {snapshot && supported && !active && !panel && <p class="empty-state">{t('browser.noTabs')}</p>}
          {panelProps && supported && panel && (
            <div class="browser-panel-frame">
              <button type="button" class="browser-panel-close" data-browser="close-panel" onClick={() => setPanel(null)}>{t('browser.closePanel')}</button>
              {panel === 'bookmarks' && <BookmarksPanel {...panelProps} />}
              {panel === 'history' && <HistoryPanel {...panelProps} />}
              {panel === 'settings' && <SettingsPanel {...panelProps} />}
              {panel === 'downloads' && <DownloadsPanel {...panelProps} />}
            </div>
          )}
        </div>
      </div>
    </ModuleWorkspaceShell>
  );
}
