import { render } from 'preact';
import { useState } from 'preact/hooks';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type {
  CompareReport, CompareRow, CompareVerdict, FolderEntry, HistoryPageEntry, ItemOutcome, OperationStatus, OrganiseRule, Plan, RuleOutcome, SearchHit, ShellModule,
  TransferPreviewAnswer,
} from '../src/bridge/contract';
import FilesPage from '../src/modules/files/index';
import { namesOnDisk, operationEnd, shownEntries, timeLeftMs } from '../src/modules/files/model';
import { ComparePanel } from '../src/modules/files/ComparePanel';
import { HistoryPanel } from '../src/modules/files/HistoryPanel';
import { SelectionActions } from '../src/modules/files/SelectionActions';
import { WatcherPanel } from '../src/modules/files/WatcherPanel';
import { FilesPlanDialog, OperationPanel, operationPollMs, type PendingPlan } from '../src/modules/files/PlanRunner';
import { RulesEditor, storedRules } from '../src/modules/files/RulesEditor';
import { dateExample } from '../src/shared/typed-dates';
import { criteriaOf } from '../src/modules/files/SearchPanel';
import { backend, callsOf, dialogClosed, handle, settle } from './fake-backend';
import { mountIn, noticeIn } from './mount';
import { addPageStyles } from './page-styles';
import { click, enter } from './page-input';

function mount(node: preact.ComponentChild): HTMLElement {
  const host = document.body.appendChild(document.createElement('div'));
  render(node, host);
  return host;
}

// Sets a field's value the way a user's typing does and lets the page re-render.

beforeEach(() => {
  document.body.innerHTML = '';
  backend.reset();
});

describe('the organise rules editor', () => {
  function editor(initial: OrganiseRule[]) {
    let rules = initial;
    function Holder() {
      const [value, setValue] = useState(initial);
      rules = value;
      return <RulesEditor rules={value} onChange={setValue} />;
    }
    const host = mount(<Holder />);
    return { host, rules: () => rules };
  }
  const rule = (id: number): OrganiseRule => ({
    id, name: `r${id}`, condition: { kind: 'nameContains', text: 'x' }, destinationFolder: 'Docs', enabled: true,
  });

  it('adds a rule after the largest id, gives each condition kind its own value, and removes rules', async () => {
    const { host, rules } = editor([rule(7), rule(3)]);
    await click(host, '[data-files="add-rule"]');
    expect(rules().map((r) => r.id)).toEqual([7, 3, 8]);
    const added = () => host.querySelector('[data-rule="8"]')!;

    await enter(added().querySelector<HTMLInputElement>('[data-rule-field="name"]')!, 'Facturas');
    await enter(added().querySelector<HTMLInputElement>('[data-rule-field="extensions"]')!, 'pdf, .XML ;; txt', 'change');
    await enter(added().querySelector<HTMLInputElement>('[data-rule-field="destination"]')!, 'Facturas');
    expect(rules()[2]).toEqual({
      id: 8, name: 'Facturas', condition: { kind: 'extensionIs', extensions: ['pdf', 'XML', 'txt'] },
      destinationFolder: 'Facturas', enabled: true,
    });

    // A new kind starts from its own empty value, never the old kind's.
    const cases: [string, string, unknown][] = [
      ['largerThan', '2048', { kind: 'largerThan', bytes: 2048 }],
      ['modifiedBefore', '2024-03-01', { kind: 'modifiedBefore', milliseconds: Date.UTC(2024, 2, 1) }],
      ['modifiedAfter', '', { kind: 'modifiedAfter', milliseconds: 0 }],
      ['nameContains', 'rascunho', { kind: 'nameContains', text: 'rascunho' }],
    ];
    for (const [kind, value, condition] of cases) {
      await enter(added().querySelector<HTMLSelectElement>('[data-rule-field="kind"]')!, kind);
      const field = added().querySelector<HTMLInputElement>('[data-rule-field]:not([data-rule-field="name"]):not([data-rule-field="kind"])')!;
      await enter(field, value, kind === 'nameContains' ? 'input' : 'change');
      expect(rules()[2]!.condition).toEqual(condition);
    }

    (added().querySelector('[data-rule-field="enabled"]') as HTMLInputElement).click();
    await settle();
    expect(rules()[2]!.enabled).toBe(false);
    await click(host, '[data-rule-remove="3"]');
    expect(rules().map((r) => r.id)).toEqual([7, 8]);
  });

  it('keeps only stored rules that still have the shape of a rule', () => {
    const good = rule(1);
    expect(storedRules([good, { ...good, condition: { kind: 'unknown' } }, { ...good, enabled: 'yes' }, null, 'x'])).toEqual([good]);
    expect(storedRules(undefined)).toEqual([]);
    expect(storedRules({ rules: [good] })).toEqual([]);
  });
});

describe('the organise rules simulation', () => {
  // Each file's outcome says why in words, and the files come in the listing's natural order.
  it('lists the simulated files in natural order with their reasons in words', async () => {
    handle('get_module_settings', () => ({ schemaVersion: 1, moduleId: 'com.zelvo.files', revision: 1, settings: {} }));
    const outcome = (id: number, name: string, issue: RuleOutcome['issue']): RuleOutcome => ({
      id, name, ruleName: issue ? null : 'Textos', destinationFolder: issue ? null : 'Textos', issue,
    });
    handle('zelvo_files_simulate_rules', () => ({
      outcomes: [outcome(1, 'f1.txt', null), outcome(2, 'f11.txt', 'no_rule_matched'), outcome(3, 'f2.txt', 'no_rule_matched')],
      matched: 1, untouched: 2, setFingerprint: 'x', simulatedOnly: true,
    }));
    const host = mount(<WatcherPanel moduleId="com.zelvo.files" folder={{ token: 'root', label: 'Casa' }} revision={1}
      actions={{ openPlan: () => {}, fail: () => {}, notice: () => {} }} />);
    await settle();
    await click(host, '[data-files="simulate"]');
    const rows = [...host.querySelectorAll<HTMLElement>('[data-outcome-name]')];
    expect(rows.map((row) => row.dataset.outcomeName)).toEqual(['f1.txt', 'f2.txt', 'f11.txt']);
    expect(rows[1]!.querySelector('.badge')?.textContent).toBe('nenhuma regra se aplica');
  });
});

