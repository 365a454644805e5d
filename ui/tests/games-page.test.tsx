import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { GameInstallStatus, ShellModule, StandaloneGameStatus, UpdateStatusView } from '../src/bridge/contract';
import { I18nContext, type TextKey } from '../src/i18n';
import english from '../src/i18n/locales/en-US';
import portuguese from '../src/i18n/pt-PT';
import GamePage from '../src/modules/games/index';
import { installErrorText } from '../src/modules/games/model';
import { runningReadEveryMs } from '../src/modules/games/use-game';
import { pageFolder } from '../src/shared/module-frame';
import { backend, callsOf, handle, settle } from './fake-backend';
import { mount, noticeIn } from './mount';
import { click } from './page-input';
import { moduleOf } from './page-module';

beforeEach(() => backend.reset());

const gameId = 'com.zelvo.saltmarsh';

function gameModule(releaseStatus: ShellModule['releaseStatus'] = 'released'): ShellModule {
  return { ...moduleOf(gameId), name: 'Saltmarsh', category: 'game', runtimeKind: 'standalone_game', delivery: 'standalone', releaseStatus };
}

function standaloneOf(state: StandaloneGameStatus['state'], launchable: boolean, message = 'Mensagem do backend.'): StandaloneGameStatus {
  const running = state === 'running';
  return {
    moduleId: gameId, displayName: 'Saltmarsh', state, provider: 'local', installed: launchable || running, launchable,
    startedByZelvo: running, processId: running ? 4188 : null, message,
  };
}

function installOf(change: Partial<GameInstallStatus> = {}): GameInstallStatus {
  return {
    gameId, known: true, installedVersion: null, trust: null, updateAvailable: null, availableVersion: null,
    catalogue: 'unverified-this-session', channel: null, phase: 'idle', lastErrorCode: null, running: false, canRollback: false,
    ...change,
  };
}

// The backend's two statuses, read anew at every call from what the test holds now.
function backendWith(held: { standalone: StandaloneGameStatus; install: GameInstallStatus }, server = 'hub.zelvo.test') {
  handle('get_standalone_game_status', () => held.standalone);
  handle('get_game_install_status', () => held.install);
  handle('get_update_state', () => ({ server } as UpdateStatusView));
}

function page(module = gameModule()) {
  const notices: string[] = [];
  const host = mount(<GamePage module={module} openSettings={() => {}} showNotice={(text) => notices.push(noticeIn('pt-PT', text))} refreshSnapshot={() => {}} />);
  return { host, notices };
}

const text = (root: ParentNode, selector: string) => root.querySelector(selector)?.textContent ?? null;
const emit = (phase: string, downloadedBytes: number | null = null, totalBytes: number | null = null, code: string | null = null) =>
  backend.emit('zelvo://game-install-changed', { gameId, phase, downloadedBytes, totalBytes, code });

// The codes the game install commands answer; the backend leaves their wording to the page.
const installErrorCodes = [
  'unknown-game-id', 'no-user-profile', 'not-verifiable', 'manifest-invalid', 'manifest-signature', 'manifest-expired',
  'manifest-window', 'payload-path', 'publisher-not-pinned', 'bad-version-segment', 'bad-payload-hash', 'download-failed',
  'download-overshoot', 'download-short', 'hash-mismatch', 'publisher-rejected', 'archive-entry-refused', 'game-running',
  'operation-in-flight', 'cancelled', 'state-io', 'dev-unsigned-refused',
];

