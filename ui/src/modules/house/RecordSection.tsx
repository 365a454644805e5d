// A section of records kept beside the items (contacts, moving lists, an item's repairs and
// loans): the list or the sentence saying there are none, a button for a new one, and the
// form of the one being written, new or edited.
import type { ComponentChildren } from 'preact';
import { useState } from 'preact/hooks';

interface Props<Record> {
  name: string;                                   // the section's class and title id, house-<name>
  title: string;
  level?: 'h3' | 'h4';
  none: string;
  records: readonly Record[];
  keyOf: (record: Record) => string;
  show: (record: Record) => ComponentChildren;
  newLabel: string;
  editLabel?: string;                             // absent: records are not edited here
  form: (record: Record | null, done: () => void) => ComponentChildren;
}

export function RecordSection<Record>({ name, title, level = 'h3', none, records, keyOf, show, newLabel, editLabel, form }: Props<Record>) {
  const [writing, setWriting] = useState<{ record: Record | null } | null>(null);
  const Heading = level;
  const done = () => setWriting(null);
  return (
    <section class={`house-${name}`} aria-labelledby={`house-${name}-title`}>
      <Heading id={`house-${name}-title`}>{title}</Heading>
      {records.length === 0 ? <p>{none}</p> : (
        <ul>
          {records.map((record) => (
            <li key={keyOf(record)} data-record={keyOf(record)}>
              {show(record)}
              {editLabel && <button type="button" data-house={`edit-${name}`} onClick={() => setWriting({ record })}>{editLabel}</button>}
            </li>
          ))}
        </ul>
      )}
      <button type="button" data-house={`new-${name}`} onClick={() => setWriting({ record: null })}>{newLabel}</button>
      {writing && form(writing.record, done)}
    </section>
  );
}
