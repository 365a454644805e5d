// Creating or editing an item: what it is, where it stands, and its purchase.
import { useContext, useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { HouseItem } from '../../bridge/contract';
import { I18nContext, useT, type TextKey } from '../../i18n';
import { DayField, FormDialog, TextField } from './Dialogs';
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
  const { locale } = useContext(I18nContext);
  const [draft, setDraft] = useState(() => (item ? itemDraftOf(item, locale) : emptyItemDraft()));
  // The date fields that hold a text naming no day.
  const [unreadable, setUnreadable] = useState<ReadonlySet<ItemField>>(new Set());
  const read = itemInputOf(draft, item?.id ?? null);
  const invalid = 'invalid' in read ? t('house.item.invalidPrice') : draft.name.trim() === '' ? t('house.item.nameNeeded')
    : unreadable.size > 0 ? t('field.fix') : null;
  const enter = (name: ItemField, value: string) => setDraft((current) => ({ ...current, [name]: value }));
  const field = (name: ItemField) => {
    const label = t(`house.item.${name}` as TextKey);
    if (!dateFields.includes(name)) {
      return <TextField key={name} name={name} label={label} value={draft[name]} multiline={name === 'notes'} onInput={(value) => enter(name, value)} />;
    }
    return (
      <DayField key={name} name={name} label={label} value={unreadable.has(name) ? null : draft[name]} onChange={(day) => {
        setUnreadable((current) => new Set([...current].filter((each) => each !== name).concat(day === null ? [name] : [])));
        if (day !== null) enter(name, day);
      }} />
    );
  };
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