describe('the game error codes', () => {
  it.each([
    ['pt-PT', portuguese],
    ['en-US', english],
  ])('each read as a sentence of its own in %s, and any other text stays as it came', (_locale, texts) => {
    const t = (key: TextKey) => texts[key];
    const sentences = installErrorCodes.map((code) => installErrorText(t, code));
    for (const [index, sentence] of sentences.entries()) {
      expect(sentence, installErrorCodes[index]).not.toBe(installErrorCodes[index]);
      expect(sentence, installErrorCodes[index]).toMatch(/^\p{Lu}.*\.$/u);
    }
    expect(new Set(sentences).size).toBe(installErrorCodes.length);
    expect(installErrorText(t, 'Game installation did not respond: cancelled')).toBe('Game installation did not respond: cancelled');
    expect(installErrorText(t, 'toString')).toBe('toString');
  });

  it('are worded where they reach the page: a refused install, a failure the status keeps, a failed check', async () => {
    const held = { standalone: standaloneOf('not_installed', false), install: installOf() };
    backendWith(held);
    handle('install_game_update', () => {
      throw 'hash-mismatch';
    });
    handle('check_game_updates', () => {
      held.install = installOf({ phase: 'failed', lastErrorCode: 'manifest-signature' });
      return { ...held.install, catalogue: 'unavailable' };
    });
    const { host } = page();
    await settle();
    await click(host, '[data-games="install-game"]');
    expect(text(host, '.error-text')).toBe(portuguese['games.error.hashMismatch']);

    await click(host, '[data-games="check"]');
    expect(text(host, '.error-text')).toBeNull();
    expect(text(host, '[data-games="last-failure"]')).toBe(`A última operação falhou: ${portuguese['games.error.manifestSignature']}`);
  });
});

