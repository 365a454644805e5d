// The tags: each with its file's label and whether the file is still the one tagged.
import type { TagStatus } from '../../bridge/contract';
import { useT } from '../../i18n';

export function TagsPanel({ tags, onRemove }: { tags: TagStatus[]; onRemove: (tagId: number) => void }) {
  const t = useT();
  if (tags.length === 0) return <p data-files-section="tags">{t('files.tags.none')}</p>;
  return (
    <ul class="files-tags" data-files-section="tags">
      {tags.map((tag) => (
        <li key={tag.id} data-tag={tag.id} data-status={tag.status}>
          <strong>{tag.tag}</strong> <span>{tag.label}</span>
          {tag.status === 'stale' && <span class="badge warn" title={tag.note ?? undefined}>{tag.note ?? t('files.tags.stale')}</span>}
          <button type="button" data-tag-remove={tag.id} onClick={() => onRemove(tag.id)}>{t('files.tags.remove')}</button>
        </li>
      ))}
    </ul>
  );
}
