// The hub's window: title bar, sidebar, tabs (home, modules, settings, choosing tools), the
// introduction, the exit decision and, when the hub runs it, the tab self-test.
//
// Start-up order matters: the backend forgets its language at every start, so the chosen
// one is read from the shell's settings and sent before the first call whose texts it
// translates (the snapshot).
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { failureText, invoke } from '../bridge/commands';
import type { ExitReadiness, ShellSnapshot } from '../bridge/contract';
import { listen } from '../bridge/events';
import { poll } from '../bridge/poll';
import { defaultLocale, I18nContext, isLocale, languageName, later, loadTexts, type I18n, type Locale } from '../i18n';
import portuguese from '../i18n/pt-PT';
import { ModuleFrame } from '../shared/module-frame';
import { setTabOpener } from '../shared/pending-open';
import { ErrorState, LoadingState } from '../shared/States';
import { ToastRegion, useToasts, type ToastText } from '../shared/Toasts';
import { useModuleSettings } from '../shared/use-module-settings';
import { ChooseTools } from './ChooseTools';
import { canOpen } from './catalogue';
import { ExitDialog } from './ExitDialog';
import { useHandedNotices } from './handed-notices';
import { useFeaturePacks } from './feature-packs';
import { Home } from './Home';
import { ChangeLocale } from './LanguageSelect';
import { Onboarding } from './Onboarding';
import { walkTabs } from './self-test';
import { SettingsView } from './SettingsView';
import { readShellSettings, shellSettingsId, writeShellSettings, type ShellSettings } from './shell-settings';
import { Sidebar } from './Sidebar';
import { TabStrip } from './TabStrip';
import { shellAction, type ShellAction } from './shortcuts';
import { chooseToolsTab, closeTab, cycleTab, homeTab, initialTabs, isModuleTab, moveTab, openTab, restoreTabs, settingsTab, type TabState } from './tabs';
import { applyTheme } from './theme';
import { TitleBar } from './TitleBar';

export const snapshotPollMs = 10000;

type Exit = { readiness: ExitReadiness | null; failure: string | null };
type Phase = 'starting' | 'ready' | 'self-test';

