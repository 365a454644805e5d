// A meeting's tasks: what someone brings or does, who it is assigned to, and its state.
import { useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { TaskState } from '../../bridge/contract';
import { useT } from '../../i18n';
import { PersonChoice, type MeetingScope } from './Meetings';

// The text key of each state's label; the backend's refusals of a move name the state by the
// same word in the page's language.
export const taskStateLabels = {
  suggested: 'agenda.tasks.stateLabel.suggested',
  assigned: 'agenda.tasks.stateLabel.assigned',
  accepted: 'agenda.tasks.stateLabel.accepted',
  done: 'agenda.tasks.stateLabel.done',
  declined: 'agenda.tasks.stateLabel.declined',
} as const satisfies Record<TaskState, string>;
const states = Object.keys(taskStateLabels) as TaskState[];

export function MeetingTasks({ scope }: { scope: MeetingScope }) {
  const t = useT();
  const { detail, idle, people, change } = scope;
  const meetingId = detail.meeting.id;
  const [description, setDescription] = useState('');
  const [quantity, setQuantity] = useState('');
  const save = async () => {
    const done = await change('save-task', (revision) => invoke('zelvo_agenda_save_task', {
      request: { revision, meetingId, taskId: null, description, quantity: quantity.trim() === '' ? null : quantity, notes: null, nowMs: Date.now() },
    }));
    if (done) {
      setDescription('');
      setQuantity('');
    }
  };
  const assign = (taskId: string, assigneeId: string) =>
    change('assign-task', (revision) => invoke('zelvo_agenda_assign_task', {
      request: { revision, meetingId, taskId, assigneeId: assigneeId === '' ? null : assigneeId, nowMs: Date.now() },
    }));
  const setState = (taskId: string, state: TaskState) =>
    change('task-state', (revision) => invoke('zelvo_agenda_set_task_state', {
      request: { revision, meetingId, taskId, state, participantToken: null, nowMs: Date.now() },
    }));
  return (
    <section aria-labelledby="agenda-tasks-title">
      <h4 id="agenda-tasks-title">{t('agenda.tasks.title')}</h4>
      <ul>
        {(detail.meeting.tasks ?? []).map((task) => (
          <li key={task.id} data-task={task.description}>
            <span>{task.description}{task.quantity ? ` (${task.quantity})` : ''}</span>
            <PersonChoice people={people} label={t('agenda.tasks.assignee')} value={task.assigneeId ?? ''} disabled={!idle}
              onChange={(id) => void assign(task.id, id)} />
            <label>
              {t('agenda.tasks.state')}
              <select value={task.state} disabled={!idle} onChange={(event) => void setState(task.id, event.currentTarget.value as TaskState)}>
                {states.map((state) => <option key={state} value={state}>{t(taskStateLabels[state])}</option>)}
              </select>
            </label>
          </li>
        ))}
      </ul>
      <div class="row">
        <label>{t('agenda.tasks.description')}<input value={description} onInput={(event) => setDescription(event.currentTarget.value)} /></label>
        <label>{t('agenda.tasks.quantity')}<input value={quantity} onInput={(event) => setQuantity(event.currentTarget.value)} /></label>
        <button type="button" disabled={!idle} onClick={() => void save()}>{t('agenda.tasks.add')}</button>
      </div>
    </section>
  );
}
