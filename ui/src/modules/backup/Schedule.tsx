// A plan's daily schedule: up to eight times of day, entered and shown in local time, each
// with the UTC time the backend keeps beside; what to do with times missed while the program was closed; on or
// off. Beside it the worker's state and last failure, and one check of the schedule now with
// what it decided for each plan.
import { useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { CatchUpPolicy, PlanView, ScheduleTickReport, ScheduleWorkerStatus, ScheduledRunOutcome } from '../../bridge/contract';
import { useT } from '../../i18n';
import { useFormat } from '../../shared/format';
import type { Actions } from '../../shared/use-action';
import { formatDayMinutes, localOfUtc, maxScheduleTimes, scheduleMinutes } from './schedule-times';
import { useVersionName } from './version-name';

const catchUps: CatchUpPolicy[] = ['ask', 'skip', 'run_once_on_return'];

// Changes go through updaters, so typing and adding a field in one turn both hold.
export interface TimesFieldProps {
  times: string[];
  onChange: (update: (times: string[]) => string[]) => void;
  offsetMinutes: number;
}

export function TimesField({ times, onChange, offsetMinutes }: TimesFieldProps) {
  const t = useT();
  return (
    <ol class="backup-times" data-backup="schedule-times">
      {times.map((time, index) => {
        const minutes = scheduleMinutes([time], offsetMinutes);
        return (
          <li key={index}>
            <label>
              {t('backup.schedule.timeLocal', { number: index + 1 })}
              <input type="text" inputMode="numeric" placeholder={t('backup.schedule.placeholder')} data-time={index} value={time}
                onInput={(event) => {
                  const typed = event.currentTarget.value;
                  onChange((current) => current.map((each, at) => (at === index ? typed : each)));
                }} />
            </label>
            <span class="workspace-note" data-utc={index}>
              {minutes === null ? t('backup.schedule.notATime') : minutes.length > 0 ? t('backup.schedule.utc', { time: formatDayMinutes(minutes[0]!) }) : ''}
            </span>
          </li>
        );
      })}
      {times.length < maxScheduleTimes && (
        <li><button type="button" data-backup="add-time" onClick={() => onChange((current) => [...current, ''])}>{t('backup.schedule.addTime')}</button></li>
      )}
    </ol>
  );
}

function outcomeText(t: ReturnType<typeof useT>, versionName: (id: string) => string, outcome: ScheduledRunOutcome): string {
  if (typeof outcome === 'string') return t(`backup.tick.${outcome}`);
  if ('completed' in outcome) return t('backup.tick.completed', { version: versionName(outcome.completed.version_id) });
  return outcome.failed.message;
}

export interface ScheduleProps {
  actions: Actions;
  plan: PlanView;
  refresh: () => Promise<void>;
  offsetMinutes?: number;  // the local zone's, as Date.getTimezoneOffset() gives it
}

export function Schedule({ actions, plan, refresh, offsetMinutes = new Date().getTimezoneOffset() }: ScheduleProps) {
  const t = useT();
  const versionName = useVersionName();
  const format = useFormat();
  // The form opens with the stored times, so saving keeps what it does not change.
  const stored = plan.schedule.dailyMinutes;
  const [times, setTimes] = useState<string[]>(() => (stored.length > 0 ? stored.map((utc) => localOfUtc(utc, offsetMinutes)) : ['']));
  const [enabled, setEnabled] = useState(plan.schedule.enabled);
  const [catchUp, setCatchUp] = useState<CatchUpPolicy>(plan.schedule.catchUp);
  const [worker, setWorker] = useState<ScheduleWorkerStatus | null>(null);
  const [tick, setTick] = useState<ScheduleTickReport | null>(null);
  const minutes = scheduleMinutes(times, offsetMinutes);
  const save = () =>
    actions.run('schedule', async () => {
      if (minutes === null) return;
      await invoke('zelvo_backup_set_schedule', { request: { planId: plan.plan.id, schedule: { enabled, dailyMinutes: minutes, catchUp } } });
      await refresh();
    });
  const readWorker = () => actions.run('worker', async () => setWorker(await invoke('zelvo_backup_schedule_worker_status', { request: {} })));
  const checkNow = () =>
    actions.run('tick', async () => {
      setTick(await invoke('zelvo_backup_run_schedule_tick', { request: {} }));
      await refresh();
    });
  const next = plan.schedule.nextOpportunityMs;
  return (
    <section class="backup-schedule" data-backup-section="schedule" data-plan={plan.plan.id}>
      <h3>{t('backup.schedule.title', { name: plan.plan.name })}</h3>
      <p class="workspace-note">{plan.schedule.availability}</p>
      <p data-backup="next">{next === null ? t('backup.schedule.noNext') : t('backup.schedule.next', { when: format.date(next) })}</p>
      <label>
        <input type="checkbox" data-backup="schedule-enabled" checked={enabled} onChange={(event) => setEnabled(event.currentTarget.checked)} />
        {t('backup.schedule.enabled')}
      </label>
      <TimesField times={times} onChange={setTimes} offsetMinutes={offsetMinutes} />
      <label>
        {t('backup.schedule.catchUp')}
        <select data-backup="catch-up" value={catchUp} onChange={(event) => setCatchUp(event.currentTarget.value as CatchUpPolicy)}>
          {catchUps.map((each) => <option key={each} value={each}>{t(`backup.catchUp.${each}`)}</option>)}
        </select>
      </label>
      <div class="actions">
        <button type="button" data-backup="save-schedule" disabled={minutes === null || actions.busy !== null} onClick={() => void save()}>
          {t('backup.schedule.save')}
        </button>
        <button type="button" data-backup="worker-status" disabled={actions.busy !== null} onClick={() => void readWorker()}>
          {t('backup.worker.read')}
        </button>
        <button type="button" data-backup="tick" disabled={actions.busy !== null} onClick={() => void checkNow()}>{t('backup.tick.run')}</button>
      </div>
      {worker && (
        <p data-backup="worker" data-running={String(worker.running)}>
          {worker.running ? t('backup.worker.running') : t('backup.worker.stopped')}
          {worker.lastFailure && <span class="error-text"> {worker.lastFailure}</span>}
        </p>
      )}
      {tick && (
        <ul data-backup="tick-report">
          {tick.plans.length === 0 && <li>{t('backup.tick.nothing')}</li>}
          {tick.plans.map((run) => <li key={run.planId}>{run.planId}: {outcomeText(t, versionName, run.outcome)}</li>)}
        </ul>
      )}
    </section>
  );
}
