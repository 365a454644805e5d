// Two folders compared by name, quick (size and time) or verified (content), with the
// backend's caveat under the table. A comparison runs as a files operation, polled until it
// ends: a verified one shows the bytes and files read of what it will read, and either has a
// stop. The table keeps the last whole result until a new one is complete; a stopped
// comparison leaves it and says so.
import { useContext, useEffect, useState } from 'preact/hooks';
import { failureText, invoke } from '../../bridge/commands';
import type { CompareMode, CompareReport, OperationStatus } from '../../bridge/contract';
import { poll } from '../../bridge/poll';
import { I18nContext, useT } from '../../i18n';
import { ErrorText, Progress, ReservedLine } from '../../shared/Progress';
import { useFormat } from '../../shared/format';
import type { FolderRef } from './model';
import { operationPollMs } from './PlanRunner';

const verdicts = [
  'only_left', 'only_right', 'size_differs', 'time_differs', 'content_differs', 'likely_equal', 'equal', 'kind_differs',
  'unreadable',
] as const;
type Verdict = (typeof verdicts)[number];
const isVerdict = (verdict: string): verdict is Verdict => (verdicts as readonly string[]).includes(verdict);

// A modification time to the millisecond: copies whose times differ by less than a minute
// would read alike at the listing's precision.
function preciseTime(ms: number, locale: string): string {
  return new Intl.DateTimeFormat(locale, {
    year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit', second: '2-digit',
    fractionalSecondDigits: 3, hourCycle: 'h23',
  }).format(ms);
}

export function ComparePanel({ left, right, revision }: { left: FolderRef | null; right: FolderRef | null; revision: number }) {
  const t = useT();
  const format = useFormat();
  const { locale } = useContext(I18nContext);
  const size = (bytes: number | null) => (bytes === null ? '—' : format.size(bytes));
  // The times are shown for every pair; to the millisecond where they are what differs.
  const time = (ms: number | null, verdict: string) =>
    ms === null ? '—' : verdict === 'time_differs' ? preciseTime(ms, locale) : format.date(ms);
  const [mode, setMode] = useState<CompareMode>('quick');
  const [report, setReport] = useState<CompareReport | null>(null);
  const [status, setStatus] = useState<OperationStatus | null>(null);
  const [began, setBegan] = useState(0);
  const [stopped, setStopped] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const running = status !== null && status.running;

  const ended = (last: OperationStatus) => {
    setStatus(null);
    setError(last.failure);
    if (last.comparison?.cancelled) setStopped(true);
    else if (last.comparison) setReport(last.comparison);
  };

  const compare = async () => {
    if (!left || !right) return;
    setError(null);
    setStopped(false);
    try {
      const started = await invoke('zelvo_files_compare_folders', { request: { leftToken: left.token, rightToken: right.token, revision, mode } });
      setBegan(Date.now());
      if (started.running) setStatus(started);
      else ended(started);
    } catch (reason) {
      setError(failureText(reason));
    }
  };

  const operationId = running ? status.operationId : null;
  useEffect(() => {
    if (operationId === null) return;
    const controller = new AbortController();
    const stopPolling = poll({
      read: () => invoke('zelvo_files_operation_status', { request: { operationId } }),
      intervalMs: operationPollMs,
      signal: controller.signal,
      onValue: (value) => {
        if (value.running) return setStatus(value);
        stopPolling();
        ended(value);
      },
      onError: (reason) => setError(failureText(reason)),
    });
    return () => controller.abort();
  }, [operationId]);

  const stop = async () => {
    if (operationId === null) return;
    try {
      await invoke('zelvo_files_cancel_operation', { request: { operationId } });
    } catch (reason) {
      setError(failureText(reason));
    }
  };

  return (
    <section class="files-compare" data-files-section="compare">
      <p>{t('files.compare.left', { folder: left?.label ?? '—' })} · {t('files.compare.right', { folder: right?.label ?? '—' })}</p>
      <select aria-label={t('files.compare.mode')} value={mode} onChange={(e) => setMode(e.currentTarget.value as CompareMode)}>
        <option value="quick">{t('files.compare.quick')}</option>
        <option value="verified">{t('files.compare.verified')}</option>
      </select>
      <button type="button" data-files="compare" disabled={!left || !right || running} onClick={() => void compare()}>
        {t('files.compare.run')}
      </button>
      {running && status.bytesTotal > 0 && (
        <Progress label={t('files.compare.reading', { done: format.number(status.done), total: format.number(status.total) })}
          done={status.bytesDone} total={status.bytesTotal} unit="bytes" onStop={() => void stop()} />
      )}
      {running && status.bytesTotal === 0 && (
        <Progress label={t('files.compare.running')} startedAt={began} onStop={() => void stop()} />
      )}
      <ReservedLine text={stopped ? t(report ? 'files.compare.stoppedKept' : 'files.compare.stopped') : null} data-compare="stopped" />
      <ErrorText text={error} />
      {report && (
        <>
          <p>{t('files.compare.summary', { onlyLeft: report.onlyLeft, onlyRight: report.onlyRight, differing: report.differing, equal: report.equal + report.likelyEqual })}</p>
          <table class="files-compare-rows">
            <tbody>
              {report.rows.map((row) => (
                <tr key={row.name} data-compare-row={row.name} data-verdict={row.verdict}>
                  <td>{row.name}</td>
                  <td>{isVerdict(row.verdict) ? t(`files.verdict.${row.verdict}`) : row.verdict}</td>
                  <td>{size(row.leftBytes)}</td>
                  <td>{size(row.rightBytes)}</td>
                  <td data-compare-time="left">{time(row.leftModifiedMs, row.verdict)}</td>
                  <td data-compare-time="right">{time(row.rightModifiedMs, row.verdict)}</td>
                </tr>
              ))}
            </tbody>
          </table>
          <p class="files-note files-caveat">{report.caveat}</p>
        </>
      )}
    </section>
  );
}
