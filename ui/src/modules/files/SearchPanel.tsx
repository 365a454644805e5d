// Searching the chosen base folders: the criteria (dates typed in the language's order), the
// running count of what was visited and matched, cancel, and the hits with the folders that
// lead to them, sortable and chosen like listed files: shown in their folder, copied, moved
// or sent to the Trash through the same plans. A run that ends searches again, so the hits
// follow what is on disk.
import { useCallback, useContext, useEffect, useRef, useState } from 'preact/hooks';
import { failureText, invoke } from '../../bridge/commands';
import type { RootSelection, SearchCriteria, SearchHit, SearchResults, SearchStatus, TransferMode } from '../../bridge/contract';
import { poll } from '../../bridge/poll';
import { I18nContext, later, usePlural, useT, useWritten, type ShownText } from '../../i18n';
import type { MenuItem } from '../../shared/ContextMenu';
import { ErrorText, Progress } from '../../shared/Progress';
import { DataTable, type Selection } from '../../shared/DataTable';
import { DateField } from '../../shared/DateField';
import { useFormat } from '../../shared/format';
import { FileIcon, fileKind } from '../../shared/icons';
import { dateExample, typedDateToMs } from '../../shared/typed-dates';
import { parseExtensions } from './format';
import { selectionOfHits, trailOfHit, type FileSelection, type FolderRef, type PageActions } from './model';
import { recyclePlan, transferPlan } from './plans';

export const searchPollMs = 400;

interface Form {
  name: string;
  extensions: string;
  minBytes: string;
  maxBytes: string;
  sizeUnit: SizeUnit;
  after: string | null;   // a day's key, or what the person typed; null while it names no day
  before: string | null;
}

// The sizes are asked in the binary units the page shows them in.
export const sizeUnits = { B: 1, KB: 1024, MB: 1024 ** 2, GB: 1024 ** 3 } as const;
type SizeUnit = keyof typeof sizeUnits;

const count = (text: string, unit: SizeUnit) =>
  (text.trim() === '' ? null : Math.max(0, Math.floor((Number(text.replace(',', '.')) || 0) * sizeUnits[unit])));

// The criteria of the form, or null when a date field holds no real date in the language's order.
export function criteriaOf(form: Form, locale: string): SearchCriteria | null {
  const after = form.after === null ? undefined : typedDateToMs(form.after, locale);
  const before = form.before === null ? undefined : typedDateToMs(form.before, locale);
  if (after === undefined || before === undefined) return null;
  return {
    nameContains: form.name.trim() === '' ? null : form.name,
    extensions: parseExtensions(form.extensions),
    minBytes: count(form.minBytes, form.sizeUnit),
    maxBytes: count(form.maxBytes, form.sizeUnit),
    modifiedAfterMs: after,
    modifiedBeforeMs: before,
  };
}

const noHitChosen: Selection = { keys: new Set(), anchor: null };

export interface SearchPanelProps {
  roots: RootSelection;
  destination: FolderRef | null;
  actions: PageActions;
  runsEnded: number;  // runs ended on this page: each one searches again
  onShow: (trail: FolderRef[], name: string) => void;
}

