import { render } from 'preact';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { ShellModule, ShellSnapshot } from '../src/bridge/contract';
import { I18nContext, type I18n } from '../src/i18n';
import english from '../src/i18n/locales/en-US';
import portuguese from '../src/i18n/pt-PT';
import { ModuleWorkspaceShell } from '../src/shared/ModuleWorkspaceShell';
import { QuickActions } from '../src/shared/workspace-scaffold';
import type { FeaturePacks } from '../src/shell/feature-packs';
import { Home } from '../src/shell/Home';
import { noWidgets } from '../src/shell/widgets';
import { LanguageSelect } from '../src/shell/LanguageSelect';
import {  } from './fake-backend';
import { enter } from './page-input';

function module(id: string, name: string, change: Partial<ShellModule> = {}): ShellModule {
  return {
    id, name, summary: `${name}: ferramenta`, version: '0.1.0', category: 'utility', accent: 'blue', icon: 'files',
    integrationStatus: 'migration', delivery: 'built_in', runtimeKind: 'native_in_process', loadPolicy: 'on_demand',
    resourceClass: 'light', capabilities: [], selected: true, workspaceAvailable: true, engineIntegrated: false,
    engineLoaded: false, outputActive: false, runtimeRevision: 0, packState: 'built_in', installedPackVersion: null,
    availablePackVersion: null, packDownloadBytes: null, quickActions: [], blocker: 'Falta provar a cópia em disco cheio.',
    releaseStatus: 'released', developmentPlayable: false, ...change,
  };
}

const snapshot: ShellSnapshot = {
  appVersion: '0.4.0', channel: 'development', catalogueVerified: true, releaseSignatureVerified: true, dataRoot: '/d', logsRoot: '/l',
  modules: [
    module('com.zelvo.duplicates', 'Zelvo Duplicados', { integrationStatus: 'ready', blocker: null }),
    module('com.zelvo.files', 'Zelvo Ficheiros', { summary: 'Procurar um relatório nas pastas.' }),
    module('com.zelvo.eye-tracker', 'Zelvo Eye Tracker', { releaseStatus: 'soon' }),
    module('com.zelvo.stream', 'Zelvo Stream', { integrationStatus: 'blocked', workspaceAvailable: false }),
    module('com.zelvo.corvex.run', 'Corvex Run', { category: 'game', delivery: 'standalone', packState: 'external', icon: 'game' }),
  ],
};

const idlePacks: FeaturePacks = {
  catalogue: null, busy: null, downloading: null, progress: null, done: {}, failure: null, refresh: async () => {}, download: async () => {},
};

const host = () => document.body.appendChild(document.createElement('div'));
const pt: I18n = { locale: 'pt-PT', texts: portuguese };
const en: I18n = { locale: 'en-US', texts: english };

function showHome(i18n: I18n, onOpen = vi.fn(), shown: ShellSnapshot = snapshot) {
  render(
    <I18nContext.Provider value={i18n}>
      <Home snapshot={shown} onOpen={onOpen} showNotice={() => {}} packs={idlePacks} widgets={noWidgets} onWidgets={() => {}} shown />
    </I18nContext.Provider>,
    host(),
  );
  return onOpen;
}

const groups = () => Object.fromEntries([...document.querySelectorAll<HTMLElement>('[data-home-group]')]
  .map((group) => [group.dataset.homeGroup, [...group.querySelectorAll<HTMLElement>('[data-module-id]')].map((card) => card.dataset.moduleId)]));
const search = async (text: string) => {
  await enter(document.querySelector<HTMLInputElement>('[data-page-search]')!, text);
};

beforeEach(() => {
  document.body.innerHTML = '';
});

