// What the page does with the chosen files: copy or move them, compress them, extract an
// archive, send them to the Trash, rename them, tag them and hand them to another app.
// Every change opens its plan first; only the plan dialog's confirmation runs it.
import { useState } from 'preact/hooks';
import { failureText, invoke } from '../../bridge/commands';
import type { ConflictPolicy, HandoffPreparation, HandoffTarget, TransferMode } from '../../bridge/contract';
import { usePlural, useT } from '../../i18n';
import { useFormat } from '../../shared/format';
import { readsAsArchive } from './format';
import type { FileSelection, FolderRef, PageActions } from './model';
import { recyclePlan, transferPlan } from './plans';
import { RenameEditor } from './RenameEditor';

const handoffTargets: HandoffTarget[] = ['editor', 'media', 'link', 'backup', 'duplicates'];

export interface SelectionActionsProps {
  selection: FileSelection;
  destination: FolderRef | null;
  actions: PageActions;
  onTagged: () => void;
  renaming: boolean;
  onRenaming: (on: boolean) => void;
}

export function SelectionActions({ selection, destination, actions, onTagged, renaming, onRenaming }: SelectionActionsProps) {
  const t = useT();
  const plural = usePlural();
  const format = useFormat();
  const [mode, setMode] = useState<TransferMode>('copy');
  const [policy, setPolicy] = useState<ConflictPolicy>('skip');
  const [archiveName, setArchiveName] = useState('');
  const [overwrite, setOverwrite] = useState(false);
  const [tag, setTag] = useState('');
  const [target, setTarget] = useState<HandoffTarget>('editor');
  const [handoff, setHandoff] = useState<HandoffPreparation | null>(null);
  const { revision, tokens } = selection;

  const attempt = (work: () => Promise<void>) => async () => {
    actions.fail(null);
    try {
      await work();
    } catch (reason) {
      actions.fail(failureText(reason));
    }
  };

  const transfer = attempt(async () => {
    if (destination) actions.openPlan(await transferPlan(t, format.size, selection, destination, mode, policy));
  });

  const compress = attempt(async () => {
    if (!destination) return;
    const plan = await invoke('zelvo_files_preview_compress', {
      request: { fileTokens: tokens, destinationToken: destination.token, revision, archiveName },
    });
    actions.openPlan({ title: t('files.plan.compress', { folder: destination.label }), plan, destinationToken: destination.token });
  });

  const extract = attempt(async () => {
    if (!destination || tokens.length !== 1) return;
    const answer = await invoke('zelvo_files_preview_extract', {
      request: { archiveToken: tokens[0]!, destinationToken: destination.token, revision, overwrite },
    });
    const listing = answer.inspection;
    // The archive's own order is no order for a person: by path, numbers as numbers.
    const entries = [...listing.entries].sort((a, b) => format.compare(a.relativePath || a.storedName, b.relativePath || b.storedName));
    const items = [...answer.plan.items].sort((a, b) => format.compare(a.label, b.label));
    actions.openPlan({
      title: t('files.plan.extract', { folder: destination.label }),
      plan: { ...answer.plan, items },
      destinationToken: destination.token,
      totals: [
        { label: t('files.archive.size'), value: format.size(listing.totalUncompressedBytes) },
        { label: t('files.archive.extractable'), value: format.number(listing.extractable) },
        { label: t('files.archive.refused'), value: format.number(listing.refused) },
      ],
      aside: (
        <table class="files-archive" aria-label={t('files.archive.title')}>
          <tbody>
            {entries.map((entry) => (
              <tr key={entry.id} data-archive-entry={entry.id} class={entry.verdict ? 'blocked' : undefined}>
                <td>{entry.relativePath || entry.storedName}</td>
                <td>{entry.isDirectory ? t('files.kind.folder') : format.size(entry.uncompressedBytes)}</td>
                <td>{entry.verdict ?? ''}</td>
              </tr>
            ))}
          </tbody>
        </table>
      ),
    });
  });

  const recycle = attempt(async () => actions.openPlan(await recyclePlan(t, selection)));

  const addTag = attempt(async () => {
    for (const fileToken of tokens) await invoke('zelvo_files_add_tag', { request: { fileToken, revision, tag } });
    setTag('');
    onTagged();
  });

  const prepareHandoff = attempt(async () => {
    setHandoff(await invoke('zelvo_files_prepare_handoff', { request: { fileTokens: tokens, revision, target } }));
  });

  const offer = attempt(async () => {
    const request =
      target === 'backup'
        ? { kind: 'add_folder_to_plan' as const, revision, tokens: [selection.folderToken] }
        : { kind: 'prepare_documents' as const, revision, tokens };
    const offered = await invoke('zelvo_intents_offer_files', { request });
    actions.notice(offered.notice);
  });

  return (
    <section class="files-actions" aria-label={t('files.actions')}>
      <h3>{plural('files.chosen', tokens.length)}</h3>
      <p class="files-chosen">{selection.labels.join(', ')}</p>
      <fieldset>
        <select aria-label={t('files.transfer.mode')} data-files="mode" value={mode} onChange={(e) => setMode(e.currentTarget.value as TransferMode)}>
          <option value="copy">{t('files.transfer.copy')}</option>
          <option value="move">{t('files.transfer.move')}</option>
        </select>
        <label class="files-policy">
          {t('files.transfer.policy')}
          <select data-files="policy" value={policy} onChange={(e) => setPolicy(e.currentTarget.value as ConflictPolicy)}>
            <option value="skip">{t('files.policy.skip')}</option>
            <option value="keepBoth">{t('files.policy.keepBoth')}</option>
            <option value="overwrite">{t('files.policy.overwrite')}</option>
          </select>
        </label>
        <button type="button" data-files="transfer" disabled={!destination} onClick={() => void transfer()}>
          {t('files.action.transfer')}
        </button>
      </fieldset>
      <fieldset>
        <input
          data-files="archive-name"
          aria-label={t('files.archive.name')}
          placeholder={t('files.archive.name')}
          value={archiveName}
          onInput={(e) => setArchiveName(e.currentTarget.value)}
        />
        <button type="button" data-files="compress" disabled={!destination || archiveName.trim() === ''} onClick={() => void compress()}>
          {t('files.action.compress')}
        </button>
        <label>
          <input type="checkbox" checked={overwrite} onChange={(e) => setOverwrite(e.currentTarget.checked)} />
          {t('files.archive.overwrite')}
        </label>
        <button type="button" data-files="extract" disabled={!destination || tokens.length !== 1 || !readsAsArchive(selection.labels[0] ?? '')} onClick={() => void extract()}>
          {t('files.action.extract')}
        </button>
      </fieldset>
      <fieldset>
        <button type="button" data-files="recycle" onClick={() => void recycle()}>{t('files.action.recycle')}</button>
        <button type="button" data-files="show-rename" aria-pressed={renaming} onClick={() => onRenaming(!renaming)}>
          {t('files.action.rename')}
        </button>
      </fieldset>
      <form class="files-tag" onSubmit={(e) => { e.preventDefault(); if (tag.trim() !== '') void addTag(); }}>
        <input data-files="tag" aria-label={t('files.tags.new')} placeholder={t('files.tags.new')} value={tag} onInput={(e) => setTag(e.currentTarget.value)} />
        <button type="submit" data-files="add-tag" disabled={tag.trim() === ''}>{t('files.tags.add')}</button>
      </form>
      <fieldset>
        <select aria-label={t('files.handoff.target')} value={target} onChange={(e) => { setTarget(e.currentTarget.value as HandoffTarget); setHandoff(null); }}>
          {handoffTargets.map((name) => (
            <option key={name} value={name}>{t(`files.handoff.${name}`)}</option>
          ))}
        </select>
        <button type="button" data-files="prepare-handoff" onClick={() => void prepareHandoff()}>{t('files.handoff.prepare')}</button>
        {handoff && (
          <div class="files-handoff">
            <p>{handoff.label}</p>
            <p class="files-note">{handoff.notice}</p>
            {(target === 'editor' || target === 'backup') && (
              <button type="button" data-files="offer" onClick={() => void offer()}>{t('files.handoff.offer')}</button>
            )}
          </div>
        )}
      </fieldset>
      {/* Last in the panel: opening the editor pushes none of the panel's other controls down. */}
      {renaming && <RenameEditor selection={selection} actions={actions} />}
    </section>
  );
}
