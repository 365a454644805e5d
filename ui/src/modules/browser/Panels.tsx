// The lists laid over the content area: bookmarks, history and downloads. Each reads its list
// when it opens and again whenever the browser's state moves on while it is open.
import { useEffect, useState } from 'preact/hooks';
import { failureText, invoke } from '../../bridge/commands';
import type { Bookmark, BrowserSnapshot, DownloadRecord, HistoryEntry } from '../../bridge/contract';
import { later, useT, useWritten, type ShownText } from '../../i18n';
import { useFormat } from '../../shared/format';
import { ErrorText, Progress } from '../../shared/Progress';
import type { Actions } from '../../shared/use-action';

export type PanelName = 'bookmarks' | 'history' | 'downloads' | 'settings';

export interface PanelProps {
  snapshot: BrowserSnapshot;
  actions: Actions;
  // Runs a command answering the new state and shows that state.
  apply: (name: string, call: () => Promise<BrowserSnapshot>) => Promise<unknown>;
  // The revision a command that names one must carry, once the calls under way have answered.
  revision: () => Promise<number>;
  // Opens `url` in the tab shown, or in a new tab.
  open: (url: string, inNewTab: boolean) => void;
}

// A bookmark's or history entry's page as a link: a click opens it in the tab shown, a middle
// click in a new tab.
function PageLink({ url, text, open }: { url: string; text: string; open: PanelProps['open'] }) {
  return (
    <a href={url} data-browser="open-page" onClick={(event) => {
      event.preventDefault();
      open(url, event.ctrlKey);
    }} onAuxClick={(event) => {
      if (event.button !== 1) return;
      event.preventDefault();
      open(url, true);
    }}>
      {text}
    </a>
  );
}

// A list read from the backend, read again at each new state and whenever `key` changes; a
// failed reading shows the backend's text in the panel.
function useList<T>(read: () => Promise<T[]>, revision: number, key = ''): { items: T[]; error: string | null } {
  const [items, setItems] = useState<T[]>([]);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let current = true;
    read().then(
      (next) => current && (setItems(next), setError(null)),
      (reason) => current && setError(failureText(reason)),
    );
    return () => {
      current = false;
    };
  }, [revision, key]);
  return { items, error };
}

function BookmarkRow({ bookmark, busy, open, onSave, onDelete }: {
  bookmark: Bookmark;
  busy: boolean;
  open: PanelProps['open'];
  onSave: (title: string, folder: string | null) => void;
  onDelete: () => void;
}) {
  const t = useT();
  const [title, setTitle] = useState(bookmark.title);
  const [folder, setFolder] = useState(bookmark.folder ?? '');
  const changed = title !== bookmark.title || folder !== (bookmark.folder ?? '');
  return (
    <li data-bookmark={bookmark.id}>
      <PageLink url={bookmark.url} text={bookmark.title || bookmark.displayUrl} open={open} />
      <input aria-label={t('browser.bookmarks.title')} value={title} onInput={(event) => setTitle(event.currentTarget.value)} />
      <input aria-label={t('browser.bookmarks.folder')} value={folder} placeholder={t('browser.bookmarks.folder')}
        onInput={(event) => setFolder(event.currentTarget.value)} />
      <span class="browser-url">{bookmark.displayUrl}</span>
      <button type="button" disabled={busy || !changed || !title.trim()} onClick={() => onSave(title.trim(), folder.trim() || null)}>
        {t('browser.save')}
      </button>
      <button type="button" disabled={busy} onClick={onDelete}>{t('browser.delete')}</button>
    </li>
  );
}

export function BookmarksPanel({ snapshot, actions, apply, open }: PanelProps) {
  const t = useT();
  const { items: bookmarks, error } = useList(() => invoke('list_browser_bookmarks'), snapshot.runtimeRevision);
  const busy = actions.busy !== null;
  return (
    <section class="browser-panel" data-browser-panel="bookmarks" aria-label={t('browser.bookmarks')}>
      <h3>{t('browser.bookmarks')}</h3>
      {error && <ErrorText text={error} />}
      {bookmarks.length === 0 && <p class="empty-state">{t('browser.bookmarks.none')}</p>}
      <ul>
        {bookmarks.map((bookmark) => (
          <BookmarkRow key={bookmark.id} bookmark={bookmark} busy={busy} open={open}
            onSave={(title, folder) => void apply('bookmark-save', () => invoke('update_browser_bookmark', { request: { bookmarkId: bookmark.id, title, folder } }))}
            onDelete={() => void apply('bookmark-delete', () => invoke('delete_browser_bookmark', { request: { bookmarkId: bookmark.id } }))} />
        ))}
      </ul>
    </section>
  );
}

// A button whose work runs only once the person answered its question.
export function ConfirmedButton({ name, label, question, busy, onConfirm }: {
  name: string;
  label: string;
  question: string;
  busy: boolean;
  onConfirm: () => Promise<unknown>;
}) {
  const t = useT();
  const [confirming, setConfirming] = useState(false);
  if (!confirming) return <button type="button" data-browser={name} disabled={busy} onClick={() => setConfirming(true)}>{label}</button>;
  return (
    <p>
      {question}{' '}
      <button type="button" data-browser={`${name}-confirm`} disabled={busy} onClick={() => void onConfirm().then(() => setConfirming(false))}>
        {label}
      </button>
      <button type="button" onClick={() => setConfirming(false)}>{t('browser.cancel')}</button>
    </p>
  );
}

export const historyPage = 50;

