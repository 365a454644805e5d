// The history, newest first, searched as the person types: each entry's one-line preview, the
// local time it was copied and where from, pinned or not; an entry is copied back, pinned or
// removed, and chosen for combining. The times are local wall-clock stamps, shown as they are.
import { useContext } from 'preact/hooks';
import { invoke } from '../../bridge/commands';
import type { ClipboardEntry } from '../../bridge/contract';
import { I18nContext, laterPlural, useT } from '../../i18n';
import { DataTable, type Selection } from '../../shared/DataTable';
import type { ShowNotice } from '../../shared/Toasts';
import type { ClipboardPage } from './use-clipboard';

// A local wall-clock stamp read as a UTC instant shows the local date and time.
export function localStamp(ms: number, locale: string): string {
  return new Intl.DateTimeFormat(locale, { timeZone: 'UTC', dateStyle: 'short', timeStyle: 'short' }).format(ms);
}

export function History({ clipboard, selection, onSelect, showNotice }: {
  clipboard: ClipboardPage;
  selection: Selection;
  onSelect: (selection: Selection) => void;
  showNotice: ShowNotice;
}) {
  const t = useT();
  const { locale } = useContext(I18nContext);
  const idle = clipboard.actions.busy === null;
  const copy = (entry: ClipboardEntry) =>
    void clipboard.change('copy-entry', async () => {
      const copied = await invoke('zelvo_clipboard_copy_entry', { request: { entryId: entry.id } });
      showNotice(laterPlural('clipboard.copied', copied.characters));
    });
  const pin = (entry: ClipboardEntry) =>
    void clipboard.change('pin', () => invoke('zelvo_clipboard_pin_entry', { request: { entryId: entry.id, pinned: !entry.pinned } }));
  const remove = (entry: ClipboardEntry) =>
    void clipboard.change('remove', () => invoke('zelvo_clipboard_remove_entry', { request: { entryId: entry.id } }));
  const clear = () =>
    void clipboard.change('clear', async () => showNotice((await invoke('zelvo_clipboard_clear_history', { request: {} })).notice));
  return (
    <section class="clipboard-history" aria-labelledby="clipboard-history-title">
      <h3 id="clipboard-history-title">{t('clipboard.history.title')}</h3>
      <div class="row">
        <label>{t('clipboard.history.search')}
          <input type="search" data-page-search data-clipboard="search" value={clipboard.query}
            onInput={(event) => clipboard.setQuery(event.currentTarget.value)} />
        </label>
        <button type="button" data-clipboard="clear" disabled={!idle || clipboard.entries.length === 0} onClick={clear}>
          {t('clipboard.history.clear')}
        </button>
      </div>
      <DataTable<ClipboardEntry>
        label={t('clipboard.history.label')}
        rows={clipboard.entries}
        rowKey={(entry) => String(entry.id)}
        rowLabel={(entry) => t('clipboard.history.choose', { preview: entry.preview })}
        selection={selection}
        onSelectionChange={onSelect}
        initialSort={{ column: 'time', direction: 'descending' }}
        empty={t('clipboard.history.none')}
        columns={[
          { id: 'preview', label: t('clipboard.history.preview'), value: (entry) => entry.preview,
            render: (entry) => <span data-clipboard-entry={entry.text}>{entry.pinned && <strong data-clipboard="pinned">{t('clipboard.history.pinned')} · </strong>}{entry.preview}</span> },
          { id: 'time', label: t('clipboard.history.time'), value: (entry) => entry.atMs, render: (entry) => localStamp(entry.atMs, locale) },
          { id: 'source', label: t('clipboard.history.source'), value: (entry) => entry.source ?? '', render: (entry) => entry.source ?? t('clipboard.history.unknownSource') },
          { id: 'actions', label: t('clipboard.history.actions'), value: () => null, sortable: false, render: (entry) => (
            <span class="row">
              <button type="button" data-clipboard="copy-entry" disabled={!idle} onClick={() => copy(entry)}>{t('clipboard.history.copy')}</button>
              <button type="button" data-clipboard="pin" disabled={!idle} onClick={() => pin(entry)}>
                {entry.pinned ? t('clipboard.history.unpin') : t('clipboard.history.pin')}
              </button>
              <button type="button" data-clipboard="remove" disabled={!idle} onClick={() => remove(entry)}>{t('clipboard.history.remove')}</button>
            </span>
          ) },
        ]}
      />
    </section>
  );
}
