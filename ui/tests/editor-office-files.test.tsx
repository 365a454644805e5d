// Word and Excel files other programs made, opened in the editor page and saved back over
// themselves through the page's save, then read by the field's own readers: pandoc for a
// document (its tables, nested lists and code), openpyxl for a workbook (its cell types,
// values and number formats). The fixtures are made in the test by pandoc, openpyxl and the
// workbook library.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeEach, describe, expect, it } from 'vitest';
import type { EditorSessionView } from '../src/bridge/contract';
import { base64Of, bytesOf } from '../src/modules/editor/bytes';
import { blankContent, contentText, paragraph, readContent, type Block, type DocumentContent, type Run, type SheetContent } from '../src/modules/editor/content';
import { exportBytes } from '../src/modules/editor/exports';
import { loadPayload } from '../src/modules/editor/imports';
import EditorPage from '../src/modules/editor/index';
import { backend, callsOf, handle, settle } from './fake-backend';
import { mountIn } from './mount';
import { click, enter } from './page-input';
import { moduleOf } from './page-module';

beforeEach(() => backend.reset());

const folder = mkdtempSync(join(tmpdir(), 'editor-office-'));
afterAll(() => process.env.KEEP_FIXTURES || rmSync(folder, { recursive: true, force: true }));

// The office libraries load on first use: seconds of their own on a busy machine.
const officeRoundTrip = 60_000;

function fileFrom(name: string, bytes: Uint8Array): string {
  const path = join(folder, name);
  writeFileSync(path, bytes);
  return path;
}

// A .docx pandoc writes from Markdown.
function pandocDocx(name: string, markdown: string): Uint8Array {
  const path = join(folder, name);
  execFileSync('pandoc', ['-f', 'markdown', '-o', path], { input: markdown });
  return readFileSync(path);
}

// A blue PNG of `size` ("400x100") ffmpeg draws; its path.
function bluePng(name: string, size: string): string {
  const path = join(folder, name);
  execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', `color=c=blue:s=${size}`, '-frames:v', '1', '-y', path]);
  return path;
}

// --- pandoc's reading of a document, as the shapes of its blocks ---

type PandocNode = { t: string; c?: unknown };

function inlineText(inlines: PandocNode[]): string {
  return inlines.map((inline) => {
    const c = inline.c as never;
    switch (inline.t) {
      case 'Str': return c as string;
      case 'Space': return ' ';
      case 'SoftBreak': case 'LineBreak': return '\n';
      case 'Code': return `\`${(c as [unknown, string])[1]}\``;
      case 'Strong': return `**${inlineText(c)}**`;
      case 'Emph': return `*${inlineText(c)}*`;
      case 'Link': return `[${inlineText((c as [unknown, PandocNode[]])[1])}](${(c as [unknown, unknown, [string]])[2][0]})`;
      default: return `<${inline.t}>`;
    }
  }).join('');
}

type Cell = [unknown, unknown, number, number, PandocNode[]];
type Row = [unknown, Cell[]];
// A cell's text, with its spans when it spans more than one row or column ("x [2×1]").
const spans = (cell: Cell) => (cell[2] === 1 && cell[3] === 1 ? '' : ` [${String(cell[2])}×${String(cell[3])}]`);
const rowTexts = (rows: Row[]) => rows.map(([, cells]) => cells.map((cell) => shapes(cell[4]).map((shape) => shape.at(-1)).join('\n') + spans(cell)));

