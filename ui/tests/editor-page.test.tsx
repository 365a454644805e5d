import { useState } from 'preact/hooks';
import { beforeEach, describe, expect, it } from 'vitest';
import type { EditorSessionView, EditorTemplateInputArgs, IntentOfferView } from '../src/bridge/contract';
import { sha256Hex } from '../src/modules/editor/bytes';
import { blankContent, contentText, readContent, sheetFromRows, type DocumentContent, type SheetContent } from '../src/modules/editor/content';
import { base64Of, bytesOf, textBase64 } from '../src/modules/editor/bytes';
import { exportBytes, savedBackFormat, separatedValues } from '../src/modules/editor/exports';
import { loadPayload, parseSeparated } from '../src/modules/editor/imports';
import EditorPage from '../src/modules/editor/index';
import { SheetGrid } from '../src/modules/editor/SheetGrid';
import { backend, callsOf, handle, settle } from './fake-backend';
import { mount } from './mount';
import { click, enter } from './page-input';
import { moduleOf } from './page-module';

beforeEach(() => backend.reset());

const cell = (host: HTMLElement, at: string) => host.querySelector<HTMLInputElement>(`[data-editor-cell="${at}"]`)!;

// The grid as the page holds it: each change becomes the content shown next.
function mountGrid(start: SheetContent) {
  const seen: SheetContent[] = [start];
  function Holder() {
    const [content, setContent] = useState(start);
    return <SheetGrid content={content} onChange={(next) => { seen.push(next); setContent(next); }} />;
  }
  return { host: mount(<Holder />), last: () => seen[seen.length - 1]! };
}