describe('an extraction', () => {
  const selectionOf = (name: string) => ({ revision: 1, tokens: [`tok-${name}`], labels: [name], folderToken: 'root' });
  const panel = (name: string, openPlan: (plan: PendingPlan) => void = () => {}) =>
    mount(<SelectionActions selection={selectionOf(name)} destination={{ token: 'dest', label: 'Destino' }}
      actions={{ openPlan, fail: () => {}, notice: () => {} }} onTagged={() => {}} renaming={false} onRenaming={() => {}} />);

  it('is offered for the archives the hub reads alone', () => {
    const extract = (name: string) => panel(name).querySelector<HTMLButtonElement>('[data-files="extract"]')!.disabled;
    expect([extract('notas.txt'), extract('fotos.tar.gz'), extract('Fotos.ZIP'), extract('a.zip')]).toEqual([true, true, false, false]);
  });

  it('plans the entries in natural order of their paths', async () => {
    const entry = (id: number, relativePath: string) => ({
      id, storedName: relativePath, relativePath, isDirectory: false, compressedBytes: 1, uncompressedBytes: 1, verdict: null,
    });
    const item = (id: number, label: string) => ({ id, action: 'extract' as const, label, destinationLabel: 'Destino', bytes: 1, blockedReason: null });
    handle('zelvo_files_preview_extract', () => ({
      plan: { id: 3, revision: 1, app: 'files', items: [item(1, 'f11.txt'), item(2, 'b/f2.txt'), item(3, 'f1.txt')] },
      inspection: { entries: [entry(1, 'f11.txt'), entry(2, 'b/f2.txt'), entry(3, 'f1.txt')], totalUncompressedBytes: 3, refused: 0, extractable: 3 },
    }));
    let opened: PendingPlan | null = null;
    const host = panel('a.zip', (plan) => (opened = plan));
    await click(host, '[data-files="extract"]');
    expect(opened!.plan.items.map((each) => each.label)).toEqual(['b/f2.txt', 'f1.txt', 'f11.txt']);
    const aside = mount(opened!.aside);
    expect([...aside.querySelectorAll('[data-archive-entry] td:first-child')].map((cell) => cell.textContent)).toEqual(['b/f2.txt', 'f1.txt', 'f11.txt']);
  });
});

describe('a copy onto names already taken', () => {
  const items: Plan['items'] = [
    { id: 1, action: 'copy', label: 'novo.txt', destinationLabel: 'novo.txt', bytes: 10, blockedReason: null },
    { id: 2, action: 'copy', label: 'notas.txt', destinationLabel: 'notas.txt', bytes: 10, blockedReason: 'Já existe um ficheiro com este nome no destino.' },
    { id: 3, action: 'copy', label: 'pasta', destinationLabel: null, bytes: 0, blockedReason: 'A origem já não é um ficheiro.' },
  ];
  const answer = (planItems: Plan['items'], keptAtDestination: number[]): TransferPreviewAnswer => ({
    plan: { id: 41, revision: 3, app: 'files', items: planItems },
    preview: {
      items: [], space: { requiredBytes: 10, availableBytes: 1000, fits: true }, crossVolume: false, destinationInsideSource: false, keptAtDestination,
    },
    policyLabel: 'Não tratar os que já existem',
  });
  const openedPlan = async (planItems: Plan['items'], kept: number[]) => {
    handle('zelvo_files_preview_transfer', () => answer(planItems, kept));
    let opened: PendingPlan | null = null;
    const host = mount(<SelectionActions selection={{ revision: 1, tokens: ['a', 'b', 'c'], labels: ['novo.txt', 'notas.txt', 'pasta'], folderToken: 'root' }}
      destination={{ token: 'dest', label: 'Destino' }} actions={{ openPlan: (plan) => (opened = plan), fail: () => {}, notice: () => {} }}
      onTagged={() => {}} renaming={false} onRenaming={() => {}} />);
    await click(host, '[data-files="transfer"]');
    return { host, dialog: mount(<FilesPlanDialog pending={opened!} onStarted={() => {}} onClosed={() => {}} />) };
  };

  it('offers the choice for taken names under its visible label, and says in the plan what it leaves as it is, as no fault', async () => {
    const { host, dialog } = await openedPlan(items, [2]);
    expect(host.querySelector('[data-files="policy"]')!.closest('label')?.textContent).toContain('Nomes já existentes');
    const shown = (id: string) => dialog.querySelector(`[data-plan-item="${id}"]`)!;
    expect(shown('2').querySelector('.plan-blocked')).toBeNull();
    expect(shown('2').querySelector('.plan-left-out')?.textContent).toBe('Já existe no destino: fica como está (Saltar).');
    expect(shown('3').querySelector('.plan-blocked')?.textContent).toBe('Bloqueado: A origem já não é um ficheiro.');
    expect(dialog.querySelector('.plan-totals')?.textContent).toContain('Nomes já existentesSaltar');
    expect(dialog.querySelector('.plan-warning')).toBeNull();
    expect((dialog.querySelector('[data-plan="confirm"]') as HTMLButtonElement).disabled).toBe(false);
  });

  it('cannot confirm a plan whose every file is already at the destination', async () => {
    const { dialog } = await openedPlan([items[1]!], [2]);
    expect((dialog.querySelector('[data-plan="confirm"]') as HTMLButtonElement).disabled).toBe(true);
  });
});