// Each block as [kind, content]: a heading and a paragraph as their text (code in backquotes),
// a list as its items' shapes, a table as its header rows and its body rows of cell texts.
function shapes(blocks: PandocNode[]): unknown[][] {
  return blocks.map((block) => {
    const c = block.c as never;
    switch (block.t) {
      case 'Header': return ['heading', (c as [number])[0], inlineText((c as [number, unknown, PandocNode[]])[2])];
      case 'Para': case 'Plain': return ['paragraph', inlineText(c)];
      case 'BulletList': return ['bullets', (c as PandocNode[][]).map(shapes)];
      case 'OrderedList': return ['numbers', (c as [unknown, PandocNode[][]])[1].map(shapes)];
      case 'Table': {
        const [, , , head, bodies] = c as [unknown, unknown, unknown, [unknown, Row[]], [unknown, unknown, Row[], Row[]][]];
        return ['table', rowTexts(head[1]), bodies.flatMap((body) => rowTexts(body[3]))];
      }
      default: return [block.t];
    }
  });
}

const pandocShapes = (path: string) => shapes((JSON.parse(execFileSync('pandoc', ['-f', 'docx', '-t', 'json', path], { encoding: 'utf8' })) as { blocks: PandocNode[] }).blocks);

// --- openpyxl's reading of a workbook ---

const cellsScript = `
import json, sys, openpyxl
out = {}
for data_only in (False, True):
    book = openpyxl.load_workbook(sys.argv[1], data_only=data_only)
    for sheet in book.worksheets:
        for row in sheet.iter_rows():
            for cell in row:
                if cell.value is None: continue
                value = cell.value.isoformat() if hasattr(cell.value, 'isoformat') else cell.value
                out.setdefault(sheet.title + '!' + cell.coordinate, []).extend([type(cell.value).__name__, value] + ([] if data_only else [cell.number_format]))
print(json.dumps(out))
`;

// Each cell as [its type, its value, its number format, then its type and value as last worked out].
const openpyxlCells = (path: string) =>
  JSON.parse(execFileSync('/usr/bin/python3', ['-c', cellsScript, path], { encoding: 'utf8' })) as Record<string, unknown[]>;

function openpyxlBook(name: string, script: string): Uint8Array {
  const path = join(folder, name);
  execFileSync('/usr/bin/python3', ['-c', `import datetime, openpyxl\nbook = openpyxl.Workbook()\nsheet = book.active\n${script}\nbook.save(${JSON.stringify(path)})`]);
  return readFileSync(path);
}

// A workbook openpyxl writes, with the results `cached` ({ A2: 42 }) written into its formula
// cells as a program that worked them out keeps them (openpyxl itself keeps none).
function openpyxlCached(name: string, script: string, cached: Record<string, number>): Uint8Array {
  const path = join(folder, name);
  openpyxlBook(name, script);
  execFileSync('/usr/bin/python3', ['-c', `
import re, shutil, sys, zipfile
cached = ${JSON.stringify(cached)}
source = zipfile.ZipFile(sys.argv[1])
with zipfile.ZipFile(sys.argv[1] + '.new', 'w') as target:
    for item in source.infolist():
        data = source.read(item.filename)
        if item.filename == 'xl/worksheets/sheet1.xml':
            text = data.decode()
            for at, value in cached.items():
                text = re.sub('(<c r="%s"[^>]*><f>[^<]*</f>)<v\\s*/?>(</v>)?' % at, lambda m: m.group(1) + '<v>%s</v>' % value, text)
            data = text.encode()
        target.writestr(item, data)
shutil.move(sys.argv[1] + '.new', sys.argv[1])
`, path]);
  return readFileSync(path);
}

// A workbook the workbook library writes, of one sheet `fill` fills.
async function excelBook(fill: (sheet: import('exceljs').Worksheet) => void): Promise<Uint8Array> {
  const { default: ExcelJS } = await import('exceljs');
  const book = new ExcelJS.Workbook();
  fill(book.addWorksheet('Contas'));
  return new Uint8Array(await book.xlsx.writeBuffer());
}

// --- the page ---

const reads = () => {
  handle('editor_list_recent_files', () => []);
  handle('editor_list_recovery_snapshots', () => []);
  handle('editor_list_user_templates', () => ({ schemaVersion: 1, settingsRevision: 0, templates: [], maximum: 24 }));
  handle('zelvo_intents_pending', () => []);
};

