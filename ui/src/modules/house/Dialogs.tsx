// The house page's two dialogs: a form that saves with Enter and shows the backend's refusal
// inside itself, and the choice of keeping or deleting the copies Zelvo keeps of documents.
import type { ComponentChildren } from 'preact';
import { useState } from 'preact/hooks';
import type { InternalCopyDisposal } from '../../bridge/contract';
import { useT } from '../../i18n';
import { DateField } from '../../shared/DateField';
import { Dialog } from '../../shared/Dialog';
import { ReservedLine } from '../../shared/Progress';
import { useSubmission } from '../../shared/use-submission';

interface FormDialogProps {
  title: string;
  name: string;               // data-house-dialog, for tests and styles
  saveLabel?: string;
  invalid?: string | null;    // what the person must correct before saving
  onSave: () => Promise<void>;
  onCancel: () => void;
  children: ComponentChildren;
}

export function FormDialog({ title, name, saveLabel, invalid, onSave, onCancel, children }: FormDialogProps) {
  const t = useT();
  const { running: saving, error, submit } = useSubmission();
  const save = async () => {
    if (!invalid) await submit(onSave);
  };
  return (
    <Dialog label={title} class="house-dialog" data-house-dialog={name} busy={saving} onCancel={onCancel} onDefault={() => void save()}>
      <h2>{title}</h2>
      <div class="house-form">{children}</div>
      <ReservedLine text={error ?? invalid} error data-house="refusal" />
      <div class="actions">
        <button type="button" class="primary" data-house="save" disabled={saving || Boolean(invalid)} onClick={() => void save()}>
          {saveLabel ?? t('house.save')}
        </button>
        <button type="button" data-house="cancel" disabled={saving} onClick={onCancel}>
          {t('house.cancel')}
        </button>
      </div>
    </Dialog>
  );
}

// One of a few values, as a group of radio buttons.
export function RadioChoice<Value extends string>({ legend, name, options, value, onChange }: {
  legend: string;
  name: string;
  options: readonly { value: Value; label: string }[];
  value: Value;
  onChange: (value: Value) => void;
}) {
  return (
    <fieldset data-house-choice={name}>
      <legend>{legend}</legend>
      {options.map((option) => (
        <label key={option.value} class="house-choice">
          <input type="radio" name={name} value={option.value} checked={value === option.value} onChange={() => onChange(option.value)} />
          {option.label}
        </label>
      ))}
    </fieldset>
  );
}

interface CopiesChoiceProps {
  title: string;
  question: string;
  confirmLabel: string;
  onConfirm: (disposal: InternalCopyDisposal) => Promise<{ sentence: string }>;
  onDone: (sentence: string) => void;   // the backend's sentence of what was removed
  onCancel: () => void;
}

// Removing records can leave Zelvo's own copies of their documents on the disk or delete them;
// the person's own files are never touched, whichever is chosen.
export function CopiesChoice({ title, question, confirmLabel, onConfirm, onDone, onCancel }: CopiesChoiceProps) {
  const t = useT();
  const [disposal, setDisposal] = useState<InternalCopyDisposal>('keep_internal_copies');
  const options = [
    { value: 'keep_internal_copies', label: t('house.copies.keep') },
    { value: 'delete_internal_copies', label: t('house.copies.delete') },
  ] as const;
  return (
    <FormDialog title={title} name="copies" saveLabel={confirmLabel} onSave={() => onConfirm(disposal).then((done) => onDone(done.sentence))}
      onCancel={onCancel}>
      <p>{question}</p>
      <RadioChoice legend={t('house.copies.legend')} name="house-copies" options={options} value={disposal} onChange={setDisposal} />
      <p class="workspace-note">{t('house.copies.ownFiles')}</p>
    </FormDialog>
  );
}

// A labelled text field of a form.
export function TextField({ label, value, onInput, name, type = 'text', multiline = false }: {
  label: string;
  value: string;
  onInput: (value: string) => void;
  name: string;
  type?: 'text' | 'email' | 'tel';
  multiline?: boolean;
}) {
  return (
    <label class="house-field">
      <span>{label}</span>
      {multiline ? (
        <textarea data-house-field={name} value={value} onInput={(event) => onInput(event.currentTarget.value)} />
      ) : (
        <input type={type} data-house-field={name} value={value} onInput={(event) => onInput(event.currentTarget.value)} />
      )}
    </label>
  );
}

// A labelled date field of a form, typed in the language's order; null while it names no day.
export function DayField({ label, value, onChange, name }: {
  label: string;
  value: string | null;
  onChange: (value: string | null, since: string | null) => void;
  name: string;
}) {
  return (
    <label class="house-field">
      <span>{label}</span>
      <DateField data-house-field={name} value={value} onChange={onChange} />
    </label>
  );
}