export function HistoryPanel({ snapshot, actions, apply, revision, open }: PanelProps) {
  const t = useT();
  const format = useFormat();
  const [query, setQuery] = useState('');
  const [limit, setLimit] = useState(historyPage);
  const { items: entries, error } = useList<HistoryEntry>(() => invoke('query_browser_history', { request: { query, limit } }),
    snapshot.runtimeRevision, `${query}\n${limit}`);
  const busy = actions.busy !== null;
  return (
    <section class="browser-panel" data-browser-panel="history" aria-label={t('browser.history')}>
      <h3>{t('browser.history')}</h3>
      {error && <ErrorText text={error} />}
      <input type="search" aria-label={t('browser.history.filter')} placeholder={t('browser.history.filter')} value={query}
        onInput={(event) => {
          setQuery(event.currentTarget.value);
          setLimit(historyPage);
        }} />
      {entries.length === 0 && <p class="empty-state">{t('browser.history.none')}</p>}
      <ul>
        {entries.map((entry) => (
          <li key={entry.id} data-history={entry.id}>
            <PageLink url={entry.url} text={entry.title || entry.displayUrl} open={open} />{' '}
            {entry.title && <><span class="browser-url">{entry.displayUrl}</span>{' '}</>}
            <span>{format.date(entry.visitedAtUnixMs)}</span>
            <button type="button" disabled={busy} onClick={() => void apply('history-delete', () => invoke('delete_browser_history_entry', { request: { entryId: entry.id } }))}>
              {t('browser.delete')}
            </button>
          </li>
        ))}
      </ul>
      {entries.length >= limit && (
        <button type="button" disabled={busy} onClick={() => setLimit(limit + historyPage)}>{t('browser.history.more')}</button>
      )}
      <ConfirmedButton name="clear-history" label={t('browser.history.clear')} question={t('browser.history.clearAsk')} busy={busy}
        onConfirm={() => apply('history-clear', async () => invoke('clear_browser_history', { request: { expectedRevision: await revision() } }))} />
    </section>
  );
}

const running = (download: DownloadRecord) => download.state === 'requested' || download.state === 'running';

function DownloadRow({ download, snapshot, busy, apply, actions }: PanelProps & { download: DownloadRecord; busy: boolean }) {
  const t = useT();
  const write = useWritten();
  const [note, setNote] = useState<ShownText | null>(null);
  const request = { request: { downloadId: download.id } };
  const canPause = snapshot.engine.downloadPauseResume;
  // An executable file is shown in its folder, never run.
  const open = () =>
    actions.run('download-open', async () => {
      if (download.executable) {
        await invoke('reveal_browser_download', request);
        setNote(later('browser.downloads.executableRevealed'));
      } else await invoke('open_browser_download', request);
    });
  return (
    <li data-download={download.id} data-state={download.state}>
      <span data-browser="download-name">{download.fileName}</span>
      {download.sourceHost && <span class="browser-url"> {download.sourceHost}</span>}{' '}
      <span>{t(`browser.downloads.state.${download.state}`)}</span>
      {download.fromPrivateTab && <span class="badge">{t('browser.private')}</span>}
      {running(download) && (
        <Progress label={download.fileName} done={download.receivedBytes} total={download.totalBytes ?? undefined} unit="bytes" />
      )}
      {download.error && <span class="error-text">{download.error}</span>}
      {canPause && download.state === 'running' && (
        <button type="button" disabled={busy} onClick={() => void apply('download-pause', () => invoke('pause_browser_download', request))}>{t('browser.downloads.pause')}</button>
      )}
      {canPause && download.state === 'paused' && (
        <button type="button" disabled={busy} onClick={() => void apply('download-resume', () => invoke('resume_browser_download', request))}>{t('browser.downloads.resume')}</button>
      )}
      {(running(download) || download.state === 'paused') && (
        <button type="button" disabled={busy} onClick={() => void apply('download-cancel', () => invoke('cancel_browser_download', request))}>{t('browser.cancel')}</button>
      )}
      {download.state === 'completed' && (
        <>
          <button type="button" data-browser="download-open" disabled={busy} onClick={() => void open()}>{t('browser.downloads.open')}</button>
          <button type="button" disabled={busy} onClick={() => void actions.run('download-reveal', () => invoke('reveal_browser_download', request))}>
            {t('browser.downloads.reveal')}
          </button>
        </>
      )}
      {note && <span role="status">{write(note)}</span>}
    </li>
  );
}

export function DownloadsPanel(props: PanelProps) {
  const t = useT();
  const { snapshot, actions, apply } = props;
  const { items: downloads, error } = useList(() => invoke('list_browser_downloads'), snapshot.runtimeRevision);
  const busy = actions.busy !== null;
  return (
    <section class="browser-panel" data-browser-panel="downloads" aria-label={t('browser.downloads')}>
      <h3>{t('browser.downloads')}</h3>
      {error && <ErrorText text={error} />}
      <p>
        {t('browser.downloads.folder', { folder: snapshot.settingsSummary.downloadDirectoryDisplay })}{' '}
        <button type="button" data-browser="download-folder" disabled={busy} onClick={() => void apply('download-folder', () => invoke('pick_browser_download_directory'))}>
          {t('browser.downloads.chooseFolder')}
        </button>
      </p>
      {downloads.length === 0 && <p class="empty-state">{t('browser.downloads.none')}</p>}
      <ul>
        {downloads.map((download) => <DownloadRow key={download.id} {...props} download={download} busy={busy} />)}
      </ul>
      {downloads.length > 0 && (
        <button type="button" disabled={busy} onClick={() => void apply('downloads-clear', () => invoke('clear_browser_download_history'))}>
          {t('browser.downloads.clear')}
        </button>
      )}
    </section>
  );
}