// The page with `fileName` opened from `bytes`; `save` presses Save and answers the bytes
// written back over the file, or null when the page asked for a new file instead.
async function opened(kind: 'document' | 'sheet', fileName: string, bytes: Uint8Array) {
  reads();
  const session: EditorSessionView = {
    token: 't1', kind, format: 'imported', documentId: 'a'.repeat(64), fileName, hasDestination: true,
    readOnly: false, revision: 0, savedRevision: 0, lastAutosaveRevision: 0,
  };
  const format = fileName.slice(fileName.lastIndexOf('.') + 1);
  handle('editor_open_file', () => ({ session, payload: { source: 'imported', format, base64: base64Of(bytes) } }));
  let revision = 0;
  handle('editor_mark_session_edited', () => ({ ...session, revision: ++revision }));
  handle('editor_save_session_back', (args) => ({ ...session, revision: args.expectedRevision, savedRevision: args.expectedRevision }));
  handle('editor_save_session_as', () => null);
  const host = mountIn('pt-PT', <EditorPage module={moduleOf('com.zelvo.editor')} openSettings={() => {}} showNotice={() => {}} refreshSnapshot={() => {}} />);
  await settle();
  await click(host, '[data-editor="open"]');
  for (let turn = 0; turn < 200 && !host.querySelector('[data-editor-kind]'); turn += 1) await settle(10);
  const save = async () => {
    await click(host, '[data-editor="save"]');
    await settle(20);
    const back = callsOf('editor_save_session_back')[0];
    return back ? fileFrom(`saved-${fileName}`, bytesOf(back.base64)) : null;
  };
  return { host, save };
}

// The file the page wrote back opens again with nothing it could not carry, so it is saved
// back again.
async function reopenedWhole(kind: 'document' | 'sheet', path: string) {
  backend.reset();
  const { host } = await opened(kind, path.slice(path.lastIndexOf('/') + 1), readFileSync(path));
  expect(host.querySelector(`[data-editor-kind="${kind}"]`)).not.toBeNull();
  expect(host.querySelector('[data-editor="unkept"]')).toBeNull();
}

const documentMarkdown = `# Contas do mês

O total vem de \`soma(B2:B3)\` e fica **no fim**, como diz [a folha](https://example.org/folha?a=1).

#### Pormenor

| Mês | Valor |
|-----|-------|
| março | 12,5 |
| abril | 50 |

- casa
    - renda
        - junho
    - luz
- carro

1. primeiro
    1. dentro
2. segundo

  -------- --------
  sem      cabeça
  outra    linha
  -------- --------
`;

describe('a Word document', () => {
  it('opens with its tables, nested lists and code, and is saved back as pandoc read it, with the edit', async () => {
    const original = pandocDocx('contas.docx', documentMarkdown);
    const before = pandocShapes(fileFrom('contas.docx', original));
    expect(before.filter((shape) => shape[0] === 'table')).toHaveLength(2);

    const { host, save } = await opened('document', 'contas.docx', original);
    const tables = [...host.querySelectorAll('[data-editor="table"]')];
    expect(tables.map((table) => [table.querySelectorAll('th').length, table.querySelectorAll('td').length])).toEqual([[2, 4], [0, 4]]);
    const items = [...host.querySelectorAll<HTMLElement>('[data-list-level]')].map((item) => [item.dataset.listLevel, item.textContent]);
    expect(items).toEqual([['0', 'casa'], ['1', 'renda'], ['2', 'junho'], ['1', 'luz'], ['0', 'carro'], ['0', 'primeiro'], ['1', 'dentro'], ['0', 'segundo']]);
    expect([...host.querySelectorAll('[data-editor="block-text"] code')].map((code) => code.textContent)).toEqual(['soma(B2:B3)']);
    expect(host.querySelector('[data-editor="unkept"]')).toBeNull();

    await enter(tables[0]!.querySelectorAll<HTMLElement>('[data-editor="table-cell"]')[5]!, '75');
    const saved = await save();
    expect(saved).not.toBeNull();
    const edited = JSON.parse(JSON.stringify(before).replace('"50"', '"75"')) as unknown[][];
    expect(pandocShapes(saved!)).toEqual(edited);
    await reopenedWhole('document', saved!);
  }, officeRoundTrip);
});

