// The inventory: its search (case as it comes, accents as typed), the items in a table with
// their documents, maintenance and loans, a new item, and the maintenance coming up.
import { useEffect, useRef, useState } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { HouseOverview, ItemSummary } from '../../bridge/contract';
import { usePlural, useT } from '../../i18n';
import { DataTable } from '../../shared/DataTable';
import { ItemForm } from './ItemForm';
import { optionalText, useDay } from './model';
import type { House } from './use-house';

interface Query {
  text: string;
  room: string;
  category: string;
}

const noQuery: Query = { text: '', room: '', category: '' };
const isEmpty = (query: Query) => query.text.trim() === '' && query.room === '' && query.category === '';

// The items the query finds; every item when there is none.
async function itemsFor(query: Query, overview: HouseOverview): Promise<ItemSummary[]> {
  if (isEmpty(query)) return overview.items;
  return invoke('zelvo_house_search', { request: { query: query.text, room: optionalText(query.room), category: optionalText(query.category) } });
}

export function Inventory({ house, overview }: { house: House; overview: HouseOverview }) {
  const t = useT();
  const plural = usePlural();
  const day = useDay();
  const [query, setQuery] = useState<Query>(noQuery);
  // The items shown, with the text they were found for.
  const [shown, setShown] = useState<{ items: ItemSummary[]; text: string }>({ items: overview.items, text: '' });
  const [creating, setCreating] = useState(false);
  // The field as it reads when the search is asked for, even before its last input was rendered.
  const typed = useRef<HTMLInputElement>(null);
  // A changed inventory is searched again, so the list never shows an item as it was.
  useEffect(() => {
    let current = true;
    itemsFor(query, overview).then(
      (items) => current && setShown({ items, text: query.text }),
      () => current && setShown({ items: overview.items, text: '' }),
    );
    return () => {
      current = false;
    };
  }, [overview]);
  const search = (next: Query) => {
    setQuery(next);
    void house.actions.run('search', async () => setShown({ items: await itemsFor(next, overview), text: next.text }));
  };
  const names = new Map(overview.items.map((item) => [item.id, item.name]));
  const choice = (label: string, value: string, options: string[], onChange: (value: string) => void, name: string) => (
    <label class="house-field">
      <span>{label}</span>
      <select data-house-filter={name} value={value} onChange={(event) => onChange(event.currentTarget.value)}>
        <option value="">{t('house.search.any')}</option>
        {options.map((option) => <option key={option} value={option}>{option}</option>)}
      </select>
    </label>
  );
  return (
    <section class="house-inventory" aria-labelledby="house-inventory-title" data-found-for={shown.text}>
      <h3 id="house-inventory-title">{t('house.inventory.title')}</h3>
      {house.unreadable > 0 && <p class="workspace-note" data-house="unreadable" role="note">{plural('house.unreadable', house.unreadable)}</p>}
      <form class="row house-search" role="search"
        onSubmit={(event) => { event.preventDefault(); search({ ...query, text: typed.current?.value ?? query.text }); }}>
        <label class="house-field">
          <span>{t('house.search.label')}</span>
          <input ref={typed} type="search" data-page-search data-house="search" value={query.text}
            onInput={(event) => setQuery({ ...query, text: event.currentTarget.value })} />
        </label>
        {choice(t('house.item.room'), query.room, overview.rooms, (room) => search({ ...query, room }), 'room')}
        {choice(t('house.item.category'), query.category, overview.categories, (category) => search({ ...query, category }), 'category')}
        <button type="submit">{t('house.search.run')}</button>
        <button type="button" class="primary" data-house="new-item" onClick={() => setCreating(true)}>{t('house.item.new')}</button>
        {/* A change refused because another tab opened the inventory since needs it read again. */}
        <button type="button" data-house="reopen" disabled={house.actions.busy !== null} onClick={() => void house.open()}>{t('house.open.again')}</button>
      </form>
      <DataTable
        label={t('house.inventory.title')}
        rows={shown.items}
        rowKey={(item) => item.id}
        onActivate={(item) => void house.select(item.id)}
        initialSort={{ column: 'name', direction: 'ascending' }}
        empty={isEmpty(query) ? t('house.inventory.empty') : t('house.search.none')}
        columns={[
          { id: 'name', label: t('house.item.name'), value: (item) => item.name,
            render: (item) => (
              <button type="button" class="link" data-house-item={item.id} aria-current={house.detail?.item.id === item.id || undefined}
                onClick={() => void house.select(item.id)}>
                {item.name}
              </button>
            ) },
          { id: 'category', label: t('house.item.category'), value: (item) => item.category },
          { id: 'room', label: t('house.item.room'), value: (item) => item.room },
          { id: 'make', label: t('house.inventory.make'), value: (item) => [item.brand, item.model].filter(Boolean).join(' ') || null },
          { id: 'documents', label: t('house.inventory.documents'), numeric: true, value: (item) => item.attachmentCount },
          { id: 'next', label: t('house.inventory.next'), value: (item) => item.nextMaintenance,
            render: (item) => (item.nextMaintenance ? day(item.nextMaintenance) : '') },
          { id: 'loan', label: t('house.inventory.lentTo'), value: (item) => item.openLoan },
        ]}
      />
      <h4>{t('house.upcoming.title')}</h4>
      {overview.upcoming.length === 0 ? (
        <p>{t('house.upcoming.none')}</p>
      ) : (
        <ul class="house-upcoming">
          {overview.upcoming.map((due) => (
            <li key={`${due.taskId}-${due.date}`} data-due-state={due.state}>
              {[day(due.date), names.get(due.itemId), t(`house.due.${due.state}`)].filter(Boolean).join(' · ')}
            </li>
          ))}
        </ul>
      )}
      {creating && (
        <ItemForm house={house} item={null} onCancel={() => setCreating(false)}
          onSaved={(itemId) => { setCreating(false); if (itemId) void house.select(itemId); }} />
      )}
    </section>
  );
}
