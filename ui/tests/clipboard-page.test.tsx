import { render } from 'preact';
import { beforeEach, describe, expect, it } from 'vitest';
import type { ClipboardStatus, FillOutcome, Snippet, SnippetsView } from '../src/bridge/contract';
import { I18nContext } from '../src/i18n';
import shellTexts from '../src/i18n/pt-PT';
import ClipboardPage from '../src/modules/clipboard/index';
import { PlaceholderForm, localValuesIn } from '../src/modules/clipboard/PlaceholderForm';
import { backend, callsOf, handle, settle } from './fake-backend';
import { click, enter } from './page-input';
import { mount, mountIn, noticeIn } from './mount';
import { moduleOf } from './page-module';

beforeEach(() => backend.reset());

const localValues = [
  { placeholder: 'data', label: 'Data de hoje' }, { placeholder: 'hora', label: 'Hora actual' }, { placeholder: 'data_hora', label: 'Data e hora' },
];
const status: ClipboardStatus = {
  state: 'off', stateLabel: 'Desligado', explanation: 'O histórico está desligado.', listenerRegistered: false, entries: 0, ignored: 0,
  policy: { maxEntries: 100, maxAgeMs: 86400000, maxEntryBytes: 65536, maxTotalBytes: 2097152, persistBetweenSessions: false },
  excludedApplications: [], backgroundNotice: 'A recolha só funciona com o Zelvo aberto.', ownWindowOnly: false,
};
const greeting: Snippet = {
  id: 3, folderId: null, title: 'Saudação', body: 'Olá {{nome}}, de {{ cidade }}, {{ data }}', tags: [], createdMs: 0, updatedMs: 0,
};
const view: SnippetsView = { folders: [], snippets: [greeting], maximumSnippets: 2000, localValues };


describe('the placeholder form', () => {
  it('asks for the fields in the order given, names the date Zelvo fills, and hands every field its text', async () => {
    const filled: Record<string, string>[] = [];
    const host = mount(<PlaceholderForm title="Saudação" fields={['nome', 'cidade']} local={localValuesIn(greeting.body, localValues)}
      busy={false} onFill={(values) => filled.push(values)} onCancel={() => {}} />);
    await settle();
    const fields = [...document.querySelectorAll<HTMLInputElement>('[data-clipboard-field]')];
    expect(fields.map((field) => field.dataset.clipboardField)).toEqual(['nome', 'cidade']);
    expect([...document.querySelectorAll('[data-clipboard-local]')].map((note) => note.textContent)).toEqual(['Data de hoje: preenchido pelo Zelvo']);
    await enter(fields[1]!, 'Braga');
    await click(document, '[data-clipboard="fill"]');
    expect(filled).toEqual([{ nome: '', cidade: 'Braga' }]);
    expect(host).toBeDefined();
  });

  it('finds the built-in names with blanks inside their braces, and only those', () => {
    expect(localValuesIn('{{data_hora}} {{ hora }} {{Data}} {{datas}}', localValues).map((value) => value.placeholder)).toEqual(['hora', 'data_hora']);
  });
});

describe('the clipboard page', () => {
  it('starts nothing when opened, and fills a snippet field by field before copying the ready text', async () => {
    handle('zelvo_clipboard_status', () => status);
    handle('zelvo_clipboard_entries', () => []);
    handle('zelvo_clipboard_snippets', () => view);
    handle('zelvo_clipboard_fill_snippet', ({ request }): FillOutcome => {
      const values = request.values ?? {};
      const missing = ['nome', 'cidade'].filter((field) => (values[field] ?? '').trim() === '');
      return missing.length > 0 ? { outcome: 'missing', fields: missing } : { outcome: 'ready', text: `Olá ${values.nome}, de ${values.cidade}, 2026-12-19` };
    });
    handle('zelvo_clipboard_copy_text', ({ request }) => ({ characters: [...request.text].length, notice: 'O texto ficou na área de transferência.' }));
    const notices: string[] = [];
    const host = mount(<ClipboardPage module={moduleOf('com.zelvo.clipboard')} openSettings={() => {}} showNotice={(text) => notices.push(noticeIn('pt-PT', text))} refreshSnapshot={() => {}} />);
    await settle();
    expect(backend.calls.map((call) => call.command).filter((command) => !['zelvo_clipboard_status', 'zelvo_clipboard_entries', 'zelvo_clipboard_snippets', 'zelvo_clipboard_paste_targets'].includes(command))).toEqual([]);
    expect(host.querySelector('[data-clipboard="start"]')).not.toBeNull();

    await click(host, '[data-clipboard-snippet="Saudação"] [data-clipboard="use"]');
    expect([...document.querySelectorAll<HTMLInputElement>('[data-clipboard-field]')].map((field) => field.dataset.clipboardField)).toEqual(['nome', 'cidade']);
    await enter(document.querySelector<HTMLInputElement>('[data-clipboard-field="nome"]')!, 'Ana');
    await click(document, '[data-clipboard="fill"]');
    // The backend asks again for what is still blank; the text typed so far stays.
    expect([...document.querySelectorAll<HTMLInputElement>('[data-clipboard-field]')].map((field) => field.dataset.clipboardField)).toEqual(['cidade']);
    await enter(document.querySelector<HTMLInputElement>('[data-clipboard-field="cidade"]')!, 'Braga');
    await click(document, '[data-clipboard="fill"]');

    expect(callsOf('zelvo_clipboard_fill_snippet').map((call) => call.request.values)).toEqual([{}, { nome: 'Ana', cidade: '' }, { nome: 'Ana', cidade: 'Braga' }]);
    expect(document.querySelector('.clipboard-fill')).toBeNull();
    expect(callsOf('zelvo_clipboard_copy_text')).toEqual([{ request: { text: 'Olá Ana, de Braga, 2026-12-19' } }]);
    expect(host.querySelector<HTMLTextAreaElement>('[data-clipboard="filled"]')!.value).toBe('Olá Ana, de Braga, 2026-12-19');
    expect(notices).toEqual(['Copiado: 29 caracteres.']);
  });
});