describe('a Word document with merged cells', () => {
  it('keeps the cells merged across columns and rows when it is saved back', async () => {
    const html = '<table><thead><tr><th colspan="2">Trimestre</th><th>Total</th></tr></thead>'
      + '<tbody><tr><td rowspan="2">norte</td><td>12</td><td>30</td></tr><tr><td>18</td><td>40</td></tr></tbody></table>';
    const path = join(folder, 'unidas.docx');
    execFileSync('pandoc', ['-f', 'html', '-o', path], { input: html });
    const before = pandocShapes(path);
    expect(before).toEqual([['table', [['Trimestre [1×2]', 'Total']], [['norte [2×1]', '12', '30'], ['18', '40']]]]);
    const { host, save } = await opened('document', 'unidas.docx', readFileSync(path));
    expect(host.querySelector('[data-editor="unkept"]')).toBeNull();
    const saved = (await save())!;
    expect(pandocShapes(saved)).toEqual(before);
    await reopenedWhole('document', saved);
  }, officeRoundTrip);
});

// Each image's width over its height, as pandoc reads its size in the document.
function imageProportions(path: string): number[] {
  const json = execFileSync('pandoc', ['-f', 'docx', '-t', 'json', path], { encoding: 'utf8' });
  return [...json.matchAll(/\["width","([0-9.]+)in"\],\["height","([0-9.]+)in"\]/g)].map((found) => Math.round((10 * Number(found[1])) / Number(found[2])) / 10);
}

describe('a Word document with an image', () => {
  it('keeps the image\'s proportions when it is saved back', async () => {
    bluePng('faixa.png', '400x100');
    const path = join(folder, 'faixa.docx');
    execFileSync('pandoc', ['-f', 'markdown', '-o', path, '--resource-path', folder], { input: 'Uma faixa:\n\n![faixa](faixa.png)\n' });
    expect(imageProportions(path)).toEqual([4]);
    const { save } = await opened('document', 'faixa.docx', readFileSync(path));
    expect(imageProportions((await save())!)).toEqual([4]);
  }, officeRoundTrip);
});

// A cell's reading by openpyxl: its type, value and format; then its type and value as last
// worked out.
const dated = (iso: string, format: string) => ['datetime', iso, format, 'datetime', iso];

