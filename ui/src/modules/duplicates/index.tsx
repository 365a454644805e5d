// The duplicates page: folders chosen in the system's dialog and a minimum size, a scan
// followed while it walks and compares (with its stop), the groups it found, and the files
// chosen from byte-identical groups sent to the Trash after a confirmation, with each file's
// outcome and the groups as they stand afterwards. Opening the page starts no scan.
import { useState } from 'preact/hooks';
import { useT } from '../../i18n';
import type { ModulePageProps } from '../../shared/module-frame';
import { ModuleWorkspaceShell } from '../../shared/ModuleWorkspaceShell';
import { PlanConfirmDialog } from '../../shared/PlanConfirmDialog';
import { useFormat } from '../../shared/format';
import { ErrorText } from '../../shared/Progress';
import { QuickActions } from '../../shared/workspace-scaffold';
import { chosenFiles } from './choice';
import { DeletionOutcome } from './Deletion';
import { Groups } from './Groups';
import { ScanForm } from './ScanForm';
import { isRunning, useDuplicates } from './use-duplicates';
import './duplicates.css';

export default function DuplicatesPage(props: ModulePageProps) {
  const t = useT();
  const format = useFormat();
  const page = useDuplicates(props.refreshSnapshot);
  const [confirming, setConfirming] = useState(false);
  const status = page.status;
  const choice = status ? chosenFiles(status.groups, page.chosen) : { paths: [], bytes: 0 };
  const sizeOf = new Map(status?.groups.flatMap((group) => group.files.map((file) => [file.path, file.sizeBytes] as const)) ?? []);
  const send = async () => {
    await page.remove(choice.paths);
    setConfirming(false);
  };
  return (
    <ModuleWorkspaceShell module={props.module} onOpenSettings={props.openSettings} reserveError error={page.actions.error ?? page.statusError}>
      <QuickActions {...props} />
      <p class="workspace-note" data-duplicates="about">{t('duplicates.about')}</p>
      <ScanForm page={page} />
      {status?.phase === 'idle' && <p class="workspace-note" data-duplicates="idle">{t('duplicates.idle')}</p>}
      {status?.phase === 'cancelled' && <p class="workspace-note" data-duplicates="cancelled">{t('duplicates.cancelled')}</p>}
      {status?.phase === 'failed' && (
        <div data-duplicates="failed">
          <p>{t('duplicates.failed')}</p>
          <ErrorText text={status.error} />
        </div>
      )}
      {page.deletion && <DeletionOutcome deletion={page.deletion} />}
      {status?.phase === 'complete' && (
        <Groups status={status} chosen={page.chosen} onChoose={page.setChosen} busy={page.actions.busy !== null}
          onDelete={() => setConfirming(true)} />
      )}
      {confirming && status && !isRunning(status.phase) && (
        <PlanConfirmDialog
          plan={{
            title: t('duplicates.confirm.title'),
            items: choice.paths.map((path) => ({ id: path, label: path, detail: format.size(sizeOf.get(path) ?? 0) })),
            totals: [
              { label: t('duplicates.confirm.files'), value: format.number(choice.paths.length) },
              { label: t('duplicates.confirm.bytes'), value: format.size(choice.bytes) },
            ],
            warnings: [t('duplicates.confirm.trash')],
          }}
          onConfirm={send}
          onCancel={() => setConfirming(false)}
        />
      )}
      {page.actions.busy && <p class="workspace-note" role="status" data-duplicates="busy">{t('duplicates.busy')}</p>}
    </ModuleWorkspaceShell>
  );
}
