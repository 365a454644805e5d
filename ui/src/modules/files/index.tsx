// The files page: choose base folders through the system's dialog, browse them in a table
// (icons by kind, sortable columns, checkboxes, our context menu), act on the chosen files
// (tokens, never paths) from the side panel, the menu or a key through the confirm dialog,
// search, tag, compare, look back and undo, hand files to other apps, and organise a folder
// by rules.
import type { JSX } from 'preact';
import { useCallback, useContext, useEffect, useRef, useState } from 'preact/hooks';
import { failureText, invoke } from '../../bridge/commands';
import type {
  FolderListing,
  HistoryPageEntry,
  IntentOfferView,
  OperationStatus,
  FolderEntry,
  RootSelection,
  TagStatus,
} from '../../bridge/contract';
import { I18nContext, later, usePlural, useT } from '../../i18n';
import { DataTable, type Selection } from '../../shared/DataTable';
import { useFormat } from '../../shared/format';
import { FileIcon, fileKind } from '../../shared/icons';
import { IntentInboxPanel } from '../../shared/IntentInboxPanel';
import type { MenuItem } from '../../shared/ContextMenu';
import { useIntentInbox } from '../../shared/IntentInbox';
import type { ModulePageProps } from '../../shared/module-frame';
import { ModuleWorkspaceShell } from '../../shared/ModuleWorkspaceShell';
import { picked } from '../../shared/picked';
import { usePanelShown } from '../../shared/use-panel-shown';
import { ComparePanel } from './ComparePanel';
import { parseExtensions } from './format';
import { HistoryPanel } from './HistoryPanel';
import { namesOnDisk, shownEntries, type FileSelection, type FolderRef, type PageActions } from './model';
import { FilesPlanDialog, OperationPanel, useEndText, type PendingPlan } from './PlanRunner';
import { lastUndoable, recyclePlan, transferPlan, undoPlan } from './plans';
import { SearchPanel } from './SearchPanel';
import { SelectionActions } from './SelectionActions';
import { TagsPanel } from './TagsPanel';
import { WatcherPanel } from './WatcherPanel';
import './files.css';

const sections = ['browse', 'search', 'tags', 'history', 'compare', 'rules'] as const;
type Section = (typeof sections)[number];

// The shown folder: the base folder it is in, then the names opened below it.
type Trail = FolderRef[];

// No box checked since the folder was shown (a new folder keeps the files taken before).
const noneChosen: Selection = { keys: new Set(), anchor: null };

// Keys a field keeps for itself: F2 and Delete act on the chosen files only outside text fields.
const typing = (target: EventTarget | null) =>
  target instanceof HTMLElement && (target.matches('textarea, select, [contenteditable]') ||
    (target instanceof HTMLInputElement && target.type !== 'checkbox'));

const undoChord = (event: KeyboardEvent) =>
  event.key.toLowerCase() === 'z' && event.ctrlKey && !event.shiftKey && !event.altKey && !event.metaKey;

function Listing({ listing, entries, filtered, chosen, onChosen, onOpen, menu, onKey }: {
  listing: FolderListing;
  entries: FolderEntry[];
  // Whether a name or extension filter is set: an empty list then means nothing matched.
  filtered: boolean;
  chosen: Selection;
  onChosen: (chosen: Selection) => void;
  onOpen: (name: string) => void;
  menu: (names: string[]) => MenuItem[];
  onKey: (event: JSX.TargetedKeyboardEvent<HTMLDivElement>) => void;
}) {
  const t = useT();
  const plural = usePlural();
  const format = useFormat();
  const opens = (entry: FolderEntry) => entry.kind === 'folder' && entry.readable;
  return (
    <div class="files-listing" onKeyDown={onKey}>
      <p class="files-listing-counts">
        {plural('files.listing.shown', listing.totalSeen, { shown: format.number(entries.length) })}
        {listing.links > 0 && ` · ${plural('files.listing.links', listing.links)}`}
        {listing.unreadable > 0 && ` · ${plural('files.listing.unreadable', listing.unreadable)}`}
      </p>
      {listing.truncated && <p class="files-note" data-truncated="true">{t('files.listing.truncated')}</p>}
      <DataTable
        label={t('files.list')}
        rows={entries}
        rowKey={(entry) => entry.name}
        rowLabel={(entry) => entry.name}
        canSelect={(entry) => entry.kind === 'file'}
        selection={chosen}
        onSelectionChange={onChosen}
        initialSort={{ column: 'name', direction: 'ascending' }}
        empty={t(filtered ? 'files.listing.empty' : 'files.listing.folderEmpty')}
        menu={menu}
        onActivate={(entry) => opens(entry) && onOpen(entry.name)}
        columns={[
          {
            id: 'name', label: t('files.column.name'), value: (entry) => entry.name,
            render: (entry) => (
              <span class="files-name" data-entry={entry.name} data-kind={entry.kind}>
                <FileIcon kind={fileKind(entry.name, entry.kind === 'folder')} />
                {opens(entry) ? (
                  <button type="button" class="link" data-open={entry.name} onClick={() => onOpen(entry.name)}>{entry.name}</button>
                ) : (
                  <span>{entry.name}</span>
                )}
              </span>
            ),
          },
          { id: 'kind', label: t('files.column.kind'), value: (entry) => t(`files.kind.${entry.kind}`) },
          { id: 'size', label: t('files.column.size'), numeric: true, value: (entry) => (entry.kind === 'file' ? entry.bytes : null),
            render: (entry) => (entry.kind === 'file' ? format.size(entry.bytes) : '') },
          { id: 'modified', label: t('files.column.modified'), value: (entry) => entry.modifiedMs,
            render: (entry) => (entry.modifiedMs === null ? '—' : format.date(entry.modifiedMs)) },
          { id: 'note', label: t('files.column.note'), sortable: false, value: (entry) => entry.note ?? (entry.readable ? '' : t('files.listing.unreadableItem')) },
        ]}
      />
    </div>
  );
}

