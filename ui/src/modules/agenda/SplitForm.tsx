// How an expense is shared: equally among the people ticked, by weights, or by amounts each
// pays. The form answers the split the backend reads, or null while it cannot be built.
import type { Participant, Split } from '../../bridge/contract';
import { useT } from '../../i18n';
import { centsOf } from './model';

export type SplitKind = Split['kind'];
const kinds: SplitKind[] = ['equal', 'weighted', 'amounts'];

export interface SplitDraft {
  kind: SplitKind;
  included: string[];               // equal: the people who share
  values: Record<string, string>;   // weighted: each weight; amounts: each amount as typed
}

export function emptySplit(people: Participant[]): SplitDraft {
  return { kind: 'equal', included: people.map((person) => person.id), values: {} };
}

export function draftOf(split: Split): SplitDraft {
  if (split.kind === 'equal') return { kind: 'equal', included: split.value, values: {} };
  const values = Object.fromEntries(split.value.map(([id, value]) =>
    [id, split.kind === 'amounts' ? (value / 100).toFixed(2) : String(value)]));
  return { kind: split.kind, included: split.value.map(([id]) => id), values };
}

// The split as the backend reads it: people without a value are left out; null when a value
// does not read as a number.
export function splitOf(draft: SplitDraft, people: Participant[]): Split | null {
  if (draft.kind === 'equal') return { kind: 'equal', value: people.map((person) => person.id).filter((id) => draft.included.includes(id)) };
  const parts: [string, number][] = [];
  for (const person of people) {
    const text = (draft.values[person.id] ?? '').trim();
    if (text === '') continue;
    const value = draft.kind === 'amounts' ? centsOf(text) : /^\d+$/.test(text) ? Number(text) : null;
    if (value === null) return null;
    parts.push([person.id, value]);
  }
  return { kind: draft.kind, value: parts };
}

interface Props {
  people: Participant[];
  draft: SplitDraft;
  onChange: (draft: SplitDraft) => void;
}

export function SplitForm({ people, draft, onChange }: Props) {
  const t = useT();
  const kind = draft.kind;
  // Weights and amounts mean different things: a new kind starts with empty values.
  const choose = (next: SplitKind) => onChange({ ...draft, kind: next, values: {} });
  return (
    <fieldset class="agenda-split">
      <legend>{t('agenda.split.title')}</legend>
      <div role="radiogroup" aria-label={t('agenda.split.title')}>
        {kinds.map((each) => (
          <label key={each}>
            <input type="radio" name="agenda-split" value={each} data-split={each} checked={each === kind} onChange={() => choose(each)} />
            {t(`agenda.split.${each}`)}
          </label>
        ))}
      </div>
      {people.map((person) => (
        <label key={person.id} data-split-person={person.displayName}>
          {kind === 'equal' ? (
            <input type="checkbox" checked={draft.included.includes(person.id)}
              onChange={(event) => onChange({
                ...draft,
                included: event.currentTarget.checked ? [...draft.included, person.id] : draft.included.filter((id) => id !== person.id),
              })} />
          ) : (
            <input inputMode={kind === 'amounts' ? 'decimal' : 'numeric'} value={draft.values[person.id] ?? ''}
              aria-label={t(kind === 'amounts' ? 'agenda.split.amountOf' : 'agenda.split.weightOf', { name: person.displayName })}
              onInput={(event) => onChange({ ...draft, values: { ...draft.values, [person.id]: event.currentTarget.value } })} />
          )}
          {person.displayName}
        </label>
      ))}
    </fieldset>
  );
}
