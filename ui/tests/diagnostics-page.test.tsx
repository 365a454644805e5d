import { beforeEach, describe, expect, it } from 'vitest';
import type { PcEssentialCheck, PcQuickScanResponse } from '../src/bridge/contract';
import DiagnosticsPage from '../src/modules/pc-diagnostics/index';
import { reportChecks, reportModel, type EntryTexts, type Operation, type RunOutcome } from '../src/modules/pc-diagnostics/model';
import { backend, callsOf, handle, settle } from './fake-backend';
import { mount } from './mount';
import { click } from './page-input';
import { moduleOf } from './page-module';

beforeEach(() => backend.reset());

const diagCheck = (id: string, outcome: string, rest: Partial<PcEssentialCheck> = {}): PcEssentialCheck => ({
  id, area: 'power', outcome, severity: outcome === 'healthy' ? 'healthy' : outcome === 'attention' ? 'medium' : 'information',
  confidence: 'high', title: `Title of ${id}`, summary: 'What was found', limitation: 'What could not be seen',
  recommendedAction: 'What to do', observedAtUtc: '2026-05-01T10:00:00Z',
  evidence: [{ label: 'Capacidade', value: '80 %', source: 'engine' }], ...rest,
});

const diagReply = (operation: string, checks: PcEssentialCheck[]): PcQuickScanResponse => ({
  protocolVersion: 2, operation, requestId: 'pcdiag-1-1', status: 'ok', capturedAtUtc: '2026-05-01T10:00:00Z',
  nothingSignificant: null, memoryPressureHigh: null, summary: 'One check', coverage: null, memory: null, processes: [],
  essentials: { totalChecks: checks.length, completedChecks: checks.length, healthy: 0, needsAttention: 0, couldNotCheck: 0, checks },
  errorCode: null, errorMessage: null,
});

const diagTexts: EntryTexts = { title: (id) => `name of ${id}`, notRun: 'not run yet', failed: 'did not finish' };
const withoutResult = { outcome: null, severity: null, confidence: null, observedAtUtc: null, limitation: null, recommendedAction: null, evidence: [] };

describe('the report model', () => {
  it('covers every supported check in order, and one without a run carries only its name and why', () => {
    const model = reportModel(new Map(), new Date('2026-05-01T10:00:00Z'), diagTexts);
    expect(model.generatedAtUtc).toBe('2026-05-01T10:00:00.000Z');
    expect(model.entries.map((entry) => entry.checkId)).toEqual(reportChecks);
    expect(model.entries).toHaveLength(31);
    expect(model.entries.slice(0, 5).map((entry) => entry.checkId)).toEqual(
      ['system_drive_space', 'pending_restart', 'problem_devices', 'windows_update_configuration', 'battery_health']);
    for (const entry of model.entries)
      expect(entry).toEqual({ checkId: entry.checkId, status: 'not_run', title: `name of ${entry.checkId}`, description: 'not run yet', ...withoutResult });
  });

  const runs = (operation: Operation, outcome: RunOutcome) => new Map<Operation, RunOutcome>([[operation, outcome]]);
  const entryOf = (model: ReturnType<typeof reportModel>, id: string) => model.entries.find((entry) => entry.checkId === id);

  it.each([
    ['an attention finding', diagCheck('battery_health', 'attention'),
      { status: 'measured', outcome: 'attention', severity: 'medium', confidence: 'high', observedAtUtc: '2026-05-01T10:00:00Z',
        title: 'Title of battery_health', description: 'What was found', limitation: 'What could not be seen', recommendedAction: 'What to do',
        evidence: [{ label: 'Capacidade', value: '80 %', source: 'engine' }] }],
    ['a check that could not verify its subject keeps its grades and drops the outcome',
      diagCheck('battery_health', 'could_not_check', { confidence: 'unknown', evidence: [] }),
      { status: 'could_not_check', outcome: null, severity: 'information', confidence: 'unknown', evidence: [] }],
    ['blank optional texts are left out, never sent blank', diagCheck('battery_health', 'healthy', { recommendedAction: '  ' }),
      { status: 'measured', outcome: 'healthy', recommendedAction: null }],
  ])('takes %s from the reply as it came', (_name, check, expected) => {
    const model = reportModel(runs('battery_health_check', { reply: diagReply('battery_health_check', [check]) }), new Date(0), diagTexts);
    expect(entryOf(model, 'battery_health')).toMatchObject({ checkId: 'battery_health', ...expected });
  });

  it('gives a failed run, and a reply that lacks a check, no invented data', () => {
    const failed = reportModel(runs('quick_scan', { failure: 'resource system_diagnostics is leased' }), new Date(0), diagTexts);
    expect(failed.entries.slice(0, 4).map((entry) => [entry.status, entry.description])).toEqual(Array(4).fill(['failed', 'did not finish']));
    for (const entry of failed.entries.slice(0, 4)) expect(entry).toMatchObject(withoutResult);
    expect(failed.entries[4]).toMatchObject({ status: 'not_run' });

    // The quick scan answered three of its four checks: the fourth has no result.
    const partial = reportModel(runs('quick_scan', { reply: diagReply('quick_scan', [
      diagCheck('system_drive_space', 'attention'), diagCheck('pending_restart', 'healthy'), diagCheck('problem_devices', 'could_not_check'),
    ]) }), new Date(0), diagTexts);
    expect(partial.entries.slice(0, 4).map((entry) => entry.status)).toEqual(['measured', 'measured', 'could_not_check', 'not_run']);
    expect(entryOf(partial, 'windows_update_configuration')).toMatchObject({ title: 'name of windows_update_configuration', ...withoutResult });
  });
});

