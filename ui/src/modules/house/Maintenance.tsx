// An item's maintenance: each task with its rule as the backend describes it, its next dates
// or why it has none, its consumables and the last time it was done; a task is created or
// edited with its rule, recorded as done on a day, and offered to the agenda as a reminder.
import { useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { ItemDetail, MaintenanceInput, MaintenanceLink, MaintenanceSchedule, MaintenanceTask } from '../../bridge/contract';
import { later, useT } from '../../i18n';
import type { ShowNotice } from '../../shared/Toasts';
import { DayField, FormDialog, TextField } from './Dialogs';
import { dayText, optionalText, ruleDraftOf, ruleOf, useDay, type RuleDraft } from './model';
import { RuleForm } from './RuleForm';
import { snapshotOf, type House } from './use-house';

interface Props {
  house: House;
  detail: ItemDetail;
  showNotice: ShowNotice;
}

// The task's fields as the backend takes them back, with what the form changed.
export function taskInput(task: MaintenanceTask, change: Partial<MaintenanceInput> = {}): MaintenanceInput {
  return {
    id: task.id, itemId: task.itemId, name: task.name, rule: task.rule, anchorDate: task.anchorDate ?? null,
    consumables: (task.consumables ?? []).map((item) => ({ id: item.id, name: item.name, reference: item.reference ?? null, notes: item.notes ?? null })),
    notes: task.notes ?? null, sharedWithAgenda: task.sharedWithAgenda ?? false, ...change,
  };
}

function TaskForm({ house, itemId, task, onDone }: { house: House; itemId: string; task: MaintenanceTask | null; onDone: () => void }) {
  const t = useT();
  const [name, setName] = useState(task?.name ?? '');
  const [rule, setRule] = useState<RuleDraft>(task ? ruleDraftOf(task.rule) : { unit: 'months', every: '1' });
  const [anchor, setAnchor] = useState<string | null>(task?.anchorDate ?? dayText());
  // One consumable per line; a line kept as it was keeps its record.
  const [consumables, setConsumables] = useState((task?.consumables ?? []).map((item) => item.name).join('\n'));
  const [notes, setNotes] = useState(task?.notes ?? '');
  const [shared, setShared] = useState(task?.sharedWithAgenda ?? false);
  const chosenRule = ruleOf(rule);
  const invalid = name.trim() === '' ? t('house.task.nameNeeded') : chosenRule === null ? t('house.rule.fix')
    : anchor === null ? t('field.fix') : null;
  const save = async () => {
    if (!chosenRule) return;
    const kept = new Map((task?.consumables ?? []).map((item) => [item.name, item]));
    const input: MaintenanceInput = {
      ...(task ? taskInput(task) : { itemId }),
      id: task?.id ?? null, itemId, name: name.trim(), rule: chosenRule, anchorDate: optionalText(anchor ?? ''), notes: optionalText(notes),
      sharedWithAgenda: shared,
      consumables: consumables.split('\n').map((line) => line.trim()).filter(Boolean).map((line) => {
        const same = kept.get(line);
        return { id: same?.id ?? null, name: line, reference: same?.reference ?? null, notes: same?.notes ?? null };
      }),
    };
    await house.save((revision) => invoke('zelvo_house_save_maintenance', { request: { revision, task: input } }));
    onDone();
  };
  return (
    <FormDialog title={task ? t('house.task.edit') : t('house.task.new')} name="task" invalid={invalid} onSave={save} onCancel={onDone}>
      <TextField name="task-name" label={t('house.task.name')} value={name} onInput={setName} />
      <RuleForm draft={rule} onChange={setRule} />
      <DayField name="task-anchor" label={t('house.task.anchor')} value={anchor} onChange={setAnchor} />
      <TextField name="task-consumables" multiline label={t('house.task.consumables')} value={consumables} onInput={setConsumables} />
      <TextField name="task-notes" multiline label={t('house.task.notes')} value={notes} onInput={setNotes} />
      <label class="house-choice">
        <input type="checkbox" data-house-field="task-shared" checked={shared} onChange={(event) => setShared(event.currentTarget.checked)} />
        {t('house.task.shared')}
      </label>
    </FormDialog>
  );
}

function Schedule({ house, schedule, onEdit, showNotice }: { house: House; schedule: MaintenanceSchedule; onEdit: () => void; showNotice: ShowNotice }) {
  const t = useT();
  const day = useDay();
  const [doneOn, setDoneOn] = useState<string | null>(dayText());
  const { task } = schedule;
  const complete = () =>
    house.change('complete', async (revision) => {
      const done = await invoke('zelvo_house_complete_maintenance', {
        request: { revision, taskId: task.id, completedOn: doneOn ?? '', notes: null, consumableUsed: null, nowMs: Date.now() },
      });
      showNotice(done.sentence);
      return done;
    }, snapshotOf);
  // The agenda takes a task shared with it: one that is not is shared first, then offered.
  const remind = () =>
    house.change('remind', async (revision) => {
      const shared = task.sharedWithAgenda
        ? null
        : await invoke('zelvo_house_save_maintenance', { request: { revision, task: taskInput(task, { sharedWithAgenda: true }) } });
      const links = await invoke('zelvo_house_agenda_links', { request: {} });
      const link = links.find((each) => each.taskId === task.id);
      if (link) showNotice((await invoke('zelvo_intents_offer_maintenance', { request: { linkKey: link.linkKey } })).notice);
      else showNotice(later('house.task.noDateToRemind'));
      return shared;
    }, (shared) => shared);
  return (
    <li data-task={task.id} data-task-name={task.name}>
      <div class="row">
        <strong>{task.name}</strong>
        <span data-house="rule-description">{schedule.ruleDescription}</span>
        <button type="button" data-house="edit-task" onClick={onEdit}>{t('house.task.edit')}</button>
      </div>
      {schedule.nextDue ? (
        <p data-house="next-due">{t('house.task.nextDue', { date: day(schedule.nextDue) })}</p>
      ) : (
        <p class="workspace-note" data-house="schedule-note">{schedule.scheduleNote}</p>
      )}
      {schedule.upcoming.length > 0 && (
        <ol class="house-dates" aria-label={t('house.task.upcoming')}>
          {schedule.upcoming.map((due) => (
            <li key={due.date} data-date={due.date} data-due-state={due.state}>{`${day(due.date)} · ${t(`house.due.${due.state}`)}`}</li>
          ))}
        </ol>
      )}
      {(task.consumables ?? []).length > 0 && (
        <p>{t('house.task.consumablesAre', { names: (task.consumables ?? []).map((item) => item.name).join(', ') })}</p>
      )}
      {task.lastCompletedOn && <p>{t('house.task.lastDone', { date: day(task.lastCompletedOn) })}</p>}
      <div class="row">
        <DayField name="done-on" label={t('house.task.doneOn')} value={doneOn} onChange={setDoneOn} />
        <button type="button" data-house="complete" disabled={house.actions.busy !== null || !doneOn} onClick={() => void complete()}>
          {t('house.task.complete')}
        </button>
        <button type="button" data-house="remind" disabled={house.actions.busy !== null} onClick={() => void remind()}>
          {t('house.task.remind')}
        </button>
      </div>
    </li>
  );
}

export function Maintenance({ house, detail, showNotice }: Props) {
  const t = useT();
  const day = useDay();
  const [editing, setEditing] = useState<MaintenanceTask | 'new' | null>(null);
  const [links, setLinks] = useState<MaintenanceLink[] | null>(null);
  const readLinks = () => house.actions.run('links', async () => setLinks(await invoke('zelvo_house_agenda_links', { request: {} })));
  return (
    <section class="house-maintenance" aria-labelledby="house-maintenance-title">
      <h4 id="house-maintenance-title">{t('house.maintenance.title')}</h4>
      {detail.maintenance.length === 0 ? (
        <p>{t('house.maintenance.none')}</p>
      ) : (
        <ul class="house-tasks">
          {detail.maintenance.map((schedule) => (
            <Schedule key={schedule.task.id} house={house} schedule={schedule} onEdit={() => setEditing(schedule.task)} showNotice={showNotice} />
          ))}
        </ul>
      )}
      <div class="row">
        <button type="button" data-house="new-task" onClick={() => setEditing('new')}>{t('house.task.new')}</button>
        <button type="button" data-house="agenda-links" onClick={() => void readLinks()}>{t('house.links.show')}</button>
      </div>
      {links && (links.length === 0 ? (
        <p data-house="links">{t('house.links.none')}</p>
      ) : (
        <ul data-house="links">
          {links.map((link) => (
            <li key={link.linkKey}>{t('house.links.entry', { task: link.taskName, item: link.itemName, date: day(link.nextDue) })}</li>
          ))}
        </ul>
      ))}
      {detail.history.length > 0 && (
        <details>
          <summary>{t('house.maintenance.history')}</summary>
          <ul>
            {detail.history.map((event) => (
              <li key={event.id}>
                {t('house.maintenance.done', {
                  date: day(event.completedOn),
                  task: detail.maintenance.find((schedule) => schedule.task.id === event.taskId)?.task.name ?? '',
                })}
              </li>
            ))}
          </ul>
        </details>
      )}
      {editing && <TaskForm house={house} itemId={detail.item.id} task={editing === 'new' ? null : editing} onDone={() => setEditing(null)} />}
    </section>
  );
}
