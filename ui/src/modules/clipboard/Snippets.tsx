// Snippets in folders: a snippet is written with its title, folder, tags and a body that may
// hold placeholders, saved, edited, deleted, and used: using one asks the backend to fill it,
// asks the person for the fields still missing in the order given, and copies the ready text.
// Every snippet and folder is exported as one text and imported back from one.
import { useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { Snippet, SnippetsView, StoreSnapshot } from '../../bridge/contract';
import { later, laterPlural, useT } from '../../i18n';
import { ErrorText } from '../../shared/Progress';
import type { ShowNotice } from '../../shared/Toasts';
import { PlaceholderForm, localValuesIn } from './PlaceholderForm';
import { copyText, type ClipboardPage } from './use-clipboard';


interface Draft {
  id: number;
  folderId: number | null;
  title: string;
  body: string;
  tags: string;
}
const blank: Draft = { id: 0, folderId: null, title: '', body: '', tags: '' };

function draftOf(snippet: Snippet): Draft {
  return { id: snippet.id, folderId: snippet.folderId ?? null, title: snippet.title, body: snippet.body, tags: (snippet.tags ?? []).join(', ') };
}

export function Snippets({ clipboard, view, showNotice }: { clipboard: ClipboardPage; view: SnippetsView; showNotice: ShowNotice }) {
  const t = useT();
  const idle = clipboard.actions.busy === null;
  const [draft, setDraft] = useState<Draft>(blank);
  const [folderName, setFolderName] = useState('');
  // The snippet being filled, the fields the backend still asks for and every text typed so far.
  const [filling, setFilling] = useState<{ snippet: Snippet; fields: string[]; values: Record<string, string> } | null>(null);
  const [ready, setReady] = useState<string | null>(null);

  const save = () =>
    void clipboard.change('save-snippet', async () => {
      const tags = draft.tags.split(',').map((tag) => tag.trim()).filter((tag) => tag !== '');
      await invoke('zelvo_clipboard_save_snippet', { request: { id: draft.id, folderId: draft.folderId, title: draft.title, body: draft.body, tags } });
      setDraft(blank);
      showNotice(later('clipboard.snippets.saved'));
    });
  const saveFolder = () =>
    void clipboard.change('save-folder', async () => {
      await invoke('zelvo_clipboard_save_folder', { request: { id: 0, name: folderName } });
      setFolderName('');
    });
  const remove = (snippet: Snippet) =>
    void clipboard.change('delete-snippet', () => invoke('zelvo_clipboard_delete_snippet', { request: { snippetId: snippet.id } }));
  // Fills the snippet with `values`; a ready text is copied, missing fields are asked for.
  const use = (snippet: Snippet, values: Record<string, string>) =>
    void clipboard.change('fill', async () => {
      const outcome = await invoke('zelvo_clipboard_fill_snippet', { request: { snippetId: snippet.id, values } });
      if (outcome.outcome === 'missing') {
        setFilling({ snippet, fields: outcome.fields, values });
        return;
      }
      setFilling(null);
      setReady(outcome.text);
      await copyText(outcome.text, (count) => showNotice(laterPlural('clipboard.copied', count)));
    });
  const folderLabel = (id: number | null) => view.folders.find((folder) => folder.id === id)?.name ?? t('clipboard.snippets.noFolder');

  return (
    <section class="clipboard-snippets" aria-labelledby="clipboard-snippets-title">
      <h3 id="clipboard-snippets-title">{t('clipboard.snippets.title')}</h3>
      <p class="workspace-note" data-clipboard="snippet-count">
        {t('clipboard.snippets.count', { count: view.snippets.length, maximum: view.maximumSnippets })}
      </p>
      <p class="workspace-note">{t('clipboard.snippets.placeholders')}</p>
      {view.snippets.length === 0 ? (
        <p class="state" data-clipboard="no-snippets">{t('clipboard.snippets.none')}</p>
      ) : (
        <ul>
          {view.snippets.map((snippet) => (
            <li key={snippet.id} data-clipboard-snippet={snippet.title}>
              <strong>{snippet.title}</strong> · {folderLabel(snippet.folderId ?? null)}
              {(snippet.tags ?? []).length > 0 && <> · {(snippet.tags ?? []).join(', ')}</>}
              <pre class="clipboard-body">{snippet.body}</pre>
              <span class="row">
                <button type="button" data-clipboard="use" disabled={!idle} onClick={() => use(snippet, {})}>{t('clipboard.snippets.use')}</button>
                <button type="button" data-clipboard="edit" disabled={!idle} onClick={() => setDraft(draftOf(snippet))}>{t('clipboard.snippets.edit')}</button>
                <button type="button" data-clipboard="delete" disabled={!idle} onClick={() => remove(snippet)}>{t('clipboard.snippets.delete')}</button>
              </span>
            </li>
          ))}
        </ul>
      )}
      {ready !== null && (
        <label>{t('clipboard.fill.ready')}
          <textarea data-clipboard="filled" rows={3} readOnly value={ready} />
        </label>
      )}
      <form class="clipboard-snippet-form" onSubmit={(event) => { event.preventDefault(); save(); }}>
        <h4>{draft.id === 0 ? t('clipboard.snippets.new') : t('clipboard.snippets.edit')}</h4>
        <label>{t('clipboard.snippets.editTitle')}
          <input data-clipboard="snippet-title" value={draft.title} onInput={(event) => setDraft({ ...draft, title: event.currentTarget.value })} />
        </label>
        <label>{t('clipboard.snippets.folder')}
          <select data-clipboard="snippet-folder" value={draft.folderId === null ? '' : String(draft.folderId)}
            onChange={(event) => setDraft({ ...draft, folderId: event.currentTarget.value === '' ? null : Number(event.currentTarget.value) })}>
            <option value="">{t('clipboard.snippets.noFolder')}</option>
            {view.folders.map((folder) => <option key={folder.id} value={String(folder.id)}>{folder.name}</option>)}
          </select>
        </label>
        <label>{t('clipboard.snippets.body')}
          <textarea data-clipboard="snippet-body" rows={4} value={draft.body} onInput={(event) => setDraft({ ...draft, body: event.currentTarget.value })} />
        </label>
        <label>{t('clipboard.snippets.tags')}
          <input data-clipboard="snippet-tags" value={draft.tags} onInput={(event) => setDraft({ ...draft, tags: event.currentTarget.value })} />
        </label>
        <button type="submit" data-clipboard="save-snippet" disabled={!idle}>{t('clipboard.snippets.save')}</button>
      </form>
      <form class="row" onSubmit={(event) => { event.preventDefault(); saveFolder(); }}>
        <label>{t('clipboard.snippets.folderName')}
          <input data-clipboard="folder-name" value={folderName} onInput={(event) => setFolderName(event.currentTarget.value)} />
        </label>
        <button type="submit" data-clipboard="save-folder" disabled={!idle}>{t('clipboard.snippets.saveFolder')}</button>
      </form>
      <SnippetsSnapshot clipboard={clipboard} showNotice={showNotice} />
      {filling && (
        <PlaceholderForm title={filling.snippet.title} fields={filling.fields} local={localValuesIn(filling.snippet.body, view.localValues)}
          busy={!idle} onFill={(values) => use(filling.snippet, { ...filling.values, ...values })} onCancel={() => setFilling(null)} />
      )}
    </section>
  );
}

function SnippetsSnapshot({ clipboard, showNotice }: { clipboard: ClipboardPage; showNotice: ShowNotice }) {
  const t = useT();
  const [text, setText] = useState('');
  const [unreadable, setUnreadable] = useState(false);
  const idle = clipboard.actions.busy === null;
  const exportNow = () =>
    void clipboard.change('export', async () => setText(JSON.stringify(await invoke('zelvo_clipboard_export_snippets', { request: {} }), null, 1)));
  const importNow = () => {
    let snapshot: StoreSnapshot;
    try {
      snapshot = JSON.parse(text) as StoreSnapshot;
    } catch {
      setUnreadable(true);
      return;
    }
    setUnreadable(false);
    void clipboard.change('import', async () => {
      const written = await invoke('zelvo_clipboard_import_snippets', { request: { snapshot } });
      showNotice(later('clipboard.snippets.imported', { names: written.join(', ') }));
    });
  };
  return (
    <div class="clipboard-snapshot">
      <p class="workspace-note">{t('clipboard.snippets.snapshotExplained')}</p>
      <label>{t('clipboard.snippets.snapshot')}
        <textarea data-clipboard="snapshot-text" rows={3} value={text} onInput={(event) => setText(event.currentTarget.value)} />
      </label>
      <ErrorText text={unreadable ? t('clipboard.snippets.unreadable') : null} />
      <div class="row">
        <button type="button" data-clipboard="export" disabled={!idle} onClick={exportNow}>{t('clipboard.snippets.export')}</button>
        <button type="button" data-clipboard="import" disabled={!idle || text.trim() === ''} onClick={importNow}>{t('clipboard.snippets.import')}</button>
      </div>
    </div>
  );
}
