// The hub's own updates in the settings: where the updater stands (read once, then followed
// through its event, since the start-up announcement may come before this view listens), the
// versions and checks, automatic checks on or off, and check, download (with its progress and
// a stop) and install, each only on the person's press. A build that carries no release keys
// says so and offers nothing.
import { useState } from 'preact/hooks';
import { failureText, invoke } from '../bridge/commands';
import type { UpdatePhase, UpdateStatusView } from '../bridge/contract';
import { useT, type TextKey } from '../i18n';
import { useFormat } from '../shared/format';
import { Moment } from '../shared/Moment';
import { ErrorText, Progress } from '../shared/Progress';
import { useActions } from '../shared/use-action';
import { useEventState } from '../shared/use-event-state';

const phaseKeys: Record<UpdatePhase, TextKey> = {
  neverChecked: 'updates.phase.neverChecked',
  upToDate: 'updates.phase.upToDate',
  updateAvailable: 'updates.phase.updateAvailable',
  updateNotApplicable: 'updates.phase.updateNotApplicable',
  checking: 'updates.phase.checking',
  downloading: 'updates.phase.downloading',
  verifying: 'updates.phase.verifying',
  readyToInstall: 'updates.phase.readyToInstall',
  installing: 'updates.phase.installing',
  networkUnavailable: 'updates.phase.networkUnavailable',
  channelExpired: 'updates.phase.channelExpired',
  channelInvalid: 'updates.phase.channelInvalid',
  channelNotPublished: 'updates.phase.channelNotPublished',
  clockSkew: 'updates.phase.clockSkew',
  notVerifiable: 'updates.phase.notVerifiable',
  downloadFailed: 'updates.phase.downloadFailed',
  fileTampered: 'updates.phase.fileTampered',
  installRefused: 'updates.phase.installRefused',
};

// The phases after which the release on offer can be fetched (again).
const downloadablePhases: readonly UpdatePhase[] = ['updateAvailable', 'downloadFailed', 'fileTampered'];

// The channel this hub is on, one word on every surface: the installation's record when
// there is one (it names a release), else the build's own, which home shows too.
export function shownChannel(view: UpdateStatusView, buildChannel: string): string {
  return view.installedReleaseId !== null ? view.channel : buildChannel;
}

const channelKeys: Partial<Record<string, TextKey>> = {
  development: 'updates.channel.development',
  stable: 'updates.channel.stable',
};

function Facts({ view, buildChannel }: { view: UpdateStatusView; buildChannel: string }) {
  const t = useT();
  const format = useFormat();
  const channel = shownChannel(view, buildChannel);
  const channelKey = channelKeys[channel];
  return (
    <dl class="updates-facts">
      <dt>{t('updates.installed')}</dt>
      <dd data-updates="installed">{t('updates.versionOnChannel', { version: view.installedVersion, channel: channelKey ? t(channelKey) : channel })}</dd>
      {view.justUpdatedFrom && (
        <>
          <dt>{t('updates.updatedFrom')}</dt>
          <dd data-updates="updated-from">{view.justUpdatedFrom}</dd>
        </>
      )}
      {view.availableVersion && (
        <>
          <dt>{t('updates.available')}</dt>
          <dd data-updates="available">
            {view.availableSizeBytes !== null
              ? t('updates.versionOfSize', { version: view.availableVersion, size: format.size(view.availableSizeBytes) })
              : view.availableVersion}
          </dd>
        </>
      )}
      {view.downloadedVersion && (
        <>
          <dt>{t('updates.downloaded')}</dt>
          <dd data-updates="downloaded">{view.downloadedVersion}</dd>
        </>
      )}
      <dt>{t('updates.lastCheck')}</dt>
      <dd data-updates="last-check">{view.lastCheckUtc ? <Moment text={view.lastCheckUtc} /> : t('updates.never')}</dd>
      {view.nextCheckUtc && view.checkEnabled && (
        <>
          <dt>{t('updates.nextCheck')}</dt>
          <dd data-updates="next-check"><Moment text={view.nextCheckUtc} /></dd>
        </>
      )}
      {view.lastErrorCode && (
        <>
          <dt>{t('updates.lastProblem')}</dt>
          <dd data-updates="problem"><code>{view.lastErrorCode}</code></dd>
        </>
      )}
      {view.server && (
        <>
          <dt>{t('updates.server')}</dt>
          <dd data-updates="server">{view.server}</dd>
        </>
      )}
    </dl>
  );
}

export function UpdatesSection({ buildChannel }: { buildChannel: string }) {
  const t = useT();
  const state = useEventState('zelvo://update-state-changed', () => invoke('get_update_state'));
  const actions = useActions();
  const view = state.value;
  const act = (name: string, work: () => Promise<UpdateStatusView>) =>
    void actions.run(name, async () => state.setValue(await work()));
  // The stop is heard at once; the download then ends as cancelled and announces its own view.
  const [cancelFailure, setCancelFailure] = useState<string | null>(null);
  const cancel = () => {
    setCancelFailure(null);
    invoke('cancel_update_download').catch((reason) => setCancelFailure(failureText(reason)));
  };

  const configured = view?.verifiableInThisBuild ?? false;
  const downloading = view?.phase === 'downloading' || actions.busy === 'download';
  return (
    <section class="updates" aria-labelledby="settings-updates" data-updates-phase={view?.phase ?? 'loading'}>
      <h2 id="settings-updates">{t('updates.title')}</h2>
      <ErrorText text={state.error ?? actions.error ?? cancelFailure} />
      {view && (
        <>
          <p data-updates="phase">{configured ? t(phaseKeys[view.phase]) : t('updates.notConfigured')}</p>
          <Facts view={view} buildChannel={buildChannel} />
          {view.phase === 'installRefused' && view.lastErrorCode === 'install-active-work' && (
            <p class="workspace-note" data-updates="active-work">{t('updates.activeWork')}</p>
          )}
          {configured && (
            <>
              <label>
                <input type="checkbox" data-updates="automatic" checked={view.checkEnabled} disabled={actions.busy !== null}
                  onChange={(event) => {
                    const enabled = (event.target as HTMLInputElement).checked;
                    act('automatic', () => invoke('set_update_check_enabled', { enabled }));
                  }} />
                {t('updates.automatic')}
              </label>
              <div class="row">
                <button type="button" data-updates="check" disabled={actions.busy !== null} onClick={() => act('check', () => invoke('check_for_updates_now'))}>
                  {actions.busy === 'check' ? t('updates.checking') : t('updates.checkNow')}
                </button>
                {view.availableVersion && downloadablePhases.includes(view.phase) && (
                  <button type="button" data-updates="download" disabled={actions.busy !== null} onClick={() => act('download', () => invoke('start_update_download'))}>
                    {t('updates.download', { version: view.availableVersion })}
                  </button>
                )}
                {view.phase === 'readyToInstall' && (
                  <button type="button" class="primary" data-updates="install" disabled={actions.busy !== null} onClick={() => act('install', () => invoke('install_update'))}>
                    {t('updates.install', { version: view.downloadedVersion ?? '' })}
                  </button>
                )}
              </div>
              {downloading && (
                <Progress label={t('updates.downloading')} done={view.downloadedBytes ?? undefined} total={view.totalBytes ?? undefined} unit="bytes" onStop={cancel} />
              )}
            </>
          )}
        </>
      )}
    </section>
  );
}
