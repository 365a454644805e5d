// The page's side of the bridge as the host settles its calls: a refusal comes as the backend's
// text, and one with a code as an Error carrying that code beside the same text.
import { describe, expect, it, vi } from 'vitest';
import { refusalCode } from '../src/bridge/commands';
import { picked } from '../src/shared/picked';

type Ipc = typeof import('../src/bridge/ipc.js');

// Answers the next call the page makes with `settlement`, as the host's bridge script does.
function settleNextCall(settlement: Record<string, unknown>) {
  document.addEventListener('zelvo:ipc-call', (event) => {
    const { id } = JSON.parse((event as CustomEvent<string>).detail) as { id: number };
    document.dispatchEvent(new CustomEvent('zelvo:ipc-settle', { detail: JSON.stringify({ id, ...settlement }) }));
  }, { once: true });
}

describe('the bridge', () => {
  it('rejects with the text, or with an Error holding the text and its code', async () => {
    const { invoke } = await vi.importActual<Ipc>('../src/bridge/ipc.js');
    const cases = [
      { settlement: { ok: false, value: 'A pasta já não existe.' }, text: 'A pasta já não existe.', code: null },
      { settlement: { ok: false, value: 'Não foi selecionado nada.', code: 'nothing-selected' }, text: 'Não foi selecionado nada.', code: 'nothing-selected' },
      { settlement: { ok: false, value: 'Nothing was selected.', code: '' }, text: 'Nothing was selected.', code: null },
    ];
    for (const { settlement, text, code } of cases) {
      settleNextCall(settlement);
      const reason = await invoke('zelvo_files_choose_roots').then(() => null, (failure: unknown) => failure);
      expect(reason instanceof Error ? reason.message : reason).toBe(text);
      expect(refusalCode(reason)).toBe(code);
    }
  });

  it('answers a pick whose dialog was closed with nothing, and lets every other refusal through', async () => {
    const { invoke } = await vi.importActual<Ipc>('../src/bridge/ipc.js');
    settleNextCall({ ok: false, value: 'Nothing was selected.', code: 'nothing-selected' });
    await expect(picked(invoke('zelvo_files_choose_roots'))).resolves.toBeNull();
    settleNextCall({ ok: true, value: { revision: 2 } });
    await expect(picked(invoke('zelvo_files_choose_roots'))).resolves.toEqual({ revision: 2 });
    settleNextCall({ ok: false, value: 'As pastas do sistema não são usadas pelo Zelvo.' });
    await expect(picked(invoke('zelvo_files_choose_roots'))).rejects.toBe('As pastas do sistema não são usadas pelo Zelvo.');
  });
});
