// The preparations and templates, each with its goal, planned time, micro-tasks, materials
// with their availability and the agenda appointment it came from; a new one or a change in
// the editor (materials chosen in the system's file dialog, shown by their names, never
// paths; a saved material stays); duplicate and delete. Every change names the revision of
// the last listing.
import { useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { MicroTask, PreparationView } from '../../bridge/contract';
import { later, usePlural, useT } from '../../i18n';
import { useFormat } from '../../shared/format';
import { HandleChooser, type HandleSelection } from '../../shared/HandleChooser';
import type { ShowNotice } from '../../shared/Toasts';
import { Confirm } from './Confirm';
import { minutesToMs, msToMinutes, taskInputs } from './model';
import { Materials } from './Session';
import type { Focus } from './use-focus';

export function Preparations({ focus, showNotice }: { focus: Focus; showNotice: ShowNotice }) {
  const t = useT();
  const plural = usePlural();
  const view = focus.preparations;
  const [editing, setEditing] = useState<PreparationView | 'new' | null>(null);
  const [deleting, setDeleting] = useState<PreparationView | null>(null);
  const idle = focus.actions.busy === null;
  const revision = view?.revision ?? 0;
  const duplicate = (preparation: PreparationView) =>
    void focus.change('duplicate', () => invoke('zelvo_focus_duplicate_preparation', { request: { preparationId: preparation.id, revision } }));
  const remove = async (preparation: PreparationView) => {
    setDeleting(null);
    await focus.change('delete-preparation', () => invoke('zelvo_focus_delete_preparation', { request: { preparationId: preparation.id, revision } }));
  };
  const list = (items: PreparationView[], empty: string, label: string) =>
    items.length === 0 ? <p class="state">{empty}</p> : (
      <ul class="focus-preparation-list" aria-label={label}>
        {items.map((preparation) => (
          <li key={preparation.id} data-focus-preparation={preparation.goal}>
            <PreparationRow preparation={preparation} />
            <div class="row">
              <button type="button" data-focus="edit" disabled={!idle} onClick={() => setEditing(preparation)}>{t('focus.preparations.edit')}</button>
              <button type="button" data-focus="duplicate" disabled={!idle} onClick={() => duplicate(preparation)}>{t('focus.preparations.duplicate')}</button>
              <button type="button" data-focus="delete" disabled={!idle} onClick={() => setDeleting(preparation)}>{t('focus.preparations.delete')}</button>
            </div>
          </li>
        ))}
      </ul>
    );
  return (
    <section class="focus-preparations" aria-labelledby="focus-preparations-title">
      <h3 id="focus-preparations-title">{t('focus.preparations.title')}</h3>
      {view && <p class="workspace-note">{plural('focus.preparations.count', view.preparations.length + view.templates.length)} · {t('focus.preparations.maximum', { maximum: view.maximum })}</p>}
      <div class="row">
        <button type="button" data-focus="new-preparation" disabled={!idle || editing !== null} onClick={() => setEditing('new')}>{t('focus.preparations.new')}</button>
      </div>
      {editing && (
        <Editor key={editing === 'new' ? 'new' : editing.id} focus={focus} preparation={editing === 'new' ? null : editing}
          onDone={(saved) => {
            setEditing(null);
            if (saved) showNotice(later('focus.preparations.saved', { goal: saved.goal }));
          }} />
      )}
      {view && list(view.preparations, t('focus.preparations.none'), t('focus.preparations.title'))}
      {view && view.templates.length > 0 && (
        <>
          <h4>{t('focus.preparations.templates')}</h4>
          {list(view.templates, '', t('focus.preparations.templates'))}
        </>
      )}
      {deleting && (
        <Confirm title={t('focus.preparations.deleteTitle')} text={t('focus.preparations.deleteText', { goal: deleting.goal })}
          action={t('focus.preparations.delete')} onConfirm={() => void remove(deleting)} onCancel={() => setDeleting(null)} />
      )}
    </section>
  );
}

function PreparationRow({ preparation }: { preparation: PreparationView }) {
  const t = useT();
  const plural = usePlural();
  const format = useFormat();
  return (
    <>
      <strong>{preparation.goal}</strong>
      <p class="focus-facts">
        {preparation.plannedMs !== null && <span data-focus="planned">{t('focus.preparations.planned', { time: format.duration(preparation.plannedMs) })}</span>}
        <span data-focus="task-count">{plural('focus.tasks.count', preparation.tasks.length)}</span>
        <span>{plural('focus.materials.count', preparation.materials.length)}</span>
        {preparation.unavailableMaterials > 0 && <span class="badge warn">{plural('focus.materials.missing', preparation.unavailableMaterials)}</span>}
      </p>
      {preparation.agendaOrigin && <p data-focus="origin">{t('focus.origin', { label: preparation.agendaOrigin.label })}</p>}
      {preparation.tasks.length > 0 && (
        <ul class="focus-task-list">
          {preparation.tasks.map((task) => <li key={task.id} data-done={task.done ? 'yes' : 'no'}>{task.text}</li>)}
        </ul>
      )}
      <Materials materials={preparation.materials} />
    </>
  );
}

type EditedTask = MicroTask | { id: 0; text: string; done: boolean };

function Editor({ focus, preparation, onDone }: {
  focus: Focus;
  preparation: PreparationView | null;
  onDone: (saved: PreparationView | null) => void;
}) {
  const t = useT();
  const [goal, setGoal] = useState(preparation?.goal ?? '');
  const [planned, setPlanned] = useState(msToMinutes(preparation?.plannedMs ?? null));
  const [isTemplate, setIsTemplate] = useState(preparation?.isTemplate ?? false);
  const [tasks, setTasks] = useState<EditedTask[]>(preparation?.tasks ?? []);
  const [newTask, setNewTask] = useState('');
  const [chosen, setChosen] = useState<HandleSelection | null>(null);
  const idle = focus.actions.busy === null;
  const addTask = () => {
    if (newTask.trim() === '') return;
    setTasks([...tasks, { id: 0, text: newTask, done: false }]);
    setNewTask('');
  };
  const save = async () => {
    const saved = await focus.change('save-preparation', () => invoke('zelvo_focus_save_preparation', {
      request: {
        id: preparation?.id ?? 0, revision: focus.preparations?.revision ?? 0, goal, plannedMs: planned.trim() === '' ? null : (minutesToMs(planned) ?? 0),
        isTemplate, tasks: taskInputs(tasks), materialTokens: chosen?.tokens ?? [],
      },
    }));
    if (saved) onDone(saved);
  };
  return (
    <form class="focus-editor" data-focus="editor" aria-label={preparation ? t('focus.editor.editTitle') : t('focus.editor.newTitle')}
      onSubmit={(event) => { event.preventDefault(); void save(); }}>
      <h4>{preparation ? t('focus.editor.editTitle') : t('focus.editor.newTitle')}</h4>
      <label>{t('focus.editor.goal')}
        <input data-focus="goal-field" value={goal} onInput={(event) => setGoal(event.currentTarget.value)} />
      </label>
      <label>{t('focus.editor.planned')}
        <input type="number" min={1} data-focus="planned-field" value={planned} onInput={(event) => setPlanned(event.currentTarget.value)} />
      </label>
      <label>
        <input type="checkbox" data-focus="template-field" checked={isTemplate} onChange={(event) => setIsTemplate(event.currentTarget.checked)} />
        {t('focus.editor.template')}
      </label>
      <fieldset>
        <legend>{t('focus.editor.tasks')}</legend>
        {tasks.map((task, index) => (
          <div class="row" key={`${task.id}-${index}`} data-focus-edited-task={index}>
            <input aria-label={t('focus.editor.task', { number: index + 1 })} value={task.text}
              onInput={(event) => setTasks(tasks.map((each, at) => (at === index ? { ...each, text: event.currentTarget.value } : each)))} />
            <button type="button" data-focus="remove-task" onClick={() => setTasks(tasks.filter((_, at) => at !== index))}>{t('focus.editor.removeTask')}</button>
          </div>
        ))}
        <div class="row">
          <input data-focus="new-task" aria-label={t('focus.editor.newTask')} value={newTask} onInput={(event) => setNewTask(event.currentTarget.value)}
            onKeyDown={(event) => {
              if (event.key !== 'Enter') return;
              event.preventDefault();
              addTask();
            }} />
          <button type="button" data-focus="add-task" disabled={newTask.trim() === ''} onClick={addTask}>{t('focus.editor.addTask')}</button>
        </div>
      </fieldset>
      <fieldset class="focus-editor-materials">
        <legend>{t('focus.materials.title')}</legend>
        {preparation && <Materials materials={preparation.materials} />}
        {preparation && preparation.materials.length > 0 && <p class="workspace-note">{t('focus.editor.materialsStay')}</p>}
        <HandleChooser selection={chosen} onChosen={setChosen}
          pick={async () => {
            const picked = await invoke('zelvo_focus_choose_materials', { request: {} });
            return { revision: picked.revision, tokens: picked.materialTokens, labels: picked.materialLabels };
          }} />
      </fieldset>
      <div class="row">
        <button type="submit" class="primary" data-focus="save-preparation" disabled={!idle}>{t('focus.editor.save')}</button>
        <button type="button" data-focus="cancel-editor" onClick={() => onDone(null)}>{t('focus.cancel')}</button>
      </div>
    </form>
  );
}
