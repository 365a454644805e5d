// How often a maintenance task falls due: every so many days, weeks, months or years, or only
// when the person records it (manual). The count is a whole number from 1 to 1000; until it
// is one, the form says so and gives no rule.
import { usePlural, useT } from '../../i18n';
import { everyRange, ruleUnits, ruleOf, type RuleDraft, type RuleUnit } from './model';

interface Props {
  draft: RuleDraft;
  onChange: (draft: RuleDraft) => void;
}

export function RuleForm({ draft, onChange }: Props) {
  const t = useT();
  const plural = usePlural();
  const rule = ruleOf(draft);
  const count = Number(draft.every);
  return (
    <fieldset class="house-rule" data-house="rule">
      <legend>{t('house.rule.legend')}</legend>
      <label class="house-field">
        <span>{t('house.rule.unit')}</span>
        <select data-house="rule-unit" value={draft.unit} onChange={(event) => onChange({ ...draft, unit: event.currentTarget.value as RuleUnit })}>
          {ruleUnits.map((unit) => <option key={unit} value={unit}>{t(`house.rule.unit.${unit}`)}</option>)}
        </select>
      </label>
      {draft.unit !== 'manual' && (
        <label class="house-field">
          <span>{t('house.rule.every')}</span>
          <input type="number" data-house="rule-every" min={everyRange.min} max={everyRange.max} step={1} value={draft.every}
            aria-invalid={rule === null || undefined} onInput={(event) => onChange({ ...draft, every: event.currentTarget.value })} />
        </label>
      )}
      <p class="house-rule-reads" data-house="rule-reads" role={rule === null ? 'alert' : undefined}>
        {rule === null
          ? t('house.rule.invalid', { min: everyRange.min, max: everyRange.max })
          : rule.unit === 'manual'
            ? t('house.rule.manual')
            : plural(`house.rule.every.${rule.unit}`, count)}
      </p>
    </fieldset>
  );
}