describe('the collecting state', () => {
  it('says, while collecting where the session lets no other program watch, that only copies made in Zelvo are heard', async () => {
    for (const ownWindowOnly of [false, true]) {
      backend.reset();
      handle('zelvo_clipboard_status', () => ({ ...status, state: 'collecting', listenerRegistered: true, ownWindowOnly }));
      handle('zelvo_clipboard_entries', () => []);
      handle('zelvo_clipboard_snippets', () => view);
      const host = mount(<ClipboardPage module={moduleOf('com.zelvo.clipboard')} openSettings={() => {}} showNotice={() => {}} refreshSnapshot={() => {}} />);
      await settle();
      expect(host.querySelector('[data-clipboard="own-window-only"]')?.textContent ?? null).toBe(ownWindowOnly
        ? 'Nesta sessão Wayland, o ambiente de trabalho não deixa outros programas observar a área de transferência: o Zelvo só regista o que copias enquanto uma janela dele está em foco.'
        : null);
    }
  });
});

describe('the collecting words', () => {
  it('are shown only in the language the page now speaks, read again after a switch', async () => {
    let notice = 'Verzamelen werkt alleen als Zelvo open is.';
    // Each status read waits until the test answers every read asked so far.
    const pending: (() => void)[] = [];
    const answer = () => pending.splice(0).forEach((resolve) => resolve());
    handle('zelvo_clipboard_status', () => {
      const asked = notice;
      return new Promise((resolve) => pending.push(() => resolve({ ...status, backgroundNotice: asked })));
    });
    handle('zelvo_clipboard_entries', () => []);
    handle('zelvo_clipboard_snippets', () => view);
    const element = document.createElement('div');
    document.body.append(element);
    const speaking = (locale: 'nl-NL' | 'sv-SE') =>
      render(<I18nContext.Provider value={{ locale, texts: shellTexts }}>
        <ClipboardPage module={moduleOf('com.zelvo.clipboard')} openSettings={() => {}} showNotice={() => {}} refreshSnapshot={() => {}} />
      </I18nContext.Provider>, element);
    const background = () => element.querySelector('[data-clipboard="background"]')?.textContent?.trim() ?? null;
    speaking('nl-NL');
    await settle();
    answer();
    await settle();
    expect(background()).toBe('Verzamelen werkt alleen als Zelvo open is.');
    // The backend speaks Swedish from now on; the words read in Dutch are not shown meanwhile.
    notice = 'Insamlingen fungerar bara när Zelvo är öppet.';
    speaking('sv-SE');
    await settle();
    expect(background()).toBe('');
    answer();
    await settle();
    expect(background()).toBe('Insamlingen fungerar bara när Zelvo är öppet.');
    render(null, element);
    element.remove();
  });
});

describe('the notice of a copy', () => {
  // Filled at once (no field to ask), the text goes to the clipboard and the notice counts its characters.
  it.each([
    ['pt-PT', 0, 'Copiado: 0 caracteres.'], ['pt-PT', 1, 'Copiado: 1 carácter.'], ['pt-PT', 2, 'Copiado: 2 caracteres.'], ['pt-PT', 5, 'Copiado: 5 caracteres.'],
    ['en-US', 0, 'Copied: 0 characters.'], ['en-US', 1, 'Copied: 1 character.'], ['en-US', 2, 'Copied: 2 characters.'], ['en-US', 5, 'Copied: 5 characters.'],
  ] as const)('in %s counts %d characters as %j', async (locale, count, notice) => {
    handle('zelvo_clipboard_status', () => status);
    handle('zelvo_clipboard_entries', () => []);
    handle('zelvo_clipboard_snippets', () => view);
    handle('zelvo_clipboard_fill_snippet', (): FillOutcome => ({ outcome: 'ready', text: 'x'.repeat(count) }));
    handle('zelvo_clipboard_copy_text', ({ request }) => ({ characters: [...request.text].length, notice: '' }));
    const notices: string[] = [];
    const host = mountIn(locale, <ClipboardPage module={moduleOf('com.zelvo.clipboard')} openSettings={() => {}} showNotice={(text) => notices.push(noticeIn(locale, text))} refreshSnapshot={() => {}} />);
    await settle();
    await click(host, '[data-clipboard-snippet="Saudação"] [data-clipboard="use"]');
    expect(notices).toEqual([notice]);
  });
});
