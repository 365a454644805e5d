// Searching the chosen base folders: the criteria, the running count of what was visited
// and matched, cancel, and the hits with the folders that lead to them.
import { useEffect, useState } from 'preact/hooks';
import { failureText, invoke } from '../../bridge/commands';
import type { SearchCriteria, SearchResults, SearchStatus } from '../../bridge/contract';
import { poll } from '../../bridge/poll';
import { useT } from '../../i18n';
import { ErrorText, Progress } from '../../shared/Progress';
import { DataTable } from '../../shared/DataTable';
import { useFormat } from '../../shared/format';
import { FileIcon, fileKind } from '../../shared/icons';
import { dateToMs, parseExtensions } from './format';

export const searchPollMs = 400;

interface Form {
  name: string;
  extensions: string;
  minBytes: string;
  maxBytes: string;
  sizeUnit: SizeUnit;
  after: string;
  before: string;
}

// The sizes are asked in the binary units the page shows them in.
export const sizeUnits = { B: 1, KB: 1024, MB: 1024 ** 2, GB: 1024 ** 3 } as const;
type SizeUnit = keyof typeof sizeUnits;

const count = (text: string, unit: SizeUnit) =>
  (text.trim() === '' ? null : Math.max(0, Math.floor((Number(text.replace(',', '.')) || 0) * sizeUnits[unit])));

export function criteriaOf(form: Form): SearchCriteria {
  return {
    nameContains: form.name.trim() === '' ? null : form.name,
    extensions: parseExtensions(form.extensions),
    minBytes: count(form.minBytes, form.sizeUnit),
    maxBytes: count(form.maxBytes, form.sizeUnit),
    modifiedAfterMs: dateToMs(form.after),
    modifiedBeforeMs: dateToMs(form.before),
  };
}

export function SearchPanel({ revision }: { revision: number }) {
  const t = useT();
  const format = useFormat();
  const [form, setForm] = useState<Form>({ name: '', extensions: '', minBytes: '', maxBytes: '', sizeUnit: 'MB', after: '', before: '' });
  const [status, setStatus] = useState<SearchStatus | null>(null);
  const [results, setResults] = useState<SearchResults | null>(null);
  const [error, setError] = useState<string | null>(null);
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

  const start = async () => {
    setError(null);
    setResults(null);
    try {
      setStatus(await invoke('zelvo_files_start_search', { request: { revision, criteria: criteriaOf(form) } }));
    } catch (reason) {
      setError(failureText(reason));
    }
  };
  const cancel = async () => {
    if (searchId === undefined) return;
    try {
      setStatus(await invoke('zelvo_files_cancel_search', { request: { searchId } }));
    } catch (reason) {
      setError(failureText(reason));
    }
  };
  const field = (key: keyof Form, label: string, type = 'text') => (
    <label>
      {label}
      <input type={type} data-search={key} data-page-search={key === 'name' || undefined} value={form[key]} onInput={(e) => { const value = e.currentTarget.value; setForm((current) => ({ ...current, [key]: value })); }} />
    </label>
  );

  return (
    <section class="files-search" data-files-section="search">
      <form onSubmit={(e) => { e.preventDefault(); void start(); }}>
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
        {field('after', t('files.search.after'), 'date')}
        {field('before', t('files.search.before'), 'date')}
        <button type="submit" data-files="search" disabled={running}>{t('files.search.start')}</button>
        <button type="button" data-files="cancel-search" disabled={!running} onClick={() => void cancel()}>{t('files.search.cancel')}</button>
      </form>
      <ErrorText text={error} />
      {status && (
        <p class="files-search-status" data-search-running={String(running)}>
          {t('files.search.counts', { visited: status.visited, matched: status.matched })}
        </p>
      )}
      {running && <Progress label={status?.cancelling ? t('files.search.cancelling') : t('files.search.running')} />}
      {results && (
        <>
          <p class="files-search-stop" data-search-complete={String(results.complete)}>{results.stopMessage}</p>
          <DataTable
            label={t('files.search.hits')}
            rows={results.hits}
            rowKey={(hit) => String(hit.id)}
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
