// What an opened file becomes in the page: the editor's own files carry the content and their
// images; text, Markdown, web, separated-values, Word and Excel files are turned into a
// document or a sheet here (Word's and Excel's through their libraries, loaded only then).
// A PDF becomes a project of its pages' images (through pdf.js, loaded only then).
import type { EditorKind } from '../../bridge/contract';
import { base64Of, bytesOf, sha256Hex, textOf } from './bytes';
import {
  blankContent, paragraph, readContent, sheetFromRows, type Asset, type Block, type Content, type DocumentContent, type ListKind, type Run,
} from './content';
import { runsOfElement } from './rich-text';

export interface Loaded {
  content: Content;
  assets: Map<string, Asset>;
  // The imported format the page could not turn into content, when it is one.
  unconverted: string | null;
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

// Markdown's emphasis as runs: ***both***, **bold** and *italic* (or with underscores).
export function markdownRuns(text: string): Run[] {
  const runs: Run[] = [];
  const emphasis = /(\*\*\*|___)(?=\S)(.+?)(?<=\S)\1|(\*\*|__)(?=\S)(.+?)(?<=\S)\3|(\*|_)(?=\S)(.+?)(?<=\S)\5/gs;
  let at = 0;
  for (const found of text.matchAll(emphasis)) {
    runs.push({ text: text.slice(at, found.index) });
    if (found[1]) runs.push({ text: found[2]!, bold: true, italic: true });
    else if (found[3]) runs.push({ text: found[4]!, bold: true });
    else runs.push({ text: found[6]!, italic: true });
    at = found.index! + found[0].length;
  }
  runs.push({ text: text.slice(at) });
  return runs;
}

// A Markdown block: a heading, or a paragraph that may be a list's item.
function markdownBlock(part: string): Block[] {
  const heading = /^(#{1,3})\s+(.*)$/s.exec(part);
  if (heading) return [{ type: 'heading', level: heading[1]!.length as 1 | 2 | 3, text: heading[2]!.trim() }];
  const item = /^([-*+]|[0-9]{1,9}[.)])\s+/;
  const lines = part.split('\n');
  // A list written without blank lines between its items is one block of item lines.
  if (lines.every((line) => item.test(line)))
    return lines.map((line) => {
      const list: ListKind = /^[-*+]/.test(line) ? 'bullet' : 'number';
      return paragraph(markdownRuns(line.replace(item, '')), list);
    });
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

// A web page's headings, paragraphs, list items and images, in their order; an image carried
// in the page itself (a data address) becomes an asset, one from elsewhere is left out.
function htmlDocument(text: string): { blocks: Block[]; assets: Map<string, Asset> } {
  const parsed = new DOMParser().parseFromString(text, 'text/html');
  const blocks: Block[] = [];
  const assets = new Map<string, Asset>();
  parsed.body.querySelectorAll('h1, h2, h3, h4, h5, h6, p, li, img').forEach((element) => {
    if (element.tagName === 'IMG') {
      const image = /^data:([^;,]+);base64,(.*)$/s.exec(element.getAttribute('src') ?? '');
      if (!image || !imageTypes.includes(image[1]!)) return;
      const bytes = bytesOf(image[2]!);
      const asset: Asset = { id: sha256Hex(bytes), mime: image[1]!, base64: base64Of(bytes) };
      assets.set(asset.id, asset);
      blocks.push({ type: 'image', asset: asset.id, alt: element.getAttribute('alt') ?? '' });
      return;
    }
    const content = (element.textContent ?? '').trim();
    if (content === '') return;
    const level = /^H([1-6])$/.exec(element.tagName);
    if (level) blocks.push({ type: 'heading', level: Math.min(3, Number(level[1])) as 1 | 2 | 3, text: content });
    else blocks.push(paragraph(trimmed(runsOfElement(element)), element.tagName === 'LI' ? listKinds[element.parentElement?.tagName ?? ''] : undefined));
  });
  return { blocks, assets };
}

async function wordHtml(base64: string): Promise<string> {
  const { default: mammoth } = await import('mammoth');
  const bytes = bytesOf(base64);
  // The library's browser build reads `arrayBuffer`, its Node build (under the tests) `buffer`.
  const input = { arrayBuffer: bytes.buffer as ArrayBuffer, buffer: bytes } as unknown as { arrayBuffer: ArrayBuffer };
  return (await mammoth.convertToHtml(input)).value;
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

// An Excel workbook's sheets with each cell's text as Excel shows it, and a formula as the
// formula it is ("=SUM(A1:A3)"), not its last result.
async function workbookContent(base64: string, title: string): Promise<Content> {
  const { default: ExcelJS } = await import('exceljs');
  const book = new ExcelJS.Workbook();
  await book.xlsx.load(bytesOf(base64).buffer as ArrayBuffer);
  const sheets = book.worksheets.map((worksheet) => {
    const rows: string[][] = [];
    worksheet.eachRow({ includeEmpty: true }, (row, number) => {
      const cells: string[] = [];
      row.eachCell({ includeEmpty: true }, (cell, column) => (cells[column - 1] = cell.formula ? `=${cell.formula}` : cell.text ?? ''));
      rows[number - 1] = Array.from(cells, (text) => text ?? '');
    });
    return sheetFromRows(Array.from(rows, (row) => row ?? []), worksheet.name);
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
    return { content: { ...content, blocks: read.blocks.length > 0 ? read.blocks : content.blocks }, assets: read.assets, unconverted: null };
  }
  if (format === 'csv' || format === 'tsv') {
    const source = text();
    const separator = format === 'tsv' ? '\t' : (source.split('\n')[0] ?? '').includes(';') ? ';' : ',';
    const sheet = sheetFromRows(parseSeparated(source, separator), '1');
    return { content: { schemaVersion: 1, kind: 'sheet', title, assets: [], sheets: [sheet], activeSheetId: sheet.id }, assets, unconverted: null };
  }
  if (format === 'xlsx') return { content: await workbookContent(base64, title), assets, unconverted: null };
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
