// Recovery copies left from an earlier run: each read back into a new document, or discarded.
import { useT } from '../../i18n';
import { useFormat } from '../../shared/format';
import { kindKey } from './Documents';
import type { Editor } from './use-editor';

export function Recovery({ editor }: { editor: Editor }) {
  const t = useT();
  const format = useFormat();
  const idle = editor.actions.busy === null;
  // A copy is named after its document: those of documents open here, written in this run, are
  // not work to recover.
  const ours = editor.documents.filter((document) => document.session.lastAutosaveRevision > 0).map((document) => `${document.session.documentId}-`);
  const left = editor.recoveries.filter((entry) => !ours.some((prefix) => entry.recoveryId.startsWith(prefix)));
  if (left.length === 0) return null;
  return (
    <section class="editor-recovery" aria-labelledby="editor-recovery-title">
      <h3 id="editor-recovery-title">{t('editor.recovery.title')}</h3>
      <p class="workspace-note">{t('editor.recovery.about')}</p>
      <ul>
        {left.map((entry) => (
          <li key={entry.recoveryId} data-editor-recovery={entry.originFileName ?? ''}>
            <span>
              {t('editor.recovery.entry', {
                kind: t(kindKey(entry.kind)), name: entry.originFileName ?? t('editor.untitled'),
                time: format.date(Date.parse(entry.savedAtUtc)), size: format.size(entry.contentBytes),
              })}
            </span>
            <button type="button" data-editor="restore" disabled={!idle} onClick={() => void editor.restore(entry)}>{t('editor.recovery.restore')}</button>
            <button type="button" data-editor="discard" disabled={!idle} onClick={() => void editor.discard(entry)}>{t('editor.recovery.discard')}</button>
          </li>
        ))}
      </ul>
    </section>
  );
}
