// The groups of a complete scan, largest reclaimable first as the backend lists them: each
// with its files' size, what deleting all but one would free and how sure the match is.
// Files of byte-identical groups are ticked for the Trash, never the last one of a group;
// sample-only groups are shown for comparing by hand, with no box to tick.
import { useState } from 'preact/hooks';
import type { DuplicateFile, DuplicateGroup, DuplicateScanStatus } from '../../bridge/contract';
import { usePlural, useT } from '../../i18n';
import { DataTable, type Column, type Selection } from '../../shared/DataTable';
import { useFormat } from '../../shared/format';
import { EmptyState } from '../../shared/States';
import { canChoose, chooseInGroup, chosenFiles, deletable, type Chosen } from './choice';

function Group({ group, chosen, anchor, onChoose }: {
  group: DuplicateGroup;
  chosen: Chosen;
  anchor: string | null;
  onChoose: (chosen: Set<string>, anchor: string | null) => void;
}) {
  const t = useT();
  const plural = usePlural();
  const format = useFormat();
  const sure = deletable(group);
  const columns: Column<DuplicateFile>[] = [
    { id: 'path', label: t('duplicates.file.path'), value: (file) => file.path, render: (file) => <span class="duplicates-path">{file.path}</span> },
    { id: 'modified', label: t('duplicates.file.modified'), value: (file) => file.modifiedUnixMs, render: (file) => format.date(file.modifiedUnixMs) },
    { id: 'fate', label: t('duplicates.file.fate'), value: () => null, sortable: false, render: (file) => (
      <span data-fate={sure ? (chosen.has(file.path) ? 'trash' : 'keeps') : 'compare'}>
        {t(sure ? (chosen.has(file.path) ? 'duplicates.file.toTrash' : 'duplicates.file.keeps') : 'duplicates.file.compare')}
      </span>
    ) },
  ];
  return (
    <section class="duplicates-group" data-duplicates-group={group.id} data-confirmation={group.confirmation}
      aria-labelledby={`duplicates-group-${group.id}`}>
      <h4 id={`duplicates-group-${group.id}`}>
        {t('duplicates.group.title', { id: group.id, files: plural('duplicates.group.files', group.files.length), size: format.size(group.fileSize) })}
      </h4>
      <p class="row">
        <span class={sure ? 'badge on' : 'badge warn'} data-duplicates="confirmation">
          {t(sure ? 'duplicates.group.byteIdentical' : 'duplicates.group.sampleOnly')}
        </span>
        <span data-duplicates="reclaimable">{t('duplicates.group.reclaimable', { size: format.size(group.reclaimableBytes) })}</span>
      </p>
      {!sure && (
        <div class="duplicates-probable" role="note">
          <p>{t('duplicates.group.sampleOnlyWhy')}</p>
          <p class="duplicates-explained" data-duplicates="probable">{t('duplicates.group.sampleOnlyExplained')}</p>
        </div>
      )}
      <DataTable<DuplicateFile>
        label={t('duplicates.group.label', { id: group.id })}
        rows={group.files}
        rowKey={(file) => file.path}
        rowLabel={(file) => t('duplicates.group.choose', { path: file.path })}
        columns={columns}
        {...(sure ? {
          selection: { keys: chosen, anchor },
          onSelectionChange: (next: Selection) => onChoose(chooseInGroup(group, chosen, next.keys), next.anchor),
          canSelect: (file: DuplicateFile) => canChoose(group, chosen, file.path),
        } : {})}
      />
    </section>
  );
}

export function Groups({ status, chosen, onChoose, onDelete, busy }: {
  status: DuplicateScanStatus;
  chosen: Chosen;
  onChoose: (chosen: Set<string>) => void;
  onDelete: () => void;
  busy: boolean;
}) {
  const t = useT();
  const plural = usePlural();
  const format = useFormat();
  const [anchor, setAnchor] = useState<string | null>(null);
  const choice = chosenFiles(status.groups, chosen);
  const choose = (next: Set<string>, nextAnchor: string | null) => {
    setAnchor(nextAnchor);
    onChoose(next);
  };
  return (
    <section class="duplicates-results" aria-labelledby="duplicates-results-title">
      <h3 id="duplicates-results-title">{t('duplicates.results.title')}</h3>
      <p data-duplicates="summary" data-groups={status.groups.length}>
        {t('duplicates.results.summary', { groups: plural('duplicates.results.groups', status.groups.length), reclaimable: format.size(status.reclaimableTotalBytes) })}
      </p>
      {status.truncated && <p class="plan-warning" role="note" data-duplicates="truncated">{t('duplicates.results.truncated')}</p>}
      {status.groups.length === 0 && <EmptyState text={t('duplicates.results.none')} />}
      {status.groups.map((group) => <Group key={group.files[0]?.path ?? group.id} group={group} chosen={chosen} anchor={anchor} onChoose={choose} />)}
      {status.groups.some(deletable) && (
        // The button leads the row: the count after it changes with every file ticked.
        <div class="row duplicates-chosen">
          <button type="button" class="primary danger" data-duplicates="delete" disabled={busy || choice.paths.length === 0} onClick={onDelete}>
            {t('duplicates.delete')}
          </button>
          <span data-duplicates="chosen" data-count={choice.paths.length}>
            {t('duplicates.chosen', { files: plural('duplicates.chosen.files', choice.paths.length), bytes: format.size(choice.bytes) })}
          </span>
          <span class="workspace-note">{t('duplicates.keepOne')}</span>
        </div>
      )}
    </section>
  );
}
