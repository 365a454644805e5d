// The feature packs on home and in "choose tools": the catalogue is asked for only by the
// button, each pack shows what is installed, what the hub offers and its size, and a transfer
// shows its phases and bytes. Every failure is the backend's text as it came.
import type { ShellModule } from '../bridge/contract';
import { useT } from '../i18n';
import { useFormat } from '../shared/format';
import { ErrorText, Progress } from '../shared/Progress';
import { failureOf, packOffer, packStateKey, phaseKey, refreshAction, statusOf, type FeaturePacks } from './feature-packs';

// The plain word for a module's pack, as the snapshot has it.
export function PackState({ module }: { module: ShellModule }) {
  const t = useT();
  const key = packStateKey(module);
  if (!key) return null;
  return (
    <span class="pack-state" data-pack-state={module.packState}>
      {t(key, { version: module.installedPackVersion ?? '' })}
    </span>
  );
}

function PackRow({ module, moduleId, packs }: { module: ShellModule | undefined; moduleId: string; packs: FeaturePacks }) {
  const t = useT();
  const format = useFormat();
  const status = statusOf(packs, moduleId);
  if (!status) return null;
  const offer = packOffer(status);
  const running = packs.downloading === moduleId;
  const progress = running && packs.progress?.moduleId === moduleId ? packs.progress : null;
  return (
    <li class="pack" data-pack={moduleId} data-installed={status.installedVersion ?? undefined}>
      <div class="pack-title">
        <h3>{module?.name ?? moduleId}</h3>
        <span class="pack-offered">{t('packs.offered', { version: status.version, size: format.size(status.downloadBytes) })}</span>
      </div>
      <p class="pack-facts">
        {status.installedVersion === null ? t('packs.notInstalled') : t('packs.installedVersion', { version: status.installedVersion })}
        {status.updateAvailable && <strong class="pack-update"> · {t('packs.updateAvailable', { version: status.version })}</strong>}
      </p>
      {offer && !running && (
        <button type="button" data-pack-download={moduleId} disabled={packs.busy !== null} onClick={() => void packs.download(moduleId)}>
          {t(offer === 'update' ? 'packs.update' : 'packs.download', { size: format.size(status.downloadBytes) })}
        </button>
      )}
      {running && (
        <div data-pack-progress={progress?.phase ?? 'waiting'}>
          <Progress
            label={t(progress ? phaseKey[progress.phase] ?? 'packs.phase.downloading' : 'packs.phase.preparing')}
            done={progress?.downloadedBytes}
            total={progress?.totalBytes}
            unit="bytes"
          />
        </div>
      )}
      {packs.done[moduleId] && <p class="pack-done" data-pack-done={moduleId}>{packs.done[moduleId]}</p>}
      <ErrorText text={failureOf(packs, moduleId)} />
    </li>
  );
}

// The catalogue's section: the button that asks the hub, when the list was made, and the packs.
export function PackSection({ modules, packs }: { modules: ShellModule[]; packs: FeaturePacks }) {
  const t = useT();
  const format = useFormat();
  const catalogue = packs.catalogue;
  return (
    <section class="packs" data-packs aria-labelledby="packs-title">
      <div class="packs-header">
        <h2 id="packs-title">{t('packs.title')}</h2>
        <button type="button" data-packs="refresh" disabled={packs.busy !== null} onClick={() => void packs.refresh()}>
          {packs.busy === refreshAction ? t('packs.refreshing') : t('packs.refresh')}
        </button>
      </div>
      <p class="home-hint">{t('packs.hint')}</p>
      <ErrorText text={failureOf(packs, null)} />
      {catalogue && (
        <>
          <p class="packs-edition" data-packs="edition">
            {t('packs.edition', { date: format.date(new Date(catalogue.generatedAt)), until: format.date(new Date(catalogue.expiresAt)) })}
          </p>
          {catalogue.packs.length === 0 ? (
            <p data-packs="empty">{t('packs.none')}</p>
          ) : (
            <ul class="pack-list">
              {catalogue.packs.map((pack) => (
                <PackRow key={pack.moduleId} moduleId={pack.moduleId} module={modules.find((module) => module.id === pack.moduleId)} packs={packs} />
              ))}
            </ul>
          )}
        </>
      )}
    </section>
  );
}
