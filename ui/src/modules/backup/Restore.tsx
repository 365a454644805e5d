// Restoring a version's files: all of them or those chosen among the version's files (browsed
// folder by folder, or found by a search inside it), where they were or into a restore folder
// the user picks, under the policy for a file that is already there. The backend's plan lists
// each item with where it lands, blocked ones with their reason, and only the confirmation
// writes; each item's outcome is shown after.
import { useEffect, useState } from 'preact/hooks';
import { failureText, invoke } from '../../bridge/commands';
import type { BackupConflictPolicy, RestoreInto, Plan, PlanRunReport, VersionFileHit } from '../../bridge/contract';
import { useT } from '../../i18n';
import { DataTable, type Selection } from '../../shared/DataTable';
import { useFormat } from '../../shared/format';
import { PlanConfirmDialog, planItems } from '../../shared/PlanConfirmDialog';
import { ErrorText } from '../../shared/Progress';
import { picked } from '../../shared/picked';
import type { Actions } from '../../shared/use-action';

const policies: BackupConflictPolicy[] = ['new_folder_only', 'keep_replaced_aside', 'overwrite'];
const places: RestoreInto[] = ['where_they_were', 'picked_folder'];
const noneChosen: Selection = { keys: new Set(), anchor: null };

// One row of a folder's view: a folder below it (its path ends in "/") or one of its files.
export interface BrowsedRow {
  path: string;
  name: string;
  bytes: number;
  folder: boolean;
}

// What the folder `at` ("" or a path ending in "/") holds among the version's files: its
// folders first, each with the bytes of everything below it, then its files.
export function folderRows(files: readonly VersionFileHit[], at: string): BrowsedRow[] {
  const folders = new Map<string, BrowsedRow>();
  const inside: BrowsedRow[] = [];
  for (const file of files) {
    if (!file.relativePath.startsWith(at)) continue;
    const rest = file.relativePath.slice(at.length);
    const slash = rest.indexOf('/');
    if (slash < 0) {
      inside.push({ path: file.relativePath, name: rest, bytes: file.bytes, folder: false });
      continue;
    }
    const path = at + rest.slice(0, slash + 1);
    const row = folders.get(path) ?? { path, name: rest.slice(0, slash), bytes: 0, folder: true };
    row.bytes += file.bytes;
    folders.set(path, row);
  }
  return [...folders.values(), ...inside];
}

// The files a choice stands for: a chosen folder brings every file below it.
export function wantedFiles(files: readonly VersionFileHit[], chosen: ReadonlySet<string>): string[] {
  const folders = [...chosen].filter((key) => key.endsWith('/'));
  if (folders.length === 0) return [...chosen];
  return files.map((file) => file.relativePath)
    .filter((path) => chosen.has(path) || folders.some((folder) => path.startsWith(folder)));
}

// One of a few values, each a radio button with its words (and a note after them).
function Choices<Value extends string>({ legend, name, attribute, values, chosen, onChoose, label, note }: {
  legend: string; name: string; attribute: string; values: readonly Value[]; chosen: Value;
  onChoose: (value: Value) => void; label: (value: Value) => string; note?: (value: Value) => string;
}) {
  return (
    <fieldset>
      <legend>{legend}</legend>
      {values.map((each) => (
        <label key={each}>
          <input type="radio" name={name} value={each} {...{ [attribute]: each }} checked={chosen === each} onChange={() => onChoose(each)} />
          {label(each)}
          {note && <span class="workspace-note"> {note(each)}</span>}
        </label>
      ))}
    </fieldset>
  );
}

export interface RestoreProps {
  actions: Actions;
  planId: string;
  versionId: string;
  versionName: string;  // the version as the page names it
}

