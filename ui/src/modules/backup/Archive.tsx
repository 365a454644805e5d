// A version sealed into a portable archive: a folder chosen in the system's dialog and a
// passphrase typed twice. The passphrase lives only in these two fields: it is sent with the
// export, never kept elsewhere and never shown again. An archive cannot be chosen to import
// yet, so the import says why instead of offering a form.
import { useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { BackupCapabilities, ExportArchiveReport } from '../../bridge/contract';
import { useT } from '../../i18n';
import { useFormat } from '../../shared/format';
import type { Actions } from '../../shared/use-action';

// What keeps a passphrase from being sent: the key of the text that says so, or null.
export function passphraseProblem(first: string, second: string, minimum: number) {
  if ([...first].length < minimum) return 'backup.archive.tooShort' as const;
  return first === second ? null : ('backup.archive.different' as const);
}

// What a version's panels below the list are given.
export interface VersionPanelProps {
  actions: Actions;
  planId: string;
  versionId: string;
  capabilities: BackupCapabilities | null;
}

export function Archive({ actions, planId, versionId, capabilities }: VersionPanelProps) {
  const t = useT();
  const format = useFormat();
  const [folder, setFolder] = useState<{ token: string; label: string } | null>(null);
  const [first, setFirst] = useState('');
  const [second, setSecond] = useState('');
  const [report, setReport] = useState<ExportArchiveReport | null>(null);
  const minimum = capabilities?.minimumPassphraseChars ?? 12;
  const problem = passphraseProblem(first, second, minimum);

  // The backend issues folder handles through its folder dialog; the first folder chosen is the
  // archive's.
  const pickFolder = () =>
    actions.run('archive-folder', async () => {
      const picked = await invoke('zelvo_backup_pick_sources', { request: {} });
      if (picked.tokens.length > 0) setFolder({ token: picked.tokens[0]!, label: picked.labels[0] ?? '' });
    });
  const exportVersion = () =>
    actions.run('export', async () => {
      if (!folder || problem) return;
      const answer = await invoke('zelvo_backup_export_archive', { request: { planId, versionId, destinationToken: folder.token, passphrase: first } });
      setFirst('');
      setSecond('');
      setReport(answer);
    });

  return (
    <div class="backup-archive" data-backup-archive={versionId}>
      <h4>{t('backup.archive.title', { version: versionId })}</h4>
      {capabilities && <p class="workspace-note">{capabilities.credentialWarning}</p>}
      <div class="actions">
        <button type="button" data-backup="archive-folder" disabled={actions.busy !== null} onClick={() => void pickFolder()}>
          {t('backup.archive.folder')}
        </button>
        {folder && <span data-backup="archive-folder-label">{t('backup.archive.folderShown', { folder: folder.label })}</span>}
      </div>
      <label>
        {t('backup.archive.passphrase', { minimum })}
        <input type="password" autocomplete="new-password" data-backup="passphrase" value={first} onInput={(event) => setFirst(event.currentTarget.value)} />
      </label>
      <label>
        {t('backup.archive.again')}
        <input type="password" autocomplete="new-password" data-backup="passphrase-again" value={second} onInput={(event) => setSecond(event.currentTarget.value)} />
      </label>
      {first !== '' && problem && <p class="workspace-note" data-backup="passphrase-problem">{t(problem, { minimum })}</p>}
      <div class="actions">
        <button type="button" data-backup="export-archive" disabled={!folder || problem !== null || actions.busy !== null} onClick={() => void exportVersion()}>
          {t('backup.archive.export')}
        </button>
      </div>
      {report && (
        <div data-backup-exported={report.archiveLabel}>
          <p>{t('backup.archive.exported', { name: report.archiveLabel, files: format.number(report.entryCount), size: format.size(report.archiveBytes) })}</p>
          <p class="workspace-note">{report.portability}</p>
        </div>
      )}
      <h4>{t('backup.archive.importTitle')}</h4>
      <p class="workspace-note" data-backup="import-unavailable">{t('backup.archive.importUnavailable')}</p>
    </div>
  );
}