describe('Home', () => {
  it('groups the tools, the games and what this build does not have, and opens only what can be opened', () => {
    const onOpen = showHome(pt);
    expect(groups()).toEqual({
      tools: ['com.zelvo.duplicates', 'com.zelvo.files'],
      games: ['com.zelvo.corvex.run'],
      absent: ['com.zelvo.eye-tracker', 'com.zelvo.stream'],
    });
    expect([...document.querySelectorAll<HTMLElement>('[data-open-module]')].map((button) => button.dataset.openModule))
      .toEqual(['com.zelvo.duplicates', 'com.zelvo.files', 'com.zelvo.corvex.run']);
    document.querySelector<HTMLButtonElement>('[data-open-module="com.zelvo.files"]')!.click();
    expect(onOpen).toHaveBeenCalledWith('com.zelvo.files');
  });

  it('offers no Open on a game that is not out yet or not in this build, and says why instead', () => {
    const game = (id: string, change: Partial<ShellModule>) =>
      module(id, id, { category: 'game', delivery: 'standalone', packState: 'external', icon: 'game', ...change });
    showHome(pt, vi.fn(), { ...snapshot, modules: [
      game('com.zelvo.ferndale', { releaseStatus: 'soon' }),
      game('com.zelvo.osprey2d', { integrationStatus: 'blocked' }),
      game('com.zelvo.corvex.run', {}),
    ] });
    const card = (id: string) => document.querySelector(`[data-module-id="${id}"]`)!;
    expect([...document.querySelectorAll<HTMLElement>('[data-open-module]')].map((button) => button.dataset.openModule))
      .toEqual(['com.zelvo.corvex.run']);
    expect(card('com.zelvo.ferndale').querySelector('[data-closed-reason]')?.textContent).toBe('Ainda não saiu: nesta versão não há nada para abrir.');
    expect(card('com.zelvo.osprey2d').querySelector('[data-closed-reason]')?.textContent).toContain('Não está incluído nesta versão');
    expect(card('com.zelvo.corvex.run').querySelector('[data-closed-reason]')).toBeNull();
  });

  it('says where each module stands in plain words, the blocker as a note, and shows no id', () => {
    showHome(pt);
    const status = (id: string) => document.querySelector(`[data-module-id="${id}"] .module-status`)?.textContent;
    expect(status('com.zelvo.duplicates')).toBe('Pronto');
    expect(status('com.zelvo.files')).toBe('Em desenvolvimento');
    expect(status('com.zelvo.eye-tracker')).toBe('Em breve');
    expect(status('com.zelvo.stream')).toBe('Não incluído nesta versão');
    const note = document.querySelector('[data-module-id="com.zelvo.files"] details.module-note');
    expect(note?.querySelector('summary')?.textContent).toBe('O que falta');
    expect(note?.textContent).toContain('Falta provar a cópia em disco cheio.');

    const text = document.body.textContent ?? '';
    expect(text).not.toContain('Bloqueado');
    for (const internal of ['com.zelvo', 'built_in', 'not_downloaded', 'migration', 'utility', 'development', 'canal'])
      expect(text).not.toContain(internal);
    expect(text).toContain('Versão 0.4.0 · versão de desenvolvimento');
  });

  it('finds modules by words of their name or summary without regard to case or accents', async () => {
    showHome(pt);
    await search('RELATORIO');
    expect(groups()).toEqual({ tools: ['com.zelvo.files'] });
    await search('zelvo duplicados');
    expect(groups()).toEqual({ tools: ['com.zelvo.duplicates'] });
    await search('nada disto');
    expect(groups()).toEqual({});
    expect(document.querySelector('[data-state="empty"]')?.textContent).toBe('Nenhum módulo corresponde a «nada disto».');
  });

  it('reads in English with the counts in English plurals', () => {
    showHome(en);
    const headings = [...document.querySelectorAll('.home-group h2')].map((heading) => heading.textContent);
    expect(headings).toEqual(['Tools 2 modules', 'Games 1 module', 'Not in this version yet 2 modules']);
  });
});

describe('a module page frame', () => {
  it('shows the blocker as a note, never a badge saying the module is blocked', () => {
    render(
      <I18nContext.Provider value={pt}>
        <ModuleWorkspaceShell module={module('com.zelvo.files', 'Zelvo Ficheiros')} onOpenSettings={() => {}} />
      </I18nContext.Provider>,
      host(),
    );
    expect(document.querySelector('.badge')).toBeNull();
    expect(document.querySelector('.module-status')?.textContent).toBe('Em desenvolvimento');
    expect(document.querySelector('details.module-note')?.textContent).toContain('Falta provar');
  });
});

describe('quick actions', () => {
  it('say what they do, following the state, never their id', () => {
    const actions = [
      { id: 'camera.toggle_virtual_output', enabled: true, active: true, busy: false },
      { id: 'audio.toggle_system_recording', enabled: true, active: false, busy: false },
      { id: 'something.new', enabled: true, active: false, busy: false },
    ];
    render(
      <I18nContext.Provider value={pt}>
        <QuickActions module={module('com.zelvo.cam', 'ZelvoCam', { quickActions: actions })} openSettings={() => {}}
          showNotice={() => {}} refreshSnapshot={() => {}} />
      </I18nContext.Provider>,
      host(),
    );
    expect([...document.querySelectorAll('[data-quick-action]')].map((button) => button.textContent))
      .toEqual(['Desligar a câmara virtual', 'Gravar o som do sistema', 'Fazer a ação']);
  });
});

describe('the language picker', () => {
  it('names each of the twenty languages in itself', () => {
    render(
      <I18nContext.Provider value={pt}>
        <LanguageSelect id="locale" />
      </I18nContext.Provider>,
      host(),
    );
    const option = (tag: string) => document.querySelector<HTMLOptionElement>(`option[value="${tag}"]`)!;
    expect(option('pt-PT').textContent).toBe('Português europeu');
    expect(option('en-US').textContent).toBe('American English');
    expect(option('de-DE').textContent).toBe('Deutsch (Deutschland)');
    expect(option('ja-JP').textContent).toBe('日本語 (日本)');
    expect(document.querySelectorAll('option')).toHaveLength(20);
  });
});