export function App() {
  const shell = useModuleSettings(shellSettingsId);
  const stored = readShellSettings(shell.snapshot?.settings);
  const [phase, setPhase] = useState<Phase>('starting');
  const [i18n, setI18n] = useState<I18n>({ locale: defaultLocale, texts: portuguese });
  // The document's language is that of the texts it shows, once they are shown.
  useEffect(() => {
    document.documentElement.lang = i18n.locale;
  }, [i18n.locale]);
  const [snapshot, setSnapshot] = useState<ShellSnapshot | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const toasts = useToasts();
  const setNotice = toasts.show;
  const setError = useCallback((text: ToastText) => toasts.show(text, 'error'), [toasts.show]);
  const [tabs, setTabs] = useState<TabState>(initialTabs);
  const [settingsFor, setSettingsFor] = useState(shellSettingsId);
  const [onboarding, setOnboarding] = useState(false);
  const [exit, setExit] = useState<Exit | null>(null);
  const started = useRef(false);

  const updateShell = useCallback(
    (change: Partial<ShellSettings>) => void shell.save((tree) => writeShellSettings(tree, change)),
    [shell.save],
  );

  // Without a snapshot the page shows the failure in its place; with one, the page stays and
  // the failure comes as a toast.
  const shown = useRef(false);
  const refreshSnapshot = useCallback(async () => {
    try {
      setSnapshot(await invoke('get_shell_snapshot'));
      shown.current = true;
      setFailure(null);
    } catch (reason) {
      if (shown.current) setError(failureText(reason));
      else setFailure(failureText(reason));
    }
  }, [setError]);

  const applyLocale = useCallback(async (locale: Locale) => {
    const texts = await loadTexts(locale);
    try {
      if (!(await invoke('set_backend_locale', { tag: locale })))
        setError(later('settings.localeUnavailable', { name: languageName(locale) }));
    } catch (reason) {
      setError(failureText(reason));
    }
    setI18n({ locale, texts });
  }, [setError]);

  const packs = useFeaturePacks(useCallback(() => void refreshSnapshot(), [refreshSnapshot]));

  const changeLocale = useCallback(
    async (locale: Locale) => {
      await applyLocale(locale);
      updateShell({ locale });
      await refreshSnapshot();
    },
    [applyLocale, updateShell, refreshSnapshot],
  );

  // Showing a module's tab tells the backend its workspace is shown; that starts no work. A
  // tab the person opened says so; the tabs a start brings back come without a word each.
  const showWorkspace = useCallback(async (id: string, active: boolean, quietly = false) => {
    try {
      const answer = await invoke('set_module_workspace_state', { moduleId: id, active });
      if (!quietly || !answer.ok) setNotice(answer.message);
    } catch (reason) {
      setError(failureText(reason));
    }
  }, [setNotice, setError]);

  const openModule = useCallback(
    (id: string) => {
      setTabs((state) => {
        if (!state.open.includes(id) && isModuleTab(id))
          void showWorkspace(id, true);
        return openTab(state, id);
      });
    },
    [showWorkspace],
  );

  const close = (id: string) => {
    setTabs((state) => closeTab(state, id));
    if (id !== settingsTab && id !== chooseToolsTab) void showWorkspace(id, false);
  };

  // Start-up, once the shell's settings were read (or could not be).
  useEffect(() => {
    if (started.current || (!shell.snapshot && !shell.error)) return;
    started.current = true;
    void (async () => {
      applyTheme(stored.theme);
      await applyLocale(stored.locale ?? (await desktopLocale()));
      await refreshSnapshot();
      const plan = await invoke('get_tab_self_test_plan').catch(() => null);
      if (plan) {
        setPhase('self-test');
        const tabs = await walkTabs(plan.tabIds, openModule);
        await invoke('submit_tab_self_test_report', { tabs }).catch((reason) => setError(failureText(reason)));
        return;
      }
      setPhase('ready');
      setOnboarding(!stored.onboardingDone);
    })();
  }, [shell.snapshot, shell.error]);

  // The snapshot's modules known, the tabs of the last session come back.
  const restored = useRef(false);
  useEffect(() => {
    if (phase !== 'ready' || !snapshot || restored.current) return;
    restored.current = true;
    const known = (id: string) => snapshot.modules.some((module) => module.id === id && canOpen(module));
    const state = restoreTabs(stored.tabs, known);
    setTabs(state);
    for (const id of state.open) void showWorkspace(id, true, true);
  }, [phase, snapshot]);

  // The open tabs are kept for the next start.
  useEffect(() => {
    if (!restored.current) return;
    const open = tabs.open.filter((id) => id !== settingsTab && id !== chooseToolsTab);
    if (open.join('\n') !== stored.tabs.join('\n')) updateShell({ tabs: open });
  }, [tabs.open]);

  const sayLasting = useCallback((text: ToastText) => toasts.show(text, 'info', true), [toasts.show]);
  useHandedNotices(tabs, sayLasting);

  useEffect(() => {
    setTabOpener(openModule);
    return () => setTabOpener(null);
  }, [openModule]);

  useEffect(() => {
    if (phase !== 'ready') return;
    const controller = new AbortController();
    poll({ read: () => invoke('get_shell_snapshot'), onValue: setSnapshot, intervalMs: snapshotPollMs, signal: controller.signal });
    return () => controller.abort();
  }, [phase]);

  useEffect(() => {
    const stops = [
      listen('zelvo://exit-decision-required', (readiness) => setExit({ readiness, failure: null })),
      listen('zelvo://exit-guard-failed', (text) => setExit({ readiness: null, failure: String(text) })),
    ];
    return () => stops.forEach((stop) => void stop.then((unlisten) => unlisten()).catch(() => {}));
  }, []);

  useEffect(() => {
    if (shell.error) setError(shell.error);
  }, [shell.error]);

  // The shell's keys act wherever the focus is, except in a dialog, which keeps its own.
  const act = (action: ShellAction) => {
    if (action === 'nextTab' || action === 'previousTab') setTabs((state) => cycleTab(state, action === 'nextTab' ? 1 : -1));
    else if (action === 'closeTab') {
      if (tabs.active !== homeTab) close(tabs.active);
    } else {
      const panel = document.querySelector(`[data-tab-panel="${CSS.escape(tabs.active)}"]`);
      const search = panel?.querySelector<HTMLInputElement>('[data-page-search]');
      search?.focus();
      search?.select();
    }
  };
  useEffect(() => {
    const keyDown = (event: KeyboardEvent) => {
      const action = shellAction(event);
      if (!action || document.querySelector('[aria-modal="true"]')) return;
      event.preventDefault();
      act(action);
    };
    document.addEventListener('keydown', keyDown);
    return () => document.removeEventListener('keydown', keyDown);
  });

  const title = (id: string) => {
    if (id === homeTab) return i18n.texts['tabs.home'];
    if (id === settingsTab) return i18n.texts['tabs.settings'];
    if (id === chooseToolsTab) return i18n.texts['tabs.chooseTools'];
    return snapshot?.modules.find((module) => module.id === id)?.name ?? id;
  };

  const openSettings = (moduleId: string) => {
    setSettingsFor(moduleId);
    setTabs((state) => openTab(state, settingsTab));
  };

  const panel = (id: string) => {
    if (!snapshot) return null;
    if (id === homeTab)
      return (
        <Home snapshot={snapshot} onOpen={openModule} showNotice={setNotice} packs={packs} widgets={stored.widgets}
          onWidgets={(widgets) => updateShell({ widgets })} shown={tabs.active === homeTab} />
      );
    if (id === chooseToolsTab)
      return <ChooseTools modules={snapshot.modules.filter(canOpen)} tools={stored.tools} onChange={(tools) => updateShell({ tools })} packs={packs} />;
    if (id === settingsTab)
      return (
        <SettingsView
          modules={snapshot.modules.filter(canOpen)}
          channel={snapshot.channel}
          selected={settingsFor}
          onSelect={setSettingsFor}
          theme={stored.theme}
          onTheme={(theme) => {
            applyTheme(theme);
            updateShell({ theme });
          }}
          onOnboarding={() => setOnboarding(true)}
        />
      );
    const module = snapshot.modules.find((candidate) => candidate.id === id);
    if (!module) return null;
    return (
      <ModuleFrame
        module={module}
        openSettings={() => openSettings(module.id)}
        showNotice={setNotice}
        refreshSnapshot={() => void refreshSnapshot()}
      />
    );
  };

  return (
    <I18nContext.Provider value={i18n}>
      <ChangeLocale.Provider value={(locale) => void changeLocale(locale)}>
        <div class="shell" data-phase={phase}>
          <TitleBar />
          <div class="shell-body">
            {snapshot && (
              <Sidebar
                modules={snapshot.modules}
                tools={stored.tools}
                active={tabs.active}
                onOpen={openModule}
                onChooseTools={() => setTabs((state) => openTab(state, chooseToolsTab))}
                onSettings={() => openSettings(shellSettingsId)}
              />
            )}
            <main class="shell-main">
              <TabStrip tabs={tabs} title={title} onSelect={(id) => setTabs((state) => openTab(state, id))} onClose={close} onMove={(id, by) => setTabs((state) => moveTab(state, id, by))} />
              {!snapshot && (failure ? <ErrorState text={failure} onRetry={() => void refreshSnapshot()} /> : <LoadingState />)}
              {[homeTab, ...tabs.open].map((id) => (
                <section key={id} class="tab-panel" aria-label={title(id)} data-tab-panel={id} data-rendered={id === homeTab && snapshot ? 'true' : undefined} hidden={tabs.active !== id}>
                  {panel(id)}
                </section>
              ))}
            </main>
          </div>
          {onboarding && phase === 'ready' && (
            <Onboarding
              onDone={() => {
                setOnboarding(false);
                if (!stored.onboardingDone) updateShell({ onboardingDone: true });
              }}
            />
          )}
          <ToastRegion id="status" toasts={toasts.toasts} onDismiss={toasts.dismiss} />
          {exit && <ExitDialog readiness={exit.readiness} failure={exit.failure} modules={snapshot?.modules ?? []} onClose={() => setExit(null)} showNotice={setNotice} />}
        </div>
      </ChangeLocale.Provider>
    </I18nContext.Provider>
  );
}

// Until a language is chosen the hub speaks the desktop's (LC_ALL, LC_MESSAGES or LANG) when
// it is one of the hub's languages, Portuguese otherwise.
async function desktopLocale(): Promise<Locale> {
  const tag = await invoke('get_system_locale').catch(() => null);
  return isLocale(tag) ? tag : defaultLocale;
}