describe('an Excel workbook', () => {
  const script = `
sheet.title = 'Contas'
sheet['A1'] = datetime.datetime(2024, 3, 5); sheet['A1'].number_format = 'dd/mm/yyyy'
sheet['A2'] = datetime.datetime(2024, 3, 5, 13, 30)
sheet['B1'] = 1234.5; sheet['B1'].number_format = '#,##0.00'
sheet['B2'] = 0.25; sheet['B2'].number_format = '0%'
sheet['C1'] = True
sheet['C2'] = False
sheet['D1'] = 'texto'
sheet['D2'] = 42
`;

  it('keeps dates as dates shown in the language, number formats and truth values through open and save', async () => {
    const original = openpyxlBook('contas.xlsx', script);
    const before = openpyxlCells(fileFrom('contas.xlsx', original));
    expect(before['Contas!A1']).toEqual(dated('2024-03-05T00:00:00', 'dd/mm/yyyy'));

    const { host, save } = await opened('sheet', 'contas.xlsx', original);
    const shown = (at: string) => host.querySelector<HTMLInputElement>(`[data-editor-cell="${at}"]`)!.value;
    expect(['A1', 'A2', 'B1', 'B2', 'C1'].map(shown)).toEqual(['05/03/2024', '05/03/2024, 13:30', '1234,50', '25%', 'TRUE']);
    // A percentage typed over one is kept as the fraction it is, in its format.
    await enter(host.querySelector<HTMLInputElement>('[data-editor-cell="B2"]')!, '30%');
    host.querySelector<HTMLInputElement>('[data-editor-cell="B2"]')!.dispatchEvent(new Event('blur'));
    await settle();
    expect(shown('B2')).toBe('30%');
    expect(host.querySelector('[data-editor="unkept"]')).toBeNull();
    // A date typed in the language's order is a date.
    await enter(host.querySelector<HTMLInputElement>('[data-editor-cell="A3"]')!, '06/03/2024');
    expect(shown('A3')).toBe('06/03/2024');

    const saved = await save();
    expect(saved).not.toBeNull();
    expect(openpyxlCells(saved!)).toEqual({ ...before, 'Contas!A3': dated('2024-03-06T00:00:00', 'yyyy-mm-dd'), 'Contas!B2': ['float', 0.3, '0%', 'float', 0.3] });
    await reopenedWhole('sheet', saved!);
  }, officeRoundTrip);

  it('keeps merged cells merged, their first cell holding the value', async () => {
    const original = openpyxlBook('unidas.xlsx', "sheet['A1'] = 'Trimestre'\nsheet.merge_cells('A1:C1')\nsheet['A2'] = 1\nsheet.merge_cells('A2:A4')");
    const merged = (path: string) => execFileSync('/usr/bin/python3', ['-c', 'import sys, openpyxl; print(sorted(str(r) for r in openpyxl.load_workbook(sys.argv[1]).active.merged_cells.ranges))', path], { encoding: 'utf8' });
    const before = merged(fileFrom('unidas.xlsx', original));
    expect(before.trim()).toBe("['A1:C1', 'A2:A4']");
    const { host, save } = await opened('sheet', 'unidas.xlsx', original);
    expect(host.querySelector('[data-editor="unkept"]')).toBeNull();
    expect(['A1', 'B1', 'A3'].map((at) => host.querySelector<HTMLInputElement>(`[data-editor-cell="${at}"]`)!.readOnly)).toEqual([false, true, true]);
    const saved = (await save())!;
    expect(merged(saved)).toBe(before);
    expect(openpyxlCells(saved)).toEqual(openpyxlCells(fileFrom('unidas.xlsx', original)));
  }, officeRoundTrip);

  it('keeps a formula and the result the file last worked out', async () => {
    const original = await excelBook((sheet) => {
      sheet.getCell('A1').value = 21;
      sheet.getCell('A2').value = { formula: 'A1*2', result: 42 } as never;
      sheet.getCell('A3').value = { formula: 'A1>2', result: true } as never;
      sheet.getCell('A4').value = { formula: 'DATE(2024,3,5)', result: new Date(Date.UTC(2024, 2, 5)) } as never;
      sheet.getCell('A4').numFmt = 'dd/mm/yyyy';
    });
    const before = openpyxlCells(fileFrom('formulas.xlsx', original));
    expect(before['Contas!A2']).toEqual(['str', '=A1*2', 'General', 'int', 42]);

    const { save } = await opened('sheet', 'formulas.xlsx', original);
    expect(openpyxlCells((await save())!)).toEqual(before);
  }, officeRoundTrip);
});

