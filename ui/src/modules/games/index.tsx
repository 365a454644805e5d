// A game's page, the one every game of the library opens: its card (where it stands on this
// computer, what to do when it is missing or its copy failed the check, with play, its public
// page and a fresh read of the state), and for a game the hub installs itself the install
// section (the installed version, install or update from the stable or beta channel, a check
// for updates, the download's progress with its stop, a step back to the previous version).
// Showing the page reads the two statuses (and, for the install, the hub's address) and starts,
// downloads and opens nothing.
import { useEffect, useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { GameInstallStatus, ShellModule } from '../../bridge/contract';
import { later, useT } from '../../i18n';
import type { ModulePageProps } from '../../shared/module-frame';
import { ModuleWorkspaceShell } from '../../shared/ModuleWorkspaceShell';
import { ErrorText, Progress } from '../../shared/Progress';
import { LoadingState } from '../../shared/States';
import type { ShowNotice } from '../../shared/Toasts';
import { canLaunch, cardState, cardStateKey, channels, installErrorText, isWorking, nextStep, nextStepKey, phaseKey, type CardState, type Channel } from './model';
import { useGame, type Game } from './use-game';
import './games.css';

const channelKey = { stable: 'games.channel.stable', beta: 'games.channel.beta' } as const;

// Whether this build can install games from the hub: it has the hub's address and can verify
// the catalogue.
function installable(status: GameInstallStatus, hubAddress: string | null): boolean {
  return status.catalogue !== 'unavailable' && hubAddress !== '';
}

function GameCard({ module, game, state, hubAddress, showNotice }: {
  module: ShellModule;
  game: Game;
  state: CardState;
  hubAddress: string | null;
  showNotice: ShowNotice;
}) {
  const t = useT();
  const status = game.standalone!;
  const busy = game.actions.busy !== null;
  const install = game.install;
  const managed = install?.known === true;
  const next = nextStep(state, status, { managed, installable: managed && installable(install!, hubAddress) });
  const installLabel = t(install?.installedVersion ? 'games.install.update' : 'games.install.install');
  const openPage = async () => {
    if (await game.openPage()) showNotice(later('games.notice.pageOpened', { name: module.name }));
  };
  return (
    <section class="game-card" data-game-card={module.id} data-state={state} aria-labelledby="game-card-title">
      <h2 id="game-card-title">{t('games.card.title')}</h2>
      <p class="game-state" data-games="state">{t(cardStateKey[state])}</p>
      <p class="workspace-note" data-games="message">{status.message}</p>
      {next && (
        <p class="workspace-note" data-games="next-step" data-next={next}>
          {t(nextStepKey[next], { name: module.name, install: installLabel, play: t('games.launch'), refresh: t('games.refresh') })}
        </p>
      )}
      <div class="row">
        {canLaunch(state, status) && (
          <button type="button" class="primary" data-games="launch" disabled={busy} onClick={() => void game.launch()}>
            {t('games.launch')}
          </button>
        )}
        <button type="button" data-games="page" disabled={busy} onClick={() => void openPage()}>
          {t('games.page')}
        </button>
        <button type="button" data-games="refresh" disabled={busy} onClick={() => void game.refresh()}>
          {t('games.refresh')}
        </button>
      </div>
    </section>
  );
}

function InstallFacts({ status, offer }: { status: GameInstallStatus; offer: GameInstallStatus | null }) {
  const t = useT();
  return (
    <dl class="facts">
      <dt>{t('games.install.version')}</dt>
      <dd data-games="installed-version">{status.installedVersion ?? t('games.install.none')}</dd>
      {offer?.availableVersion && (
        <>
          <dt>{t('games.install.catalogue', { channel: t(channelKey[offer.channel === 'beta' ? 'beta' : 'stable']) })}</dt>
          <dd data-games="available" data-newer={offer.updateAvailable ? 'yes' : 'no'}>
            {t(offer.updateAvailable ? 'games.install.newer' : 'games.install.current', { version: offer.availableVersion })}
          </dd>
        </>
      )}
    </dl>
  );
}

// The address of the hub games are installed from, as the updates report it: "" when this build
// has none, null until it is known (or when it cannot be read), and never asked for a game the
// hub does not install.
function useHubAddress(asked: boolean): string | null {
  const [server, setServer] = useState<string | null>(null);
  useEffect(() => {
    if (!asked) return;
    let shown = true;
    invoke('get_update_state').then((view) => shown && setServer(view.server), () => {});
    return () => {
      shown = false;
    };
  }, [asked]);
  return server;
}

function InstallSection({ module, game, soon, hubAddress, showNotice }: {
  module: ShellModule;
  game: Game;
  soon: boolean;
  hubAddress: string | null;
  showNotice: ShowNotice;
}) {
  const t = useT();
  const status = game.install!;
  const busy = game.actions.busy;
  const live = busy === 'install' || busy === 'check' || game.progress !== null;
  // Without the hub's address there is nowhere to install from, whatever keys the build has.
  const noHub = hubAddress === '';
  const configured = installable(status, hubAddress);
  const phase = game.progress?.phase ?? 'checking';
  const install = async () => {
    const answer = await game.installGame();
    if (answer) showNotice(later('games.notice.installed', { name: module.name, version: answer.installedVersion ?? '' }));
  };
  const check = async () => {
    const answer = await game.check();
    if (answer?.availableVersion)
      showNotice(later(answer.updateAvailable ? 'games.notice.newer' : 'games.notice.current', { name: module.name, version: answer.availableVersion }));
  };
  const rollback = async () => {
    const answer = await game.rollback();
    if (answer) showNotice(later('games.notice.rolledBack', { name: module.name, version: answer.installedVersion ?? '' }));
  };
  return (
    <section class="game-install" data-games="install" aria-labelledby="game-install-title">
      <h2 id="game-install-title">{t('games.install.title')}</h2>
      <InstallFacts status={status} offer={game.offer} />
      {status.trust === 'dev-unsigned' && <p class="workspace-note warn" data-games="dev-unsigned">{t('games.install.devUnsigned')}</p>}
      {!configured && (
        <p class="workspace-note" data-games="not-configured" data-reason={noHub ? 'no-hub-address' : 'not-verifiable'}>
          {t(noHub ? 'games.install.noHubAddress' : 'games.install.notConfigured')}
        </p>
      )}
      {!live && !game.actions.error && status.lastErrorCode && (
        <p class="workspace-note warn" data-games="last-failure">
          {t('games.install.lastFailure', { reason: installErrorText(t, status.lastErrorCode) })}
        </p>
      )}
      {!live && isWorking(status.phase) && (
        <p class="workspace-note" data-games="interrupted">{t('games.install.interrupted', { phase: t(phaseKey[status.phase as keyof typeof phaseKey]) })}</p>
      )}
      {live && (
        <Progress
          label={t(phaseKey[phase])}
          done={game.progress?.downloadedBytes ?? undefined}
          total={game.progress?.totalBytes ?? undefined}
          unit="bytes"
          startedAt={game.startedAt ?? undefined}
          onStop={busy === 'check' ? undefined : () => void game.cancel()}
        />
      )}
      <ErrorText text={game.cancelError} />
      <div class="row">
        <label>
          {t('games.install.channel')}
          <select
            data-games="channel"
            value={game.channel}
            disabled={busy !== null}
            onChange={(event) => game.setChannel(event.currentTarget.value as Channel)}
          >
            {channels.map((channel) => (
              <option key={channel} value={channel}>{t(channelKey[channel])}</option>
            ))}
          </select>
        </label>
        <button type="button" class="primary" data-games="install-game" disabled={busy !== null || live || soon || !configured} onClick={() => void install()}>
          {t(status.installedVersion ? 'games.install.update' : 'games.install.install')}
        </button>
        <button type="button" data-games="check" disabled={busy !== null || live || soon || !configured} onClick={() => void check()}>
          {t('games.install.check')}
        </button>
        {status.canRollback && (
          <button type="button" data-games="rollback" disabled={busy !== null || live} onClick={() => void rollback()}>
            {t('games.install.rollback')}
          </button>
        )}
      </div>
    </section>
  );
}

export default function GamePage({ module, openSettings, showNotice }: ModulePageProps) {
  const t = useT();
  const game = useGame(module.id);
  const error = game.actions.error ? installErrorText(t, game.actions.error) : game.readError;
  const state = game.standalone ? cardState(module, game.standalone) : null;
  const hubAddress = useHubAddress(game.install?.known === true);
  return (
    <ModuleWorkspaceShell module={module} onOpenSettings={openSettings} reserveError error={error}>
      <p class="workspace-note" data-games="about">{t('games.about')}</p>
      {!game.standalone && !game.readError && <LoadingState />}
      {state && <GameCard module={module} game={game} state={state} hubAddress={hubAddress} showNotice={showNotice} />}
      {game.install?.known && (
        <InstallSection module={module} game={game} soon={state === 'soon'} hubAddress={hubAddress} showNotice={showNotice} />
      )}
    </ModuleWorkspaceShell>
  );
}
