// The session: while one is live, its goal and origin, the timer, the alerts not yet put
// away, the micro-tasks to tick, the materials with their availability, the notes and the
// next step, pause or resume and finish, and the focus app's notices on what a session is.
// Without one, the form that starts a session (from a preparation or a goal, with a timer
// mode), the recovery of a session the hub left running, and the session just finished.
import { useContext, useEffect, useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { MaterialView, SessionView } from '../../bridge/contract';
import { I18nContext, useT } from '../../i18n';
import { useFormat } from '../../shared/format';
import { msToMinutes, timerMode, wallTime, type ModeFields } from './model';
import { TimerDisplay } from './TimerDisplay';
import type { Focus } from './use-focus';

export function Session({ focus }: { focus: Focus }) {
  const t = useT();
  return (
    <section class="focus-session" aria-labelledby="focus-session-title">
      <h3 id="focus-session-title">{t('focus.session.title')}</h3>
      {focus.alerts.length > 0 && <Alerts focus={focus} />}
      {focus.live ? <LiveSession focus={focus} view={focus.live} /> : <NoSession focus={focus} />}
    </section>
  );
}

function Alerts({ focus }: { focus: Focus }) {
  const t = useT();
  const { locale } = useContext(I18nContext);
  return (
    <ul class="focus-alerts" aria-label={t('focus.alerts.shown')}>
      {focus.alerts.map((alert) => (
        <li key={`${alert.kind}@${alert.atWallMs}`} data-focus-alert={alert.kind} role="status">
          <span>{alert.message}</span>
          <span class="focus-when">{wallTime(alert.atWallMs, locale)}</span>
          <button type="button" data-focus="put-away" onClick={() => focus.putAway(alert)}>{t('focus.alerts.putAway')}</button>
        </li>
      ))}
    </ul>
  );
}

export function Materials({ materials }: { materials: MaterialView[] }) {
  const t = useT();
  if (materials.length === 0) return null;
  return (
    <ul class="focus-materials" aria-label={t('focus.materials.title')}>
      {materials.map((material) => (
        <li key={material.id} data-focus-material={material.label} data-status={material.status}>
          {material.label}{' · '}
          {material.status === 'available' ? t('focus.materials.available') : (material.note ?? t('focus.materials.unavailable'))}
        </li>
      ))}
    </ul>
  );
}

function LiveSession({ focus, view }: { focus: Focus; view: SessionView }) {
  const t = useT();
  const idle = focus.actions.busy === null;
  const session = view.session;
  const [notes, setNotes] = useState(session.notes);
  const [nextStep, setNextStep] = useState(session.nextStep);
  // The fields follow the session until the person writes in them.
  const [editing, setEditing] = useState(false);
  useEffect(() => {
    if (editing) return;
    setNotes(session.notes);
    setNextStep(session.nextStep);
  }, [session.notes, session.nextStep, editing]);
  const paused = view.timer.state === 'paused' || view.timer.state === 'awaiting_resume';
  const saveNotes = async () => {
    const saved = await focus.changeSession('notes', (revision) => invoke('zelvo_focus_set_notes', { request: { revision, notes, nextStep } }));
    if (saved) setEditing(false);
  };
  return (
    <div class="focus-live" data-focus="live" data-revision={view.revision}>
      <h4 data-focus="goal">{session.goal}</h4>
      {session.agendaOrigin && <p data-focus="origin">{t('focus.origin', { label: session.agendaOrigin.label })}</p>}
      {focus.recoveryNotice && <p class="workspace-note" data-focus="recovery">{focus.recoveryNotice}</p>}
      <TimerDisplay timer={view.timer} />
      <div class="row">
        {view.timer.state === 'running' && (
          <button type="button" data-focus="pause" disabled={!idle}
            onClick={() => void focus.changeSession('pause', (revision) => invoke('zelvo_focus_pause_session', { request: { revision } }))}>
            {t('focus.session.pause')}
          </button>
        )}
        {paused && (
          <button type="button" class="primary" data-focus="resume" disabled={!idle}
            onClick={() => void focus.changeSession('resume', (revision) => invoke('zelvo_focus_resume_session', { request: { revision } }))}>
            {t('focus.session.resume')}
          </button>
        )}
        <button type="button" data-focus="finish" disabled={!idle}
          onClick={() => void focus.changeSession('finish', (revision) =>
            invoke('zelvo_focus_finish_session', { request: editing ? { revision, notes, nextStep } : { revision } }))}>
          {t('focus.session.finish')}
        </button>
      </div>
      {session.tasks.length > 0 && (
        <fieldset class="focus-tasks">
          <legend>{t('focus.tasks.title', { done: session.tasksDone, total: session.tasksTotal })}</legend>
          {session.tasks.map((task) => (
            <label key={task.id} data-focus-task={task.id} data-done={task.done ? 'yes' : 'no'}>
              {/* The box shows what the session holds: it changes with the answer, not the click. */}
              <input type="checkbox" checked={task.done} disabled={!idle}
                onClick={(event) => {
                  event.preventDefault();
                  void focus.changeSession('task', (revision) =>
                    invoke('zelvo_focus_set_task_done', { request: { revision, taskId: task.id, done: !task.done } }));
                }} />
              {task.text}
            </label>
          ))}
        </fieldset>
      )}
      <Materials materials={session.materials} />
      <form class="focus-notes" onSubmit={(event) => { event.preventDefault(); void saveNotes(); }}>
        <label>{t('focus.notes.notes')}
          <textarea data-focus="notes" rows={3} value={notes} onInput={(event) => { setEditing(true); setNotes(event.currentTarget.value); }} />
        </label>
        <label>{t('focus.notes.nextStep')}
          <input data-focus="next-step" value={nextStep} onInput={(event) => { setEditing(true); setNextStep(event.currentTarget.value); }} />
        </label>
        <button type="submit" data-focus="save-notes" disabled={!idle || !editing}>{t('focus.notes.save')}</button>
      </form>
      <p class="workspace-note" data-focus="ownership">{view.ownershipNotice}</p>
      <p class="workspace-note" data-focus="completion">{view.completionNotice}</p>
    </div>
  );
}

function NoSession({ focus }: { focus: Focus }) {
  const t = useT();
  const format = useFormat();
  const idle = focus.actions.busy === null;
  const finished = focus.finished;
  // A session stored as running while none runs here was left so when the hub closed.
  const leftRunning = focus.history?.sessions.some((session) => session.state === 'live') ?? false;
  return (
    <>
      <p class="state" data-focus="no-session">{t('focus.session.none')}</p>
      {finished && (
        <p data-focus="finished">
          {t('focus.session.finished', { goal: finished.session.goal, worked: format.duration(finished.session.workedMs) })}
        </p>
      )}
      {focus.recoveryNotice && <p class="workspace-note" data-focus="recovery">{focus.recoveryNotice}</p>}
      {leftRunning && <p class="workspace-note" data-focus="left-running">{t('focus.session.leftRunning')}</p>}
      <StartSession focus={focus} />
      <div class="row">
        <button type="button" class={leftRunning ? 'primary' : undefined} data-focus="recover" disabled={!idle}
          onClick={() => void focus.recover()}>
          {t('focus.session.recover')}
        </button>
      </div>
    </>
  );
}

function StartSession({ focus }: { focus: Focus }) {
  const t = useT();
  const idle = focus.actions.busy === null;
  const preparations = focus.preparations?.preparations ?? [];
  const [from, setFrom] = useState('');
  const [goal, setGoal] = useState('');
  const [mode, setMode] = useState<ModeFields>({ kind: 'countdown', countdown: '25', work: '25', rest: '5', cycles: '4' });
  const chosen = preparations.find((preparation) => String(preparation.id) === from) ?? null;
  const choose = (id: string) => {
    setFrom(id);
    const preparation = preparations.find((each) => String(each.id) === id);
    if (preparation?.plannedMs) setMode((fields) => ({ ...fields, countdown: msToMinutes(preparation.plannedMs) }));
  };
  const start = () => void focus.start(chosen ? { preparationId: chosen.id, mode: timerMode(mode) } : { goal, mode: timerMode(mode) });
  const field = (key: 'countdown' | 'work' | 'rest' | 'cycles', label: string) => (
    <label>{label}
      <input type="number" min={1} data-focus={`mode-${key}`} value={mode[key]}
        onInput={(event) => setMode({ ...mode, [key]: event.currentTarget.value })} />
    </label>
  );
  return (
    <form class="focus-start" onSubmit={(event) => { event.preventDefault(); start(); }}>
      <label>{t('focus.start.from')}
        <select data-focus="start-from" value={from} onChange={(event) => choose(event.currentTarget.value)}>
          <option value="">{t('focus.start.fromGoal')}</option>
          {preparations.map((preparation) => <option key={preparation.id} value={String(preparation.id)}>{preparation.goal}</option>)}
        </select>
      </label>
      {!chosen && (
        <label>{t('focus.start.goal')}
          <input data-focus="start-goal" value={goal} onInput={(event) => setGoal(event.currentTarget.value)} />
        </label>
      )}
      <fieldset>
        <legend>{t('focus.mode.title')}</legend>
        {(['stopwatch', 'countdown', 'interval'] as const).map((kind) => (
          <label key={kind}>
            <input type="radio" name="focus-mode" data-focus-mode={kind} checked={mode.kind === kind} onChange={() => setMode({ ...mode, kind })} />
            {t(`focus.mode.${kind}`)}
          </label>
        ))}
      </fieldset>
      {mode.kind === 'countdown' && field('countdown', t('focus.mode.minutes'))}
      {mode.kind === 'interval' && (
        <div class="row">
          {field('work', t('focus.mode.work'))}
          {field('rest', t('focus.mode.rest'))}
          {field('cycles', t('focus.mode.cycles'))}
        </div>
      )}
      <button type="submit" class="primary" data-focus="start" disabled={!idle}>{t('focus.start.run')}</button>
    </form>
  );
}
