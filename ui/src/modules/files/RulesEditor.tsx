// The organise rules as the user edits them: each rule a name, one condition, the subfolder
// its files go to, and whether it is on. The editor changes only the list it is given.
import { useT } from '../../i18n';
import type { OrganiseRule, RuleCondition } from '../../bridge/contract';
import { DateField } from '../../shared/DateField';
import { dateToMs, msToDate, parseExtensions } from './format';

export const conditionKinds: RuleCondition['kind'][] = [
  'extensionIs', 'nameContains', 'largerThan', 'modifiedBefore', 'modifiedAfter',
];

// A condition of the kind with an empty value.
export function emptyCondition(kind: RuleCondition['kind']): RuleCondition {
  switch (kind) {
    case 'extensionIs':
      return { kind, extensions: [] };
    case 'nameContains':
      return { kind, text: '' };
    case 'largerThan':
      return { kind, bytes: 0 };
    case 'modifiedBefore':
    case 'modifiedAfter':
      return { kind, milliseconds: 0 };
  }
}

// The next rule: its id one above the largest in the list.
export function newRule(rules: OrganiseRule[]): OrganiseRule {
  const id = rules.reduce((largest, rule) => Math.max(largest, rule.id), 0) + 1;
  return { id, name: '', condition: emptyCondition('extensionIs'), destinationFolder: '', enabled: true };
}

function ConditionValue({ condition, onChange }: { condition: RuleCondition; onChange: (next: RuleCondition) => void }) {
  const t = useT();
  switch (condition.kind) {
    case 'extensionIs':
      return (
        <input
          data-rule-field="extensions"
          aria-label={t('files.rules.extensions')}
          value={condition.extensions.join(', ')}
          onChange={(event) => onChange({ ...condition, extensions: parseExtensions(event.currentTarget.value) })}
        />
      );
    case 'nameContains':
      return (
        <input
          data-rule-field="text"
          aria-label={t('files.rules.text')}
          value={condition.text}
          onInput={(event) => onChange({ ...condition, text: event.currentTarget.value })}
        />
      );
    case 'largerThan':
      return (
        <input
          type="number"
          min={0}
          data-rule-field="bytes"
          aria-label={t('files.rules.bytes')}
          value={condition.bytes}
          onChange={(event) => onChange({ ...condition, bytes: Math.max(0, Math.floor(Number(event.currentTarget.value) || 0)) })}
        />
      );
    case 'modifiedBefore':
    case 'modifiedAfter':
      return (
        <DateField
          data-rule-field="date"
          aria-label={t('files.rules.date')}
          value={msToDate(condition.milliseconds)}
          onChange={(day) => day !== null && onChange({ ...condition, milliseconds: dateToMs(day) ?? 0 })}
        />
      );
  }
}

function text(field: string, label: string, value: string, onInput: (value: string) => void) {
  return (
    <input data-rule-field={field} aria-label={label} placeholder={label} value={value} onInput={(event) => onInput(event.currentTarget.value)} />
  );
}

export function RulesEditor({ rules, onChange }: { rules: OrganiseRule[]; onChange: (rules: OrganiseRule[]) => void }) {
  const t = useT();
  const update = (index: number, change: Partial<OrganiseRule>) =>
    onChange(rules.map((rule, at) => (at === index ? { ...rule, ...change } : rule)));
  return (
    <div class="files-rules">
      {rules.length === 0 && <p>{t('files.rules.none')}</p>}
      <ol>
        {rules.map((rule, index) => (
          <li key={rule.id} data-rule={rule.id}>
            {text('name', t('files.rules.name'), rule.name, (name) => update(index, { name }))}
            <select
              data-rule-field="kind"
              aria-label={t('files.rules.condition')}
              value={rule.condition.kind}
              onChange={(event) => update(index, { condition: emptyCondition(event.currentTarget.value as RuleCondition['kind']) })}
            >
              {conditionKinds.map((kind) => (
                <option key={kind} value={kind}>{t(`files.rules.kind.${kind}`)}</option>
              ))}
            </select>
            {/* The condition's field changes with its kind; its place among the rule's fields stays. */}
            <span class="files-rule-value">
              <ConditionValue condition={rule.condition} onChange={(condition) => update(index, { condition })} />
            </span>
            {text('destination', t('files.rules.destination'), rule.destinationFolder, (destinationFolder) =>
              update(index, { destinationFolder }),
            )}
            <label>
              <input
                type="checkbox"
                data-rule-field="enabled"
                checked={rule.enabled}
                onChange={(event) => update(index, { enabled: event.currentTarget.checked })}
              />
              {t('files.rules.enabled')}
            </label>
            <button type="button" data-rule-remove={rule.id} onClick={() => onChange(rules.filter((_, at) => at !== index))}>
              {t('files.rules.remove')}
            </button>
          </li>
        ))}
      </ol>
      <button type="button" data-files="add-rule" onClick={() => onChange([...rules, newRule(rules)])}>
        {t('files.rules.add')}
      </button>
    </div>
  );
}

// The rules kept in the module's settings, as far as they still have the shape of rules.
export function storedRules(value: unknown): OrganiseRule[] {
  if (!Array.isArray(value)) return [];
  return value.filter(
    (rule): rule is OrganiseRule =>
      typeof rule === 'object' && rule !== null && typeof rule.id === 'number' && typeof rule.name === 'string' &&
      typeof rule.condition?.kind === 'string' && conditionKinds.includes(rule.condition.kind) &&
      typeof rule.destinationFolder === 'string' && typeof rule.enabled === 'boolean',
  );
}
