// The fields of a snippet to fill in, in the order the backend gave them, each with the text
// typed last; the date and time placeholders the body uses are named as filled by Zelvo.
import { useState } from 'preact/hooks';
import type { LocalValue } from '../../bridge/contract';
import { useT } from '../../i18n';
import { Dialog } from '../../shared/Dialog';

// The built-in placeholders `body` holds ("{{ data }}" counts), in the view's order.
export function localValuesIn(body: string, local: LocalValue[]): LocalValue[] {
  return local.filter((value) => new RegExp(`\\{\\{\\s*${value.placeholder}\\s*\\}\\}`, 'u').test(body));
}

export function PlaceholderForm({ title, fields, local, busy, onFill, onCancel }: {
  title: string;
  fields: string[];
  local: LocalValue[];
  busy: boolean;
  onFill: (values: Record<string, string>) => void;
  onCancel: () => void;
}) {
  const t = useT();
  const [values, setValues] = useState<Record<string, string>>({});
  const fill = () => onFill(Object.fromEntries(fields.map((field) => [field, values[field] ?? ''])));
  return (
    <Dialog label={t('clipboard.fill.title', { title })} class="clipboard-fill" onCancel={onCancel} onDefault={fill} busy={busy}>
      <h2>{t('clipboard.fill.title', { title })}</h2>
      <p>{t('clipboard.fill.explained')}</p>
      <div class="clipboard-fields">
        {fields.map((field, index) => (
          <label key={field}>{field}
            <input data-clipboard-field={field} data-autofocus={index === 0 ? true : undefined} value={values[field] ?? ''}
              onInput={(event) => setValues({ ...values, [field]: event.currentTarget.value })} />
          </label>
        ))}
        {local.map((value) => (
          <p key={value.placeholder} class="workspace-note" data-clipboard-local={value.placeholder}>
            {t('clipboard.fill.local', { label: value.label })}
          </p>
        ))}
        <div class="actions">
          <button type="button" class="primary" data-clipboard="fill" disabled={busy} onClick={fill}>{t('clipboard.fill.run')}</button>
          <button type="button" onClick={onCancel}>{t('clipboard.fill.cancel')}</button>
        </div>
      </div>
    </Dialog>
  );
}
