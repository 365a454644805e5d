// A plan's versions: each with when it was made, its files and size and the level it reached
// (the backend's label and sentence), unfinished ones marked; a verification's report with its
// scope; and the restore of a version's files into a folder the user picks, planned and
// confirmed before anything is written.
import { useEffect, useState } from 'preact/hooks';
import { failureText, invoke } from '../../bridge/commands';
import type { BackupCapabilities, PlanView, VerificationReport, VersionView } from '../../bridge/contract';
import { usePlural, useT } from '../../i18n';
import { DataTable } from '../../shared/DataTable';
import { useFormat } from '../../shared/format';
import { ErrorText } from '../../shared/Progress';
import type { Actions } from '../../shared/use-action';
import { AppData } from './AppData';
import { Archive } from './Archive';
import { Restore } from './Restore';
import { useVersionName } from './version-name';

// What a version shows below the list, one at a time.
type VersionPanel = 'restore' | 'export' | 'data';
const versionPanels: VersionPanel[] = ['restore', 'export', 'data'];

function Verification({ report }: { report: VerificationReport }) {
  const plural = usePlural();
  const format = useFormat();
  return (
    <div class="backup-verification" data-backup-verification={report.versionId} data-intact={String(report.intact)}>
      <p>{plural('backup.verify.report', report.declared, { matched: format.number(report.matched) })} · {report.sentence}</p>
      {report.scope && <p class="workspace-note">{report.scope}</p>}
      <ul>
        {report.mismatched.map((file) => <li key={file.relativePath} data-mismatch>{file.relativePath} <span class="error-text">{file.message}</span></li>)}
        {report.missing.map((path) => <li key={path} data-missing>{path}</li>)}
      </ul>
    </div>
  );
}

export interface VersionsProps {
  actions: Actions;
  plan: PlanView;
  capabilities: BackupCapabilities | null;
}

export function Versions({ actions, plan, capabilities }: VersionsProps) {
  const t = useT();
  const format = useFormat();
  const planId = plan.plan.id;
  const [versions, setVersions] = useState<VersionView[] | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [verification, setVerification] = useState<VerificationReport | null>(null);
  const versionName = useVersionName();
  const [open, setOpen] = useState<{ version: VersionView; panel: VersionPanel } | null>(null);

  const read = () => invoke('zelvo_backup_list_versions', { request: { planId } }).then(setVersions, (reason) => setFailure(failureText(reason)));
  useEffect(() => void read(), [planId]);

  const verify = (versionId: string, rehearse: boolean) =>
    actions.run('verify', async () => {
      setVerification(await invoke('zelvo_backup_verify_version', { request: { planId, versionId, rehearse } }));
      await read();
    });

  return (
    <section class="backup-versions" data-backup-section="versions" data-plan={planId}>
      <h3>{t('backup.versions.title', { name: plan.plan.name })}</h3>
      <ErrorText text={failure} />
      {versions?.length === 0 && <p>{t('backup.versions.none')}</p>}
      {versions && versions.length > 0 && (
        <DataTable
          label={t('backup.versions.title', { name: plan.plan.name })}
          rows={versions}
          rowKey={(version) => version.versionId}
          initialSort={{ column: 'created', direction: 'descending' }}
          columns={[
            { id: 'version', label: t('backup.versions.column.version'), value: (version) => version.versionId,
              render: (version) => (
                <span data-version={version.versionId} data-unfinished={version.unfinished || undefined}>
                  {versionName(version.versionId)}{version.unfinished && <> · {t('backup.versions.unfinished')}</>}
                </span>
              ) },
            { id: 'created', label: t('backup.versions.column.created'), value: (version) => version.createdAtMs,
              render: (version) => format.date(version.createdAtMs) },
            { id: 'files', label: t('backup.versions.column.files'), numeric: true, value: (version) => version.entryCount,
              render: (version) => format.number(version.entryCount) },
            { id: 'bytes', label: t('backup.versions.column.bytes'), numeric: true, value: (version) => version.totalBytes,
              render: (version) => format.size(version.totalBytes) },
            { id: 'level', label: t('backup.versions.column.level'), value: (version) => version.levelLabel,
              render: (version) => <span data-level={version.level} title={version.levelSentence}>{version.levelLabel}</span> },
            { id: 'actions', label: t('backup.versions.column.actions'), sortable: false, value: () => '',
              render: (version) => (
                <span class="actions">
                  <button type="button" data-backup="verify" disabled={version.unfinished || actions.busy !== null}
                    onClick={() => void verify(version.versionId, false)}>{t('backup.versions.verify')}</button>
                  <button type="button" data-backup="rehearse" disabled={version.unfinished || actions.busy !== null}
                    onClick={() => void verify(version.versionId, true)}>{t('backup.versions.rehearse')}</button>
                  {versionPanels.map((panel) => (
                    <button key={panel} type="button" data-backup={panel} disabled={version.unfinished}
                      onClick={() => setOpen({ version, panel })}>{t(`backup.versions.${panel}`)}</button>
                  ))}
                </span>
              ) },
          ]}
        />
      )}
      {verification && <Verification report={verification} />}
      {open && <VersionPanelOf panel={open.panel} version={open.version} actions={actions} planId={planId} capabilities={capabilities}
        name={versionName(open.version.versionId, open.version.createdAtMs)} />}
    </section>
  );
}

// The panel chosen for a version, under the version's name.
function VersionPanelOf({ panel, version, name, actions, planId, capabilities }: {
  panel: VersionPanel;
  version: VersionView;
  name: string;
  actions: Actions;
  planId: string;
  capabilities: BackupCapabilities | null;
}) {
  const props = { actions, planId, versionId: version.versionId, versionName: name };
  if (panel === 'restore') return <Restore key={version.versionId} {...props} />;
  if (panel === 'export') return <Archive key={version.versionId} {...props} capabilities={capabilities} />;
  return <AppData key={version.versionId} {...props} capabilities={capabilities} />;
}
