// The last sending to the Trash: how many of the requested files went and the space freed,
// then each requested file with its outcome, the backend's reason for those it refused.
import { useT } from '../../i18n';
import { useFormat } from '../../shared/format';
import type { Deletion } from './use-duplicates';

export function DeletionOutcome({ deletion }: { deletion: Deletion }) {
  const t = useT();
  const format = useFormat();
  const { report, outcomes } = deletion;
  return (
    <section class="duplicates-deletion" aria-labelledby="duplicates-deletion-title" data-duplicates="deletion">
      <h3 id="duplicates-deletion-title">{t('duplicates.deletion.title')}</h3>
      <p data-duplicates="deleted" data-deleted={report.deleted} data-requested={report.requested}>
        {t('duplicates.deletion.summary', { deleted: format.number(report.deleted), requested: format.number(report.requested), freed: format.size(report.freedBytes) })}
      </p>
      <ul class="duplicates-outcomes">
        {outcomes.map((outcome) => (
          <li key={outcome.path} data-duplicates-outcome={outcome.path} data-outcome={outcome.reason === null ? 'recycled' : 'refused'}>
            <span class="duplicates-path">{outcome.path}</span>
            <span class={outcome.reason === null ? 'badge on' : 'badge warn'}>
              {outcome.reason === null ? t('duplicates.deletion.recycled') : t('duplicates.deletion.refused', { reason: outcome.reason })}
            </span>
          </li>
        ))}
      </ul>
    </section>
  );
}