describe('a folder compare', () => {
  const row = (name: string, verdict: CompareVerdict): CompareRow => ({ name, verdict, leftBytes: 3, rightBytes: 3, leftModifiedMs: 0, rightModifiedMs: 0 });
  const report = (rows: CompareRow[], cancelled = false): CompareReport => ({
    rows, mode: 'verified', onlyLeft: 0, onlyRight: 0, differing: 0, equal: rows.length, likelyEqual: 0, truncated: false, cancelled, caveat: '',
  });
  const status = (fields: Partial<OperationStatus>): OperationStatus => ({
    operationId: 7, planId: 0, label: 'Operação sobre ficheiros', running: true, stopping: false, done: 0, total: 0, bytesDone: 0,
    bytesTotal: 0, report: null, comparison: null, failure: null, ...fields,
  });
  const panel = () => mountIn('pt-PT', <ComparePanel left={{ token: 'l', label: 'L' }} right={{ token: 'r', label: 'R' }} revision={1} />);
  const rowNames = (host: HTMLElement) => [...host.querySelectorAll('[data-compare-row]')].map((each) => each.getAttribute('data-compare-row'));
  const nextPoll = async () => {
    await new Promise((resolve) => setTimeout(resolve, operationPollMs + 100));
    await settle();
  };

  // Two copies 10 ms apart differ by their times: both times are shown, to the millisecond.
  it('shows both times of a pair whose times differ', async () => {
    const at = Date.UTC(2026, 11, 29, 10, 15, 30, 120);
    handle('zelvo_files_compare_folders', () => status({
      running: false,
      comparison: {
        rows: [{ name: 'a.txt', verdict: 'time_differs', leftBytes: 3, rightBytes: 3, leftModifiedMs: at, rightModifiedMs: at + 10 }],
        mode: 'quick', onlyLeft: 0, onlyRight: 0, differing: 1, equal: 0, likelyEqual: 0, truncated: false, cancelled: false, caveat: '',
      },
    }));
    const host = mountIn('en-US', <ComparePanel left={{ token: 'l', label: 'L' }} right={{ token: 'r', label: 'R' }} revision={1} />);
    await click(host, '[data-files="compare"]');
    const times = [...host.querySelectorAll('[data-compare-time]')].map((cell) => cell.textContent ?? '');
    expect(times).toHaveLength(2);
    expect(times[0]).not.toBe(times[1]);
    expect(times[1]!.replace(/\u200e/g, '')).toMatch(/:30\.130/);
  });

  it('shows the files and bytes read with a stop, and keeps the last whole result until a new one is complete', async () => {
    const first = report([row('antes.txt', 'equal')]);
    const starts = [status({ running: false, comparison: first }), status({ total: 4, bytesTotal: 4096 }), status({ operationId: 8, total: 2, bytesTotal: 10 })];
    handle('zelvo_files_compare_folders', () => starts.shift()!);
    const reading = status({ total: 4, done: 2, bytesDone: 1024, bytesTotal: 4096 });
    const polls = [reading, status({ ...reading, stopping: true, running: false, comparison: report([row('parcial.txt', 'equal')], true) })];
    handle('zelvo_files_operation_status', () => polls.shift() ?? status({ operationId: 8, running: false, comparison: report([row('depois.txt', 'equal')]) }));
    handle('zelvo_files_cancel_operation', () => status({ ...reading, stopping: true }));
    const host = panel();
    await click(host, '[data-files="compare"]');
    expect(rowNames(host)).toEqual(['antes.txt']);
    expect(host.querySelector('progress')).toBeNull();

    // A verified run: its progress, the previous result still shown beneath.
    await click(host, '[data-files="compare"]');
    await settle();
    expect(host.querySelector('.progress-label')?.textContent).toBe('Ficheiros lidos: 2 de 4');
    expect(host.querySelector('.progress-count')?.textContent).toMatch(/25\s?%/);
    expect(rowNames(host)).toEqual(['antes.txt']);
    expect((host.querySelector('[data-files="compare"]') as HTMLButtonElement).disabled).toBe(true);
    await click(host, '[data-progress="stop"]');
    expect(callsOf('zelvo_files_cancel_operation')).toEqual([{ request: { operationId: 7 } }]);

    // Stopped: the partial rows never replace the whole result, and the page says so.
    await nextPoll();
    expect(host.querySelector('progress')).toBeNull();
    expect(rowNames(host)).toEqual(['antes.txt']);
    expect(host.querySelector('[data-compare="stopped"]')?.textContent).toBe(
      'A comparação foi parada antes do fim; o resultado mostrado é o da comparação anterior.');

    await click(host, '[data-files="compare"]');
    await nextPoll();
    expect(rowNames(host)).toEqual(['depois.txt']);
    expect(host.querySelector('[data-compare="stopped"]')?.textContent).toBe('');
  });

  it('says a comparison stopped before any result without showing its partial rows', async () => {
    handle('zelvo_files_compare_folders', () => status({ running: false, comparison: report([row('parcial.txt', 'equal')], true) }));
    const host = panel();
    await click(host, '[data-files="compare"]');
    expect(rowNames(host)).toEqual([]);
    expect(host.querySelector('[data-compare="stopped"]')?.textContent).toBe('A comparação foi parada antes do fim.');
  });
});

describe('the files plan dialog', () => {
  const plan: Plan = {
    id: 41, revision: 3, app: 'files',
    items: [
      { id: 1, action: 'copy', label: 'relatório.pdf', destinationLabel: 'Arquivo', bytes: 1200, blockedReason: null },
      { id: 2, action: 'copy', label: 'notas.txt', destinationLabel: null, bytes: 0, blockedReason: 'Já existe um ficheiro com este nome no destino.' },
    ],
  };
  const pending = (items = plan.items): PendingPlan => ({
    title: 'Copiar para Arquivo', plan: { ...plan, items }, destinationToken: 'dest-token',
    totals: [{ label: 'Espaço necessário', value: '1.2 KB' }], warnings: ['Saltar os nomes já existentes.'],
  });

  it('shows blocked items with the backend reason and starts the confirmed plan in its staging folder', async () => {
    const status = { operationId: 5, planId: 41, label: 'Operação sobre ficheiros', running: true, stopping: false, done: 0, total: 2, bytesDone: 0, bytesTotal: 0, report: null, comparison: null, failure: null };
    handle('zelvo_files_start_operation', () => status);
    const onStarted = vi.fn();
    const host = mount(<FilesPlanDialog pending={pending()} onStarted={onStarted} onClosed={() => {}} />);
    expect(host.querySelector('[data-plan-item="1"]')!.classList.contains('blocked')).toBe(false);
    expect(host.querySelector('[data-plan-item="2"] .plan-blocked')?.textContent).toBe('Bloqueado: Já existe um ficheiro com este nome no destino.');
    expect(host.querySelector('.plan-warning')?.textContent).toBe('Saltar os nomes já existentes.');
    expect(host.querySelector('.plan-totals')?.textContent).toContain('1.2 KB');

    await click(host, '[data-plan="confirm"]');
    expect(backend.calls).toEqual([
      { command: 'zelvo_files_start_operation', args: { request: { planId: 41, revision: 3, destinationToken: 'dest-token' } } },
    ]);
    expect(onStarted).toHaveBeenCalledWith(status);
  });

  it('cannot confirm a plan whose every item is blocked, and throws away a plan the user cancels', async () => {
    handle('zelvo_files_discard_plan', () => null);
    const onClosed = vi.fn();
    const blocked = plan.items.map((item) => ({ ...item, blockedReason: 'A origem já não existe.' }));
    const host = mount(<FilesPlanDialog pending={pending(blocked)} onStarted={() => {}} onClosed={onClosed} />);
    expect((host.querySelector('[data-plan="confirm"]') as HTMLButtonElement).disabled).toBe(true);
    await click(host, '[data-plan="cancel"]');
    expect(backend.calls).toEqual([{ command: 'zelvo_files_discard_plan', args: { request: { planId: 41 } } }]);
    expect(onClosed).toHaveBeenCalledWith();
  });
});

