// The apps' own records in a version: a snapshot of the chosen apps (private data only when
// asked), a preview of what a restore would replace with its counts per app, and the restore
// with each app's result.
import { useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { AppId, AppRestoreOutcome, AppRestorePreview, DataBundle } from '../../bridge/contract';
import { useT } from '../../i18n';
import { useFormat } from '../../shared/format';
import type { VersionPanelProps } from './Archive';

type DataApp = 'house' | 'agenda' | 'focus';
const dataApps: DataApp[] = ['house', 'agenda', 'focus'];
const isDataApp = (app: AppId): app is DataApp => (dataApps as AppId[]).includes(app);

export function AppData({ actions, planId, versionId, versionName, capabilities }: VersionPanelProps) {
  const t = useT();
  const format = useFormat();
  const [apps, setApps] = useState<AppId[]>([]);
  const [includePrivate, setIncludePrivate] = useState(false);
  const [bundle, setBundle] = useState<DataBundle | null>(null);
  const [preview, setPreview] = useState<AppRestorePreview[] | null>(null);
  const [outcomes, setOutcomes] = useState<AppRestoreOutcome[] | null>(null);
  const appName = (app: AppId) => (isDataApp(app) ? t(`backup.data.app.${app}`) : app);
  const toggle = (app: AppId) => setApps((current) => (current.includes(app) ? current.filter((each) => each !== app) : [...current, app]));

  const snapshot = () =>
    actions.run('snapshot', async () =>
      setBundle(await invoke('zelvo_backup_snapshot_data', { request: { planId, versionId, selection: { apps, includePrivate } } })));
  const previewRestore = () =>
    actions.run('data-preview', async () => {
      setOutcomes(null);
      setPreview(await invoke('zelvo_backup_preview_data_restore', { request: { planId, versionId } }));
    });
  const restore = () =>
    actions.run('data-restore', async () => setOutcomes(await invoke('zelvo_backup_restore_data', { request: { planId, versionId } })));

  return (
    <div class="backup-data" data-backup-data={versionId}>
      <h4>{t('backup.data.title', { version: versionName })}</h4>
      <fieldset>
        <legend>{t('backup.data.apps')}</legend>
        {dataApps.map((app) => (
          <label key={app}>
            <input type="checkbox" data-app={app} checked={apps.includes(app)} onChange={() => toggle(app)} />
            {t(`backup.data.app.${app}`)}
          </label>
        ))}
        <label>
          <input type="checkbox" data-backup="include-private" checked={includePrivate} onChange={(event) => setIncludePrivate(event.currentTarget.checked)} />
          {t('backup.data.private')}
        </label>
        {includePrivate && capabilities && <p class="workspace-note">{capabilities.privateDataWarning}</p>}
      </fieldset>
      <div class="actions">
        <button type="button" data-backup="snapshot" disabled={actions.busy !== null} onClick={() => void snapshot()}>{t('backup.data.snapshot')}</button>
        <button type="button" data-backup="data-preview" disabled={actions.busy !== null} onClick={() => void previewRestore()}>{t('backup.data.preview')}</button>
      </div>
      {bundle && <p data-backup="snapshot-done">{bundle.sentence}</p>}
      {preview && (
        <ul data-backup="data-preview-list">
          {preview.map((app) => (
            <li key={app.app} data-app={app.app}>
              {appName(app.app)}: {app.unavailable ? t('backup.data.unavailable') : app.collections.map((collection) =>
                t('backup.data.counts', { collection: collection.collection, current: format.number(collection.currentRecords), incoming: format.number(collection.incomingRecords) })).join(' · ')}
            </li>
          ))}
        </ul>
      )}
      {preview && preview.length > 0 && (
        <button type="button" data-backup="data-restore" disabled={actions.busy !== null} onClick={() => void restore()}>{t('backup.data.restore')}</button>
      )}
      {outcomes && (
        <ul data-backup="data-outcomes">
          {outcomes.map((outcome) => (
            <li key={outcome.app} data-app={outcome.app} data-restored={String(outcome.refusal === null)}>
              {appName(outcome.app)}: {outcome.refusal ?? t('backup.data.restored', { collections: outcome.restoredCollections.join(', ') })}
              {outcome.refusedCollections.map((refused) => (
                <div key={refused.collection} data-refused={refused.collection}>{refused.reason}</div>
              ))}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
