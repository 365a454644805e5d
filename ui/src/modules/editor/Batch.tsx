// Writing several open documents into one folder at once: the folder chosen through the
// system's dialog, each chosen document in a format of its kind; the backend's plan (with the
// names already taken there) is confirmed before anything is written, and each item's outcome
// shown afterwards. Cancelling the plan tells the backend.
import { useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { BatchPlan, BatchWriteResult, EditorExportFormat, PickedBatchFolder } from '../../bridge/contract';
import { usePlural, useT, type TextKey } from '../../i18n';
import { PlanConfirmDialog } from '../../shared/PlanConfirmDialog';
import { base64Of } from './bytes';
import { documentName, formatKey } from './Documents';
import { exportBytes, exportFormats } from './exports';
import type { Editor, OpenDocument } from './use-editor';

const outcomeKey = (status: string) => `editor.batch.status.${status}` as TextKey;

export function Batch({ editor }: { editor: Editor }) {
  const t = useT();
  const plural = usePlural();
  const idle = editor.actions.busy === null;
  const [folder, setFolder] = useState<PickedBatchFolder | null>(null);
  const [chosen, setChosen] = useState<Record<string, EditorExportFormat | null>>({});
  const [plan, setPlan] = useState<BatchPlan | null>(null);
  const [result, setResult] = useState<BatchWriteResult | null>(null);
  const writable = editor.documents.filter((document) => exportFormats[document.session.kind].length > 0);
  const formatOf = (document: OpenDocument) => {
    const formats = exportFormats[document.session.kind];
    const picked = chosen[document.session.token];
    return picked === null ? null : picked && formats.includes(picked) ? picked : formats[0]!;
  };
  const items = writable.filter((document) => formatOf(document) !== null);
  const untitled = t('editor.untitled');

  const pick = () => void editor.run('batch', async () => setFolder(await invoke('editor_pick_batch_folder')));
  const begin = () =>
    void editor.run('batch', async () => {
      if (!folder) return;
      const inputs = await Promise.all(items.map(async (document) => {
        const format = formatOf(document)!;
        const bytes = await exportBytes(document.content, format, document.assets);
        return { fileName: documentName(document, untitled), format, base64: base64Of(bytes) };
      }));
      setResult(null);
      setPlan(await invoke('editor_begin_batch_write', { request: { folderToken: folder.token, items: inputs } }));
    });
  const cancel = () => {
    if (!plan) return;
    const operationId = plan.operationId;
    setPlan(null);
    void editor.run('batch', () => invoke('editor_cancel_batch', { operationId }));
  };
  const run = async () => {
    if (!plan) return;
    const written = await invoke('editor_run_batch_write', { operationId: plan.operationId });
    setPlan(null);
    setResult(written);
  };

  return (
    <section class="editor-batch" aria-labelledby="editor-batch-title">
      <h3 id="editor-batch-title">{t('editor.batch.title')}</h3>
      <p class="workspace-note">{t('editor.batch.about')}</p>
      {writable.length === 0 ? (
        <p class="workspace-note" data-editor="batch-none">{t('editor.batch.none')}</p>
      ) : (
        <>
          <ul class="editor-batch-items">
            {writable.map((document) => (
              <li key={document.session.token} data-editor-batch={documentName(document, untitled)}>
                <label>{documentName(document, untitled)}
                  <select data-editor="batch-format" value={formatOf(document) ?? ''}
                    onChange={(event) => setChosen({ ...chosen, [document.session.token]: (event.currentTarget.value || null) as EditorExportFormat | null })}>
                    <option value="">{t('editor.batch.skip')}</option>
                    {exportFormats[document.session.kind].map((format) => <option key={format} value={format}>{t(formatKey(format))}</option>)}
                  </select>
                </label>
              </li>
            ))}
          </ul>
          <div class="actions">
            <button type="button" data-editor="batch-folder" disabled={!idle} onClick={pick}>{t('editor.batch.folder')}</button>
            {folder && <span class="workspace-note" data-editor="batch-folder-chosen">{t('editor.batch.folderChosen')}</span>}
            <button type="button" class="primary" data-editor="batch-plan" disabled={!idle || !folder || items.length === 0} onClick={begin}>
              {t('editor.batch.plan')}
            </button>
          </div>
        </>
      )}
      {plan && (
        <PlanConfirmDialog onConfirm={run} onCancel={cancel} plan={{
          title: t('editor.batch.title'),
          items: plan.items.map((item) => ({ id: String(item.index), label: item.fileName, blocked: item.status === 'collision' ? item.detail : undefined })),
          totals: [{ label: t('editor.batch.ready'), value: String(plan.readyCount) }, { label: t('editor.batch.collisions'), value: String(plan.collisionCount) }],
        }} />
      )}
      {result && (
        <div class="editor-batch-result" data-editor="batch-result">
          <p>{result.cancelled ? t('editor.batch.cancelled') : plural('editor.batch.written', result.items.filter((item) => item.status === 'written').length)}</p>
          <ul>
            {result.items.map((item) => (
              <li key={item.index} data-editor-outcome={item.status}>
                {item.fileName}: {t(outcomeKey(item.status))}{item.detail && <> ({item.detail})</>}
              </li>
            ))}
          </ul>
        </div>
      )}
    </section>
  );
}