describe('the history', () => {
  it('shows an entry and its undo evaluation by the labels the backend gave', async () => {
    const entry: HistoryPageEntry = {
      id: 9, kind: 'move', atMs: 0, itemCount: 1, done: 1, failed: 0, cancelled: 0, labels: ['foto.jpg'], irreversibilityNote: '',
      moves: [{ label: 'foto.jpg', destinationLabel: 'Arquivo' }],
    };
    handle('zelvo_files_evaluate_undo', () => ({
      decision: 'possible',
      items: [{ id: 1, action: 'rename', label: 'foto.jpg', destinationLabel: 'Fotos', bytes: 10, blockedReason: null }],
    }));
    const host = mount(<HistoryPanel entries={[entry]} stagingToken="root" actions={{ openPlan: () => {}, fail: () => {}, notice: () => {} }} />);
    await click(host, '[data-history-evaluate="9"]');
    expect(host.querySelector('[data-history-undo="9"]')).not.toBeNull();
    expect(host.textContent).toContain('foto.jpg');
  });
});

describe('the counts of a history entry', () => {
  // Each count stands by itself: the words beside the done and failed counts cannot take the
  // number of items as theirs.
  it.each([
    ['pt-PT', 1, 1, 0, '1 item · feitos: 1 · falhados: 0'],
    ['pt-PT', 2, 0, 2, '2 itens · feitos: 0 · falhados: 2'],
    ['pt-PT', 2, 1, 1, '2 itens · feitos: 1 · falhados: 1'],
    ['en-US', 1, 0, 1, '1 item · 0 done · 1 failed'],
    ['en-US', 2, 2, 0, '2 items · 2 done · 0 failed'],
  ] as const)('in %s, %d items with %d done and %d failed read %j', (locale, itemCount, done, failed, text) => {
    const entry: HistoryPageEntry = {
      id: 9, kind: 'copy', atMs: 0, itemCount, done, failed, cancelled: 0, labels: ['a.txt'], irreversibilityNote: '', moves: [],
    };
    const host = mountIn(locale, <HistoryPanel entries={[entry]} stagingToken="root" actions={{ openPlan: () => {}, fail: () => {}, notice: () => {} }} />);
    expect(host.querySelector('[data-history="9"]')?.textContent).toContain(text);
  });
});

describe('a running operation', () => {
  const running: OperationStatus = {
    operationId: 5, planId: 41, label: 'Cópia', running: true, stopping: false, done: 0, total: 3, bytesDone: 0, bytesTotal: 0,
    report: null, comparison: null, failure: null,
  };
  const endedWith = (outcomes: ItemOutcome[], cancelled: boolean): OperationStatus => ({
    ...running, running: false, done: outcomes.length,
    report: { planId: 41, revision: 3, app: 'files', cancelled, atomicBatch: false, atomicityNote: 'Cada ficheiro é ativado de uma só vez.', items: outcomes },
  });

  it('shows that it runs with its item count and a stop that answers at once, then the outcomes and its end once', async () => {
    const ended = endedWith([
      { itemId: 1, label: 'a.txt', outcome: 'done', message: null },
      { itemId: 2, label: 'b.txt', outcome: 'failed', message: 'Sem espaço em disco.' },
      { itemId: 3, label: 'c.txt', outcome: 'skipped', message: null },
    ], false);
    const answers = [running, ended];
    handle('zelvo_files_operation_status', () => answers.shift() ?? ended);
    let stopAnswer: (status: OperationStatus) => void = () => {};
    handle('zelvo_files_cancel_operation', () => new Promise((resolve) => { stopAnswer = resolve; }));
    const onEnded = vi.fn();
    const host = mount(<OperationPanel started={running} onEnded={onEnded} />);
    await settle();
    const bar = host.querySelector('progress')!;
    expect([bar.hasAttribute('value'), bar.hasAttribute('max')]).toEqual([false, false]);
    expect(host.querySelector('.progress-label')?.textContent).toContain('3 itens');
    expect(host.textContent).not.toContain('%');
    // The stop is heard before the backend answers it.
    await click(host, '[data-progress="stop"]');
    expect((host.querySelector('[data-progress="stop"]') as HTMLButtonElement).disabled).toBe(true);
    expect(callsOf('zelvo_files_cancel_operation')).toEqual([{ request: { operationId: 5 } }]);
    stopAnswer({ ...running, stopping: true });

    await new Promise((resolve) => setTimeout(resolve, operationPollMs + 100));
    await settle();
    expect(onEnded).toHaveBeenCalledTimes(1);
    expect(onEnded).toHaveBeenCalledWith(ended);
    expect(host.querySelector('progress')).toBeNull();
    expect([...host.querySelectorAll('[data-outcome]')].map((item) => item.textContent)).toEqual([
      'a.txt feito', 'b.txt falhou Sem espaço em disco.', 'c.txt saltado',
    ]);
    expect(host.querySelector('.files-op-ended')?.textContent).toBe('Operação sobre ficheiros: terminou, 1 de 3 itens feitos.');
    expect(host.querySelector('[role="alert"]')).toBeNull();
  });

  it('shows the bytes done of the total, the percent and the time left while a run with a size goes on', async () => {
    const copying = { ...running, bytesDone: 256 * 1024 * 1024, bytesTotal: 1024 * 1024 * 1024 };
    // Each answer is a new status, as each poll reads one.
    handle('zelvo_files_operation_status', () => ({ ...copying }));
    const host = mount(<OperationPanel started={copying} onEnded={() => {}} />);
    // The time left is reckoned from the pace once the run has gone on for a while.
    await new Promise((resolve) => setTimeout(resolve, operationPollMs + 100));
    await settle();
    const bar = host.querySelector('progress')!;
    expect([bar.getAttribute('value'), bar.getAttribute('max')]).toEqual([String(256 * 1024 * 1024), String(1024 * 1024 * 1024)]);
    expect(host.querySelector('.progress-count')?.textContent).toMatch(/25\s?%/);
    expect(host.querySelector('.progress-label')?.textContent).toContain('falta cerca de');
  });

  it.each([
    [0, 100, 1000, null], [25, 100, 1000, 3000], [50, 100, 4000, 4000], [100, 100, 9000, 0],
  ])('leaves %d of %d after %d ms: %j ms', (done, total, elapsed, left) => {
    expect(timeLeftMs(done, total, elapsed)).toBe(left);
  });

  it.each([
    ['a finished run counts only the items done', endedWith([
      { itemId: 1, label: 'a', outcome: 'done', message: null }, { itemId: 2, label: 'b', outcome: 'skipped', message: null }], false),
    { kind: 'finished', done: 1, total: 2 }, 'Operação sobre ficheiros: terminou, 1 de 2 itens feitos.'],
    ['a stopped run of one item is never "1 of 1"', endedWith([{ itemId: 1, label: 'grande.iso', outcome: 'cancelled', message: null }], true),
      { kind: 'stopped', done: 0, total: 1 }, 'Operação sobre ficheiros: parada, 0 de 1 item feito antes de parar.'],
    ['a run the report marks stopped, though its items say done', endedWith([{ itemId: 1, label: 'a', outcome: 'done', message: null }], true),
      { kind: 'stopped', done: 1, total: 1 }, 'Operação sobre ficheiros: parada, 1 de 1 item feito antes de parar.'],
    ['a run that ended without a report', { ...running, running: false, failure: 'O plano já não existe.' },
      { kind: 'failed' }, 'Operação sobre ficheiros: não terminou.'],
  ])('%s', async (_name, status, end, text) => {
    expect(operationEnd(status)).toEqual(end);
    const host = mount(<OperationPanel started={status} onEnded={() => {}} />);
    await settle();
    expect(host.querySelector('.files-op-ended')?.textContent).toBe(text);
  });
});

