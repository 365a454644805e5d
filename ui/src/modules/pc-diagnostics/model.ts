// What the page knows of the checks and how it gathers them into the report the backend
// exports. The report covers every supported check in a fixed order: the quick scan's four,
// then one for each single check. A check without a result carries only its name and a line
// saying why: never an outcome, a grade, a time or evidence it did not report.
import type { CommandName } from '../../bridge/command-names';
import type { DiagnosticExportEntry, DiagnosticExportModel, PcEssentialCheck, PcQuickScanResponse } from '../../bridge/contract';

// The checks the quick scan carries out, in the report's order.
export const quickScanChecks = ['system_drive_space', 'pending_restart', 'problem_devices', 'windows_update_configuration'] as const;

// The checks that run alone, each through run_pc_<id>_check, in the report's order.
export const singleChecks = [
  'battery_health', 'fast_startup', 'storage_sense', 'display_mode', 'power_plan', 'update_policy', 'account_hygiene',
  'disk_encryption', 'system_protection', 'app_package_integrity', 'service_startup', 'memory_channel', 'network_link',
  'drive_health', 'page_file', 'system_clock', 'drive_maintenance', 'browser_policy', 'trim_state', 'antivirus_overlap',
  'network_power', 'proxy_configuration', 'organisation_join', 'user_profile', 'defender_exclusion', 'backup_protection',
  'storage_controller',
] as const;

export type QuickScanCheck = (typeof quickScanChecks)[number];
export type SingleCheck = (typeof singleChecks)[number];
export type CheckId = QuickScanCheck | SingleCheck;

// The report's entries, in order.
export const reportChecks: readonly CheckId[] = [...quickScanChecks, ...singleChecks];

// What the page runs: the quick scan or one single check.
export type Operation = 'quick_scan' | `${SingleCheck}_check`;
export const operations: readonly Operation[] = ['quick_scan', ...singleChecks.map((id) => `${id}_check` as const)];

export type CheckCommand = Extract<CommandName, `run_pc_${Operation}`>;
export function commandOf(operation: Operation): CheckCommand {
  return `run_pc_${operation}` as CheckCommand;
}

// The report entries an operation's reply fills.
export function checksOf(operation: Operation): readonly CheckId[] {
  return operation === 'quick_scan' ? quickScanChecks : [operation.slice(0, -'_check'.length) as SingleCheck];
}

// How a run ended: the validated reply, or the backend's one failure text.
export type RunOutcome = { reply: PcQuickScanResponse } | { failure: string };

// The failures that come from the engine itself, not from the check: missing from this build,
// not the approved one, unreadable; each with the page's word for it. Every check answers the
// same, so the page says it once.
export type EngineFailure = 'missing' | 'integrity' | 'unreadable' | 'incomplete';
const engineFailures = new Map<string, EngineFailure>([
  ['the internal Zelvo PC Diagnostic engine is missing', 'missing'],
  ['the PC Diagnostic engine integrity record is missing', 'integrity'],
  ['the PC Diagnostic engine integrity record is invalid', 'integrity'],
  ['the PC Diagnostic engine integrity record does not match this Zelvo build', 'integrity'],
  ['the PC Diagnostic engine could not be read', 'unreadable'],
  ['the PC Diagnostic engine failed its integrity check', 'integrity'],
  ['the packaged Zelvo PC Diagnostic payload is incomplete', 'incomplete'],
]);
export function engineFailureOf(text: string): EngineFailure | null {
  if (text.startsWith('could not resolve an internal Zelvo resource: ')) return 'incomplete';
  return engineFailures.get(text) ?? null;
}
export function isEngineFailure(text: string): boolean {
  return engineFailureOf(text) !== null;
}

// The texts an entry without a result carries: the check's name and why there is none.
export interface EntryTexts {
  title: (id: CheckId) => string;
  notRun: string;
  failed: string;
}

// A reply's check as a report entry: the engine's own texts and grades, as validated.
function measuredEntry(id: CheckId, check: PcEssentialCheck): DiagnosticExportEntry {
  const text = (value: string) => (value.trim() === '' ? null : value);
  const measured = check.outcome === 'healthy' || check.outcome === 'attention';
  return {
    checkId: id,
    status: measured ? 'measured' : 'could_not_check',
    outcome: measured ? check.outcome : null,
    severity: check.severity,
    confidence: check.confidence,
    observedAtUtc: check.observedAtUtc,
    title: check.title,
    description: check.summary,
    limitation: text(check.limitation),
    recommendedAction: text(check.recommendedAction),
    evidence: check.evidence.map(({ label, value, source }) => ({ label, value, source })),
  };
}

function emptyEntry(id: CheckId, status: 'failed' | 'not_run', texts: EntryTexts): DiagnosticExportEntry {
  return {
    checkId: id, status, outcome: null, severity: null, confidence: null, observedAtUtc: null,
    title: texts.title(id), description: status === 'failed' ? texts.failed : texts.notRun,
    limitation: null, recommendedAction: null, evidence: [],
  };
}

// The entry of one check from the last run of the operation that covers it (none: not run).
// A reply that does not carry the check leaves it without a result.
export function reportEntry(id: CheckId, outcome: RunOutcome | undefined, texts: EntryTexts): DiagnosticExportEntry {
  if (!outcome) return emptyEntry(id, 'not_run', texts);
  if ('failure' in outcome) return emptyEntry(id, 'failed', texts);
  const check = outcome.reply.essentials?.checks.find((each) => each.id === id);
  return check ? measuredEntry(id, check) : emptyEntry(id, 'not_run', texts);
}

export function operationOf(id: CheckId): Operation {
  return (quickScanChecks as readonly string[]).includes(id) ? 'quick_scan' : `${id as SingleCheck}_check`;
}

// The report of every supported check from the runs the page holds, stamped `generatedAt`.
export function reportModel(runs: ReadonlyMap<Operation, RunOutcome>, generatedAt: Date, texts: EntryTexts): DiagnosticExportModel {
  return {
    generatedAtUtc: generatedAt.toISOString(),
    entries: reportChecks.map((id) => reportEntry(id, runs.get(operationOf(id)), texts)),
  };
}

export interface ReportCounts {
  measured: number;
  couldNotCheck: number;
  failed: number;
  notRun: number;
}

export function reportCounts(model: DiagnosticExportModel): ReportCounts {
  const count = (status: string) => model.entries.filter((entry) => entry.status === status).length;
  return { measured: count('measured'), couldNotCheck: count('could_not_check'), failed: count('failed'), notRun: count('not_run') };
}