describe('the sheet grid', () => {
  it('keeps typed cells per sheet in content that reads back as the same workbook', async () => {
    const { host, last } = mountGrid(blankContent('sheet', 'Contas') as SheetContent);
    await settle();
    await enter(cell(host, 'A1'), 'Mês');
    await enter(cell(host, 'C3'), '12,5');
    await click(host, '[data-editor="add-sheet"]');
    await enter(host.querySelector<HTMLInputElement>('[data-editor="sheet-name"]')!, 'Março');
    expect(cell(host, 'A1').value).toBe('');
    await enter(cell(host, 'B2'), 'luz');
    await click(host, '[data-editor-sheet="1"]');
    expect(cell(host, 'C3').value).toBe('12,5');
    await enter(cell(host, 'A1'), '');

    const content = last();
    expect(content.sheets.map((sheet) => [sheet.name, sheet.cells])).toEqual([['1', { C3: '12.5' }], ['Março', { B2: 'luz' }]]);
    expect(content.activeSheetId).toBe(content.sheets[0]!.id);
    // The form the backend checks a sheet template by.
    const written = JSON.parse(contentText(content)) as Record<string, unknown>;
    expect(written).toMatchObject({ schemaVersion: 1, kind: 'sheet', title: 'Contas', assets: [] });
    expect(new Set(content.sheets.map((sheet) => sheet.id)).size).toBe(2);
    expect(readContent(contentText(content), 'sheet')).toEqual(content);
  });

  // A number is kept as files write it and shown and typed in the language's form (pt-PT here);
  // anything else is kept as typed, a formula shown as its result.
  it.each([
    ['62,5', '62.5', '62,5'], ['-3,25', '-3.25', '-3,25'], ['12', '12', '12'], ['1.5', '1.5', '1,5'],
    ['62,', '62,', '62,'], ['1,2,3', '1,2,3', '1,2,3'], ['=B1*2,5', '=B1*2,5', '#NAME?'], ['Março', 'Março', 'Março'],
  ])('keeps %s typed in a cell as %s and shows it as %s', async (typed, kept, shown) => {
    const { host, last } = mountGrid(blankContent('sheet', '') as SheetContent);
    await enter(cell(host, 'C3'), typed);
    expect([last().sheets[0]!.cells.C3, cell(host, 'C3').value]).toEqual([kept, shown]);
  });

  it('shows a formula\'s result, in the language\'s form, and the formula while the cell is edited', async () => {
    const { host, last } = mountGrid(blankContent('sheet', '') as SheetContent);
    await enter(cell(host, 'A1'), '1,5');
    await enter(cell(host, 'A2'), '2');
    await enter(cell(host, 'A3'), '=SUM(A1:A2)*B1');
    await enter(cell(host, 'A4'), '=A3/A2');
    expect(['A3', 'A4'].map((at) => cell(host, at).value)).toEqual(['0', '0']);
    // A change works out again the cells that read it, and those that read them.
    await enter(cell(host, 'B1'), '3');
    expect(['A3', 'A4'].map((at) => cell(host, at).value)).toEqual(['10,5', '5,25']);
    expect(last().sheets[0]!.info).toEqual({ A3: { result: '10.5' }, A4: { result: '5.25' } });
    // The editor's own file keeps the formulas and their results.
    expect(readContent(contentText(last()), 'sheet')).toEqual(last());
    cell(host, 'A3').dispatchEvent(new Event('focus'));
    await settle();
    expect(cell(host, 'A3').value).toBe('=SUM(A1:A2)*B1');
    await enter(cell(host, 'A3'), '=A2/0');
    expect(cell(host, 'A3').value).toBe('=A2/0');
    cell(host, 'A3').dispatchEvent(new Event('blur'));
    await settle();
    expect(['A3', 'A4'].map((at) => cell(host, at).value)).toEqual(['#DIV/0!', '#DIV/0!']);
    expect(cell(host, 'A3').title).toBe('A fórmula divide por zero.');
    // A reference to another sheet follows the sheet's name.
    await enter(cell(host, 'C1'), '=Contas!A1+1');
    expect(cell(host, 'C1').value).toBe('#REF!');
    await click(host, '[data-editor="add-sheet"]');
    await enter(host.querySelector<HTMLInputElement>('[data-editor="sheet-name"]')!, 'Contas');
    await enter(cell(host, 'A1'), '41');
    await click(host, '[data-editor-sheet="1"]');
    expect(cell(host, 'C1').value).toBe('42');
  });

  it('removes the sheet shown, choosing its neighbour, and never the last one', async () => {
    const { host, last } = mountGrid(blankContent('sheet', '') as SheetContent);
    await settle();
    await click(host, '[data-editor="add-sheet"]');
    await click(host, '[data-editor="add-sheet"]');
    await click(host, '[data-editor-sheet="2"]');
    await click(host, '[data-editor="remove-sheet"]');
    expect(last().sheets.map((sheet) => sheet.name)).toEqual(['1', '3']);
    expect(last().sheets.find((sheet) => sheet.id === last().activeSheetId)!.name).toBe('3');
    await click(host, '[data-editor="remove-sheet"]');
    expect(host.querySelector<HTMLButtonElement>('[data-editor="remove-sheet"]')!.disabled).toBe(true);
    expect(last().sheets.map((sheet) => sheet.name)).toEqual(['1']);
  });

  it('grows past its first rows and columns for cells read from a file', async () => {
    const { host } = mountGrid({ ...(blankContent('sheet', '') as SheetContent), sheets: [{ id: 's', name: 'x', cells: { AB30: 'longe' } }], activeSheetId: 's' });
    await settle();
    expect(cell(host, 'AB30').value).toBe('longe');
  });

  it('refuses content that is not a workbook of its own', () => {
    const bad = [
      '{"schemaVersion":2,"kind":"sheet","title":"","assets":[],"sheets":[{"id":"a","cells":{}}],"activeSheetId":"a"}',
      '{"schemaVersion":1,"kind":"sheet","title":"","assets":[],"sheets":[],"activeSheetId":"a"}',
      '{"schemaVersion":1,"kind":"sheet","title":"","assets":[],"sheets":[{"id":"a","cells":{"1A":"x"}}],"activeSheetId":"a"}',
      '{"schemaVersion":1,"kind":"document","title":"","assets":[],"blocks":[],"page":{}}',
      'not json',
    ];
    for (const text of bad) expect(readContent(text, 'sheet'), text).toBeNull();
  });
});

