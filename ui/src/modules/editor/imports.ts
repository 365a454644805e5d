// What an opened file becomes in the page: the editor's own files carry the content and their
// images; text, Markdown, web, separated-values, Word and Excel files are turned into a
// document or a sheet here (Word's and Excel's through their libraries, loaded only then).
// A PDF becomes a project of its pages' images (through pdf.js, loaded only then).
import type { EditorKind } from '../../bridge/contract';
import { base64Of, bytesOf, sha256Hex, textOf } from './bytes';
import {
  blankContent, cellOfDate, freshId, isLinkAddress, paragraph, readContent, sheetFromRows, spanned, withCell, type Asset, type Block, type CellInfo, type CellType, type Content,
  type DocumentContent, type HeadingLevel, type ListKind, type Run, type Sheet,
} from './content';
import { runsOfElement } from './rich-text';
import { unkeptParts, type Unkept } from './unkept';

export interface Loaded {
  content: Content;
  assets: Map<string, Asset>;
  // The imported format the page could not turn into content, when it is one.
  unconverted: string | null;
  // What the opened Word or Excel file holds that the content cannot carry back into it.
  unkept?: Unkept[];
}

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null;

function assetsOf(list: unknown): Map<string, Asset> {
  const assets = new Map<string, Asset>();
  if (!Array.isArray(list)) return assets;
  for (const item of list)
    if (isObject(item) && typeof item.id === 'string' && typeof item.mime === 'string' && typeof item.base64 === 'string')
      assets.set(item.id, { id: item.id, mime: item.mime, base64: item.base64 });
  return assets;
}

function paragraphs(text: string): Block[] {
  const blocks = text.replaceAll('\r\n', '\n').split(/\n{2,}/).map((part) => part.trim()).filter((part) => part !== '');
  return blocks.map((part) => ({ type: 'paragraph', text: part }));
}