describe('the end of an operation in each language', () => {
  // The backend names every run by one fixed Portuguese label: the page says it in its own words.
  const run = (outcomes: ItemOutcome['outcome'][], cancelled: boolean): OperationStatus => ({
    operationId: 5, planId: 41, label: 'Operação sobre ficheiros', running: false, stopping: false, done: outcomes.length,
    total: outcomes.length, bytesDone: 0, bytesTotal: 0, failure: null, comparison: null,
    report: {
      planId: 41, revision: 3, app: 'files', cancelled, atomicBatch: false, atomicityNote: '',
      items: outcomes.map((outcome, index) => ({ itemId: index + 1, label: `f${index}`, outcome, message: null })),
    },
  });
  it.each([
    ['en-US', 'File operation: finished, 2 of 2 items done.', run(['done', 'done'], false)],
    ['en-US', 'File operation: finished, 1 of 1 item done.', run(['done'], false)],
    ['en-US', 'File operation: stopped, 0 of 1 item done before it stopped.', run(['cancelled'], true)],
    ['en-US', 'File operation: did not finish.', { ...run([], false), report: null, failure: 'gone' }],
    ['pt-PT', 'Operação sobre ficheiros: terminou, 1 de 2 itens feitos.', run(['done', 'skipped'], false)],
  ] as const)('in %s reads %j', async (locale, text, status) => {
    const host = mountIn(locale, <OperationPanel started={status} onEnded={() => {}} />);
    await settle();
    expect(host.querySelector('.files-op-ended')?.textContent).toBe(text);
    if (locale === 'en-US') expect(host.textContent).not.toContain('Operação');
  });
});

describe('what the browser shows', () => {
  const entry = (name: string, kind: FolderEntry['kind'] = 'file'): FolderEntry =>
    ({ name, kind, bytes: 10, modifiedMs: 0, readable: true, note: null });
  const entries = [entry('.zelvo-temporario', 'folder'), entry('RELATÓRIO anual.pdf'), entry('relatorio.txt'), entry('Fotos', 'folder'), entry('.zelvo-temporario.txt')];

  it.each([
    ['', ['RELATÓRIO anual.pdf', 'relatorio.txt', 'Fotos', '.zelvo-temporario.txt']],
    ['relatorio', ['RELATÓRIO anual.pdf', 'relatorio.txt']],
    ['RELATÓRIO', ['RELATÓRIO anual.pdf', 'relatorio.txt']],
    ['  fotos ', ['Fotos']],
    ['temporario', ['.zelvo-temporario.txt']],
    ['xyz', []],
  ])('hides the staging folder and filters %j without regard to case or accents', (filter, shown) => {
    expect(shownEntries(entries, filter, 'pt-PT').map((each) => each.name)).toEqual(shown);
  });
});

describe('the search criteria', () => {
  const form = { name: '', extensions: '', after: '', before: '' };
  it.each([
    ['', '', 'MB', null, null],
    ['1', '2,5', 'MB', 1024 ** 2, 2.5 * 1024 ** 2],
    ['700', '', 'B', 700, null],
    ['3', '', 'GB', 3 * 1024 ** 3, null],
    ['-4', '1.5', 'KB', 0, 1536],
  ] as const)('reads %j to %j in %s', (minBytes, maxBytes, sizeUnit, min, max) => {
    const criteria = criteriaOf({ ...form, minBytes, maxBytes, sizeUnit }, 'pt-PT');
    expect([criteria?.minBytes, criteria?.maxBytes]).toEqual([min, max]);
  });

  // Dates are typed in the language's order and meant as local midnight.
  it.each([
    ['pt-PT', '27/12/2026', new Date(2026, 11, 27).getTime()],
    ['en-US', '12/27/2026', new Date(2026, 11, 27).getTime()],
    ['pt-PT', '3-2-2026', new Date(2026, 1, 3).getTime()],
    ['de-DE', '03.02.2026', new Date(2026, 1, 3).getTime()],
    ['ja-JP', '2026/02/03', new Date(2026, 1, 3).getTime()],
    ['pt-PT', '', null],
    ['pt-PT', '12/27/2026', 'refused'],
    ['pt-PT', '31/02/2026', 'refused'],
    ['pt-PT', '27/12', 'refused'],
    ['pt-PT', '27/12/26', 'refused'],
  ] as const)('in %s reads %j as %j', (locale, typed, ms) => {
    const criteria = criteriaOf({ ...form, after: typed, before: typed, minBytes: '', maxBytes: '', sizeUnit: 'MB' }, locale);
    if (ms === 'refused') expect(criteria).toBeNull();
    else expect([criteria?.modifiedAfterMs, criteria?.modifiedBeforeMs]).toEqual([ms, ms]);
  });

  it.each([['pt-PT', '31/12/2026'], ['en-US', '12/31/2026'], ['de-DE', '31.12.2026']])('shows %s its date form as %s', (locale, example) => {
    expect(dateExample(locale)).toBe(example);
  });
});