describe('separated values', () => {
  it.each([
    [';', [['a', 'b;c'], ['d "e"', 'linha\nnova']], 'a;"b;c"\r\n"d ""e""";"linha\nnova"\r\n'],
    ['\t', [['1', '', '3'], ['', 'x']], '1\t\t3\r\n\tx\t\r\n'],
  ] as const)('with %j are written quoted where needed and read back', (separator, rows, text) => {
    const sheet = sheetFromRows(rows.map((row) => [...row]), '1');
    const content: SheetContent = { ...(blankContent('sheet', '') as SheetContent), sheets: [sheet], activeSheetId: sheet.id };
    expect(separatedValues(content, separator)).toBe(text);
    const width = Math.max(...rows.map((row) => row.length));
    expect(parseSeparated(text, separator)).toEqual(rows.map((row) => [...row, ...Array(width - row.length).fill('')]));
  });

  it('and the HTML export write what each formula works out, never its text', async () => {
    const sheet = sheetFromRows([['2', '=A1*10'], ['3', '=SUM(A1:A2)'], ['=1/0', 'texto']], 'Contas');
    const content: SheetContent = { ...(blankContent('sheet', '') as SheetContent), sheets: [sheet], activeSheetId: sheet.id };
    expect(separatedValues(content, ';')).toBe('2;20\r\n3;5\r\n#DIV/0!;texto\r\n');
    const html = new TextDecoder().decode(await exportBytes(content, 'html', new Map()));
    expect(html).toContain('<td>2</td><td>20</td>');
    expect(html).toContain('<td>3</td><td>5</td>');
    expect(html).not.toContain('=SUM');
  });
});

// A round trip through an office format loads that format's library on first use: seconds of
// its own on a busy machine, beyond the default five.
const officeRoundTrip = 30_000;

it('writes an Excel workbook whose sheets and cells read back', async () => {
  const first = sheetFromRows([['Mês', 'Valor'], ['Março', '12.5'], ['Abril', '50'], ['Total', '=SUM(B2:B3)']], 'Contas');
  const second = sheetFromRows([['', 'só B1']], 'Notas');
  const content: SheetContent = { ...(blankContent('sheet', 'Livro') as SheetContent), sheets: [first, second], activeSheetId: first.id };
  const bytes = await exportBytes(content, 'xlsx', new Map());
  // The total is a formula in the file, which the program opening it works out, not a text.
  const { default: ExcelJS } = await import('exceljs');
  const book = new ExcelJS.Workbook();
  await book.xlsx.load(bytes.buffer as ArrayBuffer);
  expect([book.getWorksheet('Contas')!.getCell('B4').formula, book.getWorksheet('Contas')!.getCell('B3').value]).toEqual(['SUM(B2:B3)', 50]);
  const loaded = await loadPayload('sheet', { source: 'imported', format: 'xlsx', base64: base64Of(bytes) }, 'Livro');
  expect(loaded!.unconverted).toBeNull();
  const sheets = (loaded!.content as SheetContent).sheets;
  expect(sheets.map((sheet) => [sheet.name, sheet.cells])).toEqual([
    ['Contas', { A1: 'Mês', B1: 'Valor', A2: 'Março', B2: '12.5', A3: 'Abril', B3: '50', A4: 'Total', B4: '=SUM(B2:B3)' }], ['Notas', { B1: 'só B1' }],
  ]);
}, officeRoundTrip);

it('writes a Word document whose headings, paragraphs and image read back', async () => {
  const png = Uint8Array.from(atob('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=='), (c) => c.charCodeAt(0));
  const image = { id: sha256Hex(png), mime: 'image/png', base64: base64Of(png) };
  const content: DocumentContent = {
    ...(blankContent('document', 'Ata') as DocumentContent),
    blocks: [{ type: 'heading', level: 1, text: 'Ata' }, { type: 'paragraph', text: 'Presentes: todos.' }, { type: 'image', asset: image.id, alt: 'logótipo' },
      { type: 'heading', level: 2, text: 'Decisões' }],
  };
  const bytes = await exportBytes(content, 'docx', new Map([[image.id, image]]));
  const loaded = await loadPayload('document', { source: 'imported', format: 'docx', base64: base64Of(bytes) }, 'Ata');
  expect(loaded!.unconverted).toBeNull();
  expect((loaded!.content as DocumentContent).blocks).toEqual(content.blocks);
  expect([...loaded!.assets.values()]).toEqual([image]);
}, officeRoundTrip);

