import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { AssistedPasteResult } from '../src/bridge/contract';
import { AssistedPaste, pasteWaitMs, retryUntil } from '../src/modules/clipboard/Reuse';
import type { ClipboardPage } from '../src/modules/clipboard/use-clipboard';
import { useActions } from '../src/shared/use-action';
import { backend, callsOf, handle } from './fake-backend';
import { enter } from './page-input';
import { mount } from './mount';

beforeEach(() => backend.reset());

describe('trying until the chosen window is in front', () => {
  it.each([
    ['the first try', 0, 1],
    ['the third try', 2, 3],
  ])('succeeds at %s', async (_name, refusals, tries) => {
    let tried = 0;
    const answer = await retryUntil(async () => {
      tried += 1;
      if (tried <= refusals) throw 'não é essa janela';
      return 'feito';
    }, 10_000, 1);
    expect([answer, tried]).toEqual(['feito', tries]);
  });

  it('gives the last refusal once the time is up', async () => {
    let clock = 0;
    let tried = 0;
    const trying = retryUntil(async () => {
      tried += 1;
      clock += 400;
      throw `recusa ${tried}`;
    }, 1_000, 1, () => clock);
    await expect(trying).rejects.toBe('recusa 3');
  });
});

function Shown() {
  const actions = useActions();
  const clipboard = { actions, change: actions.run } as unknown as ClipboardPage;
  return (
    <>
      <p data-top-error>{actions.error}</p>
      <AssistedPaste clipboard={clipboard} />
    </>
  );
}

// The page with a text to paste into gedit typed in.
async function readyToPaste() {
  const host = mount(<Shown />);
  const field = (name: string) => host.querySelector(`[data-clipboard="${name}"]`) as HTMLInputElement;
  await enter(field('paste-text'), 'Olá!!');
  await enter(field('paste-process'), 'gedit');
  return { host, field };
}

describe('assisted paste from its own button', () => {
  const staged: AssistedPasteResult = {
    characters: 5, targetProcess: 'gedit', targetHandle: 7, stagedToClipboard: true, autoSubmitted: false, notice: 'Cola tu.',
  };

  it('waits while the person brings the window to the front, then says it is ready, beside the button', async () => {
    let inFront = 'zelvo';
    handle('zelvo_clipboard_assisted_paste', () => {
      if (inFront !== 'gedit') throw `a janela em primeiro plano («${inFront}») não é a pretendida («gedit»)`;
      return staged;
    });
    const { host, field } = await readyToPaste();
    vi.useFakeTimers({ toFake: ['setTimeout', 'Date'] });
    try {
      field('paste').click();
      await vi.advanceTimersByTimeAsync(2_000);
      expect(field('paste-waiting')?.textContent).toContain('gedit');
      expect(host.querySelector('[data-clipboard="staged"]')).toBeNull();
      inFront = 'gedit';
      await vi.advanceTimersByTimeAsync(1_000);
      expect(host.querySelector('[data-clipboard="staged"]')?.textContent).toContain('gedit');
      expect(field('paste-waiting')).toBeNull();
      expect(host.querySelector('[data-top-error]')?.textContent).toBe('');
      expect(callsOf('zelvo_clipboard_assisted_paste').length).toBeGreaterThan(2);
    } finally {
      vi.useRealTimers();
    }
  });

  it('shows the refusal beside the button when the window never came to the front', async () => {
    handle('zelvo_clipboard_assisted_paste', () => { throw 'a janela em primeiro plano («zelvo») não é a pretendida («gedit»)'; });
    const { host, field } = await readyToPaste();
    vi.useFakeTimers({ toFake: ['setTimeout', 'Date'] });
    try {
      field('paste').click();
      await vi.advanceTimersByTimeAsync(pasteWaitMs + 1_000);
      expect(field('paste-refused')?.textContent).toBe('a janela em primeiro plano («zelvo») não é a pretendida («gedit»)');
      expect(field('paste-waiting')).toBeNull();
      expect(host.querySelector('[data-top-error]')?.textContent).toBe('');
    } finally {
      vi.useRealTimers();
    }
  });
});