export default function FilesPage({ module, openSettings, showNotice }: ModulePageProps) {
  const t = useT();
  const format = useFormat();
  const endText = useEndText();
  const { locale } = useContext(I18nContext);
  const [roots, setRoots] = useState<RootSelection | null>(null);
  const [trail, setTrail] = useState<Trail>([]);
  const [filter, setFilter] = useState({ name: '', extensions: '' });
  const [listing, setListing] = useState<FolderListing | null>(null);
  const [chosen, setChosen] = useState<Selection>(noneChosen);
  const [selection, setSelection] = useState<FileSelection | null>(null);
  const [renaming, setRenaming] = useState(false);
  const [destination, setDestination] = useState<FolderRef | null>(null);
  const [compare, setCompare] = useState<{ left: FolderRef | null; right: FolderRef | null }>({ left: null, right: null });
  const [section, setSection] = useState<Section>('browse');
  const [tags, setTags] = useState<TagStatus[]>([]);
  const [history, setHistory] = useState<HistoryPageEntry[]>([]);
  const [pending, setPending] = useState<PendingPlan | null>(null);
  const [operation, setOperation] = useState<OperationStatus | null>(null);
  const [runsEnded, setRunsEnded] = useState(0);
  const [error, setError] = useState<string | null>(null);
  const inbox = useIntentInbox('files');
  const folder = trail.at(-1) ?? null;
  const revision = roots?.revision ?? 0;
  const entries = listing ? shownEntries(listing.entries, filter.name, locale) : [];

  const attempt = useCallback(async (work: () => Promise<void>) => {
    setError(null);
    try {
      await work();
    } catch (reason) {
      setError(failureText(reason));
    }
  }, []);

  // Another folder shown: no box of the last one stays checked and its name filter is gone,
  // but the files already taken stay in the side panel, so a destination can be opened next.
  // A folder opened from the keyboard takes the focus to its filter, not back to the start of
  // the window.
  const focusFilter = useRef(false);
  const filterField = useRef<HTMLInputElement>(null);
  const show = (next: Trail) => {
    setTrail(next);
    setChosen(noneChosen);
    setFilter((current) => ({ ...current, name: '' }));
    focusFilter.current = true;
  };
  useEffect(() => {
    if (!focusFilter.current || !listing) return;
    focusFilter.current = false;
    if (!document.activeElement || document.activeElement === document.body) filterField.current?.focus();
  }, [listing]);

  // A new choice of base folders replaces every token the page held.
  const takeRoots = (taken: RootSelection, notice: string) => {
    setRoots(taken);
    show(taken.rootTokens[0] ? [{ token: taken.rootTokens[0], label: taken.rootLabels[0] ?? '' }] : []);
    setSelection(null);
    setDestination(null);
    setCompare({ left: null, right: null });
    showNotice(notice);
  };

  const chooseRoots = () =>
    attempt(async () => {
      const chosen = await picked(invoke('zelvo_files_choose_roots', { request: {} }));
      if (chosen) takeRoots(chosen, t('files.roots.replaced', { count: chosen.rootTokens.length }));
    });

  const acceptOffer = (offer: IntentOfferView) =>
    attempt(async () => {
      const accepted = await invoke('zelvo_intents_accept_handles', { request: { intentId: offer.intentId, party: 'files' } });
      takeRoots({ revision: accepted.revision, rootTokens: accepted.tokens, rootLabels: accepted.labels }, accepted.notice);
      await inbox.refresh();
    });

  // Only the newest listing asked for is shown: an older answer that comes later is dropped.
  // The name filter is the page's own (it ignores accents), so typing asks nothing.
  const listingAsked = useRef(0);
  const refreshListing = useCallback(async () => {
    const asked = ++listingAsked.current;
    if (!folder) {
      setListing(null);
      return;
    }
    const options = { sortBy: 'name' as const, descending: false, foldersFirst: true, nameContains: null, extensions: parseExtensions(filter.extensions) };
    await attempt(async () => {
      const answer = await invoke('zelvo_files_list_folder', { request: { folderToken: folder.token, revision, options } });
      if (asked === listingAsked.current) setListing(answer);
    });
  }, [folder, revision, filter.extensions, attempt]);

  useEffect(() => void refreshListing(), [refreshListing]);

  // The chosen files of the shown folder as tokens: asked anew at each change of the choice.
  const adoptAsked = useRef(0);
  const adopt = useCallback(async (names: string[]): Promise<FileSelection | null> => {
    if (!folder || names.length === 0) return null;
    const tokens = await invoke('zelvo_files_adopt_children', { request: { folderToken: folder.token, revision, names } });
    return { revision, tokens, labels: names, folderToken: folder.token };
  }, [folder, revision]);
  useEffect(() => {
    const asked = ++adoptAsked.current;
    if (chosen === noneChosen) return;
    const names = [...chosen.keys];
    if (names.length === 0) {
      setSelection(null);
      setRenaming(false);
      return;
    }
    void attempt(async () => {
      const adopted = await adopt(names);
      if (asked === adoptAsked.current) setSelection(adopted);
    });
  }, [chosen, adopt, attempt]);

  const readTags = useCallback(() => attempt(async () => setTags(await invoke('zelvo_files_list_tags', { request: {} }))), [attempt]);
  const readHistory = useCallback(
    () => attempt(async () => setHistory((await invoke('zelvo_files_history', { request: {} })).entries)),
    [attempt],
  );
  useEffect(() => {
    if (section === 'tags') void readTags();
    if (section === 'history') void readHistory();
  }, [section, readTags, readHistory]);

  // A search hit shown where it lies: its folder opened in the browser with the file chosen.
  const showHit = (next: Trail, name: string) => {
    setSection('browse');
    show(next);
    setChosen({ keys: new Set([name]), anchor: name });
  };

  const openChild = (name: string) =>
    attempt(async () => {
      if (!folder) return;
      const token = await invoke('zelvo_files_open_child', { request: { folderToken: folder.token, revision, name } });
      show([...trail, { token, label: `${folder.label} › ${name}` }]);
    });

  const actions: PageActions = {
    openPlan: (plan) => {
      setError(null);
      setPending(plan);
    },
    fail: setError,
    notice: showNotice,
  };

  // The plans a menu choice or a key opens for the named files of the shown folder.
  const planFor = (names: string[], make: (files: FileSelection) => Promise<PendingPlan>) =>
    attempt(async () => {
      const files = await adopt(names);
      if (files) actions.openPlan(await make(files));
    });
  const recycle = (names: string[]) => planFor(names, (files) => recyclePlan(t, files));
  const rename = (names: string[]) => {
    setChosen({ keys: new Set(names), anchor: names.at(-1) ?? null });
    setRenaming(true);
  };

  const menu = (names: string[]): MenuItem[] => {
    const entry = listing?.entries.find((each) => each.name === names[0]);
    if (names.length === 1 && entry?.kind === 'folder') {
      return [
        { id: 'open', label: t('files.menu.open'), disabled: !entry.readable, onSelect: () => void openChild(entry.name) },
      ];
    }
    const files = names.filter((name) => listing?.entries.some((each) => each.name === name && each.kind === 'file'));
    const transfer = (mode: 'copy' | 'move') => () =>
      destination && void planFor(files, (adopted) => transferPlan(t, format.size, adopted, destination, mode, 'skip'));
    const to = destination?.label ?? '—';
    return [
      { id: 'copy', label: t('files.menu.copyTo', { folder: to }), disabled: !destination || files.length === 0, onSelect: transfer('copy') },
      { id: 'move', label: t('files.menu.moveTo', { folder: to }), disabled: !destination || files.length === 0, onSelect: transfer('move') },
      { id: 'rename', label: t('files.menu.rename'), disabled: files.length === 0, onSelect: () => rename(files) },
      { id: 'recycle', label: t('files.menu.recycle'), disabled: files.length === 0, onSelect: () => void recycle(files) },
    ];
  };

  const browseKeys = (event: JSX.TargetedKeyboardEvent<HTMLDivElement>) => {
    if (typing(event.target) || chosen.keys.size === 0) return;
    if (event.key === 'F2') {
      event.preventDefault();
      rename([...chosen.keys]);
    } else if (event.key === 'Delete') {
      event.preventDefault();
      void recycle([...chosen.keys]);
    }
  };

  // After a run the chosen files follow what is on disk: the ones gone leave the choice, the
  // renamed ones stay chosen under their new names, and the tokens are taken anew.
  const renamedByRun = useRef<ReadonlyMap<string, string>>(new Map());
  // A choice made while the folder is read again wins: the answer then changes nothing.
  const shownFolder = useRef(folder);
  shownFolder.current = folder;
  const followDisk = (taken: FileSelection) =>
    attempt(async () => {
      // Not a ticket of its own: taking one would drop the answer to a choice the person made
      // meanwhile, which is newer than this reading.
      const asked = adoptAsked.current;
      const options = { sortBy: 'name' as const, descending: false, foldersFirst: true, nameContains: null, extensions: [] };
      const now = await invoke('zelvo_files_list_folder', { request: { folderToken: taken.folderToken, revision, options } });
      if (now.truncated || asked !== adoptAsked.current) return;
      const names = namesOnDisk(taken.labels, renamedByRun.current, new Set(now.entries.map((entry) => entry.name)));
      // The folder shown now, not when the run ended: the person may have gone elsewhere.
      if (taken.folderToken === shownFolder.current?.token) {
        setChosen({ keys: new Set(names), anchor: names.at(-1) ?? null });
        return;
      }
      if (names.length === 0) {
        setSelection(null);
        setRenaming(false);
        return;
      }
      const tokens = await invoke('zelvo_files_adopt_children', { request: { folderToken: taken.folderToken, revision, names } });
      if (asked === adoptAsked.current) setSelection({ revision, tokens, labels: names, folderToken: taken.folderToken });
    });

  // Ctrl+Z on the page shown undoes the newest step the history can undo, through the same
  // plan and confirmation as the history's own button; a text field keeps its own undo.
  const pageElement = useRef<HTMLDivElement>(null);
  const pageShown = usePanelShown(pageElement);
  const undoLast = useRef(() => {});
  undoLast.current = () =>
    void attempt(async () => {
      const stagingToken = roots?.rootTokens[0];
      if (!stagingToken) return showNotice(later('files.roots.none'));
      const entries = (await invoke('zelvo_files_history', { request: {} })).entries;
      setHistory(entries);
      const entry = await lastUndoable(entries);
      if (entry) actions.openPlan(await undoPlan(t, format.date, entry, stagingToken));
      else showNotice(later('files.history.nothingToUndo'));
    });
  useEffect(() => {
    if (!pageShown) return;
    const keyDown = (event: KeyboardEvent) => {
      if (!undoChord(event) || typing(event.target) || !pageElement.current?.isConnected) return;
      if (document.querySelector('[aria-modal="true"]')) return;
      event.preventDefault();
      undoLast.current();
    };
    document.addEventListener('keydown', keyDown);
    return () => document.removeEventListener('keydown', keyDown);
  }, [pageShown]);

  const operationEnded = (status: OperationStatus) => {
    showNotice(endText(status));
    setRunsEnded((count) => count + 1);
    void refreshListing();
    void readHistory();
    if (selection) void followDisk(selection);
  };

  return (
    <ModuleWorkspaceShell module={module} error={error} onOpenSettings={openSettings}>
      <div class="files-roots" ref={pageElement}>
        <button type="button" data-files="choose-roots" onClick={() => void chooseRoots()}>
          {roots ? t('files.roots.chooseAgain') : t('files.roots.choose')}
        </button>
        {roots && (
          <span class="files-root-list">
            {roots.rootTokens.map((token, index) => (
              <button type="button" key={token} data-root={index} aria-pressed={trail[0]?.token === token}
                onClick={() => show([{ token, label: roots.rootLabels[index] ?? '' }])}>
                {roots.rootLabels[index]}
              </button>
            ))}
          </span>
        )}
      </div>
      <nav class="files-sections" role="tablist">
        {sections.map((name) => (
          <button type="button" role="tab" key={name} data-files-tab={name} aria-selected={section === name} onClick={() => setSection(name)}>
            {t(`files.section.${name}`)}
          </button>
        ))}
      </nav>

      {section === 'browse' && (
        <section class="files-browser" data-files-section="browse">
          {folder ? (
            <>
              <div class="files-main">
                <nav class="files-trail" data-folder={folder.label} aria-label={t('files.trail')}>
                  {trail.map((step, index) => (
                    <button type="button" key={step.token} class="link" aria-current={index === trail.length - 1 ? 'location' : undefined}
                      onClick={() => show(trail.slice(0, index + 1))}>
                      {index === 0 ? step.label : step.label.split(' › ').at(-1)}
                    </button>
                  ))}
                </nav>
                <div class="files-browse-options" role="toolbar" aria-label={t('files.filter.label')}>
                  <input ref={filterField} type="search" data-page-search data-files="filter" aria-label={t('files.filter.name')} placeholder={t('files.filter.name')}
                    value={filter.name} onInput={(e) => setFilter({ ...filter, name: e.currentTarget.value })} />
                  <input data-files="extensions" aria-label={t('files.filter.extensions')} placeholder={t('files.filter.extensions')}
                    value={filter.extensions} onInput={(e) => setFilter({ ...filter, extensions: e.currentTarget.value })} />
                  <button type="button" data-files="set-destination" aria-pressed={destination?.token === folder.token}
                    onClick={() => setDestination(folder)}>{t('files.setDestination')}</button>
                  <button type="button" data-files="compare-left" onClick={() => setCompare({ ...compare, left: folder })}>{t('files.compare.setLeft')}</button>
                  <button type="button" data-files="compare-right" onClick={() => setCompare({ ...compare, right: folder })}>{t('files.compare.setRight')}</button>
                </div>
                {listing && (
                  <Listing listing={listing} entries={entries} filtered={filter.name.trim() !== '' || parseExtensions(filter.extensions).length > 0} chosen={chosen} onChosen={setChosen} onOpen={(name) => void openChild(name)}
                    menu={menu} onKey={browseKeys} />
                )}
              </div>
              <aside class="files-side" aria-label={t('files.actions')}>
                <p class="files-destination">{destination ? t('files.destination', { folder: destination.label }) : t('files.noDestination')}</p>
                {selection ? (
                  <SelectionActions selection={selection} destination={destination} actions={actions} onTagged={() => void readTags()}
                    renaming={renaming} onRenaming={setRenaming} />
                ) : (
                  <p class="files-note">{t('files.chooseHint')}</p>
                )}
              </aside>
            </>
          ) : (
            <div class="files-start">
              <p>{t('files.roots.none')}</p>
              <p class="files-note" data-files="roots-not-kept">{t('files.roots.notKept')}</p>
            </div>
          )}
        </section>
      )}
      {section === 'search' && (roots ? (
        <SearchPanel roots={roots} destination={destination} actions={actions} runsEnded={runsEnded} onShow={showHit} />
      ) : <p>{t('files.roots.none')}</p>)}
      {section === 'tags' && <TagsPanel tags={tags} onRemove={(tagId) => void attempt(async () => setTags(await invoke('zelvo_files_remove_tag', { request: { tagId } })))} />}
      {/* Each run ended starts the history again: an undo it offered may have been done since. */}
      {section === 'history' && <HistoryPanel key={runsEnded} entries={history} stagingToken={roots?.rootTokens[0] ?? null} actions={actions} />}
      {section === 'compare' && <ComparePanel left={compare.left} right={compare.right} revision={revision} />}
      {section === 'rules' && <WatcherPanel moduleId={module.id} folder={folder} revision={revision} actions={actions} />}

      {operation && <OperationPanel key={operation.operationId} started={operation} onEnded={operationEnded} />}
      <IntentInboxPanel offers={inbox.offers} error={inbox.error} onAccept={(offer) => void acceptOffer(offer)} onDecline={(offer) => void inbox.decline(offer.intentId)} />
      {pending && (
        <FilesPlanDialog
          pending={pending}
          onStarted={(status) => {
            renamedByRun.current = pending.renamed ?? new Map();
            setPending(null);
            setOperation(status);
          }}
          onClosed={(failure) => {
            setPending(null);
            setError(failure ?? null);
          }}
        />
      )}
    </ModuleWorkspaceShell>
  );
}
