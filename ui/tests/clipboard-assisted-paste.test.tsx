import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { AssistedPasteResult, PasteTargets } from '../src/bridge/contract';
import { AssistedPaste, pasteWaitMs, retryUntil } from '../src/modules/clipboard/Reuse';
import type { ClipboardPage } from '../src/modules/clipboard/use-clipboard';
import { useActions } from '../src/shared/use-action';
import { backend, callsOf, handle, settle } from './fake-backend';
import { click, enter } from './page-input';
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

describe('choosing the window to paste into', () => {
  const notes = { processName: 'gedit', title: 'Notas.txt — gedit', handle: 41 };
  const mail = { processName: 'thunderbird', title: 'Nova mensagem', handle: 77 };
  const listed = (windows = [notes, mail]): PasteTargets => ({ windows, unavailable: null });
  const staged: AssistedPasteResult = {
    characters: 5, targetProcess: 'thunderbird', targetHandle: 77, stagedToClipboard: true, autoSubmitted: false, notice: 'Cola tu.',
  };

  async function shown() {
    const host = mount(<Shown />);
    await settle();
    const field = (name: string) => host.querySelector(`[data-clipboard="${name}"]`) as HTMLInputElement | null;
    return { host, field };
  }

  it('offers the open windows and checks the one chosen, by its program and window', async () => {
    handle('zelvo_clipboard_paste_targets', () => listed());
    handle('zelvo_clipboard_assisted_paste', () => staged);
    const { field } = await shown();
    const choice = field('paste-window') as unknown as HTMLSelectElement;
    expect([...choice.options].map((option) => option.textContent)).toEqual(['Escolhe uma janela', 'Notas.txt — gedit — gedit', 'Nova mensagem — thunderbird']);
    expect(field('paste-process')).toBeNull();
    await enter(field('paste-text')!, 'Olá!!');
    expect(field('paste')!.disabled).toBe(true);
    await enter(choice, '1');
    expect(field('paste')!.disabled).toBe(false);
    field('paste')!.click();
    await settle();
    expect(callsOf('zelvo_clipboard_assisted_paste')).toEqual([
      { request: { text: 'Olá!!', expectedTarget: { processName: 'thunderbird', windowTitle: 'Nova mensagem', windowHandle: 77 } } },
    ]);
  });

  // KWin's handles take all 64 bits; one a number here cannot hold exactly would come back
  // changed, so such a window is checked by its program alone.
  it.each([
    { name: 'an X11 window', handle: 0x3a00007, sent: 0x3a00007 },
    { name: 'a KWin window', handle: 2 ** 60 + 7, sent: null },
  ])('sends the handle of $name only when it is exact', async ({ handle: windowHandle, sent }) => {
    handle('zelvo_clipboard_paste_targets', () => listed([{ processName: 'kate', title: 'Rascunho', handle: windowHandle }]));
    handle('zelvo_clipboard_assisted_paste', () => staged);
    const { field } = await shown();
    await enter(field('paste-text')!, 'Olá!!');
    await enter(field('paste-window')!, '0');
    field('paste')!.click();
    await settle();
    expect(callsOf('zelvo_clipboard_assisted_paste').map((call) => call.request.expectedTarget)).toEqual([
      { processName: 'kate', windowTitle: 'Rascunho', windowHandle: sent },
    ]);
  });

  it('reads the windows again when asked, keeping the choice while its window is still open', async () => {
    let windows = [notes];
    handle('zelvo_clipboard_paste_targets', () => listed(windows));
    const { field } = await shown();
    const choice = field('paste-window') as unknown as HTMLSelectElement;
    await enter(choice, '0');
    windows = [mail, notes];
    await click(document, '[data-clipboard="paste-windows-read"]');
    expect([...choice.options].map((option) => option.textContent)).toEqual(['Escolhe uma janela', 'Nova mensagem — thunderbird', 'Notas.txt — gedit — gedit']);
    expect(choice.selectedOptions[0]?.textContent).toBe('Notas.txt — gedit — gedit');
    windows = [mail];
    await click(document, '[data-clipboard="paste-windows-read"]');
    expect(choice.value).toBe('');
    expect(field('paste')!.disabled).toBe(true);
  });

  it.each([
    { name: 'the session lists no windows', answer: () => ({ windows: [], unavailable: 'Esta sessão não deixa listar as janelas.' }), said: 'Esta sessão não deixa listar as janelas.' },
    { name: 'the listing fails', answer: () => { throw 'o Zelvo não respondeu'; }, said: 'o Zelvo não respondeu' },
  ])('keeps the typed name when $name, and says why', async ({ answer, said }) => {
    handle('zelvo_clipboard_paste_targets', answer);
    handle('zelvo_clipboard_assisted_paste', () => staged);
    const { field } = await shown();
    expect(field('paste-no-listing')?.textContent).toBe(said);
    expect(field('paste-window')).toBeNull();
    await enter(field('paste-text')!, 'Olá!!');
    await enter(field('paste-process')!, 'thunderbird');
    field('paste')!.click();
    await settle();
    expect(callsOf('zelvo_clipboard_assisted_paste').map((call) => call.request.expectedTarget)).toEqual([
      { processName: 'thunderbird', windowTitle: null, windowHandle: null },
    ]);
  });

  it('says to open the program first when no other window is open', async () => {
    handle('zelvo_clipboard_paste_targets', () => listed([]));
    const { field } = await shown();
    expect(field('paste-no-windows')?.textContent).toBe('Nenhum outro programa tem uma janela aberta. Abre aquele onde vais colar e lê as janelas de novo.');
    expect((field('paste-window') as unknown as HTMLSelectElement).disabled).toBe(true);
    expect(field('paste-process')).toBeNull();
  });
});
