// Creating or editing an item: what it is, where it stands, and its purchase.
import { useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { HouseItem } from '../../bridge/contract';
import { useT, type TextKey } from '../../i18n';
import { FormDialog, TextField } from './Dialogs';
import { emptyItemDraft, itemDraftOf, itemFields, itemInputOf, purchaseFields, type ItemField } from './model';
import type { House } from './use-house';

const dateFields: ItemField[] = ['purchaseDate', 'coverageUntil'];

interface Props {
  house: House;
  item: HouseItem | null;  // null: a new item
  onSaved: (itemId: string | null) => void;
  onCancel: () => void;
}

export function ItemForm({ house, item, onSaved, onCancel }: Props) {
  const t = useT();
  const [draft, setDraft] = useState(() => (item ? itemDraftOf(item) : emptyItemDraft()));
  const read = itemInputOf(draft, item?.id ?? null);
  const invalid = 'invalid' in read ? t('house.item.invalidPrice') : draft.name.trim() === '' ? t('house.item.nameNeeded') : null;
  const field = (name: ItemField) => (
    <TextField key={name} name={name} label={t(`house.item.${name}` as TextKey)} value={draft[name]}
      type={dateFields.includes(name) ? 'date' : 'text'} multiline={name === 'notes'}
      onInput={(value) => setDraft((current) => ({ ...current, [name]: value }))} />
  );
  const save = async () => {
    if (!('input' in read)) return;
    const before = new Set(house.overview?.items.map((summary) => summary.id));
    const saved = await house.save((revision) => invoke('zelvo_house_save_item', { request: { revision, item: read.input, nowMs: Date.now() } }));
    // A new item is the one the inventory did not hold before.
    onSaved(item?.id ?? saved.items.find((summary) => !before.has(summary.id))?.id ?? null);
  };
  return (
    <FormDialog title={item ? t('house.item.edit') : t('house.item.new')} name="item" invalid={invalid} onSave={save} onCancel={onCancel}>
      <fieldset>
        <legend>{t('house.item.what')}</legend>
        {itemFields.map(field)}
      </fieldset>
      <fieldset>
        <legend>{t('house.item.purchase')}</legend>
        {purchaseFields.map(field)}
      </fieldset>
    </FormDialog>
  );
}