describe('the chosen files after a run', () => {
  const renamed = new Map([['a.txt', 'x-a.txt'], ['b.txt', 'x-b.txt'], ['c.txt', 'd.txt']]);
  it.each([
    ['a trashed file leaves', ['a.txt', 'e.txt'], ['e.txt'], ['e.txt']],
    ['renamed files carry their new names', ['a.txt', 'b.txt'], ['x-a.txt', 'x-b.txt'], ['x-a.txt', 'x-b.txt']],
    ['a rename that did not happen keeps the old name', ['a.txt'], ['a.txt', 'x-a.txt'], ['a.txt']],
    ['a renamed file that is gone too leaves', ['a.txt'], ['e.txt'], []],
    ['two chosen files ending under one name count once', ['c.txt', 'd.txt'], ['d.txt'], ['d.txt']],
  ])('%s', (_what, chosen, present, now) => {
    expect(namesOnDisk(chosen, renamed, new Set(present))).toEqual(now);
  });
});

describe('the files page', () => {
  const module: ShellModule = {
    id: 'com.zelvo.files', name: 'Ficheiros', summary: '', version: '1', category: 'utility', accent: 'blue', icon: 'folders',
    integrationStatus: 'ready', delivery: 'built_in', runtimeKind: 'ui_only', loadPolicy: 'on_demand', resourceClass: 'light', capabilities: [],
    selected: true, workspaceAvailable: true, engineIntegrated: true, engineLoaded: false, outputActive: false, runtimeRevision: 0,
    packState: 'built_in', installedPackVersion: null, availablePackVersion: null, packDownloadBytes: null,
    quickActions: [], blocker: null, releaseStatus: 'released', developmentPlayable: false,
  };
  const plan: Plan = { id: 8, revision: 1, app: 'files', items: [{ id: 1, action: 'recycle', label: 'f10.txt', destinationLabel: null, bytes: 3, blockedReason: null }] };

  async function opened() {
    handle('zelvo_intents_pending', () => []);
    handle('zelvo_files_choose_roots', () => ({ revision: 1, rootTokens: ['root'], rootLabels: ['Casa'] }));
    handle('zelvo_files_list_folder', () => ({
      entries: [
        { name: 'f10.txt', kind: 'file', bytes: 3, modifiedMs: 0, readable: true, note: null },
        { name: '.zelvo-temporario', kind: 'folder', bytes: 0, modifiedMs: 0, readable: true, note: null },
        { name: 'f2.txt', kind: 'file', bytes: 3, modifiedMs: 0, readable: true, note: null },
        { name: 'Relatório.txt', kind: 'file', bytes: 3, modifiedMs: 0, readable: true, note: null },
        { name: 'Sub', kind: 'folder', bytes: 0, modifiedMs: 0, readable: true, note: null },
      ],
      totalSeen: 5, truncated: false, unreadable: 0, links: 0,
    }));
    handle('zelvo_files_adopt_children', ({ request }) => request.names.map((name) => `tok-${name}`));
    handle('zelvo_files_preview_recycle', () => plan);
    const notices: string[] = [];
    const host = mount(<FilesPage module={module} openSettings={() => {}} showNotice={(text) => notices.push(noticeIn('pt-PT', text))} refreshSnapshot={() => {}} />);
    await settle();
    expect(host.querySelector('[data-files="roots-not-kept"]')).not.toBeNull();
    await click(host, '[data-files="choose-roots"]');
    return { host, notices };
  }
  const shown = (host: HTMLElement) => [...host.querySelectorAll('tbody [data-row]')].map((row) => (row as HTMLElement).dataset.row);
  const press = (target: Element, key: string) => target.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));

  // The shown count is not the folder's: the words agree with the folder's count alone.
  it.each([
    ['pt-PT', 1, 1, '1 de 1 item mostrado'],
    ['pt-PT', 2, 2, '2 de 2 itens mostrados'],
    ['pt-PT', 1, 2, '1 de 2 itens mostrados'],
    ['en-US', 1, 1, '1 of 1 item shown'],
    ['en-US', 2, 5, '2 of 5 items shown'],
  ] as const)('in %s counts %d shown of %d as %j', async (locale, shownCount, totalSeen, text) => {
    handle('zelvo_intents_pending', () => []);
    handle('zelvo_files_choose_roots', () => ({ revision: 1, rootTokens: ['root'], rootLabels: ['Casa'] }));
    handle('zelvo_files_list_folder', () => ({
      entries: Array.from({ length: shownCount }, (_, index) => ({
        name: `f${index}.txt`, kind: 'file', bytes: 3, modifiedMs: 0, readable: true, note: null,
      })),
      totalSeen, truncated: totalSeen > shownCount, unreadable: 0, links: 0,
    }));
    const host = mountIn(locale, <FilesPage module={module} openSettings={() => {}} showNotice={() => {}} refreshSnapshot={() => {}} />);
    await settle();
    await click(host, '[data-files="choose-roots"]');
    expect(host.querySelector('.files-listing-counts')?.textContent).toBe(text);
  });

  it('stays quiet when the folder dialog is closed without a choice, and shows a refusal of the choice', async () => {
    handle('zelvo_intents_pending', () => []);
    const refusals = [dialogClosed(), 'As pastas do sistema não são usadas pelo Zelvo.'];
    handle('zelvo_files_choose_roots', () => {
      throw refusals.shift();
    });
    const host = mount(<FilesPage module={module} openSettings={() => {}} showNotice={() => {}} refreshSnapshot={() => {}} />);
    await settle();
    await click(host, '[data-files="choose-roots"]');
    expect(host.querySelector('[role="alert"]')).toBeNull();
    expect(host.querySelector('[data-files="roots-not-kept"]')).not.toBeNull();
    await click(host, '[data-files="choose-roots"]');
    expect(host.querySelector('[role="alert"]')?.textContent).toBe('As pastas do sistema não são usadas pelo Zelvo.');
  });

  // An empty list says why: the folder holds nothing the person sees, or the filter matched nothing.
  it('says a folder is empty when no filter is set, and that nothing matched when one is', async () => {
    handle('zelvo_intents_pending', () => []);
    handle('zelvo_files_choose_roots', () => ({ revision: 1, rootTokens: ['root'], rootLabels: ['Casa'] }));
    handle('zelvo_files_list_folder', ({ request }) => ({
      entries: (request.options?.extensions?.length ?? 0) > 0 ? [] : [
        { name: '.zelvo-temporario', kind: 'folder', bytes: 0, modifiedMs: 0, readable: true, note: null },
      ],
      totalSeen: 1, truncated: false, unreadable: 0, links: 0,
    }));
    const host = mount(<FilesPage module={module} openSettings={() => {}} showNotice={() => {}} refreshSnapshot={() => {}} />);
    await settle();
    await click(host, '[data-files="choose-roots"]');
    const said = () => host.querySelector('.files-listing')!.textContent;
    expect(said()).toContain('Esta pasta está vazia.');
    await enter(host.querySelector<HTMLInputElement>('[data-files="extensions"]')!, 'pdf');
    expect(said()).toContain('Nada nesta pasta corresponde ao filtro.');
  });

  it('lists in natural order without our staging folder, and filters as the name is typed, Enter keeping it', async () => {
    const { host } = await opened();
    expect(shown(host)).toEqual(['f2.txt', 'f10.txt', 'Relatório.txt', 'Sub']);
    const field = host.querySelector('[data-files="filter"]') as HTMLInputElement;
    await enter(field, 'RELATORIO');
    expect(shown(host)).toEqual(['Relatório.txt']);
    press(field, 'Enter');
    await settle();
    expect(field.value).toBe('RELATORIO');
    expect(shown(host)).toEqual(['Relatório.txt']);
    // Typing asked the backend nothing more: the filter is the page's.
    expect(callsOf('zelvo_files_list_folder')).toHaveLength(1);
  });

  it('takes the checked files in one step, renames on F2 and opens the Trash plan on Delete', async () => {
    const { host } = await opened();
    await click(host, '[data-row="f2.txt"] input[type="checkbox"]');
    (host.querySelector('[data-row="f10.txt"] input[type="checkbox"]') as HTMLInputElement).dispatchEvent(new MouseEvent('click', { bubbles: true, shiftKey: true }));
    await settle();
    expect(callsOf('zelvo_files_adopt_children').at(-1)).toEqual({ request: { folderToken: 'root', revision: 1, names: ['f2.txt', 'f10.txt'] } });
    expect(host.querySelector('.files-side h3')?.textContent).toBe('2 ficheiros escolhidos');
    expect(host.querySelector('[data-row="Sub"] input[type="checkbox"]')).toBeNull();

    const box = host.querySelector('[data-row="f10.txt"] input[type="checkbox"]')!;
    press(box, 'F2');
    await settle();
    expect(host.querySelector('.files-rename')).not.toBeNull();
    press(box, 'Delete');
    await settle();
    expect(callsOf('zelvo_files_preview_recycle')).toEqual([{ request: { fileTokens: ['tok-f2.txt', 'tok-f10.txt'], revision: 1 } }]);
    expect(document.querySelector('.plan-dialog h2')?.textContent).toBe('Enviar para o Lixo');
  });

  // The test window is 1024 wide, as a small laptop's.
  it('on a narrow window keeps the listing beside a slimmer side panel, its table and toolbar scrolling in place', async () => {
    const removeStyles = addPageStyles('files');
    try {
      const { host } = await opened();
      await click(host, '[data-row="f2.txt"] input[type="checkbox"]');
      const style = (selector: string) => getComputedStyle(host.querySelector(selector)!);
      expect([style('.files-main').minWidth, style('.files-listing').overflowX]).toEqual(['0', 'auto']);
      expect(style('.files-browser').gridTemplateColumns).toBe('minmax(0, 1fr) minmax(200px, 240px)');
      expect([style('.files-browse-options').flexWrap, style('.files-browse-options').overflowX]).toEqual(['nowrap', 'auto']);
    } finally {
      removeStyles();
    }
  });

  it('opens the rename editor below every control the side panel already shows', async () => {
    const { host } = await opened();
    await click(host, '[data-row="f2.txt"] input[type="checkbox"]');
    const shownBefore = [...host.querySelectorAll('.files-side button, .files-side input, .files-side select')];
    expect(shownBefore.length).toBeGreaterThan(3);
    press(host.querySelector('[data-row="f2.txt"] input[type="checkbox"]')!, 'F2');
    await settle();
    const editor = host.querySelector('.files-rename')!;
    for (const control of shownBefore) {
      expect(control.isConnected).toBe(true);
      expect(editor.compareDocumentPosition(control) & Node.DOCUMENT_POSITION_PRECEDING).toBeTruthy();
    }
  });

  // Ctrl+Z asks the history, newest first, for a step it can undo now and opens its plan, as the
  // history's own button does; the newest rename here was undone already and is refused. Once
  // the undo has run, the entry no longer offers the undo it offered before.
  it('undoes the newest step the history can undo on Ctrl+Z, outside a text field', async () => {
    const entry = (id: number, kind: HistoryPageEntry['kind'], irreversibilityNote = ''): HistoryPageEntry => ({
      id, kind, atMs: 0, itemCount: 1, done: 1, failed: 0, cancelled: 0, labels: ['a.txt'], irreversibilityNote,
      moves: kind === 'rename' ? [{ label: 'a.txt', destinationLabel: 'b.txt' }] : [],
    });
    handle('zelvo_files_history', () => ({ entries: [entry(1, 'rename'), entry(2, 'rename'), entry(3, 'copy', 'Uma cópia não se desfaz.')], maximum: 100 }));
    handle('zelvo_files_evaluate_undo', ({ request }) => request.historyId === 2
      ? { decision: 'refused', reason: 'Já não está onde ficou.' }
      : { decision: 'possible', items: [{ ...plan.items[0]!, action: 'rename' }] });
    handle('zelvo_files_preview_undo', () => ({ ...plan, items: [{ ...plan.items[0]!, action: 'rename', label: 'b.txt', destinationLabel: 'a.txt' }] }));
    const ended: OperationStatus = {
      operationId: 6, planId: 8, label: 'Desfazer', running: false, stopping: false, done: 1, total: 1, bytesDone: 0, bytesTotal: 0,
      report: { planId: 8, revision: 1, app: 'files', cancelled: false, atomicBatch: false, atomicityNote: '', items: [{ itemId: 1, label: 'b.txt', outcome: 'done', message: null }] },
      comparison: null, failure: null,
    };
    handle('zelvo_files_start_operation', () => ({ ...ended, running: true, report: null }));
    handle('zelvo_files_operation_status', () => ended);
    const { host } = await opened();
    const chord = (target: Element) =>
      target.dispatchEvent(new KeyboardEvent('keydown', { key: 'z', ctrlKey: true, bubbles: true, cancelable: true }));
    chord(host.querySelector('[data-files="filter"]')!);
    await settle();
    expect(callsOf('zelvo_files_history')).toEqual([]);

    await click(host, '[data-files-tab="history"]');
    await click(host, '[data-history-evaluate="1"]');
    expect(host.querySelector('[data-history-undo="1"]')).not.toBeNull();
    chord(document.body);
    await settle();
    expect(callsOf('zelvo_files_evaluate_undo').slice(1)).toEqual([{ request: { historyId: 2 } }, { request: { historyId: 1 } }]);
    expect(callsOf('zelvo_files_preview_undo')).toEqual([{ request: { historyId: 1 } }]);
    expect(document.querySelector('.plan-dialog h2')?.textContent).toMatch(/^Desfazer: /);

    await click(document.body, '[data-plan="confirm"]');
    await new Promise((resolve) => setTimeout(resolve, operationPollMs + 100));
    await settle();
    expect(host.querySelector('[data-history="1"]')).not.toBeNull();
    expect(host.querySelector('[data-history-undo="1"]')).toBeNull();
  });

  it('keeps the files taken while another folder is opened for a destination without the last filter, and lets them go when unchecked', async () => {
    handle('zelvo_files_open_child', () => 'sub-token');
    const { host } = await opened();
    await click(host, '[data-row="f2.txt"] input[type="checkbox"]');
    await enter(host.querySelector<HTMLInputElement>('[data-files="filter"]')!, 'su');
    await click(host, '[data-open="Sub"]');
    expect(host.querySelector('.files-trail')?.getAttribute('data-folder')).toBe('Casa › Sub');
    expect((host.querySelector('[data-files="filter"]') as HTMLInputElement).value).toBe('');
    expect(host.querySelector('.files-side h3')?.textContent).toBe('1 ficheiro escolhido');
    await click(host, '[data-files="set-destination"]');
    expect(host.querySelector('.files-destination')?.textContent).toBe('Destino: Casa › Sub');
    expect((host.querySelector('[data-files="transfer"]') as HTMLButtonElement).disabled).toBe(false);

    const box = () => host.querySelector('[data-row="f2.txt"] input[type="checkbox"]') as HTMLInputElement;
    box().click();
    await settle();
    box().click();
    await settle();
    expect(host.querySelector('.files-side h3')).toBeNull();
  });

  it('adds a tag with Enter in its field', async () => {
    handle('zelvo_files_add_tag', () => []);
    handle('zelvo_files_list_tags', () => []);
    const { host } = await opened();
    await click(host, '[data-row="f2.txt"] input[type="checkbox"]');
    const tag = host.querySelector('[data-files="tag"]') as HTMLInputElement;
    await enter(tag, 'trabalho');
    (tag.form as HTMLFormElement).requestSubmit();
    await settle();
    expect(callsOf('zelvo_files_add_tag')).toEqual([{ request: { fileToken: 'tok-f2.txt', revision: 1, tag: 'trabalho' } }]);
    expect(tag.value).toBe('');
  });

  it('sorts the hits of a search, sends the chosen ones to the Trash through their plan, and shows one in its folder chosen', async () => {
    const hits: SearchHit[] = [
      { id: 1, name: 'b.txt', folderTrail: ['Docs'], bytes: 50, modifiedMs: 0, kind: 'file' },
      { id: 2, name: 'a.txt', folderTrail: [], bytes: 900, modifiedMs: 0, kind: 'file' },
    ];
    const status = { searchId: 4, running: false, visited: 3, matched: 2, unreadable: 0, cancelling: false };
    handle('zelvo_files_start_search', () => status);
    handle('zelvo_files_search_results', () => ({ status, hits, complete: true, stopMessage: 'fim', rootsCovered: 1, linksNotFollowed: 0 }));
    handle('zelvo_files_place_hits', ({ request }) => request.hitIds.map((hitId) => ({
      hitId, rootIndex: 0, folderTokens: hits[hitId - 1]!.folderTrail.map((name) => `dir-${name}`), fileToken: `file-${hitId}`,
    })));
    const { host } = await opened();
    await click(host, '[data-files-tab="search"]');
    await enter(host.querySelector<HTMLInputElement>('[data-search="name"]')!, 'txt');
    (host.querySelector('.files-search form') as HTMLFormElement).requestSubmit();
    await settle();
    expect(shown(host)).toEqual(['2', '1']);
    await click(host, '[data-sort="size"]');
    expect(shown(host)).toEqual(['1', '2']);

    expect((host.querySelector('[data-search-action="recycle"]') as HTMLButtonElement).disabled).toBe(true);
    await click(host, '[data-row="2"] input[type="checkbox"]');
    await click(host, '[data-row="1"] input[type="checkbox"]');
    expect(callsOf('zelvo_files_place_hits').at(-1)).toEqual({ request: { searchId: 4, revision: 1, hitIds: [2, 1] } });
    expect((host.querySelector('[data-search-action="show"]') as HTMLButtonElement).disabled).toBe(true);
    expect((host.querySelector('[data-search-action="copy"]') as HTMLButtonElement).disabled).toBe(true);  // no destination yet
    await click(host, '[data-search-action="recycle"]');
    expect(callsOf('zelvo_files_preview_recycle').at(-1)).toEqual({ request: { fileTokens: ['file-2', 'file-1'], revision: 1 } });
    expect(document.querySelector('.plan-dialog h2')?.textContent).toBe('Enviar para o Lixo');

    host.querySelector('[data-row="1"]')!.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
    await settle();
    expect(host.querySelector('.files-trail')?.getAttribute('data-folder')).toBe('Casa › Docs');
    expect(callsOf('zelvo_files_list_folder').at(-1)?.request.folderToken).toBe('dir-Docs');
    expect(callsOf('zelvo_files_adopt_children').at(-1)).toEqual({ request: { folderToken: 'dir-Docs', revision: 1, names: ['b.txt'] } });
    expect(host.querySelector('.files-side h3')?.textContent).toBe('1 ficheiro escolhido');
  });
});