it('names an image by the SHA-256 of its bytes', () => {
  expect(sha256Hex(new Uint8Array())).toBe('e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855');
  expect(sha256Hex(new TextEncoder().encode('abc'))).toBe('ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad');
  expect(sha256Hex(new Uint8Array(1000).fill(97))).toBe('41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3');
});

describe('the editor page', () => {
  const view = (revision: number, saved = 0): EditorSessionView => ({
    token: 't1', kind: 'document', format: 'native', documentId: 'd', fileName: saved > 0 ? 'Notas.zdoc' : null, hasDestination: saved > 0,
    readOnly: false, revision, savedRevision: saved, lastAutosaveRevision: 0,
  });
  const reads = () => {
    handle('editor_list_recent_files', () => []);
    handle('editor_list_recovery_snapshots', () => []);
    handle('editor_list_user_templates', () => ({ schemaVersion: 1, settingsRevision: 0, templates: [], maximum: 24 }));
    handle('zelvo_intents_pending', () => []);
  };

  it('only reads when it opens', async () => {
    reads();
    mount(<EditorPage module={moduleOf('com.zelvo.editor')} openSettings={() => {}} showNotice={() => {}} refreshSnapshot={() => {}} />);
    await settle(10);
    expect(new Set(backend.calls.map((call) => call.command))).toEqual(
      new Set(['editor_list_recent_files', 'editor_list_recovery_snapshots', 'editor_list_user_templates', 'zelvo_intents_pending']));
  });

  it('reports every edit and saves naming the revision the last report answered', async () => {
    reads();
    let revision = 0;
    let saved = 0;
    handle('editor_create_session', () => view(0));
    handle('editor_mark_session_edited', () => view(++revision, saved));
    handle('editor_save_session_as', (args) => view(args.expectedRevision, (saved = args.expectedRevision)));
    handle('editor_save_session', (args) => view(args.expectedRevision, (saved = args.expectedRevision)));
    const host = mount(<EditorPage module={moduleOf('com.zelvo.editor')} openSettings={() => {}} showNotice={() => {}} refreshSnapshot={() => {}} />);
    await settle();
    await click(host, '[data-editor="new-document"]');
    await enter(host.querySelector<HTMLInputElement>('[data-editor="title"]')!, 'Notas');
    await enter(host.querySelector<HTMLTextAreaElement>('[data-editor="block-text"]')!, 'Olá');
    await click(host, '[data-editor="save"]');
    await settle();

    expect(callsOf('editor_mark_session_edited')).toHaveLength(2);
    // A new document has no file yet: the first save asks where.
    const [first] = callsOf('editor_save_session_as');
    expect(first!.expectedRevision).toBe(2);
    expect(JSON.parse(first!.content)).toMatchObject({ kind: 'document', title: 'Notas', blocks: [{ type: 'paragraph', text: 'Olá' }] });
    expect(host.querySelector('[data-editor-state]')!.getAttribute('data-editor-state')).toBe('saved');

    await enter(host.querySelector<HTMLTextAreaElement>('[data-editor="block-text"]')!, 'Olá outra vez');
    expect(host.querySelector('[data-editor-state]')!.getAttribute('data-editor-state')).toBe('unsaved');
    await click(host, '[data-editor="save"]');
    expect(callsOf('editor_save_session').map((args) => args.expectedRevision)).toEqual([3]);
  });

  it.each([
    ['document', 'Carta.DOCX', 'docx'], ['document', 'página.htm', 'html'], ['document', 'notas.markdown', 'md'], ['sheet', 'contas.xlsx', 'xlsx'],
    ['sheet', 'contas.csv', 'csv'], ['document', 'contas.csv', null], ['pdf', 'Fatura.pdf', null], ['document', 'nota.zdoc', null],
    ['document', '.docx', null], ['document', null, null],
  ] as const)('writes a %s named %s back as %s', (kind, fileName, format) => {
    expect(savedBackFormat(kind, fileName)).toBe(format);
  });

  // An opened file the page read is saved over itself in its own format with Ctrl+S; one it
  // could not read asks for a new file instead of being overwritten.
  it.each([
    ['writes back a file the page read', 'notas.md', 'md', 'editor_save_session_back'],
    ['asks where for a file the page could not read', 'notas.txt', 'unknown', 'editor_save_session_as'],
  ] as const)('%s', async (_name, fileName, format, command) => {
    reads();
    const opened: EditorSessionView = {
      token: 't1', kind: 'document', format: 'imported', documentId: 'a'.repeat(64), fileName, hasDestination: true,
      readOnly: false, revision: 0, savedRevision: 0, lastAutosaveRevision: 0,
    };
    handle('editor_open_file', () => ({ session: opened, payload: { source: 'imported', format, base64: textBase64('Olá') } }));
    handle('editor_mark_session_edited', () => ({ ...opened, revision: 1 }));
    handle('editor_save_session_back', (args) => ({ ...opened, revision: args.expectedRevision + 1, savedRevision: args.expectedRevision + 1 }));
    handle('editor_save_session_as', () => null);
    const host = mount(<EditorPage module={moduleOf('com.zelvo.editor')} openSettings={() => {}} showNotice={() => {}} refreshSnapshot={() => {}} />);
    await settle();
    await click(host, '[data-editor="open"]');
    await settle(10);
    const field = host.querySelector<HTMLTextAreaElement>('[data-editor="block-text"]');
    if (field) await enter(field, 'Olá, editado');
    (field ?? host.querySelector('[data-editor="title"]')!).dispatchEvent(new KeyboardEvent('keydown', { key: 's', ctrlKey: true, bubbles: true, cancelable: true }));
    await settle(10);
    expect(callsOf(command)).toHaveLength(1);
    const calls = callsOf('editor_save_session_back');
    if (command === 'editor_save_session_back') {
      expect(calls[0]).toMatchObject({ token: 't1', kind: 'document', expectedRevision: 1, format: 'md' });
      expect(new TextDecoder().decode(bytesOf(calls[0]!.base64))).toContain('Olá, editado');
      expect(callsOf('editor_save_session_as')).toHaveLength(0);
    }
  });

  // The keys typed into one field are one step; Ctrl+Shift+Z and Ctrl+Y take an undone step
  // again, and a new edit after an undo drops what was undone.
  it.each([
    ['sheet', '[data-editor-cell="A1"]', '[data-editor-cell="B2"]'],
    ['document', '[data-editor="block-text"]', '[data-editor="title"]'],
  ] as const)('undoes and redoes the edits of a %s with the keyboard', async (kind, first, second) => {
    reads();
    let revision = 0;
    handle('editor_create_session', () => ({ ...view(0), kind }));
    handle('editor_mark_session_edited', () => ({ ...view(++revision), kind }));
    const host = mount(<EditorPage module={moduleOf('com.zelvo.editor')} openSettings={() => {}} showNotice={() => {}} refreshSnapshot={() => {}} />);
    await settle();
    await click(host, `[data-editor="new-${kind}"]`);
    const field = (selector: string) => host.querySelector<HTMLInputElement>(selector)!;
    const press = async (selector: string, key: string, shiftKey = false) => {
      field(selector).dispatchEvent(new KeyboardEvent('keydown', { key, ctrlKey: true, shiftKey, bubbles: true, cancelable: true }));
      await settle();
    };
    const textOf = (selector: string) => {
      const shownField = field(selector);
      return 'value' in shownField ? shownField.value : (shownField as HTMLElement).textContent;
    };
    const shown = () => [textOf(first), textOf(second)];
    await enter(field(first), '6');
    await enter(field(first), '62,5');
    await enter(field(second), 'Total');
    await press(first, 'z');
    expect(shown()).toEqual(['62,5', '']);
    await press(first, 'z');
    expect(shown()).toEqual(['', '']);
    await press(first, 'z');
    expect(shown()).toEqual(['', '']);
    await press(second, 'Z', true);
    expect(shown()).toEqual(['62,5', '']);
    await press(second, 'y');
    expect(shown()).toEqual(['62,5', 'Total']);
    await press(first, 'z');
    await enter(field(first), '7');
    await press(first, 'y');
    expect(shown()).toEqual(['7', '']);
    // Each step is an edit the backend is told of, so the document is not saved after it.
    expect(host.querySelector('[data-editor-state]')!.getAttribute('data-editor-state')).toBe('unsaved');
  });

  it('asks before closing a document with unsaved edits', async () => {
    reads();
    handle('editor_create_session', () => view(0));
    handle('editor_mark_session_edited', () => view(1));
    handle('editor_session_status', () => ({ openCount: 1, dirty: [view(1)] }));
    handle('editor_close_session', () => null);
    const host = mount(<EditorPage module={moduleOf('com.zelvo.editor')} openSettings={() => {}} showNotice={() => {}} refreshSnapshot={() => {}} />);
    await settle();
    await click(host, '[data-editor="new-document"]');
    await enter(host.querySelector<HTMLTextAreaElement>('[data-editor="block-text"]')!, 'por guardar');
    await click(host, '[data-editor="close"]');
    expect(callsOf('editor_close_session')).toHaveLength(0);
    await click(document, '[data-editor="close-keep"]');
    expect(host.querySelector('[data-editor="title"]')).not.toBeNull();
    await click(host, '[data-editor="close"]');
    await click(document, '[data-editor="close-discard"]');
    expect(callsOf('editor_close_session')).toEqual([{ token: 't1' }]);
    expect(host.querySelector('[data-editor="none-open"]')).not.toBeNull();
  });
});

