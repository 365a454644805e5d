// Restoring a version's files: all of them or those chosen among the version's files (found by
// a search inside it), into the restore folder the user picks, under the policy for a file that
// is already there. The backend's plan lists each item, blocked ones with their reason, and
// only the confirmation writes; each item's outcome is shown after.
import { useEffect, useState } from 'preact/hooks';
import { failureText, invoke } from '../../bridge/commands';
import type { BackupConflictPolicy, Plan, PlanRunReport, VersionFileHit } from '../../bridge/contract';
import { useT } from '../../i18n';
import { DataTable, type Selection } from '../../shared/DataTable';
import { useFormat } from '../../shared/format';
import { PlanConfirmDialog, planItems } from '../../shared/PlanConfirmDialog';
import { ErrorText } from '../../shared/Progress';
import type { Actions } from '../../shared/use-action';

const policies: BackupConflictPolicy[] = ['new_folder_only', 'keep_replaced_aside', 'overwrite'];
const noneChosen: Selection = { keys: new Set(), anchor: null };

export interface RestoreProps {
  actions: Actions;
  planId: string;
  versionId: string;
}

export function Restore({ actions, planId, versionId }: RestoreProps) {
  const t = useT();
  const format = useFormat();
  const [query, setQuery] = useState('');
  const [files, setFiles] = useState<VersionFileHit[]>([]);
  const [chosen, setChosen] = useState<Selection>(noneChosen);
  const [folder, setFolder] = useState<string | null>(null);
  const [policy, setPolicy] = useState<BackupConflictPolicy>('new_folder_only');
  const [plan, setPlan] = useState<Plan | null>(null);
  const [report, setReport] = useState<PlanRunReport | null>(null);
  const [failure, setFailure] = useState<string | null>(null);

  useEffect(() => {
    invoke('zelvo_backup_search_version', { request: { planId, versionId, query } }).then(setFiles, (reason) => setFailure(failureText(reason)));
  }, [planId, versionId, query]);

  const pickFolder = () =>
    actions.run('restore-folder', async () => setFolder(await invoke('zelvo_backup_pick_restore_destination', { request: {} })));
  const planRestore = () =>
    actions.run('plan-restore', async () => {
      setReport(null);
      setPlan(await invoke('zelvo_backup_plan_restore', { request: { planId, versionId, wanted: [...chosen.keys], policy } }));
    });
  const run = async () => {
    if (!plan) return;
    const answer = await invoke('zelvo_backup_run_restore', { request: { planId, versionId, restorePlanId: plan.id, revision: plan.revision, policy } });
    setPlan(null);
    setReport(answer);
  };

  return (
    <div class="backup-restore" data-backup-restore={versionId}>
      <h4>{t('backup.restore.title', { version: versionId })}</h4>
      <label>
        {t('backup.restore.search')}
        <input type="search" data-backup="restore-search" value={query} onInput={(event) => setQuery(event.currentTarget.value)} />
      </label>
      <ErrorText text={failure} />
      <DataTable
        label={t('backup.restore.wanted')}
        rows={files}
        rowKey={(file) => file.relativePath}
        rowLabel={(file) => file.relativePath}
        selection={chosen}
        onSelectionChange={setChosen}
        initialSort={{ column: 'path', direction: 'ascending' }}
        columns={[
          { id: 'path', label: t('backup.restore.items'), value: (file) => file.relativePath,
            render: (file) => <span data-version-file={file.relativePath}>{file.relativePath}</span> },
          { id: 'bytes', label: t('backup.versions.column.bytes'), numeric: true, value: (file) => file.bytes, render: (file) => format.size(file.bytes) },
        ]}
      />
      <div class="actions">
        <button type="button" data-backup="pick-restore-folder" disabled={actions.busy !== null} onClick={() => void pickFolder()}>
          {t('backup.restore.folder')}
        </button>
        {folder && <span data-backup="restore-folder">{t('backup.restore.folderShown', { folder })}</span>}
      </div>
      <fieldset>
        <legend>{t('backup.restore.policy')}</legend>
        {policies.map((each) => (
          <label key={each}>
            <input type="radio" name={`restore-policy-${versionId}`} value={each} data-policy={each} checked={policy === each}
              onChange={() => setPolicy(each)} />
            {t(`backup.restore.policy.${each}`)}
            <span class="workspace-note"> {t(`backup.restore.policyNote.${each}`)}</span>
          </label>
        ))}
      </fieldset>
      <div class="actions">
        <button type="button" data-backup="plan-restore" disabled={!folder || actions.busy !== null} onClick={() => void planRestore()}>
          {t('backup.restore.plan')}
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
