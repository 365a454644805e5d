import { render } from 'preact';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { PlanConfirmDialog, type PlanPreview } from '../src/shared/PlanConfirmDialog';
import { settle } from './fake-backend';
import { click } from './page-input';

function mount(node: preact.ComponentChild): HTMLElement {
  const host = document.body.appendChild(document.createElement('div'));
  render(node, host);
  return host;
}


const plan: PlanPreview = {
  title: 'Mover 3 ficheiros',
  items: [
    { id: 'a', label: 'a.txt' },
    { id: 'b', label: 'b.txt', blocked: 'O ficheiro está aberto noutra aplicação.' },
    { id: 'c', label: 'c.txt' },
  ],
  totals: [{ label: 'Tamanho', value: '12 MB' }],
};

describe('PlanConfirmDialog', () => {
  beforeEach(() => {
    document.body.innerHTML = '';
  });

  it('shows the plan with its blocked items and runs only on confirmation, showing that it works', async () => {
    let finish!: () => void;
    const onConfirm = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    const host = mount(<PlanConfirmDialog plan={plan} onConfirm={onConfirm} onCancel={() => {}} />);
    expect(host.querySelectorAll('[data-plan-item]')).toHaveLength(3);
    expect(host.querySelector('[data-plan-item="b"] .plan-blocked')?.textContent).toContain('O ficheiro está aberto');
    expect(host.textContent).toContain('12 MB');
    expect(onConfirm).not.toHaveBeenCalled();

    await click(host, '[data-plan="confirm"]');
    expect(onConfirm).toHaveBeenCalledTimes(1);
    expect(host.querySelector('progress')).not.toBeNull();
    expect((host.querySelector('[data-plan="confirm"]') as HTMLButtonElement).disabled).toBe(true);
    finish();
    await settle();
    expect(host.querySelector('progress')).toBeNull();
  });

  it('changes nothing on cancel, refuses a plan whose every item is blocked, and shows a failed run as it came', async () => {
    const onConfirm = vi.fn(() => Promise.reject('A pasta de destino já não existe.'));
    const onCancel = vi.fn();
    const host = mount(<PlanConfirmDialog plan={plan} onConfirm={onConfirm} onCancel={onCancel} />);
    await click(host, '[data-plan="cancel"]');
    expect(onCancel).toHaveBeenCalledTimes(1);
    expect(onConfirm).not.toHaveBeenCalled();

    await click(host, '[data-plan="confirm"]');
    expect(host.querySelector('[role="alert"]')?.textContent).toBe('A pasta de destino já não existe.');

    const blocked = { ...plan, items: plan.items.map((item) => ({ ...item, blocked: 'Bloqueado.' })) };
    const second = mount(<PlanConfirmDialog plan={blocked} onConfirm={onConfirm} onCancel={onCancel} />);
    expect((second.querySelector('[data-plan="confirm"]') as HTMLButtonElement).disabled).toBe(true);
  });
});
