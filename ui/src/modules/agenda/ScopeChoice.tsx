// Which part of a repeating appointment a change or a deletion applies to, each choice with a
// sentence saying what happens to the rest of the series.
import type { SeriesEditScope } from '../../bridge/contract';
import { useT } from '../../i18n';

export const scopes: SeriesEditScope[] = ['this_occurrence', 'whole_series', 'whole_series_keeping_exceptions'];

interface Props {
  scope: SeriesEditScope;
  onChange: (scope: SeriesEditScope) => void;
  deleting?: boolean;
}

export function ScopeChoice({ scope, onChange, deleting = false }: Props) {
  const t = useT();
  // Deleting the whole series takes its exceptions with it: the third choice means nothing there.
  const offered = deleting ? scopes.slice(0, 2) : scopes;
  return (
    <fieldset class="agenda-scope">
      <legend>{t('agenda.scope.title')}</legend>
      {offered.map((each) => (
        <label key={each}>
          <input type="radio" name="agenda-scope" value={each} data-scope={each} checked={each === scope}
            onChange={() => onChange(each)} />
          <span>{t(`agenda.scope.${each}`)}</span>
          <small>{t(deleting ? `agenda.scope.delete.${each === 'this_occurrence' ? each : 'whole_series'}` : `agenda.scope.${each}.explained`)}</small>
        </label>
      ))}
    </fieldset>
  );
}