const diagPage = () => mount(<DiagnosticsPage module={moduleOf('com.zelvo.pc-diagnostics')} openSettings={() => {}} showNotice={() => {}} refreshSnapshot={() => {}} />);

describe('the diagnostics page', () => {
  it('runs nothing when shown, and shows a check with its texts as the backend gave them', async () => {
    handle('run_pc_battery_health_check', () => diagReply('battery_health_check', [diagCheck('battery_health', 'attention')]));
    const root = diagPage();
    await settle();
    expect(backend.calls.map((call) => call.command)).toEqual(['get_pc_diagnostic_engine_absence']);
    expect(root.querySelectorAll('[data-diag-check]')).toHaveLength(28);
    expect(root.querySelector('[data-diag="counts"]')?.getAttribute('data-not-run')).toBe('31');

    await click(root, '[data-diag-run="battery_health_check"]');
    const card = root.querySelector('[data-diag-check="battery_health_check"]')!;
    expect(card.getAttribute('data-state')).toBe('done');
    expect(card.querySelector('[data-diag="title"]')?.textContent).toBe('Title of battery_health');
    expect(card.querySelector('[data-diag="outcome"]')?.textContent).toBe('Requer atenção');
    expect(card.querySelector('[data-diag-evidence="Capacidade"]')?.textContent).toContain('80 %');
    expect(root.querySelector('[data-diag="counts"]')?.getAttribute('data-measured')).toBe('1');
    expect(backend.calls.map((call) => call.command)).toEqual(['get_pc_diagnostic_engine_absence', 'run_pc_battery_health_check']);
  });

  it('says when shown, before any check is pressed, that the engine is missing from this build', async () => {
    const missing = 'the internal Zelvo PC Diagnostic engine is missing';
    handle('get_pc_diagnostic_engine_absence', () => missing);
    const root = diagPage();
    await settle();
    expect(root.querySelector('[data-diag="engine"]')?.textContent).toBe(
      'O motor de diagnóstico não está disponível nesta compilação, por isso nenhuma verificação pode correr: os ficheiros do motor não vêm com esta instalação.');
    expect(root.querySelectorAll('[data-diag-check]')).toHaveLength(28);
    expect(backend.calls.map((call) => call.command)).toEqual(['get_pc_diagnostic_engine_absence']);
  });

  it('says nothing of the engine when shown with the engine present', async () => {
    handle('get_pc_diagnostic_engine_absence', () => null);
    const root = diagPage();
    await settle();
    expect(root.querySelector('[data-diag="engine"]')).toBeNull();
  });

  it('says once that the engine is missing, and shows the coordinator\'s refusal on its check', async () => {
    const missing = 'the PC Diagnostic engine integrity record does not match this Zelvo build';
    handle('run_pc_page_file_check', () => { throw missing; });
    handle('run_pc_trim_state_check', () => { throw missing; });
    const root = diagPage();
    await click(root, '[data-diag-run="page_file_check"]');
    await click(root, '[data-diag-run="trim_state_check"]');
    expect(root.querySelectorAll('[role="alert"]')).toHaveLength(1);
    const said = 'o motor desta instalação não passou na verificação de integridade.';
    expect(root.querySelector('[data-diag="engine"]')?.textContent).toContain(said);
    expect(root.textContent?.split(said)).toHaveLength(2);
    expect(root.textContent).not.toContain(missing);
    expect(root.querySelectorAll('[data-diag="engine-failed"]')).toHaveLength(2);

    const refused = 'resource system_diagnostics is already leased by com.zelvo.pc-diagnostics/pcdiag-9-1';
    handle('run_pc_trim_state_check', () => { throw refused; });
    await click(root, '[data-diag-run="trim_state_check"]');
    expect(root.querySelector('[data-diag="engine"]')).toBeNull();
    expect(root.querySelector('[data-diag-check="trim_state_check"] [data-diag="failure"]')?.textContent).toBe(refused);
  });

  it('exports the gathered report and shows where it was written', async () => {
    handle('run_pc_battery_health_check', () => diagReply('battery_health_check', [diagCheck('battery_health', 'healthy')]));
    handle('export_diagnostic_report', () => ({ status: 'written', path: '/home/ana/Zelvo_Diagnostic.md' }));
    const root = diagPage();
    await click(root, '[data-diag-run="battery_health_check"]');
    await click(root, '[data-diag="export"]');
    const [sent] = callsOf('export_diagnostic_report');
    expect(sent?.model.entries).toHaveLength(31);
    expect(sent?.model.entries.filter((entry) => entry.status === 'measured').map((entry) => entry.checkId)).toEqual(['battery_health']);
    expect(sent?.model.entries[0]).toMatchObject({ status: 'not_run', title: 'Espaço no disco do sistema', ...withoutResult });
    expect(root.querySelector('[data-diag="export-result"]')?.textContent).toBe('Relatório escrito em /home/ana/Zelvo_Diagnostic.md');

    handle('export_diagnostic_report', () => ({ status: 'cancelled' }));
    await click(root, '[data-diag="export"]');
    expect(root.querySelector('[data-diag="export-result"]')?.getAttribute('data-status')).toBe('cancelled');
  });
});