describe('the editor page with a document open', () => {
  const session: EditorSessionView = {
    token: 't1', kind: 'document', format: 'native', documentId: 'a'.repeat(64), fileName: null, hasDestination: false,
    readOnly: false, revision: 0, savedRevision: 0, lastAutosaveRevision: 0,
  };
  const png = Uint8Array.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 1, 2, 3]);
  let revision = 0;
  const openPage = async () => {
    revision = 0;
    handle('editor_list_recent_files', () => []);
    handle('editor_list_recovery_snapshots', () => []);
    handle('editor_list_user_templates', () => ({ schemaVersion: 1, settingsRevision: 0, templates: [], maximum: 24 }));
    handle('zelvo_intents_pending', () => []);
    handle('editor_create_session', () => session);
    handle('editor_mark_session_edited', () => ({ ...session, revision: ++revision }));
    const host = mount(<EditorPage module={moduleOf('com.zelvo.editor')} openSettings={() => {}} showNotice={() => {}} refreshSnapshot={() => {}} />);
    await settle();
    await click(host, '[data-editor="new-document"]');
    await enter(host.querySelector<HTMLInputElement>('[data-editor="title"]')!, 'Relatório');
    return host;
  };
  const addImage = async (host: HTMLElement) => {
    const field = host.querySelector<HTMLInputElement>('[data-editor="add-image"]')!;
    Object.defineProperty(field, 'files', { value: [new File([png], 'logo.png', { type: 'image/png' })], configurable: true });
    field.dispatchEvent(new Event('change', { bubbles: true }));
    await settle(10);
  };

  it('makes the selection bold with Ctrl+B, undoes it as a step of its own, makes the paragraph a list from the bar, and saves them', async () => {
    handle('editor_save_session_as', (args) => ({ ...session, revision: args.expectedRevision, savedRevision: args.expectedRevision, hasDestination: true }));
    const host = await openPage();
    const field = host.querySelector<HTMLElement>('[data-editor="block-text"]')!;
    const press = async (key: string, shiftKey = false) => {
      field.dispatchEvent(new KeyboardEvent('keydown', { key, ctrlKey: true, shiftKey, bubbles: true, cancelable: true }));
      await settle();
    };
    await enter(field, 'Olá mundo');
    field.focus();
    const range = document.createRange();
    range.setStart(field.firstChild!, 4);
    range.setEnd(field.firstChild!, 9);
    window.getSelection()!.removeAllRanges();
    window.getSelection()!.addRange(range);
    await press('b');
    expect(field.innerHTML).toBe('Olá <b>mundo</b>');
    await press('z');
    expect(field.innerHTML).toBe('Olá mundo');
    await press('Z', true);
    expect(field.innerHTML).toBe('Olá <b>mundo</b>');
    await click(host, '[data-editor="bullets"]');
    expect(field.classList.contains('editor-list-bullet')).toBe(true);
    await click(host, '[data-editor="save"]');
    const [saved] = callsOf('editor_save_session_as');
    expect(JSON.parse(saved!.content).blocks).toEqual([
      { type: 'paragraph', text: 'Olá mundo', runs: [{ text: 'Olá ' }, { text: 'mundo', bold: true }], list: 'bullet' },
    ]);
  });

  it('keeps an added image as an asset named by its digest, sent with the save', async () => {
    const host = await openPage();
    handle('editor_save_session_as', (args) => ({ ...session, revision: args.expectedRevision, savedRevision: args.expectedRevision, hasDestination: true, fileName: 'Relatório.zdoc' }));
    await addImage(host);
    expect(host.querySelector<HTMLImageElement>('.editor-block-image img')!.src).toBe(`data:image/png;base64,${base64Of(png)}`);
    await click(host, '[data-editor="save"]');
    const [saved] = callsOf('editor_save_session_as');
    const content = JSON.parse(saved!.content) as { blocks: { type: string; asset?: string }[]; assets: { id: string }[] };
    const id = sha256Hex(png);
    expect(content.blocks.find((block) => block.type === 'image')!.asset).toBe(id);
    expect(content.assets).toEqual([{ id }]);
    expect(saved!.assets).toEqual([{ mime: 'image/png', base64: base64Of(png) }]);
  });

  it('saves the document as a template the backend can check, and starts a new one from a template', async () => {
    const host = await openPage();
    await addImage(host);
    const template = { id: 'uet_1', name: 'Relatório mensal', description: '', kind: 'document' as const, version: 1, createdAtMs: 1, updatedAtMs: 1,
      content: contentText({ ...(blankContent('document', 'Modelo') as DocumentContent), blocks: [{ type: 'heading', level: 2, text: 'Resumo' }] }), assets: [] };
    handle('editor_save_user_template', () => template);
    handle('editor_list_user_templates', () => ({ schemaVersion: 1, settingsRevision: 1, templates: [template], maximum: 24 }));
    handle('editor_create_from_user_template', () => ({ session: { ...session, token: 't2' }, template }));
    await enter(host.querySelector<HTMLInputElement>('[data-editor="template-name"]')!, 'Relatório mensal');
    await click(host, '[data-editor="save-template"]');
    const [{ input }] = callsOf('editor_save_user_template') as [EditorTemplateInputArgs];
    expect(input.kind).toBe('document');
    const content = JSON.parse(input.content) as Record<string, unknown>;
    expect(content).toMatchObject({ schemaVersion: 1, kind: 'document', title: 'Relatório', page: {}, assets: [{ id: sha256Hex(png) }] });
    expect(content).not.toHaveProperty('documentId');
    expect(input.assets!.map((asset) => asset.id)).toEqual([sha256Hex(png)]);

    // The list is read again after the save; the template offers a new document.
    await click(host, '[data-editor-template="Relatório mensal"] [data-editor="use-template"]');
    expect(host.querySelector<HTMLInputElement>('[data-editor="title"]')!.value).toBe('Modelo');
    expect(host.querySelector<HTMLInputElement>('[data-editor="block-text"]')!.value).toBe('Resumo');
  });

  it('writes several documents into a folder after the plan, which shows the names taken', async () => {
    const host = await openPage();
    handle('editor_pick_batch_folder', () => ({ token: 'folder-1' }));
    handle('editor_begin_batch_write', () => ({
      operationId: 'op', readyCount: 0, collisionCount: 1, items: [{ index: 0, fileName: 'Relatório.docx', status: 'collision', detail: 'já existe' }],
    }));
    handle('editor_cancel_batch', () => null);
    await click(host, '[data-editor="batch-folder"]');
    const select = host.querySelector<HTMLSelectElement>('[data-editor="batch-format"]')!;
    select.value = 'html';
    select.dispatchEvent(new Event('change', { bubbles: true }));
    await settle();
    await click(host, '[data-editor="batch-plan"]');
    const [begun] = callsOf('editor_begin_batch_write');
    expect(begun!.request.folderToken).toBe('folder-1');
    expect(begun!.request.items.map((item) => [item.fileName, item.format])).toEqual([['Relatório', 'html']]);
    expect(new TextDecoder().decode(Uint8Array.from(atob(begun!.request.items[0]!.base64), (c) => c.charCodeAt(0)))).toContain('<title>Relatório</title>');
    expect(document.querySelector('[data-plan-item="0"] .plan-blocked')!.textContent).toContain('já existe');
    expect(document.querySelector<HTMLButtonElement>('[data-plan="confirm"]')!.disabled).toBe(true);
    await click(document, '[data-plan="cancel"]');
    expect(callsOf('editor_cancel_batch')).toEqual([{ operationId: 'op' }]);

    handle('editor_begin_batch_write', () => ({
      operationId: 'op2', readyCount: 1, collisionCount: 0, items: [{ index: 0, fileName: 'Relatório.html', status: 'ready', detail: '' }],
    }));
    handle('editor_run_batch_write', () => ({ operationId: 'op2', cancelled: false, items: [{ index: 0, fileName: 'Relatório.html', status: 'written', detail: '' }] }));
    await click(host, '[data-editor="batch-plan"]');
    await click(document, '[data-plan="confirm"]');
    expect(callsOf('editor_run_batch_write')).toEqual([{ operationId: 'op2' }]);
    expect(host.querySelector('[data-editor-outcome="written"]')!.textContent).toContain('Relatório.html');
  });
});

