// The diagnostics page: the quick scan and each single check as an action of its own, one at a
// time, each result shown with the engine's texts as the backend validated them; and the
// report of every supported check, exported where the person chooses. Opening the page runs
// nothing: the engine starts only from a press.
import { useEffect, useState } from 'preact/hooks';
import { failureText, invoke } from '../../bridge/commands';
import type { DiagnosticExportResult, PcEssentialCheck, PcQuickScanResponse } from '../../bridge/contract';
import { useT, type TextKey } from '../../i18n';
import { DataTable, type Column } from '../../shared/DataTable';
import { useFormat } from '../../shared/format';
import { Moment } from '../../shared/Moment';
import type { ModulePageProps } from '../../shared/module-frame';
import { ModuleWorkspaceShell } from '../../shared/ModuleWorkspaceShell';
import { useActions } from '../../shared/use-action';
import {
  checksOf, commandOf, engineFailureOf, isEngineFailure, operations, reportCounts, reportModel, type CheckId, type EntryTexts, type Operation,
  type RunOutcome,
} from './model';
import './pc-diagnostics.css';

type T = ReturnType<typeof useT>;

// Why the engine cannot run, in the page's words; a reason the page does not know as it came.
function engineReason(t: T, failure: string): string {
  const known = engineFailureOf(failure);
  return known ? t(`diag.engine.${known}`) : failure;
}

// The page's words for the engine's fixed values; a value the page does not know is shown as it came.
const outcomeKeys: Record<string, TextKey> = {
  healthy: 'diag.outcome.healthy', attention: 'diag.outcome.attention', could_not_check: 'diag.outcome.could_not_check',
};
const severityKeys: Record<string, TextKey> = {
  healthy: 'diag.severity.healthy', low: 'diag.severity.low', medium: 'diag.severity.medium', high: 'diag.severity.high',
  information: 'diag.severity.information',
};
const confidenceKeys: Record<string, TextKey> = {
  high: 'diag.confidence.high', confirmed: 'diag.confidence.confirmed', unknown: 'diag.confidence.unknown',
};
function labelOf(t: T, keys: Record<string, TextKey>, value: string): string {
  const key = keys[value];
  return key ? t(key) : value;
}

function checkName(t: T, id: CheckId): string {
  return t(`diag.check.${id}` as TextKey);
}

function operationName(t: T, operation: Operation): string {
  return operation === 'quick_scan' ? t('diag.quickScan') : checkName(t, checksOf(operation)[0]!);
}