describe('an Excel workbook\'s formulas', () => {
  it('show the results the file kept, are worked out again as cells change, and are saved with their results', async () => {
    // B1 uses a function the sheet does not know, B2 reads it; B3 was never worked out.
    const original = openpyxlCached('calculos.xlsx', `
sheet.title = 'Contas'
sheet['A1'] = 21; sheet['A2'] = '=A1*2'; sheet['A3'] = '=SUM(A1:A2)/4'; sheet['A3'].number_format = '0.00'
sheet['B1'] = '=_xlfn.NOVA(A1)'; sheet['B2'] = '=B1+1'; sheet['B3'] = '=A1-1'
extra = book.create_sheet('Extra'); extra['A1'] = '=Contas!A2&" €"'
`, { A2: 42, A3: 15.75, B1: 7, B2: 8 });
    expect(openpyxlCells(fileFrom('calculos.xlsx', original))['Contas!A2']).toEqual(['str', '=A1*2', 'General', 'int', 42]);

    const { host, save } = await opened('sheet', 'calculos.xlsx', original);
    const shown = (at: string) => host.querySelector<HTMLInputElement>(`[data-editor-cell="${at}"]`)!.value;
    expect(['A2', 'A3', 'B1', 'B2', 'B3'].map(shown)).toEqual(['42', '15,75', '7', '8', '20']);
    await enter(host.querySelector<HTMLInputElement>('[data-editor-cell="A1"]')!, '10');
    await enter(host.querySelector<HTMLInputElement>('[data-editor-cell="C1"]')!, '=IF(A2>B2, "mais", "menos")');
    await enter(host.querySelector<HTMLInputElement>('[data-editor-cell="C2"]')!, '=C2+1');
    expect(['A2', 'A3', 'B1', 'B2', 'B3', 'C1', 'C2'].map(shown)).toEqual(['20', '7,50', '7', '8', '9', 'mais', '#CIRC!']);

    const saved = (await save())!;
    const cells = openpyxlCells(saved);
    expect(cells).toMatchObject({
      'Contas!A2': ['str', '=A1*2', 'General', 'int', 20],
      'Contas!A3': ['str', '=SUM(A1:A2)/4', '0.00', 'float', 7.5],
      'Contas!B1': ['str', '=_xlfn.NOVA(A1)', 'General', 'int', 7],
      'Contas!B2': ['str', '=B1+1', 'General', 'int', 8],
      'Contas!B3': ['str', '=A1-1', 'General', 'int', 9],
      'Contas!C1': ['str', '=IF(A2>B2, "mais", "menos")', 'General', 'str', 'mais'],
      'Extra!A1': ['str', '=Contas!A2&" €"', 'General', 'str', '20 €'],
    });
    // A cycle of cells is an error no workbook knows: the formula is saved alone.
    expect(cells['Contas!C2']).toEqual(['str', '=C2+1', 'General']);
  }, officeRoundTrip);
});

// What the editor cannot carry is named when the file opens, and Save then asks for a new file
// instead of writing over the original.
describe('a file holding what the editor cannot carry', () => {
  it.each([
    ['notas.docx', () => pandocDocx('notas.docx', 'Texto com nota.[^1]\n\n[^1]: A nota.\n'), ['notes']],
    ['revisto.docx', () => pandocDocx('revisto.docx', 'Texto [inserido]{.insertion author="Ana" date="2024-01-01T00:00:00Z"}.\n'), ['trackedChanges']],
    ['comentado.docx', () => pandocDocx('comentado.docx', '[Texto]{.comment-start id="0" author="Ana"} comentado.[]{.comment-end id="0"}\n'), ['comments']],
    ['imagem-na-tabela.docx', () => pandocDocx('imagem-na-tabela.docx', `| a | b |\n|---|---|\n| ![](${bluePng('quadrado.png', '20x20')}) | c |\n`), ['drawings']],
    ['ancorado.docx', () => pandocDocx('ancorado.docx', '# Início\n\nVolte ao [início](#início).\n'), ['links']],
    ['ficheiro.docx', () => pandocDocx('ficheiro.docx', 'Veja [o anexo](anexo.pdf).\n'), ['links']],
    ['comentada.xlsx', () => excelBook((sheet) => (sheet.getCell('A1').note = 'nota')), ['comments']],
    ['nomes.xlsx', () => openpyxlBook('nomes.xlsx', "sheet['A1'] = 1\nfrom openpyxl.workbook.defined_name import DefinedName\nbook.defined_names.append(DefinedName('total', attr_text='Sheet!$A$1'))"), ['names']],
  ] as const)('%s says so when it opens and is saved as a new file', async (fileName, make, unkept) => {
    const { host, save } = await opened(fileName.endsWith('.docx') ? 'document' : 'sheet', fileName, await make());
    const notice = host.querySelector<HTMLElement>('[data-editor="unkept"]');
    expect(notice?.dataset.unkept).toBe(unkept.join(' '));
    expect(notice?.textContent).toContain('Guardar não escreve por cima do original');
    expect(await save()).toBeNull();
    expect(callsOf('editor_save_session_as')).toHaveLength(1);
  }, officeRoundTrip);
});