describe('the game card', () => {
  it.each([
    ['not_installed', false, 'released', 'Não instalado', false],
    ['installed', true, 'released', 'Instalado', true],
    ['running', true, 'released', 'A correr', false],
    ['launch_failed', true, 'released', 'O último arranque falhou', true],
    ['not_available', false, 'released', 'Indisponível', false],
    // A game not out yet is never offered to play, even from a folder that holds it.
    ['installed', true, 'soon', 'Em breve', false],
    ['running', true, 'soon', 'A correr', false],
  ] as const)('reads %s (launchable %s, %s) as "%s", offering to play: %s', async (state, launchable, release, word, offered) => {
    backendWith({ standalone: standaloneOf(state, launchable), install: installOf({ known: false }) });
    const { host } = page(gameModule(release));
    await settle();
    expect(text(host, '[data-games="state"]')).toBe(word);
    expect(text(host, '[data-games="message"]')).toBe('Mensagem do backend.');
    expect(host.querySelector('[data-games="launch"]') !== null).toBe(offered);
    expect(host.querySelector('[data-games="page"]')).not.toBeNull();
  });

  // A game that is missing, or whose copy failed the check, says what to do next and keeps the
  // actions that still work: the install below where this build installs the game, else the
  // game's own installer and a fresh read of the state.
  it.each([
    { name: 'a missing game the hub installs', installed: false, managed: true, server: 'hub.zelvo.test', catalogue: 'unverified-this-session',
      next: 'install', words: 'Saltmarsh is not on this computer yet. Press “Install” below to install it; “Play” appears here once it is installed.', installOffered: true },
    { name: 'a missing game this build cannot verify', installed: false, managed: true, server: 'hub.zelvo.test', catalogue: 'unavailable',
      next: 'cannotInstall', words: 'This build of Zelvo does not install games (see below), so it cannot set Saltmarsh up here: a build of Zelvo that verifies the game catalogue installs it from this page.', installOffered: false },
    { name: 'a missing game in a build without the hub', installed: false, managed: true, server: '', catalogue: 'unverified-this-session',
      next: 'cannotInstall', words: 'This build of Zelvo does not install games (see below), so it cannot set Saltmarsh up here: a build of Zelvo that verifies the game catalogue installs it from this page.', installOffered: false },
    { name: 'a missing game with an installer of its own', installed: false, managed: false, server: 'hub.zelvo.test', catalogue: 'unverified-this-session',
      next: 'installYourself', words: 'Zelvo did not find Saltmarsh on this computer. Zelvo does not install this game itself: install it with the game\'s own installer, then press “Read the state again”.', installOffered: false },
    { name: 'a copy that failed the check, the hub installing it', installed: true, managed: true, server: 'hub.zelvo.test', catalogue: 'unverified-this-session',
      next: 'reinstall', words: 'The copy of Saltmarsh on this computer did not pass Zelvo\'s check, so Zelvo does not open it. Press “Install” below to install it again.', installOffered: true },
    { name: 'a copy that failed the check, from its own installer', installed: true, managed: false, server: 'hub.zelvo.test', catalogue: 'unverified-this-session',
      next: 'reinstallYourself', words: 'The copy of Saltmarsh on this computer did not pass Zelvo\'s check, so Zelvo does not open it. Install it again with the game\'s own installer, then press “Read the state again”.', installOffered: false },
  ] as const)('shows $name the way on', async ({ installed, managed, server, catalogue, next, words, installOffered }) => {
    const held = {
      standalone: { ...standaloneOf(installed ? 'not_available' : 'not_installed', false), installed },
      install: installOf({ known: managed, catalogue }),
    };
    backendWith(held, server);
    const host = mount(
      <I18nContext.Provider value={{ locale: 'en-US', texts: english }}>
        <GamePage module={gameModule()} openSettings={() => {}} showNotice={() => {}} refreshSnapshot={() => {}} />
      </I18nContext.Provider>,
    );
    await settle();
    const step = host.querySelector<HTMLElement>('[data-games="next-step"]');
    expect(step?.dataset.next).toBe(next);
    expect(step?.textContent).toBe(words);
    expect(host.querySelector('[data-games="launch"]')).toBeNull();
    const install = host.querySelector<HTMLButtonElement>('[data-games="install-game"]');
    expect(install !== null && !install.disabled).toBe(installOffered);
    // Reading the state again finds the game once the person installed it.
    held.standalone = standaloneOf('installed', true);
    await click(host, '[data-games="refresh"]');
    expect(host.querySelector('[data-games="next-step"]')).toBeNull();
    expect(host.querySelector('[data-games="launch"]')).not.toBeNull();
  });

  it.each([
    ['installed', true, 'released'],
    ['running', true, 'released'],
    ['launch_failed', true, 'released'],
    ['not_installed', false, 'soon'],
  ] as const)('offers no way on for a game %s (launchable %s, %s)', async (state, launchable, release) => {
    backendWith({ standalone: standaloneOf(state, launchable), install: installOf() });
    const { host } = page(gameModule(release));
    await settle();
    expect(host.querySelector('[data-games="next-step"]')).toBeNull();
  });

  it('opens for every game of the library, and reading it starts, downloads and opens nothing', async () => {
    expect(pageFolder(gameModule())).toBe('games');
    expect(pageFolder({ ...gameModule(), id: 'com.zelvo.classics.mines' })).toBe('games');
    expect(pageFolder(moduleOf('com.zelvo.cam'))).toBe('zelvocam');
    backendWith({ standalone: standaloneOf('installed', true), install: installOf({ installedVersion: '1.4.0', canRollback: true }) });
    const { host } = page();
    await settle();
    expect(new Set(backend.calls.map((call) => call.command))).toEqual(new Set(['get_standalone_game_status', 'get_game_install_status', 'get_update_state']));
    expect(text(host, '[data-games="installed-version"]')).toBe('1.4.0');
    expect(host.querySelector('[data-games="rollback"]')).not.toBeNull();
  });

  it('starts the game, shows it running, and tells where its page opens or why it has none', async () => {
    const held = { standalone: standaloneOf('installed', true), install: installOf({ known: false }) };
    backendWith(held);
    handle('launch_standalone_game', () => {
      held.standalone = standaloneOf('running', true, 'Saltmarsh está a correr numa janela própria.');
      return held.standalone;
    });
    let hasPage = true;
    handle('open_standalone_game_page', () => {
      if (!hasPage) throw 'Este jogo não tem página pública.';
      return null;
    });
    const { host, notices } = page();
    await settle();
    expect(host.querySelector('[data-games="install"]')).toBeNull();
    await click(host, '[data-games="launch"]');
    expect(callsOf('launch_standalone_game')).toEqual([{ moduleId: gameId }]);
    expect(text(host, '[data-games="state"]')).toBe('A correr');
    expect(text(host, '[data-games="message"]')).toBe('Saltmarsh está a correr numa janela própria.');
    expect(host.querySelector('[data-games="launch"]')).toBeNull();

    await click(host, '[data-games="page"]');
    expect(notices).toEqual(['A página de Saltmarsh abre no teu navegador.']);
    hasPage = false;
    await click(host, '[data-games="page"]');
    expect(text(host, '.error-text')).toBe('Este jogo não tem página pública.');
  });
});

