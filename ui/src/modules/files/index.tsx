// The files page: choose base folders through the system's dialog, browse them, choose
// files (tokens, never paths), run plans on them through the confirm dialog, search, tag,
// compare, look back and undo, hand files to other apps, and organise a folder by rules.
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { failureText, invoke } from '../../bridge/commands';
import type {
  BrowseOptions,
  FolderListing,
  HistoryPageEntry,
  IntentOfferView,
  OperationStatus,
  RootSelection,
  SortKey,
  TagStatus,
} from '../../bridge/contract';
import { useT } from '../../i18n';
import { IntentInboxPanel } from '../../shared/IntentInboxPanel';
import { useIntentInbox } from '../../shared/IntentInbox';
import type { ModulePageProps } from '../../shared/module-frame';
import { ModuleWorkspaceShell } from '../../shared/ModuleWorkspaceShell';
import { ComparePanel } from './ComparePanel';
import { formatBytes, parseExtensions, useFormatTime } from './format';
import { HistoryPanel } from './HistoryPanel';
import type { FileSelection, FolderRef, PageActions } from './model';
import { FilesPlanDialog, OperationPanel, type PendingPlan } from './PlanRunner';
import { SearchPanel } from './SearchPanel';
import { SelectionActions } from './SelectionActions';
import { TagsPanel } from './TagsPanel';
import { WatcherPanel } from './WatcherPanel';

const sections = ['browse', 'search', 'tags', 'history', 'compare', 'rules'] as const;
type Section = (typeof sections)[number];

// The shown folder: the base folder it is in, then the names opened below it.
type Trail = FolderRef[];