// One check's result: its outcome and grades in the page's words, the engine's texts as they came.
function CheckResult({ check }: { check: PcEssentialCheck }) {
  const t = useT();
  return (
    <div class="diag-result" data-diag-result={check.id} data-outcome={check.outcome}>
      <p class="row">
        <strong data-diag="title">{check.title}</strong>
        <span class="diag-outcome" data-diag="outcome">{labelOf(t, outcomeKeys, check.outcome)}</span>
        <span data-diag="grades">
          {t('diag.severity')}: {labelOf(t, severityKeys, check.severity)} · {t('diag.confidence')}: {labelOf(t, confidenceKeys, check.confidence)}
        </span>
      </p>
      <p data-diag="summary">{check.summary}</p>
      <dl class="diag-facts">
        <dt>{t('diag.limitation')}</dt>
        <dd data-diag="limitation">{check.limitation}</dd>
        <dt>{t('diag.recommendedAction')}</dt>
        <dd data-diag="action">{check.recommendedAction}</dd>
      </dl>
      <p class="diag-when">{t('diag.observedAt')} <Moment text={check.observedAtUtc} /></p>
      {check.evidence.length > 0 && (
        <table class="data-table diag-evidence">
          <caption>{t('diag.evidence')}</caption>
          <thead>
            <tr>
              <th scope="col">{t('diag.evidence.label')}</th>
              <th scope="col">{t('diag.evidence.value')}</th>
              <th scope="col">{t('diag.evidence.source')}</th>
            </tr>
          </thead>
          <tbody>
            {check.evidence.map((item, index) => (
              <tr key={index} data-diag-evidence={item.label}>
                <td>{item.label}</td>
                <td>{item.value}</td>
                <td>{item.source}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}

type ProcessRow = PcQuickScanResponse['processes'][number];

// What only the quick scan measures: memory, the tally of its checks and the processes that stand out.
function ScanFigures({ reply }: { reply: PcQuickScanResponse }) {
  const t = useT();
  const format = useFormat();
  const memory = reply.memory?.dataAvailable ? reply.memory : null;
  const tally = reply.essentials;
  const columns: Column<ProcessRow>[] = [
    { id: 'name', label: t('diag.scan.process'), value: (row) => row.displayName },
    { id: 'count', label: t('diag.scan.count'), value: (row) => row.processCount, numeric: true },
    { id: 'cpu', label: t('diag.scan.cpu'), value: (row) => row.cpuPercentage, render: (row) => format.percent(row.cpuPercentage / 100), numeric: true },
    { id: 'memory', label: t('diag.scan.workingSet'), value: (row) => row.workingSetBytes, render: (row) => format.size(row.workingSetBytes), numeric: true },
    {
      id: 'io', label: t('diag.scan.io'), value: (row) => (row.ioDataAvailable ? row.ioBytesPerSecond : null),
      render: (row) => (row.ioDataAvailable ? t('diag.scan.ioRate', { size: format.size(row.ioBytesPerSecond) }) : '—'), numeric: true,
    },
  ];
  return (
    <div class="diag-scan" data-diag="scan">
      {reply.summary && <p data-diag="scan-summary">{reply.summary}</p>}
      {reply.nothingSignificant && <p>{t('diag.scan.nothingSignificant')}</p>}
      {reply.memoryPressureHigh && <p class="diag-outcome">{t('diag.scan.memoryPressureHigh')}</p>}
      {memory && (
        <p data-diag="memory">
          {t('diag.scan.memory', { used: format.size(memory.physicalUsedBytes), total: format.size(memory.physicalTotalBytes) })}
          {' · '}
          {t('diag.scan.commit', { used: format.size(memory.committedBytes), limit: format.size(memory.commitLimitBytes) })}
        </p>
      )}
      {tally && (
        <p data-diag="tally">
          {t('diag.scan.tally', {
            completed: tally.completedChecks, total: tally.totalChecks, healthy: tally.healthy, attention: tally.needsAttention,
            couldNotCheck: tally.couldNotCheck,
          })}
        </p>
      )}
      {reply.processes.length > 0 && (
        <DataTable label={t('diag.scan.processes')} rows={reply.processes} rowKey={(row) => row.displayName} columns={columns} />
      )}
    </div>
  );
}

interface CheckCardProps {
  operation: Operation;
  outcome: RunOutcome | undefined;
  running: boolean;
  disabled: boolean;
  onRun: () => void;
}

// One action of the page: its name, how its last run ended and the press that runs it.
function CheckCard({ operation, outcome, running, disabled, onRun }: CheckCardProps) {
  const t = useT();
  const reply = outcome && 'reply' in outcome ? outcome.reply : null;
  const failure = outcome && 'failure' in outcome ? outcome.failure : null;
  const state = running ? 'running' : reply ? 'done' : failure ? 'failed' : 'not-run';
  const heading = `diag-heading-${operation}`;
  return (
    <section class={`diag-check${operation === 'quick_scan' ? ' diag-quick' : ''}`} data-diag-check={operation} data-state={state} aria-labelledby={heading}>
      <div class="row">
        <h3 id={heading}>{operationName(t, operation)}</h3>
        {state === 'not-run' && <span class="diag-state">{t('diag.notRun')}</span>}
        {state === 'running' && <span class="diag-state" role="status">{t('diag.running')}</span>}
        <button type="button" data-diag-run={operation} disabled={disabled} onClick={onRun}>
          {outcome ? t('diag.runAgain') : t('diag.run')}
        </button>
      </div>
      {operation === 'quick_scan' && !reply && <p class="workspace-note">{t('diag.quickScan.about')}</p>}
      {failure && (isEngineFailure(failure)
        ? <p class="diag-state" data-diag="engine-failed">{t('diag.engineFailedShort')}</p>
        : <p class="error-text" role="alert" data-diag="failure">{failure}</p>)}
      {reply && operation === 'quick_scan' && <ScanFigures reply={reply} />}
      {reply?.essentials?.checks.map((check) => <CheckResult key={check.id} check={check} />)}
    </section>
  );
}

function ExportOutcome({ result }: { result: DiagnosticExportResult }) {
  const t = useT();
  return (
    <p role="status" data-diag="export-result" data-status={result.status}>
      {result.status === 'written' && result.path ? t('diag.report.written', { path: result.path }) : t('diag.report.cancelled')}
    </p>
  );
}

export default function DiagnosticsPage({ module, openSettings }: ModulePageProps) {
  const t = useT();
  const actions = useActions();
  const [runs, setRuns] = useState<ReadonlyMap<Operation, RunOutcome>>(new Map());
  const [exported, setExported] = useState<DiagnosticExportResult | null>(null);
  const [exportFailure, setExportFailure] = useState<string | null>(null);
  // The engine's own failure is the same for every check: said once, above them all, until a
  // run reaches the engine. An engine missing from this build is said when the page is shown,
  // before any check is pressed (asking starts nothing).
  const [engineFailure, setEngineFailure] = useState<string | null>(null);
  useEffect(() => {
    invoke('get_pc_diagnostic_engine_absence').then((absence) => {
      if (absence !== null) setEngineFailure((shown) => shown ?? absence);
    }, () => undefined);
  }, []);

  const record = (operation: Operation, outcome: RunOutcome) => setRuns((shown) => new Map(shown).set(operation, outcome));
  const run = (operation: Operation) =>
    void actions.run(operation, async () => {
      try {
        record(operation, { reply: await invoke(commandOf(operation)) });
        setEngineFailure(null);
      } catch (reason) {
        const text = failureText(reason);
        record(operation, { failure: text });
        setEngineFailure(isEngineFailure(text) ? text : null);
      }
    });

  const entryTexts: EntryTexts = {
    title: (id) => checkName(t, id),
    notRun: t('diag.report.notRunDescription'),
    failed: t('diag.report.failedDescription'),
  };
  const exportReport = () =>
    void actions.run('export', async () => {
      setExported(null);
      setExportFailure(null);
      try {
        setExported(await invoke('export_diagnostic_report', { model: reportModel(runs, new Date(), entryTexts) }));
      } catch (reason) {
        setExportFailure(failureText(reason));
      }
    });

  const counts = reportCounts(reportModel(runs, new Date(0), entryTexts));
  return (
    <ModuleWorkspaceShell module={module} onOpenSettings={openSettings}>
      <p class="workspace-note">{t('diag.about')}</p>
      {engineFailure && <p class="error-text" role="alert" data-diag="engine">{t('diag.engineUnavailable', { reason: engineReason(t, engineFailure) })}</p>}
      <section class="diag-report" aria-labelledby="diag-report-heading">
        <h2 id="diag-report-heading">{t('diag.report')}</h2>
        <p>{t('diag.report.about')}</p>
        <p data-diag="counts" data-measured={counts.measured} data-could-not-check={counts.couldNotCheck} data-failed={counts.failed} data-not-run={counts.notRun}>
          {t('diag.report.counts', { ...counts })}
        </p>
        <div class="row">
          <button type="button" data-diag="export" disabled={actions.busy !== null} onClick={exportReport}>
            {t('diag.report.export')}
          </button>
        </div>
        {exported && <ExportOutcome result={exported} />}
        {exportFailure && <p class="error-text" role="alert" data-diag="export-failure">{exportFailure}</p>}
      </section>
      <section class="diag-checks" aria-labelledby="diag-checks-heading">
        <h2 id="diag-checks-heading">{t('diag.checks')}</h2>
        {operations.map((operation) => (
          <CheckCard key={operation} operation={operation} outcome={runs.get(operation)} running={actions.busy === operation}
            disabled={actions.busy !== null} onRun={() => run(operation)} />
        ))}
      </section>
      {actions.busy && <p class="workspace-note" role="status" data-diag="busy">{t('progress.working')}</p>}
    </ModuleWorkspaceShell>
  );
}