export function SearchPanel({ roots, destination, actions, runsEnded, onShow }: SearchPanelProps) {
  const t = useT();
  const plural = usePlural();
  const format = useFormat();
  const { locale } = useContext(I18nContext);
  const revision = roots.revision;
  const [form, setForm] = useState<Form>({ name: '', extensions: '', minBytes: '', maxBytes: '', sizeUnit: 'MB', after: '', before: '' });
  const [status, setStatus] = useState<SearchStatus | null>(null);
  const [results, setResults] = useState<SearchResults | null>(null);
  const [chosen, setChosen] = useState<Selection>(noHitChosen);
  const [files, setFiles] = useState<FileSelection | null>(null);
  const write = useWritten();
  const [error, setError] = useState<ShownText | null>(null);
  const searched = useRef<SearchCriteria | null>(null);
  const searchId = status?.searchId;
  const running = status?.running ?? false;

  useEffect(() => {
    if (searchId === undefined || !running) return;
    const controller = new AbortController();
    poll({
      read: () => invoke('zelvo_files_search_status', { request: { searchId } }),
      intervalMs: searchPollMs,
      signal: controller.signal,
      onValue: setStatus,
      onError: (reason) => setError(failureText(reason)),
    });
    return () => controller.abort();
  }, [searchId, running]);

  useEffect(() => {
    if (searchId === undefined || running) return;
    invoke('zelvo_files_search_results', { request: { searchId } }).then(setResults, (reason) => setError(failureText(reason)));
  }, [searchId, running]);

  const search = useCallback(async (criteria: SearchCriteria) => {
    setError(null);
    setResults(null);
    setChosen(noHitChosen);
    searched.current = criteria;
    try {
      setStatus(await invoke('zelvo_files_start_search', { request: { revision, criteria } }));
    } catch (reason) {
      setError(failureText(reason));
    }
  }, [revision]);
  const start = () => {
    const criteria = criteriaOf(form, locale);
    if (criteria) void search(criteria);
    else setError({ write: (i18n) => later('files.search.badDate', { example: dateExample(i18n.locale) }).write(i18n) });
  };
  const cancel = async () => {
    if (searchId === undefined) return;
    try {
      setStatus(await invoke('zelvo_files_cancel_search', { request: { searchId } }));
    } catch (reason) {
      setError(failureText(reason));
    }
  };

  // A run ended on the page: the same search again, so gone files leave the hits.
  const runsSeen = useRef(runsEnded);
  useEffect(() => {
    if (runsSeen.current === runsEnded) return;
    runsSeen.current = runsEnded;
    if (searched.current && !running) void search(searched.current);
  }, [runsEnded, running, search]);

  // The chosen hits as file tokens, asked anew at each change of the choice; the newest wins.
  const hitsOf = (keys: Iterable<string>) =>
    [...keys].map((key) => results?.hits.find((hit) => String(hit.id) === key)).filter((hit): hit is SearchHit => hit !== undefined);
  const place = useCallback(async (hits: SearchHit[]) => {
    const places = await invoke('zelvo_files_place_hits', { request: { searchId: searchId!, revision, hitIds: hits.map((hit) => hit.id) } });
    return { places, selection: selectionOfHits(revision, hits, places, roots) };
  }, [searchId, revision, roots]);
  const placed = useRef(0);
  useEffect(() => {
    const asked = ++placed.current;
    const hits = hitsOf(chosen.keys);
    if (hits.length === 0) {
      setFiles(null);
      return;
    }
    place(hits).then(({ selection }) => asked === placed.current && setFiles(selection), (reason) => setError(failureText(reason)));
  }, [chosen, place]);

  const attempt = (work: () => Promise<void>) => {
    setError(null);
    work().catch((reason) => setError(failureText(reason)));
  };
  const showInFolder = (hit: SearchHit) =>
    attempt(async () => {
      const { places } = await place([hit]);
      if (places[0]) onShow(trailOfHit(places[0], hit, roots), hit.name);
    });
  const planOf = (hits: SearchHit[], make: (selection: FileSelection) => Promise<void>) =>
    attempt(async () => make((await place(hits)).selection));
  const transfer = (hits: SearchHit[], mode: TransferMode) =>
    planOf(hits, async (selection) => {
      if (destination) actions.openPlan(await transferPlan(t, format.size, selection, destination, mode, 'skip'));
    });
  const recycle = (hits: SearchHit[]) => planOf(hits, async (selection) => actions.openPlan(await recyclePlan(t, selection)));
  const to = destination?.label ?? '—';
  const choices = (hits: SearchHit[]): MenuItem[] => [
    { id: 'show', label: t('files.search.showInFolder'), disabled: hits.length !== 1, onSelect: () => hits[0] && showInFolder(hits[0]) },
    { id: 'copy', label: t('files.menu.copyTo', { folder: to }), disabled: !destination || hits.length === 0, onSelect: () => transfer(hits, 'copy') },
    { id: 'move', label: t('files.menu.moveTo', { folder: to }), disabled: !destination || hits.length === 0, onSelect: () => transfer(hits, 'move') },
    { id: 'recycle', label: t('files.action.recycle'), disabled: hits.length === 0, onSelect: () => recycle(hits) },
  ];
  const chosenHits = hitsOf(chosen.keys);

  const field = (key: 'name' | 'extensions' | 'minBytes' | 'maxBytes', label: string, type = 'text') => (
    <label>
      {label}
      <input type={type} data-search={key} data-page-search={key === 'name' || undefined} value={form[key]}
        onInput={(e) => { const value = e.currentTarget.value; setForm((current) => ({ ...current, [key]: value })); }} />
    </label>
  );
  const day = (key: 'after' | 'before', label: string) => (
    <label>
      {label}
      <DateField data-search={key} value={form[key]} onChange={(value) => setForm((current) => ({ ...current, [key]: value }))} />
    </label>
  );

  return (
    <section class="files-search" data-files-section="search">
      <form onSubmit={(e) => { e.preventDefault(); start(); }}>
        {field('name', t('files.search.name'))}
        {field('extensions', t('files.search.extensions'))}
        {field('minBytes', t('files.search.minBytes'), 'number')}
        {field('maxBytes', t('files.search.maxBytes'), 'number')}
        <label>
          {t('files.search.sizeUnit')}
          <select data-search="sizeUnit" value={form.sizeUnit}
            onChange={(e) => { const value = e.currentTarget.value as SizeUnit; setForm((current) => ({ ...current, sizeUnit: value })); }}>
            {Object.keys(sizeUnits).map((unit) => <option key={unit} value={unit}>{unit}</option>)}
          </select>
        </label>
        {day('after', t('files.search.after'))}
        {day('before', t('files.search.before'))}
        <button type="submit" data-files="search" disabled={running}>{t('files.search.start')}</button>
        <button type="button" data-files="cancel-search" disabled={!running} onClick={() => void cancel()}>{t('files.search.cancel')}</button>
      </form>
      <ErrorText text={error && write(error)} />
      {status && (
        <p class="files-search-status" data-search-running={String(running)}>
          {t('files.search.counts', { visited: status.visited, matched: status.matched })}
        </p>
      )}
      {running && <Progress label={status?.cancelling ? t('files.search.cancelling') : t('files.search.running')} />}
      {results && (
        <>
          <p class="files-search-stop" data-search-complete={String(results.complete)}>{results.stopMessage}</p>
          {results.hits.length > 0 && (
            <div class="files-search-actions" role="toolbar" aria-label={t('files.actions')}>
              <span class="files-chosen">{plural('files.chosen', chosenHits.length)}</span>
              {choices(chosenHits).map((item) => (
                <button type="button" key={item.id} data-search-action={item.id} disabled={item.disabled || (item.id !== 'show' && !files)}
                  onClick={item.onSelect}>{item.label}</button>
              ))}
              {!destination && <span class="files-note">{t('files.noDestination')}</span>}
            </div>
          )}
          <DataTable
            label={t('files.search.hits')}
            rows={results.hits}
            rowKey={(hit) => String(hit.id)}
            rowLabel={(hit) => hit.name}
            selection={chosen}
            onSelectionChange={setChosen}
            initialSort={{ column: 'name', direction: 'ascending' }}
            menu={(keys) => choices(hitsOf(keys))}
            onActivate={showInFolder}
            empty={t('files.search.none')}
            columns={[
              { id: 'name', label: t('files.column.name'), value: (hit) => hit.name,
                render: (hit) => (
                  <span class="files-name" data-hit={hit.name}><FileIcon kind={fileKind(hit.name)} />{hit.name}</span>
                ) },
              { id: 'folder', label: t('files.column.folder'), value: (hit) => hit.folderTrail.join(' › '),
                render: (hit) => <span class="files-trail">{hit.folderTrail.join(' › ')}</span> },
              { id: 'size', label: t('files.column.size'), numeric: true, value: (hit) => hit.bytes, render: (hit) => format.size(hit.bytes) },
              { id: 'modified', label: t('files.column.modified'), value: (hit) => hit.modifiedMs,
                render: (hit) => (hit.modifiedMs === null ? '—' : format.date(hit.modifiedMs)) },
            ]}
          />
        </>
      )}
    </section>
  );
}