function Listing({ listing, checked, onToggle, onOpen }: {
  listing: FolderListing;
  checked: Set<string>;
  onToggle: (name: string) => void;
  onOpen: (name: string) => void;
}) {
  const t = useT();
  const formatTime = useFormatTime();
  return (
    <>
      <p class="files-listing-counts">
        {t('files.listing.counts', { shown: listing.entries.length, seen: listing.totalSeen, links: listing.links, unreadable: listing.unreadable })}
      </p>
      {listing.truncated && <p class="files-note" data-truncated="true">{t('files.listing.truncated')}</p>}
      <table class="files-listing">
        <tbody>
          {listing.entries.map((entry) => (
            <tr key={entry.name} data-entry={entry.name} data-kind={entry.kind} class={entry.readable ? undefined : 'unreadable'}>
              <td>
                {entry.kind === 'file' && (
                  <input type="checkbox" data-check={entry.name} aria-label={entry.name} checked={checked.has(entry.name)} onChange={() => onToggle(entry.name)} />
                )}
              </td>
              <td>
                {entry.kind === 'folder' && entry.readable ? (
                  <button type="button" class="link" data-open={entry.name} onClick={() => onOpen(entry.name)}>{entry.name}</button>
                ) : (
                  entry.name
                )}
              </td>
              <td>{t(`files.kind.${entry.kind}`)}</td>
              <td>{entry.kind === 'file' ? formatBytes(entry.bytes) : ''}</td>
              <td>{formatTime(entry.modifiedMs)}</td>
              <td class="files-note">{entry.note ?? (entry.readable ? '' : t('files.listing.unreadable'))}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </>
  );
}

export default function FilesPage({ module, openSettings, showNotice }: ModulePageProps) {
  const t = useT();
  const [roots, setRoots] = useState<RootSelection | null>(null);
  const [trail, setTrail] = useState<Trail>([]);
  const [options, setOptions] = useState<BrowseOptions>({ sortBy: 'name', descending: false, foldersFirst: true });
  const [filter, setFilter] = useState({ name: '', extensions: '' });
  const [listing, setListing] = useState<FolderListing | null>(null);
  const [checked, setChecked] = useState<Set<string>>(new Set());
  const [selection, setSelection] = useState<FileSelection | null>(null);
  const [destination, setDestination] = useState<FolderRef | null>(null);
  const [compare, setCompare] = useState<{ left: FolderRef | null; right: FolderRef | null }>({ left: null, right: null });
  const [section, setSection] = useState<Section>('browse');
  const [tags, setTags] = useState<TagStatus[]>([]);
  const [history, setHistory] = useState<HistoryPageEntry[]>([]);
  const [pending, setPending] = useState<PendingPlan | null>(null);
  const [operation, setOperation] = useState<OperationStatus | null>(null);
  const [error, setError] = useState<string | null>(null);
  const inbox = useIntentInbox('files');
  const folder = trail.at(-1) ?? null;
  const revision = roots?.revision ?? 0;

  const attempt = useCallback(async (work: () => Promise<void>) => {
    setError(null);
    try {
      await work();
    } catch (reason) {
      setError(failureText(reason));
    }
  }, []);

  // A new choice of base folders replaces every token the page held.
  const takeRoots = (chosen: RootSelection, notice: string) => {
    setRoots(chosen);
    setTrail(chosen.rootTokens[0] ? [{ token: chosen.rootTokens[0], label: chosen.rootLabels[0] ?? '' }] : []);
    setChecked(new Set());
    setSelection(null);
    setDestination(null);
    setCompare({ left: null, right: null });
    showNotice(notice);
  };

  const chooseRoots = () =>
    attempt(async () => {
      const chosen = await invoke('zelvo_files_choose_roots', { request: {} });
      takeRoots(chosen, t('files.roots.replaced', { count: chosen.rootTokens.length }));
    });

  const acceptOffer = (offer: IntentOfferView) =>
    attempt(async () => {
      const accepted = await invoke('zelvo_intents_accept_handles', { request: { intentId: offer.intentId, party: 'files' } });
      takeRoots({ revision: accepted.revision, rootTokens: accepted.tokens, rootLabels: accepted.labels }, accepted.notice);
      await inbox.refresh();
    });

  // Only the newest listing asked for is shown: an older answer that comes later is dropped.
  const listingAsked = useRef(0);
  const refreshListing = useCallback(async () => {
    const asked = ++listingAsked.current;
    if (!folder) {
      setListing(null);
      return;
    }
    const request = { folderToken: folder.token, revision, options: { ...options, nameContains: filter.name || null, extensions: parseExtensions(filter.extensions) } };
    await attempt(async () => {
      const answer = await invoke('zelvo_files_list_folder', { request });
      if (asked === listingAsked.current) setListing(answer);
    });
  }, [folder, revision, options, filter, attempt]);

  useEffect(() => void refreshListing(), [refreshListing]);

  const readTags = useCallback(() => attempt(async () => setTags(await invoke('zelvo_files_list_tags', { request: {} }))), [attempt]);
  const readHistory = useCallback(
    () => attempt(async () => setHistory((await invoke('zelvo_files_history', { request: {} })).entries)),
    [attempt],
  );
  useEffect(() => {
    if (section === 'tags') void readTags();
    if (section === 'history') void readHistory();
  }, [section, readTags, readHistory]);

  const openChild = (name: string) =>
    attempt(async () => {
      if (!folder) return;
      const token = await invoke('zelvo_files_open_child', { request: { folderToken: folder.token, revision, name } });
      setTrail([...trail, { token, label: `${folder.label} › ${name}` }]);
      setChecked(new Set());
    });

  const toggle = (name: string) =>
    setChecked((current) => {
      const next = new Set(current);
      if (!next.delete(name)) next.add(name);
      return next;
    });

  const adopt = () =>
    attempt(async () => {
      if (!folder || checked.size === 0) return;
      const names = [...checked];
      const tokens = await invoke('zelvo_files_adopt_children', { request: { folderToken: folder.token, revision, names } });
      setSelection({ revision, tokens, labels: names, folderToken: folder.token });
    });

  const actions: PageActions = {
    openPlan: (plan) => {
      setError(null);
      setPending(plan);
    },
    fail: setError,
    notice: showNotice,
  };

  const operationEnded = () => {
    void refreshListing();
    void readHistory();
  };

  return (
    <ModuleWorkspaceShell module={module} error={error} onOpenSettings={openSettings}>
      <div class="files-roots">
        <button type="button" data-files="choose-roots" onClick={() => void chooseRoots()}>
          {roots ? t('files.roots.chooseAgain') : t('files.roots.choose')}
        </button>
        {roots && (
          <span class="files-root-list">
            {roots.rootTokens.map((token, index) => (
              <button type="button" key={token} data-root={index} aria-pressed={trail[0]?.token === token}
                onClick={() => { setTrail([{ token, label: roots.rootLabels[index] ?? '' }]); setChecked(new Set()); }}>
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
        <section data-files-section="browse">
          {folder ? (
            <>
              <p class="files-trail" data-folder={folder.label}>
                {trail.map((step, index) => (
                  <button type="button" key={step.token} class="link" onClick={() => { setTrail(trail.slice(0, index + 1)); setChecked(new Set()); }}>
                    {index === 0 ? step.label : step.label.split(' › ').at(-1)}
                  </button>
                ))}
              </p>
              <div class="files-browse-options">
                <select aria-label={t('files.sort.label')} value={options.sortBy} onChange={(e) => setOptions({ ...options, sortBy: e.currentTarget.value as SortKey })}>
                  {(['name', 'size', 'modified', 'kind'] as const).map((key) => (
                    <option key={key} value={key}>{t(`files.sort.${key}`)}</option>
                  ))}
                </select>
                <label><input type="checkbox" checked={options.descending} onChange={(e) => setOptions({ ...options, descending: e.currentTarget.checked })} />{t('files.sort.descending')}</label>
                <label><input type="checkbox" checked={options.foldersFirst} onChange={(e) => setOptions({ ...options, foldersFirst: e.currentTarget.checked })} />{t('files.sort.foldersFirst')}</label>
                <input aria-label={t('files.filter.name')} placeholder={t('files.filter.name')} value={filter.name} onChange={(e) => setFilter({ ...filter, name: e.currentTarget.value })} />
                <input aria-label={t('files.filter.extensions')} placeholder={t('files.filter.extensions')} value={filter.extensions} onChange={(e) => setFilter({ ...filter, extensions: e.currentTarget.value })} />
              </div>
              <div class="actions">
                <button type="button" data-files="adopt" disabled={checked.size === 0} onClick={() => void adopt()}>{t('files.adopt', { count: checked.size })}</button>
                <button type="button" data-files="set-destination" onClick={() => setDestination(folder)}>{t('files.setDestination')}</button>
                <button type="button" data-files="compare-left" onClick={() => setCompare({ ...compare, left: folder })}>{t('files.compare.setLeft')}</button>
                <button type="button" data-files="compare-right" onClick={() => setCompare({ ...compare, right: folder })}>{t('files.compare.setRight')}</button>
              </div>
              {listing && <Listing listing={listing} checked={checked} onToggle={toggle} onOpen={(name) => void openChild(name)} />}
            </>
          ) : (
            <p>{t('files.roots.none')}</p>
          )}
          {selection && (
            <SelectionActions selection={selection} destination={destination} actions={actions} onTagged={() => void readTags()} />
          )}
        </section>
      )}
      {section === 'search' && (roots ? <SearchPanel revision={revision} /> : <p>{t('files.roots.none')}</p>)}
      {section === 'tags' && <TagsPanel tags={tags} onRemove={(tagId) => void attempt(async () => setTags(await invoke('zelvo_files_remove_tag', { request: { tagId } })))} />}
      {section === 'history' && <HistoryPanel entries={history} stagingToken={roots?.rootTokens[0] ?? null} actions={actions} />}
      {section === 'compare' && <ComparePanel left={compare.left} right={compare.right} revision={revision} />}
      {section === 'rules' && <WatcherPanel moduleId={module.id} folder={folder} revision={revision} actions={actions} />}

      {operation && <OperationPanel key={operation.operationId} started={operation} onEnded={operationEnded} />}
      <IntentInboxPanel offers={inbox.offers} error={inbox.error} onAccept={(offer) => void acceptOffer(offer)} onDecline={(offer) => void inbox.decline(offer.intentId)} />
      {pending && (
        <FilesPlanDialog
          pending={pending}
          onStarted={(status) => {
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
