// A version sealed into a portable archive: a folder chosen in the system's dialog and a
// passphrase typed twice. The passphrase lives only in these two fields: it is sent with the
// export, never kept elsewhere and never shown again. An import takes a folder to put the
// version in, then the archive chosen in the system's file dialog, and its passphrase. The
// folders are picked apart from a new plan's, which stay as they were.
import { useState } from 'preact/hooks';
import { failureText, invoke } from '../../bridge/commands';
import type { BackupCapabilities, ExportArchiveReport, ImportArchiveReport } from '../../bridge/contract';
import { usePlural, useT } from '../../i18n';
import { useFormat } from '../../shared/format';
import { ErrorText } from '../../shared/Progress';
import { picked } from '../../shared/picked';
import type { Actions } from '../../shared/use-action';
import { useVersionName } from './version-name';

// What keeps a passphrase from being sent: the key of the text that says so, or null.
export function passphraseProblem(first: string, second: string, minimum: number) {
  if ([...first].length < minimum) return 'backup.archive.tooShort' as const;
  return first === second ? null : ('backup.archive.different' as const);
}

// A folder or file chosen in a dialog: its handle and its name.
interface Picked {
  token: string;
  label: string;
}

// What a version's panels below the list are given.
export interface VersionPanelProps {
  actions: Actions;
  planId: string;
  versionId: string;
  versionName: string;  // the version as the page names it
  capabilities: BackupCapabilities | null;
}

export function Archive({ actions, planId, versionId, versionName, capabilities }: VersionPanelProps) {
  const t = useT();
  const plural = usePlural();
  const format = useFormat();
  const nameOf = useVersionName();
  const [folder, setFolder] = useState<Picked | null>(null);
  const [first, setFirst] = useState('');
  const [second, setSecond] = useState('');
  const [report, setReport] = useState<ExportArchiveReport | null>(null);
  const [importFolder, setImportFolder] = useState<Picked | null>(null);
  const [archive, setArchive] = useState<Picked | null>(null);
  const [importPassphrase, setImportPassphrase] = useState('');
  const [imported, setImported] = useState<ImportArchiveReport | null>(null);
  const minimum = capabilities?.minimumPassphraseChars ?? 12;
  const problem = passphraseProblem(first, second, minimum);

  // The backend issues folder handles through its folder dialog, and an archive's file handle
  // through its file dialog; the first item chosen is kept.
  // Neither touches the folders picked for a new plan.
  const pickFirst = (action: string, command: 'zelvo_backup_pick_archive_folder' | 'zelvo_backup_pick_archive',
    keep: (item: Picked) => void) =>
    actions.run(action, async () => {
      const chosen = await picked(invoke(command, { request: {} }));
      if (chosen && chosen.tokens.length > 0) keep({ token: chosen.tokens[0]!, label: chosen.labels[0] ?? '' });
    });
  const pickFolder = () => pickFirst('archive-folder', 'zelvo_backup_pick_archive_folder', setFolder);
  const pickImportFolder = () => pickFirst('import-folder', 'zelvo_backup_pick_archive_folder', setImportFolder);
  const pickArchive = () => pickFirst('import-archive', 'zelvo_backup_pick_archive', setArchive);
  // An export's or an import's refusal (a file too large for an archive, a wrong passphrase) is
  // shown beside the button that asked, where the person is looking.
  const [exportFailure, setExportFailure] = useState<string | null>(null);
  const [importFailure, setImportFailure] = useState<string | null>(null);
  const beside = <T,>(setShown: (text: string | null) => void, work: () => Promise<T>) => async () => {
    setShown(null);
    try {
      await work();
    } catch (reason) {
      setShown(failureText(reason));
    }
  };
  const importArchive = () =>
    actions.run('import', beside(setImportFailure, async () => {
      if (!importFolder || !archive || importPassphrase === '') return;
      const answer = await invoke('zelvo_backup_import_archive', { request: { archiveToken: archive.token, destinationToken: importFolder.token, passphrase: importPassphrase } });
      setImportPassphrase('');
      setImported(answer);
    }));
  const exportVersion = () =>
    actions.run('export', beside(setExportFailure, async () => {
      if (!folder || problem) return;
      const answer = await invoke('zelvo_backup_export_archive', { request: { planId, versionId, destinationToken: folder.token, passphrase: first } });
      setFirst('');
      setSecond('');
      setReport(answer);
    }));

  return (
    <div class="backup-archive" data-backup-archive={versionId}>
      <h4>{t('backup.archive.title', { version: versionName })}</h4>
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
      <div data-backup="export-failure"><ErrorText text={exportFailure} /></div>
      {report && (
        <div data-backup-exported={report.archiveLabel}>
          <p>{plural('backup.archive.exported', report.entryCount, { name: report.archiveLabel, size: format.size(report.archiveBytes) })}</p>
          <p class="workspace-note">{report.portability}</p>
        </div>
      )}
      <h4>{t('backup.archive.importTitle')}</h4>
      <div class="actions">
        <button type="button" data-backup="import-folder" disabled={actions.busy !== null} onClick={() => void pickImportFolder()}>
          {t('backup.archive.importFolder')}
        </button>
        {importFolder && <span data-backup="import-folder-label">{t('backup.archive.folderShown', { folder: importFolder.label })}</span>}
        <button type="button" data-backup="import-archive" disabled={!importFolder || actions.busy !== null} onClick={() => void pickArchive()}>
          {t('backup.archive.importArchive')}
        </button>
        {archive && <span data-backup="import-archive-label">{t('backup.archive.importArchiveShown', { name: archive.label })}</span>}
      </div>
      <label>
        {t('backup.archive.importPassphrase')}
        <input type="password" autocomplete="current-password" data-backup="import-passphrase" value={importPassphrase} onInput={(event) => setImportPassphrase(event.currentTarget.value)} />
      </label>
      <div class="actions">
        <button type="button" data-backup="import" disabled={!importFolder || !archive || importPassphrase === '' || actions.busy !== null} onClick={() => void importArchive()}>
          {t('backup.archive.import')}
        </button>
      </div>
      <div data-backup="import-failure"><ErrorText text={importFailure} /></div>
      {imported && (
        <div data-backup-imported={imported.versionId}>
          <p>{plural('backup.archive.imported', imported.restored, { version: nameOf(imported.versionId), size: format.size(imported.contentBytes) })}</p>
          {imported.mismatched.length > 0 && <p class="error-text">{t('backup.archive.importDamaged', { names: imported.mismatched.join(', ') })}</p>}
          {imported.repairs.map((repair) => <p class="workspace-note" data-backup="import-repair">{repair}</p>)}
        </div>
      )}
    </div>
  );
}