it('opens what the files app proposes as documents, and lists what the backend refused', async () => {
  const offer: IntentOfferView = {
    intentId: 'i1', kind: 'prepare_documents', requirement: '', source: 'files', sourceName: 'Zelvo Ficheiros', target: 'editor',
    targetName: 'Zelvo Editor', payload: 'files', items: [], itemCount: 2, state: 'offered', confirmation: '', expiresInMs: 60000,
  };
  let pending = [offer];
  const session: EditorSessionView = {
    token: 'h1', kind: 'sheet', format: 'imported', documentId: 'b'.repeat(64), fileName: 'contas.csv', hasDestination: true,
    readOnly: false, revision: 0, savedRevision: 0, lastAutosaveRevision: 0,
  };
  handle('editor_list_recent_files', () => []);
  handle('editor_list_recovery_snapshots', () => []);
  handle('editor_list_user_templates', () => ({ schemaVersion: 1, settingsRevision: 0, templates: [], maximum: 24 }));
  handle('zelvo_intents_pending', () => pending);
  handle('zelvo_intents_accept_in_editor', () => {
    pending = [];
    return {
      intentId: 'i1', kind: 'prepare_documents', requirement: '', sourceName: 'Zelvo Ficheiros', openedCount: 1, refusedCount: 1,
      notice: '1 documento aberto, 1 recusado',
      results: [
        { label: 'contas.csv', opened: { session, payload: { source: 'imported', format: 'csv', base64: textBase64('Mês;Valor\r\nMarço;12\r\n') } } },
        { label: 'foto.png', refusal: 'o tipo de ficheiro não é suportado' },
      ],
    };
  });
  const host = mount(<EditorPage module={moduleOf('com.zelvo.editor')} openSettings={() => {}} showNotice={() => {}} refreshSnapshot={() => {}} />);
  await settle(10);
  await click(host, '[data-intent="i1"] button');
  await settle(10);
  expect(callsOf('zelvo_intents_accept_in_editor')).toEqual([{ request: { intentId: 'i1' } }]);
  expect(host.querySelector('[data-editor-tab="contas.csv"]')).not.toBeNull();
  expect(cell(host, 'B2').value).toBe('12');
  expect(host.querySelector('[data-editor="handoff-reply"]')!.textContent).toContain('foto.png: o tipo de ficheiro não é suportado');
  expect(host.querySelector('[data-intent="i1"]')).toBeNull();
});