// The same blocks come back from the editor's own file and from its web page and Markdown
// exports; a sheet's dates, formats and results from its own file.
describe('the content the office files brought', () => {
  const cell = (text: string, runs?: Run[]) => paragraph(runs ?? [{ text }]);
  const blocks: Block[] = [
    { type: 'heading', level: 5, text: 'Pormenor' },
    paragraph([{ text: 'Veja ' }, { text: 'soma(A1)', code: true }, { text: ' e ' }, { text: 'isto', bold: true }, { text: ' em ' },
      { text: 'o sítio', link: 'https://example.org/a?b=1' }]),
    { type: 'table', header: true, rows: [[cell('Mês'), cell('Valor')], [cell('março'), cell('', [{ text: '12', code: true }])]] },
    paragraph([{ text: 'casa' }], 'bullet'), paragraph([{ text: 'renda' }], 'bullet', 1), paragraph([{ text: 'junho' }], 'number', 2),
    paragraph([{ text: 'luz' }], 'bullet', 1), paragraph([{ text: 'carro' }], 'bullet'),
  ];
  const document: DocumentContent = { ...(blankContent('document', 'Contas') as DocumentContent), blocks };

  it.each(['md', 'html'] as const)('as %s', async (format) => {
    const bytes = await exportBytes(document, format, new Map());
    const loaded = await loadPayload('document', { source: 'imported', format, base64: base64Of(bytes) }, 'Contas');
    expect((loaded!.content as DocumentContent).blocks).toEqual(blocks);
  });

  it('from a web page\'s loose text, links and preformatted code', async () => {
    const page = '<body>Antes <a href="javascript:x()">nada</a> <a href="https://example.org/">sítio</a><div>dentro <b>forte</b><p>par</p>depois<style>p { color: red }</style></div><pre>a = 1\nb = 2</pre></body>';
    const loaded = await loadPayload('document', { source: 'imported', format: 'html', base64: base64Of(new TextEncoder().encode(page)) }, 'Página');
    expect((loaded!.content as DocumentContent).blocks).toEqual([
      // A link to a script is its text alone.
      paragraph([{ text: 'Antes nada ' }, { text: 'sítio', link: 'https://example.org/' }]), paragraph([{ text: 'dentro ' }, { text: 'forte', bold: true }]), paragraph([{ text: 'par' }]),
      paragraph([{ text: 'depois' }]), paragraph([{ text: 'a = 1\nb = 2', code: true }]),
    ]);
  });

  it('in the editor\'s own files', () => {
    expect(readContent(contentText(document), 'document')).toEqual(document);
    const sheet = {
      id: 's', name: 'Contas', cells: { A1: '2024-03-05', B1: '0.25', C1: '=B1*2' },
      info: { A1: { type: 'date' as const, format: 'dd/mm/yyyy' }, B1: { format: '0%' }, C1: { result: '0.5' } }, merges: ['A1:B2'],
    };
    const workbook: SheetContent = { ...(blankContent('sheet', 'Contas') as SheetContent), sheets: [sheet], activeSheetId: 's' };
    expect(readContent(contentText(workbook), 'sheet')).toEqual(workbook);
  });
});
