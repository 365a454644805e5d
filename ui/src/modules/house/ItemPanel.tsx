// One item in detail: what it is, its purchase and coverage, which of its fields the person
// filled, and below it its documents, maintenance, repairs and loans. Editing and deleting
// start here.
import { useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { InternalCopyDisposal, ItemDetail } from '../../bridge/contract';
import { useT, type TextKey } from '../../i18n';
import { useFormat } from '../../shared/format';
import type { ShowNotice } from '../../shared/Toasts';
import { CopiesChoice } from './Dialogs';
import { Documents } from './Documents';
import { ItemForm } from './ItemForm';
import { Maintenance } from './Maintenance';
import { useDay } from './model';
import { Loans, Repairs } from './Records';
import { snapshotOf, type House } from './use-house';

interface Props {
  house: House;
  detail: ItemDetail;
  showNotice: ShowNotice;
}

export function ItemPanel({ house, detail, showNotice }: Props) {
  const t = useT();
  const day = useDay();
  const format = useFormat();
  const [editing, setEditing] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const { item, coverage } = detail;
  const purchase = item.purchase ?? {};
  const facts: [TextKey, string | null | undefined][] = [
    ['house.item.category', item.category], ['house.item.room', item.room], ['house.item.brand', item.brand],
    ['house.item.model', item.model], ['house.item.serialNumber', item.serialNumber], ['house.item.supplier', purchase.supplier],
    ['house.item.purchaseDate', purchase.purchaseDate ? day(purchase.purchaseDate) : null],
    ['house.item.price', purchase.priceCents !== null && purchase.priceCents !== undefined
      ? format.money(purchase.priceCents, purchase.currency) : null],
    ['house.item.coverageNote', purchase.coverageNote],
    ['house.item.notes', item.notes],
  ];
  const remove = (internalCopies: InternalCopyDisposal) =>
    house.submit((revision) => invoke('zelvo_house_delete_item', { request: { revision, itemId: item.id, internalCopies } }), snapshotOf);
  return (
    <section class="house-item" data-house-detail={item.id} aria-labelledby="house-item-title">
      <div class="row">
        <h3 id="house-item-title">{item.name}</h3>
        <button type="button" data-house="edit-item" onClick={() => setEditing(true)}>{t('house.item.edit')}</button>
        <button type="button" data-house="delete-item" onClick={() => setDeleting(true)}>{t('house.item.delete')}</button>
        <button type="button" data-house="close-item" onClick={() => void house.select(null)}>{t('house.item.close')}</button>
      </div>
      <dl class="house-facts">
        {facts.filter(([, value]) => value).map(([label, value]) => (
          <div key={label}>
            <dt>{t(label)}</dt>
            <dd>{value}</dd>
          </div>
        ))}
      </dl>
      <p data-house="coverage">{coverage.sentence}</p>
      <details class="house-provenance">
        <summary>{t('house.provenance.title')}</summary>
        <dl>
          {detail.provenance.map((entry) => (
            <div key={entry.field} data-provenance={entry.field} data-state={entry.state}>
              <dt>{t(`house.item.${entry.field}` as TextKey)}</dt>
              <dd>{entry.label}</dd>
            </div>
          ))}
        </dl>
      </details>
      <Documents house={house} detail={detail} showNotice={showNotice} />
      <Maintenance house={house} detail={detail} showNotice={showNotice} />
      <Repairs house={house} detail={detail} />
      <Loans house={house} detail={detail} />
      {editing && <ItemForm house={house} item={item} onSaved={() => setEditing(false)} onCancel={() => setEditing(false)} />}
      {deleting && (
        <CopiesChoice title={t('house.item.deleteTitle', { name: item.name })} question={t('house.item.deleteQuestion')}
          confirmLabel={t('house.item.delete')} onConfirm={remove} onCancel={() => setDeleting(false)}
          onDone={(sentence) => { setDeleting(false); showNotice(sentence); }} />
      )}
    </section>
  );
}