describe('a running game', () => {
  it('is read again while it runs, until the card sees it end', async () => {
    vi.useFakeTimers();
    try {
      const held = { standalone: standaloneOf('running', true), install: installOf({ known: false }) };
      backendWith(held);
      const { host } = page();
      await vi.advanceTimersByTimeAsync(10);
      expect(text(host, '[data-games="state"]')).toBe('A correr');
      await vi.advanceTimersByTimeAsync(runningReadEveryMs);
      expect(text(host, '[data-games="state"]')).toBe('A correr');
      held.standalone = standaloneOf('installed', true);
      await vi.advanceTimersByTimeAsync(runningReadEveryMs);
      expect(text(host, '[data-games="state"]')).toBe('Instalado');
      const reads = callsOf('get_standalone_game_status').length;
      await vi.advanceTimersByTimeAsync(runningReadEveryMs * 3);
      expect(callsOf('get_standalone_game_status').length).toBe(reads);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('installing a managed game', () => {
  it('installs from the channel chosen with the download shown, and the card turns installed', async () => {
    const held = { standalone: standaloneOf('not_installed', false), install: installOf() };
    backendWith(held);
    let finish: (status: GameInstallStatus) => void = () => {};
    handle('install_game_update', () => new Promise<GameInstallStatus>((resolve) => (finish = resolve)));
    const { host, notices } = page();
    await settle();
    expect(text(host, '[data-games="installed-version"]')).toBe('Nenhuma');
    const channel = host.querySelector<HTMLSelectElement>('[data-games="channel"]')!;
    expect(channel.value).toBe('stable');
    channel.value = 'beta';
    channel.dispatchEvent(new Event('change', { bubbles: true }));
    await settle();
    await click(host, '[data-games="install-game"]');
    expect(callsOf('install_game_update')).toEqual([{ moduleId: gameId, channel: 'beta' }]);
    expect(text(host, '.progress-label')).toBe('A verificar o catálogo');

    emit('downloading', 1024 * 1024, 4 * 1024 * 1024);
    await settle();
    expect(text(host, '.progress-label')).toBe('A transferir');
    expect(text(host, '.progress-count')).toContain('25');
    expect(host.querySelector<HTMLButtonElement>('[data-games="install-game"]')!.disabled).toBe(true);
    // Another game's steps are not this page's.
    backend.emit('zelvo://game-install-changed', { gameId: 'com.zelvo.pinemoth', phase: 'failed', downloadedBytes: null, totalBytes: null, code: 'cancelled' });
    await settle();
    expect(text(host, '.progress-label')).toBe('A transferir');

    held.standalone = standaloneOf('installed', true, 'Encontrado.');
    held.install = installOf({ installedVersion: '1.4.0', trust: 'verified-release', phase: 'ready' });
    emit('ready');
    finish({ ...held.install, catalogue: 'verified-beta', channel: 'beta' });
    await settle();
    expect(host.querySelector('.progress')).toBeNull();
    expect(text(host, '[data-games="state"]')).toBe('Instalado');
    expect(text(host, '[data-games="installed-version"]')).toBe('1.4.0');
    expect(text(host, '[data-games="install-game"]')).toBe('Atualizar');
    expect(notices).toEqual(['Saltmarsh 1.4.0 está instalado.']);
  });

  it('stops the download at once when asked and words the cancelled outcome', async () => {
    backendWith({ standalone: standaloneOf('not_installed', false), install: installOf() });
    let refuse: (code: string) => void = () => {};
    handle('install_game_update', () => new Promise<GameInstallStatus>((_resolve, reject) => (refuse = reject)));
    handle('cancel_game_transfer', () => installOf({ phase: 'downloading' }));
    const { host } = page();
    await settle();
    await click(host, '[data-games="install-game"]');
    emit('downloading', 10, 100);
    await settle();
    await click(host, '[data-progress="stop"]');
    expect(callsOf('cancel_game_transfer')).toEqual([{ moduleId: gameId }]);
    expect(text(host, '.progress-label')).toBe('A parar…');
    refuse('cancelled');
    await settle();
    expect(host.querySelector('.progress')).toBeNull();
    expect(text(host, '.error-text')).toBe(portuguese['games.error.cancelled']);
  });

  it('shows what a check found, and steps back to the previous version', async () => {
    const held = { standalone: standaloneOf('installed', true), install: installOf({ installedVersion: '1.4.0', canRollback: true }) };
    backendWith(held);
    handle('check_game_updates', () => installOf({ ...held.install, availableVersion: '1.5.0', updateAvailable: true, channel: 'stable', catalogue: 'verified-stable' }));
    handle('rollback_game_version', () => {
      held.install = installOf({ installedVersion: '1.3.2' });
      return held.install;
    });
    const { host, notices } = page();
    await settle();
    await click(host, '[data-games="check"]');
    expect(callsOf('check_game_updates')).toEqual([{ moduleId: gameId, channel: 'stable' }]);
    expect(text(host, '[data-games="available"]')).toBe('1.5.0: há uma versão nova');
    await click(host, '[data-games="rollback"]');
    expect(text(host, '[data-games="installed-version"]')).toBe('1.3.2');
    expect(host.querySelector('[data-games="available"]')).toBeNull();
    expect(host.querySelector('[data-games="rollback"]')).toBeNull();
    expect(notices).toEqual(['Há uma versão nova de Saltmarsh: 1.5.0.', 'Saltmarsh voltou à versão 1.3.2.']);
  });

  it('offers no install where the build cannot verify the catalogue, nor for a game not out yet', async () => {
    backendWith({ standalone: standaloneOf('not_installed', false), install: installOf({ catalogue: 'unavailable' }) });
    const { host } = page();
    await settle();
    expect(host.querySelector('[data-games="not-configured"]')?.getAttribute('data-reason')).toBe('not-verifiable');
    expect(host.querySelector<HTMLButtonElement>('[data-games="install-game"]')!.disabled).toBe(true);
    expect(host.querySelector<HTMLButtonElement>('[data-games="check"]')!.disabled).toBe(true);

    // A build without the hub's address says that, even where it could verify a catalogue.
    backendWith({ standalone: standaloneOf('not_installed', false), install: installOf() }, '');
    const noHub = page().host;
    await settle();
    expect(text(noHub, '[data-games="not-configured"]')).toBe(portuguese['games.install.noHubAddress']);
    expect(noHub.querySelector<HTMLButtonElement>('[data-games="install-game"]')!.disabled).toBe(true);
    expect(noHub.querySelector<HTMLButtonElement>('[data-games="check"]')!.disabled).toBe(true);

    backendWith({ standalone: standaloneOf('not_installed', false), install: installOf() });
    const soon = page(gameModule('soon')).host;
    await settle();
    expect(text(soon, '[data-games="state"]')).toBe('Em breve');
    expect(soon.querySelector<HTMLButtonElement>('[data-games="install-game"]')!.disabled).toBe(true);
  });
});
