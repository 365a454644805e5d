import { render } from 'preact';
import { useState } from 'preact/hooks';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { Dialog } from '../src/shared/Dialog';
import { PlanConfirmDialog, type PlanPreview } from '../src/shared/PlanConfirmDialog';
import { Onboarding, onboardingSteps } from '../src/shell/Onboarding';
import { settle } from './fake-backend';

const host = () => document.body.appendChild(document.createElement('div'));
// A key pressed where the focus is; as a browser does, Enter that nothing took presses a
// focused button. Answers whether nothing took it.
function press(key: string, init: KeyboardEventInit = {}, at: Element = document.activeElement ?? document.body): boolean {
  const free = at.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init }));
  if (free && key === 'Enter' && at instanceof HTMLButtonElement && !at.disabled) at.click();
  return free;
}
const focused = () => (document.activeElement as HTMLElement | null)?.dataset.name ?? document.activeElement?.tagName;

describe('Dialog', () => {
  beforeEach(() => {
    document.body.innerHTML = '';
  });

  // A page with a button behind a dialog that opens over it.
  function Page({ onDefault, onCancel, onBehind }: { onDefault: () => void; onCancel: () => void; onBehind: () => void }) {
    const [open, setOpen] = useState(false);
    return (
      <>
        <button type="button" data-name="opener" onClick={() => setOpen(true)}>open</button>
        <button type="button" data-name="behind" onClick={onBehind}>behind</button>
        {open && (
          <Dialog label="Renomear" onDefault={onDefault} onCancel={() => { onCancel(); setOpen(false); }}>
            <input data-name="field" />
            <button type="button" data-name="ok" onClick={onDefault}>ok</button>
            <button type="button" data-name="cancel" onClick={() => setOpen(false)}>cancel</button>
          </Dialog>
        )}
      </>
    );
  }

  async function opened() {
    const calls = { onDefault: vi.fn(), onCancel: vi.fn(), onBehind: vi.fn() };
    render(<Page {...calls} />, host());
    const opener = document.querySelector<HTMLButtonElement>('[data-name="opener"]')!;
    opener.focus();
    opener.click();
    await settle();
    return calls;
  }

  it('takes the focus, keeps Tab and Shift+Tab inside and gives the focus back on Escape', async () => {
    const calls = await opened();
    expect(focused()).toBe('field');
    press('Tab', { shiftKey: true });
    expect(focused()).toBe('cancel');
    press('Tab');
    expect(focused()).toBe('field');
    // Focus pulled out of the dialog comes back to it.
    document.querySelector<HTMLElement>('[data-name="behind"]')!.focus();
    expect(focused()).toBe('field');

    press('Escape');
    await settle();
    expect(calls.onCancel).toHaveBeenCalledTimes(1);
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    expect(focused()).toBe('opener');
  });

  it('does its default on Enter in a field, but Enter on another button presses that one alone', async () => {
    const calls = await opened();
    press('Enter');
    expect(calls.onDefault).toHaveBeenCalledTimes(1);
    document.querySelector<HTMLElement>('[data-name="cancel"]')!.focus();
    expect(press('Enter')).toBe(true);  // left to the browser, which presses the focused button
    await settle();
    expect(calls.onDefault).toHaveBeenCalledTimes(1);
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    expect(calls.onBehind).not.toHaveBeenCalled();
  });

  it('keeps Enter from the page behind when the focused control went away', async () => {
    const calls = await opened();
    document.querySelector<HTMLElement>('[data-name="field"]')!.remove();
    press('Enter', {}, document.body);
    expect(calls.onDefault).toHaveBeenCalledTimes(1);
    expect(calls.onBehind).not.toHaveBeenCalled();
  });

  it('confirms a plan with Enter only when something in it can run, and never while it runs', async () => {
    const plan: PlanPreview = { title: 'Copiar', items: [{ id: '1', label: 'a.txt' }], totals: [] };
    let finish!: () => void;
    const onConfirm = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    render(<PlanConfirmDialog plan={plan} onConfirm={onConfirm} onCancel={() => {}} />, host());
    await settle();
    expect(document.activeElement?.getAttribute('data-plan')).toBe('confirm');
    press('Enter');
    await settle();
    expect(onConfirm).toHaveBeenCalledTimes(1);
    press('Enter');
    await settle();
    expect(onConfirm).toHaveBeenCalledTimes(1);
    finish();
    await settle();

    document.body.innerHTML = '';
    const blocked = vi.fn(async () => {});
    render(<PlanConfirmDialog plan={{ ...plan, items: [{ id: '1', label: 'a.txt', blocked: 'Já existe.' }] }} onConfirm={blocked} onCancel={() => {}} />, host());
    await settle();
    press('Enter');
    await settle();
    expect(blocked).not.toHaveBeenCalled();
  });

  it('walks the introduction to its end with Enter alone', async () => {
    const onDone = vi.fn();
    render(<Onboarding onDone={onDone} />, host());
    await settle();
    const seen: string[] = [];
    for (let step = 0; step < onboardingSteps.length; step += 1) {
      seen.push(document.querySelector<HTMLElement>('[data-onboarding-step]')!.dataset.onboardingStep!);
      press('Enter');
      await settle();
    }
    expect(seen).toEqual([...onboardingSteps]);
    expect(onDone).toHaveBeenCalledTimes(1);
  });
});
