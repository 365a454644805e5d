// The history of sessions: the filter (days, only the interrupted ones, one preparation), the
// totals of what is listed, the sessions with their worked time and micro-tasks; a session
// deleted, the history cleared, its records written out as text, and the open micro-tasks of
// a session carried, with the materials and goal chosen, into a new preparation.
import { useContext, useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { MicroTask, SessionSummary } from '../../bridge/contract';
import { I18nContext, later, useT } from '../../i18n';
import { DataTable, type Column } from '../../shared/DataTable';
import { DateField } from '../../shared/DateField';
import { Dialog } from '../../shared/Dialog';
import { useFormat } from '../../shared/format';
import { ErrorText } from '../../shared/Progress';
import { dayMovedWithStart } from '../../shared/typed-dates';
import type { ShowNotice } from '../../shared/Toasts';
import { Confirm } from './Confirm';
import { historyFilter, wallDate, type FilterFields } from './model';
import type { Focus } from './use-focus';

export function History({ focus, showNotice }: { focus: Focus; showNotice: ShowNotice }) {
  const t = useT();
  const format = useFormat();
  const { locale } = useContext(I18nContext);
  const view = focus.history;
  const idle = focus.actions.busy === null;
  const [fields, setFields] = useState<FilterFields>({ from: '', to: '', onlyInterrupted: false, preparationId: null });
  // The range's days as their fields hold them: null while one names no day. The end keeps its
  // distance to the start when the start moves.
  const [range, setRange] = useState<{ from: string | null; to: string | null }>({ from: '', to: '' });
  const readable = range.from !== null && range.to !== null;
  const filter = () => historyFilter({ ...fields, from: range.from ?? '', to: range.to ?? '' });
  const [deleting, setDeleting] = useState<SessionSummary | null>(null);
  const [clearing, setClearing] = useState(false);
  const [carrying, setCarrying] = useState<{ session: SessionSummary; pending: MicroTask[] } | null>(null);
  const [exported, setExported] = useState('');
  const revision = view?.revision ?? 0;
  const remove = async (session: SessionSummary) => {
    setDeleting(null);
    await focus.change('delete-session', () => invoke('zelvo_focus_delete_session', { request: { sessionId: session.id, revision } }));
  };
  const clear = async () => {
    setClearing(false);
    await focus.change('clear-history', () => invoke('zelvo_focus_clear_history', { request: { revision } }));
  };
  const carry = (session: SessionSummary) =>
    void focus.actions.run('pending', async () => {
      setCarrying({ session, pending: await invoke('zelvo_focus_pending_tasks', { request: { sessionId: session.id } }) });
    });
  const exportNow = () =>
    void focus.actions.run('export', async () => setExported(JSON.stringify(await invoke('zelvo_focus_export_history', { request: {} }), null, 1)));
  const columns: Column<SessionSummary>[] = [
    { id: 'goal', label: t('focus.history.goal'), value: (row) => row.goal },
    { id: 'started', label: t('focus.history.started'), value: (row) => row.startedWallMs, render: (row) => wallDate(row.startedWallMs, locale) },
    { id: 'mode', label: t('focus.history.mode'), value: (row) => t(`focus.mode.${row.mode.kind}`) },
    { id: 'worked', label: t('focus.history.worked'), value: (row) => row.workedMs, render: (row) => format.duration(row.workedMs), numeric: true },
    { id: 'tasks', label: t('focus.history.tasks'), value: (row) => row.tasksDone, render: (row) => `${row.tasksDone}/${row.tasksTotal}`, numeric: true },
    {
      id: 'state', label: t('focus.history.state'), value: (row) => row.state,
      render: (row) => [row.state === 'live' ? t('focus.history.live') : t('focus.history.finished'), row.interrupted ? t('focus.history.interrupted') : '']
        .filter(Boolean).join(' · '),
    },
    {
      id: 'do', label: t('focus.history.actions'), value: () => null, sortable: false,
      // The session running now is changed through the session itself.
      render: (row) => row.id === focus.live?.session.id ? null : (
        <span class="row" data-focus-session={row.id}>
          {row.tasksDone < row.tasksTotal && (
            <button type="button" data-focus="carry" disabled={!idle} onClick={() => carry(row)}>{t('focus.carry.run')}</button>
          )}
          <button type="button" data-focus="delete-session" disabled={!idle} onClick={() => setDeleting(row)}>{t('focus.history.delete')}</button>
        </span>
      ),
    },
  ];
  const preparations = focus.preparations?.preparations ?? [];
  return (
    <section class="focus-history" aria-labelledby="focus-history-title">
      <h3 id="focus-history-title">{t('focus.history.title')}</h3>
      <form class="row focus-filter" onSubmit={(event) => { event.preventDefault(); if (readable) void focus.readHistory(filter()); }}>
        <label>{t('focus.filter.from')}<DateField data-focus="filter-from" value={range.from}
          onChange={(from, since) => setRange(({ to }) => ({ from, to: dayMovedWithStart(since, from, to) }))} /></label>
        <label>{t('focus.filter.to')}<DateField data-focus="filter-to" value={range.to} onChange={(to) => setRange({ ...range, to })} /></label>
        <label>
          <input type="checkbox" data-focus="filter-interrupted" checked={fields.onlyInterrupted}
            onChange={(event) => setFields({ ...fields, onlyInterrupted: event.currentTarget.checked })} />
          {t('focus.filter.interrupted')}
        </label>
        <label>{t('focus.filter.preparation')}
          <select data-focus="filter-preparation" value={fields.preparationId === null ? '' : String(fields.preparationId)}
            onChange={(event) => setFields({ ...fields, preparationId: event.currentTarget.value === '' ? null : Number(event.currentTarget.value) })}>
            <option value="">{t('focus.filter.anyPreparation')}</option>
            {preparations.map((preparation) => <option key={preparation.id} value={String(preparation.id)}>{preparation.goal}</option>)}
          </select>
        </label>
        <button type="submit" data-focus="filter" disabled={!idle || !readable}>{t('focus.filter.apply')}</button>
      </form>
      {view && (
        <>
          <dl class="facts focus-totals" data-focus="totals" data-sessions={view.totals.sessions} data-worked={view.totals.workedMs}
            data-tasks-done={view.totals.tasksDone} data-tasks-total={view.totals.tasksTotal}>
            <dt>{t('focus.totals.sessions')}</dt><dd>{format.number(view.totals.sessions)}</dd>
            <dt>{t('focus.totals.worked')}</dt><dd>{format.duration(view.totals.workedMs)}</dd>
            <dt>{t('focus.totals.suspended')}</dt><dd>{format.duration(view.totals.suspendedMs)}</dd>
            <dt>{t('focus.totals.interrupted')}</dt><dd>{format.number(view.totals.interruptedSessions)}</dd>
            <dt>{t('focus.totals.tasks')}</dt><dd>{t('focus.totals.tasksOf', { done: view.totals.tasksDone, total: view.totals.tasksTotal })}</dd>
          </dl>
          <DataTable label={t('focus.history.title')} rows={view.sessions} rowKey={(row) => String(row.id)} columns={columns}
            initialSort={{ column: 'started', direction: 'descending' }} empty={t('focus.history.none')} />
          <p class="workspace-note" data-focus="history-completion">{view.completionNotice}</p>
          <p class="workspace-note">{t('focus.history.maximum', { maximum: view.maximum })}</p>
        </>
      )}
      <div class="row">
        <button type="button" data-focus="export" disabled={!idle} onClick={exportNow}>{t('focus.history.export')}</button>
        <button type="button" data-focus="clear" disabled={!idle || (view?.sessions.length ?? 0) === 0} onClick={() => setClearing(true)}>{t('focus.history.clear')}</button>
      </div>
      {exported !== '' && (
        <label>{t('focus.history.exported')}
          <textarea data-focus="exported" rows={4} readOnly value={exported} />
        </label>
      )}
      {deleting && (
        <Confirm title={t('focus.history.deleteTitle')} text={t('focus.history.deleteText', { goal: deleting.goal })} action={t('focus.history.delete')}
          onConfirm={() => void remove(deleting)} onCancel={() => setDeleting(null)} />
      )}
      {clearing && (
        <Confirm title={t('focus.history.clearTitle')} text={t('focus.history.clearText')} action={t('focus.history.clear')}
          onConfirm={() => void clear()} onCancel={() => setClearing(false)} />
      )}
      {carrying && (
        <CarryForward focus={focus} session={carrying.session} pending={carrying.pending} onDone={(goal) => {
          setCarrying(null);
          if (goal !== null) showNotice(later('focus.carry.done', { goal }));
        }} />
      )}
    </section>
  );
}

function CarryForward({ focus, session, pending, onDone }: {
  focus: Focus;
  session: SessionSummary;
  pending: MicroTask[];
  onDone: (goal: string | null) => void;
}) {
  const t = useT();
  const [tasks, setTasks] = useState<Set<number>>(new Set(pending.map((task) => task.id)));
  const [materials, setMaterials] = useState<Set<number>>(new Set(session.materials.map((material) => material.id)));
  const [goal, setGoal] = useState(session.goal);
  const flip = (set: Set<number>, id: number) => {
    const next = new Set(set);
    if (!next.delete(id)) next.add(id);
    return next;
  };
  const run = async () => {
    const made = await focus.change('carry', () => invoke('zelvo_focus_carry_forward', {
      request: {
        sessionId: session.id, revision: focus.preparations?.revision ?? 0,
        choice: { taskIds: pending.filter((task) => tasks.has(task.id)).map((task) => task.id), materialIds: [...materials], goal },
      },
    }));
    if (made) onDone(made.goal);
  };
  return (
    <Dialog label={t('focus.carry.title')} class="focus-carry" onCancel={() => onDone(null)}>
      <h2>{t('focus.carry.title')}</h2>
      <label>{t('focus.editor.goal')}<input data-focus="carry-goal" value={goal} onInput={(event) => setGoal(event.currentTarget.value)} /></label>
      <fieldset>
        <legend>{t('focus.carry.tasks')}</legend>
        {pending.length === 0 && <p>{t('focus.carry.noTasks')}</p>}
        {pending.map((task) => (
          <label key={task.id}>
            <input type="checkbox" data-focus-carry-task={task.id} checked={tasks.has(task.id)} onChange={() => setTasks(flip(tasks, task.id))} />
            {task.text}
          </label>
        ))}
      </fieldset>
      {session.materials.length > 0 && (
        <fieldset>
          <legend>{t('focus.materials.title')}</legend>
          {session.materials.map((material) => (
            <label key={material.id}>
              <input type="checkbox" checked={materials.has(material.id)} onChange={() => setMaterials(flip(materials, material.id))} />
              {material.label}
            </label>
          ))}
        </fieldset>
      )}
      <ErrorText text={focus.actions.error} />
      <div class="actions">
        <button type="button" class="primary" data-focus="carry-confirm" disabled={focus.actions.busy !== null} onClick={() => void run()}>{t('focus.carry.confirm')}</button>
        <button type="button" data-autofocus onClick={() => onDone(null)}>{t('focus.cancel')}</button>
      </div>
    </Dialog>
  );
}