export function Restore({ actions, planId, versionId, versionName }: RestoreProps) {
  const t = useT();
  const format = useFormat();
  const [query, setQuery] = useState('');
  const [files, setFiles] = useState<VersionFileHit[]>([]);
  const [chosen, setChosen] = useState<Selection>(noneChosen);
  const [at, setAt] = useState('');
  const [into, setInto] = useState<RestoreInto>('where_they_were');
  const [folder, setFolder] = useState<string | null>(null);
  const [policy, setPolicy] = useState<BackupConflictPolicy>('keep_replaced_aside');
  const [plan, setPlan] = useState<Plan | null>(null);
  const [report, setReport] = useState<PlanRunReport | null>(null);
  const [failure, setFailure] = useState<string | null>(null);

  useEffect(() => {
    invoke('zelvo_backup_search_version', { request: { planId, versionId, query } }).then(setFiles, (reason) => setFailure(failureText(reason)));
  }, [planId, versionId, query]);

  const pickFolder = () =>
    actions.run('restore-folder', async () => {
      const folder = await picked(invoke('zelvo_backup_pick_restore_destination', { request: {} }));
      if (folder) setFolder(folder);
    });
  const planRestore = () =>
    actions.run('plan-restore', async () => {
      setReport(null);
      setPlan(await invoke('zelvo_backup_plan_restore', { request: { planId, versionId, wanted: wantedFiles(files, chosen.keys), policy, into } }));
    });
  const run = async () => {
    if (!plan) return;
    const answer = await invoke('zelvo_backup_run_restore', { request: { planId, versionId, restorePlanId: plan.id, revision: plan.revision, policy, into } });
    setPlan(null);
    setReport(answer);
  };

  return (
    <div class="backup-restore" data-backup-restore={versionId}>
      <h4>{t('backup.restore.title', { version: versionName })}</h4>
      <label>
        {t('backup.restore.search')}
        <input type="search" data-backup="restore-search" value={query} onInput={(event) => setQuery(event.currentTarget.value)} />
      </label>
      <ErrorText text={failure} />
      {query === '' && (
        <div class="actions" data-backup="restore-at">
          <button type="button" data-backup="restore-up" disabled={at === ''}
            onClick={() => setAt(at.slice(0, at.slice(0, -1).lastIndexOf('/') + 1))}>
            {t('backup.restore.up')}
          </button>
          <span>{t('backup.restore.at', { folder: at === '' ? '/' : at })}</span>
        </div>
      )}
      <DataTable
        label={t('backup.restore.wanted')}
        rows={query === '' ? folderRows(files, at) : files.map((file) => ({ path: file.relativePath, name: file.relativePath, bytes: file.bytes, folder: false }))}
        rowKey={(row) => row.path}
        rowLabel={(row) => row.name}
        selection={chosen}
        onSelectionChange={setChosen}
        initialSort={{ column: 'path', direction: 'ascending' }}
        columns={[
          { id: 'path', label: t('backup.restore.items'), value: (row) => `${row.folder ? 0 : 1}${row.name}`,
            render: (row) => row.folder
              ? <button type="button" class="link" data-version-folder={row.path} onClick={() => setAt(row.path)}>{row.name}/</button>
              : <span data-version-file={row.path}>{row.name}</span> },
          { id: 'bytes', label: t('backup.versions.column.bytes'), numeric: true, value: (row) => row.bytes, render: (row) => format.size(row.bytes) },
        ]}
      />
      <Choices legend={t('backup.restore.into')} name={`restore-into-${versionId}`} attribute="data-into" values={places}
        chosen={into} onChoose={setInto} label={(each) => t(`backup.restore.into.${each}`)} />
      {into === 'picked_folder' && (
        <div class="actions">
          <button type="button" data-backup="pick-restore-folder" disabled={actions.busy !== null} onClick={() => void pickFolder()}>
            {t('backup.restore.folder')}
          </button>
          {folder && <span data-backup="restore-folder">{t('backup.restore.folderShown', { folder })}</span>}
        </div>
      )}
      <Choices legend={t('backup.restore.policy')} name={`restore-policy-${versionId}`} attribute="data-policy" values={policies}
        chosen={policy} onChoose={setPolicy} label={(each) => t(`backup.restore.policy.${each}`)}
        note={(each) => t(`backup.restore.policyNote.${each}`)} />
      <div class="actions">
        <button type="button" data-backup="plan-restore" disabled={(into === 'picked_folder' && !folder) || actions.busy !== null} onClick={() => void planRestore()}>
          {chosen.keys.size === 0 ? t('backup.restore.planAll') : t('backup.restore.plan')}
        </button>
      </div>
      {report && (
        <ul class="backup-restore-report" data-report={report.planId}>
          {report.items.map((item) => (
            <li key={item.itemId} data-outcome={item.outcome}>
              <span>{item.label}</span> <span>{t(`files.outcome.${item.outcome}`)}</span>
              {item.message && <span class="error-text"> {item.message}</span>}
            </li>
          ))}
        </ul>
      )}
      {plan && (
        <PlanConfirmDialog
          plan={{ title: t('backup.restore.planTitle'), items: planItems(plan, format.size),
            totals: [{ label: t('backup.restore.items'), value: format.number(plan.items.length) }],
            warnings: [t(`backup.restore.policyNote.${policy}`)] }}
          onConfirm={run}
          onCancel={() => setPlan(null)}
        />
      )}
    </div>
  );
}
