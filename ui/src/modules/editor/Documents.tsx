// The documents: new ones of each kind, a file opened through the system's dialog or from the
// recent list, the open ones as tabs, and the one chosen with its surface, its state (saved or
// not), save, Save As, export and close. Closing a document with unsaved edits asks first.
import { useContext, useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { EditorExportFormat, EditorKind, RecentEntry } from '../../bridge/contract';
import { I18nContext, later, type TextKey, useT } from '../../i18n';
import { Dialog } from '../../shared/Dialog';
import { useFormat } from '../../shared/format';
import type { ShowNotice } from '../../shared/Toasts';
import { exportFormats, pageFormats } from './exports';
import { Surface } from './Surfaces';
import type { Unkept } from './unkept';
import { isDirty, type Editor, type OpenDocument } from './use-editor';

const kinds: EditorKind[] = ['document', 'sheet', 'slides'];
export const kindKey = (kind: EditorKind) => `editor.kind.${kind}` as TextKey;
export const formatKey = (format: EditorExportFormat) => `editor.format.${format}` as TextKey;
const unkeptKey = (what: Unkept) => `editor.unkept.${what}` as TextKey;

export function documentName(document: OpenDocument, untitled: string): string {
  return document.session.fileName ?? (document.content.title.trim() || untitled);
}

function Recent({ editor }: { editor: Editor }) {
  const t = useT();
  const format = useFormat();
  const idle = editor.actions.busy === null;
  if (editor.recent.length === 0) return <p class="workspace-note" data-editor="no-recent">{t('editor.recent.none')}</p>;
  return (
    <table class="editor-recent">
      <caption>{t('editor.recent.title')}</caption>
      <thead>
        <tr><th scope="col">{t('editor.recent.name')}</th><th scope="col">{t('editor.recent.kind')}</th><th scope="col">{t('editor.recent.opened')}</th><th scope="col">{t('editor.recent.actions')}</th></tr>
      </thead>
      <tbody>
        {editor.recent.map((entry: RecentEntry) => (
          <tr key={entry.recentId} data-editor-recent={entry.fileName}>
            <td>{entry.fileName}{!entry.stillPresent && <span class="editor-missing"> · {t('editor.recent.missing')}</span>}</td>
            <td>{t(kindKey(entry.kind))}</td>
            <td>{format.date(Date.parse(entry.openedAtUtc))}</td>
            <td>
              <button type="button" data-editor="open-recent" disabled={!idle || !entry.stillPresent} onClick={() => void editor.openRecent(entry)}>{t('editor.recent.open')}</button>
              <button type="button" data-editor="forget-recent" disabled={!idle} onClick={() => void editor.forgetRecent(entry)}>{t('editor.recent.forget')}</button>
            </td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

// Saves the document and says where it went.
function saveAndSay(editor: Editor, token: string, say: (text: string) => void, t: ReturnType<typeof useT>) {
  return editor.save(token).then((session) => session && say(t('editor.saved', { name: session.fileName ?? '' })));
}

function FileActions({ editor, document, showNotice }: { editor: Editor; document: OpenDocument; showNotice: ShowNotice }) {
  const t = useT();
  const idle = editor.actions.busy === null;
  const formats = exportFormats[document.session.kind];
  const [chosen, setChosen] = useState<EditorExportFormat | null>(null);
  const exportFormat = chosen && formats.includes(chosen) ? chosen : formats[0] ?? null;
  const [page, setPage] = useState(1);
  const content = document.content;
  // A document's pages are laid out only when it is painted; a later page than its last is its last.
  const lastPage = content.kind === 'slides' ? content.slides.length : content.kind === 'pdf' ? content.pages.length : undefined;
  const token = document.session.token;
  const saved = (session: { fileName: string | null } | null) => session && showNotice(later('editor.saved', { name: session.fileName ?? '' }));
  return (
    <div class="editor-file-actions actions">
      <button type="button" class="primary" data-editor="save" disabled={!idle} onClick={() => void saveAndSay(editor, token, showNotice, t)}>{t('editor.save')}</button>
      <button type="button" data-editor="save-as" disabled={!idle} onClick={() => void editor.saveAs(token).then(saved)}>{t('editor.saveAs')}</button>
      {exportFormat ? (
        <>
          <label>{t('editor.export.format')}
            <select data-editor="export-format" value={exportFormat} onChange={(event) => setChosen(event.currentTarget.value as EditorExportFormat)}>
              {formats.map((each) => <option key={each} value={each}>{t(formatKey(each))}</option>)}
            </select>
          </label>
          {pageFormats.includes(exportFormat) && (
            <label>{t('editor.export.page')}
              <input type="number" min={1} max={lastPage} step={1} value={page} data-editor="export-page"
                onInput={(event) => setPage(Math.max(1, Math.floor(Number(event.currentTarget.value)) || 1))} />
            </label>
          )}
          <button type="button" data-editor="export" disabled={!idle}
            onClick={() => void editor.exportAs(token, exportFormat, pageFormats.includes(exportFormat) ? page - 1 : 0).then((name) => name && showNotice(later('editor.exported', { name })))}>
            {t('editor.export')}
          </button>
        </>
      ) : (
        <span class="workspace-note">{t('editor.export.none')}</span>
      )}
    </div>
  );
}

// The document's own keys, by what they do.
function documentKey(event: KeyboardEvent): 'save' | 'undo' | 'redo' | null {
  if (!(event.ctrlKey || event.metaKey) || event.altKey) return null;
  const key = event.key.toLowerCase();
  if (key === 's' && !event.shiftKey) return 'save';
  if (key === 'z') return event.shiftKey ? 'redo' : 'undo';
  if (key === 'y' && !event.shiftKey) return 'redo';
  return null;
}

function ActiveDocument({ editor, document, showNotice, onClose }: {
  editor: Editor; document: OpenDocument; showNotice: ShowNotice; onClose: () => void;
}) {
  const t = useT();
  const { locale } = useContext(I18nContext);
  const { session, content } = document;
  const dirty = isDirty(session);
  return (
    <section class="editor-active" aria-label={documentName(document, t('editor.untitled'))} data-editor-kind={session.kind}
      onKeyDown={(event) => {
        // From anywhere in the document: Ctrl+S saves, Ctrl+Z undoes, Ctrl+Shift+Z (or Ctrl+Y) redoes.
        const command = documentKey(event);
        if (!command) return;
        event.preventDefault();
        if (command === 'undo') editor.undo(session.token);
        else if (command === 'redo') editor.redo(session.token);
        else if (editor.actions.busy === null) void saveAndSay(editor, session.token, showNotice, t);
      }}>
      <div class="editor-document-head">
        <label class="editor-title">{t('editor.title')}
          <input data-editor="title" value={content.title} placeholder={t('editor.untitled')}
            onInput={(event) => { const title = event.currentTarget.value; editor.edit(session.token, (current) => ({ ...current, title }), 'title'); }} />
        </label>
        <span class={dirty ? 'editor-state dirty' : 'editor-state'} data-editor-state={dirty ? 'unsaved' : 'saved'} role="status">
          {dirty ? t('editor.state.unsaved') : session.hasDestination ? t('editor.state.saved') : t('editor.state.new')}
          {session.fileName && <> · {session.fileName}</>}
        </span>
        <button type="button" data-editor="close" disabled={editor.actions.busy !== null} onClick={onClose}>{t('editor.close')}</button>
      </div>
      {document.unconverted && <p class="workspace-note" data-editor="unconverted">{t('editor.unconverted', { format: document.unconverted.toUpperCase() })}</p>}
      {document.unkept && document.unkept.length > 0 && (
        <p class="workspace-note" role="status" data-editor="unkept" data-unkept={document.unkept.join(' ')}>
          {t('editor.unkept', { list: new Intl.ListFormat(locale, { type: 'conjunction' }).format(document.unkept.map((what) => t(unkeptKey(what)))) })}
        </p>
      )}
      <FileActions editor={editor} document={document} showNotice={showNotice} />
      <Surface content={content} assets={document.assets}
        onChange={(next, group) => editor.edit(session.token, () => next, group)}
        onImage={(file, place) => void editor.addImage(session.token, file, place)} />
    </section>
  );
}

export function Documents({ editor, showNotice }: { editor: Editor; showNotice: ShowNotice }) {
  const t = useT();
  const idle = editor.actions.busy === null;
  const [closing, setClosing] = useState<OpenDocument | null>(null);
  // The backend says whether the document has edits no save holds.
  const close = async (document: OpenDocument) => {
    const status = await editor.run('status', () => invoke('editor_session_status'));
    if (status?.dirty.some((session) => session.token === document.session.token)) setClosing(document);
    else if (status) await editor.close(document.session.token);
  };
  return (
    <section class="editor-documents" aria-labelledby="editor-documents-title">
      <h3 id="editor-documents-title">{t('editor.documents.title')}</h3>
      <div class="actions">
        {kinds.map((kind) => (
          <button key={kind} type="button" data-editor={`new-${kind}`} disabled={!idle} onClick={() => void editor.create(kind)}>
            {t('editor.new', { kind: t(kindKey(kind)) })}
          </button>
        ))}
        <button type="button" data-editor="open" disabled={!idle} onClick={() => void editor.openFile()}>{t('editor.open')}</button>
      </div>
      <Recent editor={editor} />
      {editor.documents.length > 0 && (
        <div class="editor-tabs" role="tablist" aria-label={t('editor.documents.open')}>
          {editor.documents.map((document) => (
            <button key={document.session.token} type="button" role="tab" aria-selected={document === editor.active}
              data-editor-tab={documentName(document, t('editor.untitled'))} onClick={() => editor.select(document.session.token)}>
              {documentName(document, t('editor.untitled'))}{isDirty(document.session) ? ' •' : ''}
            </button>
          ))}
        </div>
      )}
      {editor.active ? (
        <ActiveDocument key={editor.active.session.token} editor={editor} document={editor.active} showNotice={showNotice} onClose={() => void close(editor.active!)} />
      ) : (
        <p class="state" data-editor="none-open">{t('editor.documents.none')}</p>
      )}
      {closing && (
        <Dialog label={t('editor.closeUnsaved.title')} onCancel={() => setClosing(null)} data-editor="close-dialog">
          <h2>{t('editor.closeUnsaved.title')}</h2>
          <p>{t('editor.closeUnsaved.text', { name: documentName(closing, t('editor.untitled')) })}</p>
          <div class="actions">
            <button type="button" data-editor="close-discard" onClick={() => { setClosing(null); void editor.close(closing.session.token); }}>
              {t('editor.closeUnsaved.discard')}
            </button>
            <button type="button" class="primary" data-autofocus data-editor="close-keep" onClick={() => setClosing(null)}>{t('editor.closeUnsaved.keep')}</button>
          </div>
        </Dialog>
      )}
    </section>
  );
}
