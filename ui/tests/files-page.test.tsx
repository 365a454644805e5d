import { render } from 'preact';
import { useState } from 'preact/hooks';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { Plan, HistoryPageEntry, OperationStatus, OrganiseRule } from '../src/bridge/contract';
import { HistoryPanel } from '../src/modules/files/HistoryPanel';
import { FilesPlanDialog, OperationPanel, operationPollMs, type PendingPlan } from '../src/modules/files/PlanRunner';
import { RulesEditor, storedRules } from '../src/modules/files/RulesEditor';
import { backend, handle, settle } from './fake-backend';

function mount(node: preact.ComponentChild): HTMLElement {
  const host = document.body.appendChild(document.createElement('div'));
  render(node, host);
  return host;
}

// Sets a field's value the way a user's typing does and lets the page re-render.
async function type(field: Element | null, value: string, event: 'input' | 'change' = 'change') {
  const input = field as HTMLInputElement | HTMLSelectElement;
  input.value = value;
  input.dispatchEvent(new Event(event, { bubbles: true }));
  await settle();
}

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
    (host.querySelector('[data-files="add-rule"]') as HTMLButtonElement).click();
    await settle();
    expect(rules().map((r) => r.id)).toEqual([7, 3, 8]);
    const added = () => host.querySelector('[data-rule="8"]')!;

    await type(added().querySelector('[data-rule-field="name"]'), 'Facturas', 'input');
    await type(added().querySelector('[data-rule-field="extensions"]'), 'pdf, .XML ;; txt');
    await type(added().querySelector('[data-rule-field="destination"]'), 'Facturas', 'input');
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
      await type(added().querySelector('[data-rule-field="kind"]'), kind);
      const field = added().querySelector('[data-rule-field]:not([data-rule-field="name"]):not([data-rule-field="kind"])');
      await type(field, value, kind === 'nameContains' ? 'input' : 'change');
      expect(rules()[2]!.condition).toEqual(condition);
    }

    (added().querySelector('[data-rule-field="enabled"]') as HTMLInputElement).click();
    await settle();
    expect(rules()[2]!.enabled).toBe(false);
    (host.querySelector('[data-rule-remove="3"]') as HTMLButtonElement).click();
    await settle();
    expect(rules().map((r) => r.id)).toEqual([7, 8]);
  });

  it('keeps only stored rules that still have the shape of a rule', () => {
    const good = rule(1);
    expect(storedRules([good, { ...good, condition: { kind: 'unknown' } }, { ...good, enabled: 'yes' }, null, 'x'])).toEqual([good]);
    expect(storedRules(undefined)).toEqual([]);
    expect(storedRules({ rules: [good] })).toEqual([]);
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
    const status = { operationId: 5, planId: 41, label: 'Operação sobre ficheiros', running: true, stopping: false, done: 0, total: 2, report: null, failure: null };
    handle('zelvo_files_start_operation', () => status);
    const onStarted = vi.fn();
    const host = mount(<FilesPlanDialog pending={pending()} onStarted={onStarted} onClosed={() => {}} />);
    expect(host.querySelector('[data-plan-item="1"]')!.classList.contains('blocked')).toBe(false);
    expect(host.querySelector('[data-plan-item="2"] .plan-blocked')?.textContent).toBe('Bloqueado: Já existe um ficheiro com este nome no destino.');
    expect(host.querySelector('.plan-warning')?.textContent).toBe('Saltar os nomes já existentes.');
    expect(host.querySelector('.plan-totals')?.textContent).toContain('1.2 KB');

    (host.querySelector('[data-plan="confirm"]') as HTMLButtonElement).click();
    await settle();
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
    (host.querySelector('[data-plan="cancel"]') as HTMLButtonElement).click();
    await settle();
    expect(backend.calls).toEqual([{ command: 'zelvo_files_discard_plan', args: { request: { planId: 41 } } }]);
    expect(onClosed).toHaveBeenCalledWith();
  });
});

describe('the history', () => {
  it('shows an entry and its undo evaluation by the labels the backend gave', async () => {
    const entry: HistoryPageEntry = {
      id: 9, kind: 'move', atMs: 0, itemCount: 1, done: 1, failed: 0, labels: ['foto.jpg'], irreversibilityNote: '',
      moves: [{ label: 'foto.jpg', destinationLabel: 'Arquivo' }],
    };
    handle('zelvo_files_evaluate_undo', () => ({
      decision: 'possible',
      items: [{ id: 1, action: 'rename', label: 'foto.jpg', destinationLabel: 'Fotos', bytes: 10, blockedReason: null }],
    }));
    const host = mount(<HistoryPanel entries={[entry]} stagingToken="root" actions={{ openPlan: () => {}, fail: () => {}, notice: () => {} }} />);
    (host.querySelector('[data-history-evaluate="9"]') as HTMLButtonElement).click();
    await settle();
    expect(host.querySelector('[data-history-undo="9"]')).not.toBeNull();
    expect(host.textContent).toContain('foto.jpg');
  });
});

describe('a running operation', () => {
  it('shows that it runs and how many items its plan has, never a percentage, then the outcomes once', async () => {
    const running: OperationStatus = {
      operationId: 5, planId: 41, label: 'Operação sobre ficheiros', running: true, stopping: false, done: 0, total: 3, report: null, failure: null,
    };
    const ended: OperationStatus = {
      ...running, running: false, done: 3,
      report: {
        planId: 41, revision: 3, app: 'files', cancelled: false, atomicBatch: false, atomicityNote: 'Cada ficheiro é activado de uma só vez.',
        items: [
          { itemId: 1, label: 'a.txt', outcome: 'done', message: null },
          { itemId: 2, label: 'b.txt', outcome: 'failed', message: 'Sem espaço em disco.' },
          { itemId: 3, label: 'c.txt', outcome: 'skipped', message: null },
        ],
      },
    };
    const answers = [running, ended];
    handle('zelvo_files_operation_status', () => answers.shift() ?? ended);
    const onEnded = vi.fn();
    const host = mount(<OperationPanel started={running} onEnded={onEnded} />);
    await settle();
    const bar = host.querySelector('progress')!;
    expect([bar.hasAttribute('value'), bar.hasAttribute('max')]).toEqual([false, false]);
    expect(host.querySelector('.files-op-elapsed')?.textContent).toContain('3 itens');
    expect(host.textContent).not.toContain('%');

    await new Promise((resolve) => setTimeout(resolve, operationPollMs + 100));
    await settle();
    expect(onEnded).toHaveBeenCalledTimes(1);
    expect(host.querySelector('progress')).toBeNull();
    expect([...host.querySelectorAll('[data-outcome]')].map((item) => item.textContent)).toEqual([
      'a.txt feito', 'b.txt falhou Sem espaço em disco.', 'c.txt saltado',
    ]);
    expect(host.querySelector('[role="alert"]')).toBeNull();
  });
});
