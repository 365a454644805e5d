// The backup page: a new plan (the folders and the destination through the backend's pickers,
// shown by the labels it answers, never paths) with what a backup promises beside it; the plans
// with their authorisation, last attempt and last complete version; a copy run now with its files,
// bytes and time left, read each second while it runs, and a stop that reaches it; and each plan's
// versions with verification, restore, the apps' data and the portable archive; its daily
// schedule and its clean-up.
import { useCallback, useEffect, useState } from 'preact/hooks';
import { failureText, invoke } from '../../bridge/commands';
import type { BackupCapabilities, CopyReport, PlanView } from '../../bridge/contract';
import { later, useT } from '../../i18n';
import type { ModulePageProps } from '../../shared/module-frame';
import { ModuleWorkspaceShell } from '../../shared/ModuleWorkspaceShell';
import { useActions } from '../../shared/use-action';
import { NewPlan } from './NewPlan';
import { Plans, type PlanPanel, type RunningCopy } from './Plans';
import { Retention } from './Retention';
import { Schedule } from './Schedule';
import { Versions } from './Versions';
import './backup.css';

export default function BackupPage({ module, openSettings, showNotice }: ModulePageProps) {
  const t = useT();
  const actions = useActions();
  const [capabilities, setCapabilities] = useState<BackupCapabilities | null>(null);
  const [plans, setPlans] = useState<PlanView[]>([]);
  const [running, setRunning] = useState<RunningCopy | null>(null);
  const [reports, setReports] = useState<Map<string, CopyReport>>(new Map());
  const [panel, setPanel] = useState<{ planId: string; kind: PlanPanel } | null>(null);
  const [versionsRead, setVersionsRead] = useState(0);
  const [failure, setFailure] = useState<string | null>(null);

  const refresh = useCallback(async () => {
    try {
      setPlans(await invoke('zelvo_backup_list_plans', { request: {} }));
    } catch (reason) {
      setFailure(failureText(reason));
    }
  }, []);
  // Reading the plans and the promises starts no work.
  useEffect(() => {
    void refresh();
    invoke('zelvo_backup_capabilities', { request: {} }).then(setCapabilities, (reason) => setFailure(failureText(reason)));
  }, [refresh]);

  // A copy answers when it ends; meanwhile the page reads how far it is and may stop it. A read
  // that lands after the copy ended, or for another copy, is dropped.
  const runningPlan = running?.planId ?? null;
  useEffect(() => {
    if (runningPlan === null) return;
    const read = () =>
      invoke('zelvo_backup_copy_progress', { request: { planId: runningPlan } }).then(
        (progress) => setRunning((current) => (current?.planId === runningPlan ? { ...current, progress } : current)),
        () => undefined);
    void read();
    const timer = setInterval(() => void read(), 1000);
    return () => clearInterval(timer);
  }, [runningPlan]);
  const runCopy = async (plan: PlanView) => {
    if (running) return;
    setFailure(null);
    setRunning({ planId: plan.plan.id, name: plan.plan.name, startedAt: Date.now(), progress: null });
    try {
      const report = await invoke('zelvo_backup_run_copy', { request: { planId: plan.plan.id } });
      setReports((current) => new Map(current).set(plan.plan.id, report));
      setPanel({ planId: plan.plan.id, kind: 'versions' });
      setVersionsRead((count) => count + 1);
    } catch (reason) {
      setFailure(failureText(reason));
    } finally {
      setRunning(null);
      await refresh();
    }
  };

  const shown = plans.find((plan) => plan.plan.id === panel?.planId);
  return (
    <ModuleWorkspaceShell module={module} reserveError error={actions.error ?? failure} onOpenSettings={openSettings}>
      <NewPlan actions={actions} capabilities={capabilities} onDefined={async (summary) => {
        showNotice(later('backup.new.defined', { name: summary.name }));
        await refresh();
      }} />
      <Plans actions={actions} plans={plans} running={running} reports={reports} refresh={refresh}
        onRun={(plan) => void runCopy(plan)} onShow={(planId, kind) => setPanel({ planId, kind })} />
      {shown && panel?.kind === 'versions' && (
        <Versions key={`${shown.plan.id}-${versionsRead}`} actions={actions} plan={shown} capabilities={capabilities} />
      )}
      {shown && panel?.kind === 'schedule' && <Schedule key={shown.plan.id} actions={actions} plan={shown} refresh={refresh} />}
      {shown && panel?.kind === 'retention' && <Retention key={shown.plan.id} actions={actions} plan={shown} refresh={refresh} />}
      {actions.busy && <p class="workspace-note" role="status">{t('progress.working')}</p>}
    </ModuleWorkspaceShell>
  );
}