// Markdown's emphasis, code and links as runs: `code`, ***both***, **bold** and *italic* (or with
// underscores), [text](address) to a web page or a mail.
export function markdownRuns(text: string): Run[] {
  const runs: Run[] = [];
  const marks = /(`+)(.+?)\1|(\*\*\*|___)(?=\S)(.+?)(?<=\S)\3|(\*\*|__)(?=\S)(.+?)(?<=\S)\5|(\*|_)(?=\S)(.+?)(?<=\S)\7|\[([^\]]+)\]\(([^()\s]+)\)/gs;
  let at = 0;
  for (const found of text.matchAll(marks)) {
    runs.push({ text: text.slice(at, found.index) });
    if (found[1]) runs.push({ text: found[2]!, code: true });
    else if (found[9]) runs.push({ text: found[9], ...(isLinkAddress(found[10]!) && { link: found[10] }) });
    else if (found[3]) runs.push({ text: found[4]!, bold: true, italic: true });
    else if (found[5]) runs.push({ text: found[6]!, bold: true });
    else runs.push({ text: found[8]!, italic: true });
    at = found.index! + found[0].length;
  }
  runs.push({ text: text.slice(at) });
  return runs;
}

// A pipe table's row as its cells; "\|" is a bar within a cell.
const pipeCells = (line: string) =>
  line.trim().slice(1, -1).split(/(?<!\\)\|/).map((cell) => paragraph(markdownRuns(cell.trim().replaceAll('\\|', '|'))));

// A Markdown block: a heading, a pipe table (its first row heads it), or a paragraph that may be
// a list's item.
function markdownBlock(part: string): Block[] {
  const heading = /^(#{1,6})\s+(.*)$/s.exec(part);
  if (heading) return [{ type: 'heading', level: heading[1]!.length as HeadingLevel, text: heading[2]!.trim() }];
  const lines = part.split('\n');
  if (lines.length >= 2 && lines.every((line) => /^\|.*\|$/.test(line.trim())) && /^\|(\s*:?-+:?\s*\|)+$/.test(lines[1]!.trim()))
    return [{ type: 'table', header: true, rows: [pipeCells(lines[0]!), ...lines.slice(2).map(pipeCells)] }];
  const item = /^(\s*)([-*+]|[0-9]{1,9}[.)])\s+/;
  // A list written without blank lines between its items is one block of item lines; an item
  // indented further than the one before it is nested under it.
  if (lines.every((line) => item.test(line))) {
    const indents: number[] = [];
    return lines.map((line) => {
      const [whole, indent, marker] = item.exec(line)!;
      while (indents.length > 0 && indents[indents.length - 1]! > indent!.length) indents.pop();
      if (indents.length === 0 || indents[indents.length - 1]! < indent!.length) indents.push(indent!.length);
      const list: ListKind = /^[-*+]/.test(marker!) ? 'bullet' : 'number';
      return paragraph(markdownRuns(line.slice(whole.length)), list, indents.length - 1);
    });
  }
  return [paragraph(markdownRuns(part))];
}

function markdownBlocks(text: string): Block[] {
  return text.replaceAll('\r\n', '\n').split(/\n{2,}/).map((part) => part.trim()).filter((part) => part !== '').flatMap(markdownBlock);
}

// The runs with the white space at the paragraph's two ends left out.
function trimmed(runs: Run[]): Run[] {
  const kept = runs.map((run) => ({ ...run }));
  if (kept[0]) kept[0].text = kept[0].text.trimStart();
  const last = kept[kept.length - 1];
  if (last) last.text = last.text.trimEnd();
  return kept;
}

const listKinds: Record<string, ListKind> = { UL: 'bullet', OL: 'number' };

const imageTypes = ['image/png', 'image/jpeg', 'image/gif', 'image/webp', 'image/bmp'];

// The elements a page's blocks are made of or held in; any other is part of a paragraph's text,
// except those that hold no text a person reads.
const blockTags = new Set([
  'P', 'PRE', 'IMG', 'TABLE', 'UL', 'OL', 'DIV', 'SECTION', 'ARTICLE', 'MAIN', 'HEADER', 'FOOTER', 'ASIDE', 'NAV', 'BLOCKQUOTE', 'FIGURE',
  'FIGCAPTION', 'FORM', 'DL', 'DT', 'DD', 'ADDRESS', 'CENTER', 'HR', 'BODY',
]);
const unread = new Set(['SCRIPT', 'STYLE', 'TEMPLATE', 'NOSCRIPT']);

const childrenOf = (element: Element, tags: string[]) => [...element.children].filter((child) => tags.includes(child.tagName));

// A web page's headings, paragraphs, lists (nested ones at their depth), tables and images, in
// their order; an image carried in the page itself (a data address) becomes an asset, one from
// elsewhere is left out.
function htmlDocument(text: string): { blocks: Block[]; assets: Map<string, Asset> } {
  const parsed = new DOMParser().parseFromString(text, 'text/html');
  const blocks: Block[] = [];
  const assets = new Map<string, Asset>();
  const image = (element: Element) => {
    const data = /^data:([^;,]+);base64,(.*)$/s.exec(element.getAttribute('src') ?? '');
    if (!data || !imageTypes.includes(data[1]!)) return;
    const bytes = bytesOf(data[2]!);
    const asset: Asset = { id: sha256Hex(bytes), mime: data[1]!, base64: base64Of(bytes) };
    assets.set(asset.id, asset);
    blocks.push({ type: 'image', asset: asset.id, alt: element.getAttribute('alt') ?? '' });
  };
  const paragraphOf = (element: Element) => paragraph(trimmed(runsOfElement(element)));
  // An item's own text leaves out the lists nested in it, which follow it one level deeper.
  const list = (element: Element, level: number) => {
    for (const item of childrenOf(element, ['LI'])) {
      const own = item.cloneNode(true) as Element;
      childrenOf(own, ['UL', 'OL']).forEach((nested) => nested.remove());
      const read = paragraph(trimmed(runsOfElement(own)), listKinds[element.tagName], level);
      if (read.text !== '') blocks.push(read);
      childrenOf(item, ['UL', 'OL']).forEach((nested) => list(nested, level + 1));
    }
  };
  const table = (element: Element) => {
    const sections = childrenOf(element, ['THEAD', 'TBODY', 'TFOOT']);
    const rows = [...childrenOf(element, ['TR']), ...sections.flatMap((section) => childrenOf(section, ['TR']))];
    const first = rows[0];
    const header = first !== undefined && (first.parentElement?.tagName === 'THEAD' || childrenOf(first, ['TD']).length === 0);
    const cellOf = (cell: Element) => spanned(paragraphOf(cell), Number(cell.getAttribute('colspan')), Number(cell.getAttribute('rowspan')));
    blocks.push({ type: 'table', header, rows: rows.map((row) => childrenOf(row, ['TD', 'TH']).map(cellOf)) });
  };
  // Text and inline elements between blocks make a paragraph of their own; preformatted text
  // is a paragraph of code.
  const walk = (element: Element) => {
    let loose = parsed.createElement('p');
    const flush = () => {
      const read = paragraphOf(loose);
      if (read.text !== '') blocks.push(read);
      loose.querySelectorAll('img').forEach(image);
      loose = parsed.createElement('p');
    };
    for (const node of [...element.childNodes]) {
      if (node.nodeType === Node.TEXT_NODE) loose.append(node.cloneNode());
      if (node.nodeType !== Node.ELEMENT_NODE) continue;
      const child = node as Element;
      const tag = child.tagName;
      if (unread.has(tag)) continue;
      if (!blockTags.has(tag) && !/^H[1-6]$/.test(tag)) {
        loose.append(child.cloneNode(true));
        continue;
      }
      flush();
      const level = /^H([1-6])$/.exec(tag);
      const content = (child.textContent ?? '').trim();
      if (tag === 'IMG') image(child);
      else if (tag === 'TABLE') table(child);
      else if (listKinds[tag]) list(child, 0);
      else if (tag === 'PRE' && content !== '') blocks.push(paragraph(trimmed(runsOfElement(child)).map((run) => ({ ...run, code: true }))));
      else if (level || tag === 'P') {
        if (content !== '' && level) blocks.push({ type: 'heading', level: Number(level[1]) as HeadingLevel, text: content });
        else if (content !== '') blocks.push(paragraphOf(child));
        child.querySelectorAll('img').forEach(image);
      } else walk(child);
    }
    flush();
  };
  walk(parsed.body);
  return { blocks, assets };
}

// Word's styles for code, within a paragraph and a paragraph of its own, as Word itself and
// the usual converters name them.
const wordStyles = ["r[style-name='Verbatim Char'] => code", "r[style-name='HTML Code'] => code", "p[style-name='Source Code'] => pre"];

async function wordHtml(base64: string): Promise<string> {
  const { default: mammoth } = await import('mammoth');
  const bytes = bytesOf(base64);
  // The library's browser build reads `arrayBuffer`, its Node build (under the tests) `buffer`.
  const input = { arrayBuffer: bytes.buffer as ArrayBuffer, buffer: bytes } as unknown as { arrayBuffer: ArrayBuffer };
  return (await mammoth.convertToHtml(input, { styleMap: wordStyles })).value;
}

// Separated values as rows: quoted fields may hold the separator, doubled quotes and line breaks.
export function parseSeparated(text: string, separator: string): string[][] {
  const rows: string[][] = [];
  let row: string[] = [];
  let current = '';
  let quoted = false;
  for (let index = 0; index < text.length; index += 1) {
    const character = text[index]!;
    if (quoted) {
      if (character === '"' && text[index + 1] === '"') {
        current += '"';
        index += 1;
      } else if (character === '"') quoted = false;
      else current += character;
    } else if (character === '"' && current === '') quoted = true;
    else if (character === separator) {
      row.push(current);
      current = '';
    } else if (character === '\n' || character === '\r') {
      if (character === '\r' && text[index + 1] === '\n') index += 1;
      row.push(current);
      rows.push(row);
      row = [];
      current = '';
    } else current += character;
  }
  if (current !== '' || row.length > 0) rows.push([...row, current]);
  return rows;
}

type ExcelCell = import('exceljs').Cell;
type ExcelValue = import('exceljs').CellValue;

// A value as a cell keeps it: its text, and its type when it is a date, a truth value or an error.
function keptValue(value: ExcelValue): { text: string; type?: CellType } {
  if (value instanceof Date) return { text: cellOfDate(value), type: 'date' };
  if (typeof value === 'boolean') return { text: value ? 'TRUE' : 'FALSE', type: 'boolean' };
  if (typeof value === 'number') return { text: String(value) };
  if (typeof value === 'string') return { text: value };
  if (value && typeof value === 'object' && 'error' in value) return { text: String(value.error), type: 'error' };
  if (value && typeof value === 'object' && 'richText' in value) return { text: value.richText.map((run) => run.text).join('') };
  if (value && typeof value === 'object' && 'text' in value) return { text: String(value.text) };
  return { text: '' };
}

// A workbook's cell as the sheet keeps it: a formula as the formula it is ("=SUM(A1:A3)") with
// the result the file last worked out, a date as a date, a truth value as one, and each with
// its number format.
function keptCell(cell: ExcelCell): { text: string; info?: CellInfo } {
  const value = cell.value;
  const formula = cell.formula;
  const result = formula && value && typeof value === 'object' && 'result' in value && value.result !== undefined ? keptValue(value.result) : null;
  const kept = formula ? { text: `=${formula}`, type: result?.type } : keptValue(value);
  const info: CellInfo = {
    ...(kept.type && { type: kept.type }), ...(cell.numFmt && cell.numFmt !== 'General' && { format: cell.numFmt }), ...(result && { result: result.text }),
  };
  return { text: kept.text, ...(Object.keys(info).length > 0 && { info }) };
}

// An Excel workbook's sheets with each cell as keptCell reads it.
async function workbookContent(base64: string, title: string): Promise<Content> {
  const { default: ExcelJS } = await import('exceljs');
  const book = new ExcelJS.Workbook();
  await book.xlsx.load(bytesOf(base64).buffer as ArrayBuffer);
  const sheets = book.worksheets.map((worksheet) => {
    const merges: string[] = worksheet.model.merges ?? [];
    let sheet: Sheet = { id: freshId('sheet'), name: worksheet.name, cells: {}, ...(merges.length > 0 && { merges }) };
    worksheet.eachRow({ includeEmpty: false }, (row) =>
      row.eachCell({ includeEmpty: false }, (cell) => {
        // The cells a merged one covers hold nothing of their own.
        if (cell.type === ExcelJS.ValueType.Merge) return;
        const { text, info } = keptCell(cell);
        sheet = withCell(sheet, cell.address, text, info);
      }));
    return sheet;
  });
  if (sheets.length === 0) return blankContent('sheet', title);
  return { schemaVersion: 1, kind: 'sheet', title, assets: [], sheets, activeSheetId: sheets[0]!.id };
}

async function imported(kind: EditorKind, format: string, base64: string, title: string): Promise<Loaded> {
  const assets = new Map<string, Asset>();
  const text = () => textOf(base64);
  if (format === 'txt' || format === 'md' || format === 'html' || format === 'docx') {
    const read = format === 'txt' ? { blocks: paragraphs(text()), assets } : format === 'md' ? { blocks: markdownBlocks(text()), assets }
      : htmlDocument(format === 'html' ? text() : await wordHtml(base64));
    const content = blankContent('document', title) as DocumentContent;
    const unkept = format === 'docx' ? await unkeptParts(format, base64) : [];
    return { content: { ...content, blocks: read.blocks.length > 0 ? read.blocks : content.blocks }, assets: read.assets, unconverted: null, unkept };
  }
  if (format === 'csv' || format === 'tsv') {
    const source = text();
    const separator = format === 'tsv' ? '\t' : (source.split('\n')[0] ?? '').includes(';') ? ';' : ',';
    const sheet = sheetFromRows(parseSeparated(source, separator), '1');
    return { content: { schemaVersion: 1, kind: 'sheet', title, assets: [], sheets: [sheet], activeSheetId: sheet.id }, assets, unconverted: null };
  }
  if (format === 'xlsx') return { content: await workbookContent(base64, title), assets, unconverted: null, unkept: await unkeptParts(format, base64) };
  if (format === 'pdf') {
    const { pdfProject } = await import('./pdf');
    return { ...(await pdfProject(base64, title)), unconverted: null };
  }
  return { content: blankContent(kind, title), assets, unconverted: format };
}

// The page's content for an opened file's payload; null when the editor's own file holds
// content the page cannot read.
export async function loadPayload(kind: EditorKind, payload: unknown, title: string): Promise<Loaded | null> {
  if (!isObject(payload)) return null;
  if (payload.source === 'native' && typeof payload.content === 'string') {
    const content = readContent(payload.content, kind);
    return content ? { content, assets: assetsOf(payload.assets), unconverted: null } : null;
  }
  if (payload.source === 'imported' && typeof payload.format === 'string' && typeof payload.base64 === 'string')
    return imported(kind, payload.format, payload.base64, title);
  return null;
}

// A recovery copy holds the content with its images inline, since the copy has no room for
// them beside it.
export function recoveryText(contentText: string, assets: ReadonlyMap<string, Asset>): string {
  const value = JSON.parse(contentText) as { assets: { id: string }[] };
  return JSON.stringify({ ...value, assets: value.assets.map(({ id }) => assets.get(id) ?? { id }) });
}

export function loadRecovery(kind: EditorKind, text: string): Loaded | null {
  const content = readContent(text, kind);
  if (!content) return null;
  let assets = new Map<string, Asset>();
  try {
    assets = assetsOf((JSON.parse(text) as { assets?: unknown }).assets);
  } catch {
    return null;
  }
  return { content, assets, unconverted: null };
}
