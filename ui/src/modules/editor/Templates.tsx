// Personal templates: the document shown saved as one (up to the backend's maximum), each
// renamed or given the shown document's content (by the version the list showed), removed, or
// used to start a new document.
import { useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { EditorTemplate, EditorTemplateAsset, EditorTemplateInput } from '../../bridge/contract';
import { later, useT } from '../../i18n';
import type { ShowNotice } from '../../shared/Toasts';
import { contentText, readContent, usedAssets, type Asset } from './content';
import { kindKey } from './Documents';
import type { Editor, OpenDocument } from './use-editor';

function templateBody(document: OpenDocument): Pick<EditorTemplateInput, 'kind' | 'content' | 'assets'> {
  const assets: EditorTemplateAsset[] = usedAssets(document.content).flatMap((id) => {
    const asset = document.assets.get(id);
    return asset ? [asset] : [];
  });
  return { kind: document.session.kind, content: contentText(document.content), assets };
}

const inputOf = (template: EditorTemplate): EditorTemplateInput =>
  ({ name: template.name, description: template.description, kind: template.kind, content: template.content, assets: template.assets });

function TemplateRow({ editor, template, onDone }: { editor: Editor; template: EditorTemplate; onDone: () => Promise<void> }) {
  const t = useT();
  const idle = editor.actions.busy === null;
  const [name, setName] = useState(template.name);
  const active = editor.active;
  const update = (input: EditorTemplateInput) =>
    void editor.run('template', async () => {
      await invoke('editor_update_user_template', { id: template.id, expectedVersion: template.version, input });
      await onDone();
    });
  const use = () =>
    void editor.run('template', async () => {
      const { session, template: used } = await invoke('editor_create_from_user_template', { id: template.id });
      const content = readContent(used.content, used.kind);
      if (!content) {
        await invoke('editor_close_session', { token: session.token });
        throw new Error(t('editor.unreadable'));
      }
      editor.addLoaded(session, { content, assets: new Map<string, Asset>(used.assets.map((asset) => [asset.id, asset])), unconverted: null });
    });
  const remove = () =>
    void editor.run('template', async () => {
      await invoke('editor_remove_user_template', { id: template.id, expectedVersion: template.version });
      await onDone();
    });
  return (
    <li data-editor-template={template.name}>
      <strong>{template.name}</strong> · {t(kindKey(template.kind))}
      {template.description && <> · {template.description}</>}
      <div class="actions">
        <button type="button" data-editor="use-template" disabled={!idle} onClick={use}>{t('editor.templates.use')}</button>
        <input aria-label={t('editor.templates.newName')} data-editor="template-rename" value={name} onInput={(event) => setName(event.currentTarget.value)} />
        <button type="button" data-editor="rename-template" disabled={!idle || name === template.name} onClick={() => update({ ...inputOf(template), name })}>
          {t('editor.templates.rename')}
        </button>
        <button type="button" data-editor="replace-template" disabled={!idle || active?.session.kind !== template.kind}
          onClick={() => active && update({ ...inputOf(template), ...templateBody(active) })}>
          {t('editor.templates.replace')}
        </button>
        <button type="button" data-editor="remove-template" disabled={!idle} onClick={remove}>{t('editor.templates.remove')}</button>
      </div>
    </li>
  );
}

export function Templates({ editor, showNotice }: { editor: Editor; showNotice: ShowNotice }) {
  const t = useT();
  const idle = editor.actions.busy === null;
  const [name, setName] = useState('');
  const [description, setDescription] = useState('');
  const list = editor.templates;
  const active = editor.active;
  const reread = async () => editor.readLists();
  const save = () =>
    void editor.run('template', async () => {
      if (!active) return;
      await invoke('editor_save_user_template', { input: { name, description, ...templateBody(active) } });
      setName('');
      setDescription('');
      showNotice(later('editor.templates.saved', { name }));
      await reread();
    });
  const templates = list?.templates ?? [];
  const full = list !== null && templates.length >= list.maximum;
  return (
    <section class="editor-templates" aria-labelledby="editor-templates-title">
      <h3 id="editor-templates-title">{t('editor.templates.title')}</h3>
      {list && <p class="workspace-note" data-editor="template-count">{t('editor.templates.count', { count: templates.length, maximum: list.maximum })}</p>}
      {templates.length === 0 ? (
        <p class="workspace-note" data-editor="no-templates">{t('editor.templates.none')}</p>
      ) : (
        <ul>{templates.map((template) => <TemplateRow key={`${template.id}-${template.version}`} editor={editor} template={template} onDone={reread} />)}</ul>
      )}
      {active && active.session.kind !== 'pdf' && (
        <div class="editor-template-form">
          <label>{t('editor.templates.name')}
            <input data-editor="template-name" value={name} onInput={(event) => setName(event.currentTarget.value)} />
          </label>
          <label>{t('editor.templates.description')}
            <input data-editor="template-description" value={description} onInput={(event) => setDescription(event.currentTarget.value)} />
          </label>
          <button type="button" data-editor="save-template" disabled={!idle || name.trim() === '' || full} onClick={save}>{t('editor.templates.save')}</button>
        </div>
      )}
    </section>
  );
}
