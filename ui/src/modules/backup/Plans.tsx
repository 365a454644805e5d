// The plans: each with its folders and destination by the backend's labels, its authorisation,
// last attempt, last complete version and schedule; copy now, stop, revoke and the versions.
// Stop is no user action that waits its turn: it must reach a copy under way.
import { invoke } from '../../bridge/commands';
import type { CopyProgressView, CopyReport, PlanView } from '../../bridge/contract';
import { usePlural, useT } from '../../i18n';
import { useFormat } from '../../shared/format';
import { Progress } from '../../shared/Progress';
import type { Actions } from '../../shared/use-action';
import { copyMeasure, timeLeftMs } from './copy-progress';
import { useVersionName } from './version-name';

// What a plan shows below the list, one at a time.
export type PlanPanel = 'versions' | 'schedule' | 'retention';
const panels: PlanPanel[] = ['versions', 'schedule', 'retention'];

export interface RunningCopy {
  planId: string;
  name: string;
  startedAt: number;
  progress: CopyProgressView | null;  // the last read, none before the first
}

// A running copy: the share of its bytes done, its files, the time left, and its stop.
export function CopyRunning({ running, onStop, now = Date.now }: { running: RunningCopy; onStop: () => void; now?: () => number }) {
  const t = useT();
  const plural = usePlural();
  const format = useFormat();
  const measure = copyMeasure(running.progress);
  const left = timeLeftMs(measure, now() - running.startedAt);
  return (
    <div data-backup="copy-progress">
      <Progress label={t('backup.copy.running', { name: running.name })} done={measure?.done} total={measure?.total}
        unit={measure?.unit} startedAt={running.startedAt} onStop={onStop} now={now} />
      {measure && running.progress && (
        <p class="workspace-note" data-backup="copy-files">
          {plural('backup.copy.files', running.progress.filesTotal, { done: format.number(running.progress.filesDone) })}
          {left !== null && <> · {t('backup.copy.timeLeft', { time: format.duration(left) })}</>}
        </p>
      )}
    </div>
  );
}

export function CopyOutcome({ report }: { report: CopyReport }) {
  const t = useT();
  const format = useFormat();
  const versionName = useVersionName();
  const state = report.cancelled ? 'cancelled' : report.complete ? 'complete' : 'incomplete';
  return (
    <div class="backup-report" data-backup-report={report.versionId} data-state={state}>
      <p>
        {t('backup.copy.report', { version: versionName(report.versionId), copied: format.number(report.copied), skipped: format.number(report.skipped),
          failed: format.number(report.failed), bytes: format.size(report.totalBytes) })} · {t(`backup.copy.${state}`)}
      </p>
      {report.entries.length > 0 && (
        <ul>
          {report.entries.map((entry) => (
            <li key={entry.relativePath} data-outcome={entry.outcome}><span>{entry.relativePath}</span> <span class="error-text">{entry.message}</span></li>
          ))}
        </ul>
      )}
    </div>
  );
}

export interface PlansProps {
  actions: Actions;
  plans: PlanView[];
  running: RunningCopy | null;
  reports: Map<string, CopyReport>;
  refresh: () => Promise<void>;
  onRun: (plan: PlanView) => void;
  onShow: (planId: string, panel: PlanPanel) => void;
}

export function Plans({ actions, plans, running, reports, refresh, onRun, onShow }: PlansProps) {
  const t = useT();
  const format = useFormat();
  const versionName = useVersionName();
  const stop = (planId: string) => invoke('zelvo_backup_stop_copy', { request: { planId } }).then(refresh, () => refresh());
  const revoke = (planId: string) =>
    actions.run('revoke', async () => {
      await invoke('zelvo_backup_revoke_authorisation', { request: { planId } });
      await refresh();
    });
  return (
    <section class="backup-plans" data-backup-section="plans">
      <h3>{t('backup.plans.title')}</h3>
      <button type="button" data-backup="refresh-plans" onClick={() => void refresh()}>{t('backup.plans.refresh')}</button>
      {plans.length === 0 && <p>{t('backup.plans.none')}</p>}
      {plans.map((view) => {
        const { plan, schedule } = view;
        const copying = running?.planId === plan.id;
        const report = reports.get(plan.id);
        return (
          <article key={plan.id} class="backup-plan" data-plan={plan.id} data-running={copying || view.running || undefined}>
            <h4>{plan.name} · {t(`backup.persistence.${plan.persistence}`)}</h4>
            <p>{t('backup.plan.sources', { sources: plan.sourceLabels.join(', ') })}</p>
            <p>{t('backup.plan.destination', { folder: plan.destinationLabel })}</p>
            <p class="workspace-note">{plan.scopeSentence}</p>
            <p data-backup="authorisation" data-authorised={String(view.authorised !== false)}>
              {view.authorised === false ? t('backup.plan.notAuthorised') : t('backup.plan.authorised')}
              {' · '}{schedule.enabled ? t('backup.plan.scheduleOn') : t('backup.plan.scheduleOff')}
            </p>
            <p>
              {schedule.lastAttemptMs === null ? t('backup.plan.neverAttempted') : t('backup.plan.lastAttempt', { when: format.date(schedule.lastAttemptMs) })}
              {schedule.lastCompletedVersion && <> · {t('backup.plan.lastVersion', { version: versionName(schedule.lastCompletedVersion) })}</>}
            </p>
            <div class="actions">
              <button type="button" data-backup="run-copy" disabled={running !== null || view.running || actions.busy !== null}
                onClick={() => onRun(view)}>{t('backup.copy.run')}</button>
              {panels.map((panel) => (
                <button key={panel} type="button" data-backup={`show-${panel}`} onClick={() => onShow(plan.id, panel)}>{t(`backup.plan.${panel}`)}</button>
              ))}
              {plan.persistence === 'saved' && view.authorised === true && (
                <button type="button" data-backup="revoke" disabled={actions.busy !== null} onClick={() => void revoke(plan.id)}>
                  {t('backup.plan.revoke')}
                </button>
              )}
            </div>
            {copying && <CopyRunning running={running} onStop={() => void stop(plan.id)} />}
            {report && <CopyOutcome report={report} />}
          </article>
        );
      })}
    </section>
  );
}
