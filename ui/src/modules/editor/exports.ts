// The files the page hands the backend to write: each kind's content in the formats that suit
// it. Text, web and separated-values files are written here; Word, Excel and PowerPoint files
// through their usual libraries, loaded only when such an export is asked for. A document,
// slides and a PDF project are also painted as pages: one page becomes a PNG or JPEG image, all
// of them a PDF of page images (through pdf-lib, also loaded only then).
import type { FileChild, ParagraphChild } from 'docx';
import type { EditorExportFormat, EditorKind } from '../../bridge/contract';
import { bytesOf } from './bytes';
import {
  dateOfCell, deepestLevel, paragraph, tableLayout, runsOf, sheetRows, type Asset, type Block, type CellInfo, type Content, type DocumentContent,
  type ListKind, type Paragraph, type PdfContent, type Run, type Sheet, type SheetContent, type SlidesContent, type Table, type TableCell,
} from './content';
import { recalculated, shownText } from './formulas';
import { runsHtml } from './rich-text';
import { canvasBytes, paintPages, type PaintableContent, type Painter, type PaintedPage } from './render';

export const exportFormats: Record<EditorKind, EditorExportFormat[]> = {
  document: ['docx', 'pdf', 'html', 'md', 'txt', 'png', 'jpeg'],
  sheet: ['xlsx', 'csv', 'tsv', 'html'],
  slides: ['pptx', 'pdf', 'html', 'txt', 'png', 'jpeg'],
  pdf: ['pdf', 'png', 'jpeg'],
};

// The formats that hold one page of the content, the one the export names.
export const pageFormats: readonly EditorExportFormat[] = ['png', 'jpeg'];

// The format an opened file of `kind` named `fileName` is written back in, when the page
// writes that format; none for any other file. A PDF is kept as it came: its pages go into a
// project of their own, never drawn again over the file.
export function savedBackFormat(kind: EditorKind, fileName: string | null): EditorExportFormat | null {
  const dot = fileName?.lastIndexOf('.') ?? -1;
  if (kind === 'pdf' || !fileName || dot <= 0) return null;
  const extension = fileName.slice(dot + 1).toLowerCase();
  const format = extension === 'htm' ? 'html' : extension === 'markdown' ? 'md' : extension;
  return exportFormats[kind].find((each) => each === format) ?? null;
}

type Assets = ReadonlyMap<string, Asset>;

const encoder = new TextEncoder();

const escapeHtml = (text: string) =>
  text.replace(/[&<>"']/g, (character) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[character]!);

const dataUrl = (asset: Asset | undefined) => (asset ? `data:${asset.mime};base64,${asset.base64}` : '');

function page(title: string, body: string): string {
  return `<!DOCTYPE html>\n<html><head><meta charset="utf-8"><title>${escapeHtml(title)}</title></head><body>\n${body}</body></html>\n`;
}

const listTags: Record<ListKind, string> = { bullet: 'ul', number: 'ol' };
const levelOf = (block: Paragraph) => block.level ?? 0;

// A table's rows with empty cells after a shorter row's last, so that every row fills the grid.
function squared(table: Table): TableCell[][] {
  return tableLayout(table).rows.map(({ placed, free }) => [...placed.map(({ cell }) => cell), ...Array.from({ length: free }, () => paragraph([]))]);
}

// A table's rows as the grid's texts, a spanned cell's text in its first column.
function gridTexts(table: Table, text: (cell: TableCell) => string): string[][] {
  const layout = tableLayout(table);
  return layout.rows.map(({ placed }) => {
    const row = Array.from({ length: layout.width }, () => '');
    for (const { cell, column } of placed) row[column] = text(cell).replaceAll('\n', ' ');
    return row;
  });
}

function tableHtml(table: Table): string {
  const spans = (cell: TableCell) => `${cell.columns ? ` colspan="${cell.columns}"` : ''}${cell.rows ? ` rowspan="${cell.rows}"` : ''}`;
  const row = (cells: TableCell[], tag: string) => `<tr>${cells.map((cell) => `<${tag}${spans(cell)}>${runsHtml(runsOf(cell))}</${tag}>`).join('')}</tr>\n`;
  const [first, ...rest] = squared(table);
  const head = table.header && first ? `<thead>\n${row(first, 'th')}</thead>\n` : '';
  const body = (table.header ? rest : squared(table)).map((cells) => row(cells, 'td')).join('');
  return `<table>\n${head}<tbody>\n${body}</tbody>\n</table>\n`;
}

// The blocks as markup: a list's items one after another, of one kind and level, are one
// list; an item one level deeper starts a list inside the item before it.
function documentHtml(content: DocumentContent, assets: Assets): string {
  const open: ListKind[] = [];
  let body = '';
  const closeTo = (depth: number) => {
    while (open.length > depth) body += `</li>\n</${listTags[open.pop()!]}>\n`;
  };
  for (const block of content.blocks) {
    if (block.type === 'paragraph' && block.list) {
      const depth = Math.min(levelOf(block), open.length) + 1;
      closeTo(depth);
      if (open.length === depth && open[depth - 1] !== block.list) closeTo(depth - 1);
      if (open.length === depth) body += '</li>\n';
      else {
        body += `<${listTags[block.list]}>\n`;
        open.push(block.list);
      }
      body += `<li>${runsHtml(runsOf(block))}`;
      continue;
    }
    closeTo(0);
    if (block.type === 'heading') body += `<h${block.level}>${escapeHtml(block.text)}</h${block.level}>\n`;
    else if (block.type === 'paragraph') body += `<p>${runsHtml(runsOf(block))}</p>\n`;
    else if (block.type === 'table') body += tableHtml(block);
    else body += `<p><img src="${dataUrl(assets.get(block.asset))}" alt="${escapeHtml(block.alt)}"></p>\n`;
  }
  closeTo(0);
  return page(content.title, body);
}

// A run in Markdown's emphasis, as code or as a link; the spaces at its edges stay outside the marks.
function markdownRun(run: Run): string {
  if (run.link) return `[${markdownRun({ ...run, link: undefined }).replace(/[[\]]/g, '\\$&')}](${run.link.replace(/[()\s]/g, encodeURIComponent)})`;
  if (run.code) {
    const fence = run.text.includes('`') ? '``' : '`';
    const padded = fence.length > 1 ? ` ${run.text} ` : run.text;
    return `${fence}${padded}${fence}`;
  }
  const marks = `${run.bold ? '**' : ''}${run.italic ? '*' : ''}`;
  const [, before, text, after] = /^(\s*)(.*?)(\s*)$/s.exec(run.text)!;
  return marks && text ? `${before}${marks}${text}${[...marks].reverse().join('')}${after}` : run.text;
}

const markdownText = (block: Paragraph) => runsOf(block).map(markdownRun).join('');

// A table in Markdown's pipe form, its first row heading the columns; a spanned cell's text
// stands in its first column, the others it covers are empty.
function markdownTable(table: Table): string {
  const [first, ...rest] = gridTexts(table, (cell) => markdownText(cell).replaceAll('|', '\\|'));
  const row = (cells: string[]) => `| ${cells.join(' | ')} |`;
  return [row(first ?? []), `|${(first ?? []).map(() => '---').join('|')}|`, ...rest.map(row)].join('\n');
}

// A list's items are written one after another, each nested one four spaces further in; a
// numbered item counts on from the one before it at its level.
function documentMarkdown(content: DocumentContent): string {
  const numbers: number[] = [];
  const parts: string[] = [];
  content.blocks.forEach((block, index) => {
    const before = content.blocks[index - 1];
    const item = block.type === 'paragraph' && block.list ? block : null;
    if (!item) numbers.length = 0;
    if (block.type === 'heading') parts.push(`${'#'.repeat(block.level)} ${block.text}`);
    else if (block.type === 'image') parts.push(`![${block.alt}]()`);
    else if (block.type === 'table') parts.push(markdownTable(block));
    else if (!item) parts.push(markdownText(block));
    else {
      const level = levelOf(item);
      numbers.length = level + 1;
      numbers[level] = item.list === 'number' ? (numbers[level] ?? 0) + 1 : 0;
      const marker = item.list === 'bullet' ? '-' : `${numbers[level]}.`;
      const line = `${'    '.repeat(level)}${marker} ${markdownText(item)}`;
      // Items of one list are written without a blank line between them.
      const follows = before?.type === 'paragraph' && before.list !== undefined;
      if (follows) parts[parts.length - 1] += `\n${line}`;
      else parts.push(line);
    }
  });
  return parts.join('\n\n') + '\n';
}

function documentText(content: DocumentContent): string {
  const text = (block: Block) => {
    if (block.type === 'table') return gridTexts(block, (cell) => cell.text).map((row) => row.join('\t')).join('\n');
    return block.type === 'image' ? null : block.text;
  };
  return content.blocks.map(text).filter((each) => each !== null).join('\n\n') + '\n';
}

// One separated-values field, quoted when it holds the separator, a quote or a line break.
function field(text: string, separator: string): string {
  return text.includes(separator) || /["\r\n]/.test(text) ? `"${text.replaceAll('"', '""')}"` : text;
}

// The sheets as they show: each formula as its result, worked out where none is kept yet.
function shownSheets(content: SheetContent): Sheet[] {
  return recalculated(content, []).sheets.map((sheet) => ({
    ...sheet,
    cells: Object.fromEntries(Object.entries(sheet.cells).map(([at, text]) => [at, shownText(text, sheet.info?.[at])])),
  }));
}

export function separatedValues(content: SheetContent, separator: ';' | '\t'): string {
  const sheets = shownSheets(content);
  const sheet = sheets.find((each) => each.id === content.activeSheetId) ?? sheets[0]!;
  return sheetRows(sheet).map((row) => row.map((text) => field(text, separator)).join(separator)).join('\r\n') + '\r\n';
}

function sheetHtml(content: SheetContent): string {
  const tables = shownSheets(content).map((sheet) => {
    const rows = sheetRows(sheet).map((row) => `<tr>${row.map((text) => `<td>${escapeHtml(text)}</td>`).join('')}</tr>`).join('\n');
    return `<h2>${escapeHtml(sheet.name)}</h2>\n<table>\n${rows}\n</table>\n`;
  });
  return page(content.title, tables.join(''));
}

function slidesHtml(content: SlidesContent, assets: Assets): string {
  const sections = content.slides.map((slide) => {
    const elements = slide.elements.map((element) =>
      element.type === 'text' ? `<p>${escapeHtml(element.text)}</p>` : `<img src="${dataUrl(assets.get(element.asset))}" alt="${escapeHtml(element.alt)}">`);
    return `<section>\n${elements.join('\n')}\n</section>\n`;
  });
  return page(content.title, sections.join(''));
}

function slidesText(content: SlidesContent): string {
  return content.slides
    .map((slide) => slide.elements.filter((element) => element.type === 'text').map((element) => (element as { text: string }).text).join('\n'))
    .join('\n\n') + '\n';
}

// The characters a worksheet's name may not hold, and its length.
function worksheetName(name: string, taken: Set<string>): string {
  const base = name.replace(/[[\]:*?/\\]/g, ' ').trim().slice(0, 31) || 'Folha';
  let chosen = base;
  for (let number = 2; taken.has(chosen.toLowerCase()); number += 1) chosen = `${base.slice(0, 27)} (${number})`;
  taken.add(chosen.toLowerCase());
  return chosen;
}

type WorkbookValue = import('exceljs').CellValue;

// A value as the workbook holds it: a date as a date, a truth value as one, an error as an
// error, a number as a number, anything else as text.
function typedValue(text: string, type: CellInfo['type']): WorkbookValue {
  const moment = type === 'date' ? dateOfCell(text) : null;
  if (moment) return moment;
  if (type === 'boolean' && (text === 'TRUE' || text === 'FALSE')) return text === 'TRUE';
  if (type === 'error') return { error: text } as WorkbookValue;
  const number = Number(text);
  return text.trim() !== '' && Number.isFinite(number) ? number : text;
}

const workbookErrors = ['#NULL!', '#DIV/0!', '#VALUE!', '#REF!', '#NAME?', '#NUM!', '#N/A'];

// A cell as the workbook holds it: a formula ("=SUM(A1:A3)") as a formula the program that
// opens the file works out again, with the result the sheet has for it; any other value typed.
// A result that is an error no workbook knows (a cycle of cells) is left for that program to find.
function workbookValue(text: string, info: CellInfo | undefined): WorkbookValue {
  if (!text.startsWith('=') || text.length === 1) return typedValue(text, info?.type);
  const unwritten = info?.result === undefined || (info.type === 'error' && !workbookErrors.includes(info.result));
  const result = unwritten ? {} : { result: typedValue(info.result!, info.type) };
  return { formula: text.slice(1), ...result } as WorkbookValue;
}

// The format a cell is shown in: its own, or for a date without one the date (and time) in full.
function numberFormat(text: string, info: CellInfo | undefined): string | undefined {
  if (info?.format) return info.format;
  if (info?.type !== 'date') return undefined;
  return (info.result ?? text).includes('T') ? 'yyyy-mm-dd hh:mm' : 'yyyy-mm-dd';
}

async function workbook(content: SheetContent): Promise<Uint8Array> {
  const { default: ExcelJS } = await import('exceljs');
  const book = new ExcelJS.Workbook();
  // The results kept are worked out again by the program that opens it.
  book.calcProperties.fullCalcOnLoad = true;
  const taken = new Set<string>();
  for (const sheet of recalculated(content, []).sheets) {
    const worksheet = book.addWorksheet(worksheetName(sheet.name, taken));
    for (const range of sheet.merges ?? []) worksheet.mergeCells(range);
    for (const [at, text] of Object.entries(sheet.cells)) {
      const info = sheet.info?.[at];
      const cell = worksheet.getCell(at);
      cell.value = workbookValue(text, info);
      const format = numberFormat(text, info);
      if (format) cell.numFmt = format;
    }
  }
  return new Uint8Array(await book.xlsx.writeBuffer());
}

const imageTypes: Record<string, 'png' | 'jpg' | 'gif' | 'bmp'> = { 'image/png': 'png', 'image/jpeg': 'jpg', 'image/gif': 'gif', 'image/bmp': 'bmp' };

// The numbering a Word document's numbered lists count by, and the character style its code
// is set in (named as Word's readers know it).
const wordNumbers = 'zelvo-numbers';
const wordCode = { id: 'VerbatimChar', name: 'Verbatim Char' };
const levels = Array.from({ length: deepestLevel + 1 }, (_, level) => level);
// The width between an A4 page's margins, in the pixels a Word document's images are sized in.
const wordPageWidth = 600;

async function wordDocument(content: DocumentContent, assets: Assets): Promise<Uint8Array> {
  const word = await import('docx');
  const { AlignmentType, Document, HeadingLevel, ImageRun, LevelFormat, Packer, TextRun } = word;
  const headings = [HeadingLevel.HEADING_1, HeadingLevel.HEADING_2, HeadingLevel.HEADING_3, HeadingLevel.HEADING_4, HeadingLevel.HEADING_5, HeadingLevel.HEADING_6];
  // A line break inside a run is a break before the text that follows it.
  const textRuns = (run: Run): ParagraphChild[] => {
    const lines = run.text.split('\n').map((text, line) => new TextRun({
      text, bold: run.bold, italics: run.italic, style: run.code ? wordCode.id : run.link ? 'Hyperlink' : undefined, break: line > 0 ? 1 : undefined,
    }));
    return run.link ? [new word.ExternalHyperlink({ link: run.link, children: lines })] : lines;
  };
  // A cell's lines are paragraphs of their own; an empty cell still holds one.
  const cellParagraphs = (cell: Paragraph) => {
    const lines = cell.text === '' ? [[]] : splitLines(runsOf(cell));
    return lines.map((runs) => new word.Paragraph({ children: runs.flatMap(textRuns) }));
  };
  const table = (block: Table) => new word.Table({
    width: { size: 100, type: word.WidthType.PERCENTAGE },
    rows: squared(block).map((cells, index) => new word.TableRow({
      // Left out rather than turned off on the other rows: some readers take any mark for a header.
      ...(block.header && index === 0 && { tableHeader: true }),
      children: cells.map((cell) => new word.TableCell({ children: cellParagraphs(cell), columnSpan: cell.columns, rowSpan: cell.rows })),
    })),
  });
  // Each numbered list counts from one; the items nested in it count within it.
  let list = 0;
  const children = content.blocks.flatMap<FileChild>((block, index) => {
    if (block.type === 'heading') return [new word.Paragraph({ text: block.text, heading: headings[block.level - 1] })];
    if (block.type === 'table') return [table(block)];
    if (block.type === 'paragraph') {
      const before = content.blocks[index - 1];
      if (block.list === 'number' && !(before?.type === 'paragraph' && before.list)) list += 1;
      return [new word.Paragraph({
        children: runsOf(block).flatMap(textRuns),
        ...(block.list === 'bullet' && { bullet: { level: levelOf(block) } }),
        ...(block.list === 'number' && { numbering: { reference: wordNumbers, level: levelOf(block), instance: list } }),
      })];
    }
    const asset = assets.get(block.asset);
    const type = asset && imageTypes[asset.mime];
    if (!asset || !type) return [];
    const data = bytesOf(asset.base64);
    const image = new ImageRun({ type, data, transformation: shownSize(data), altText: { name: block.alt, description: block.alt, title: block.alt } });
    return [new word.Paragraph({ children: [image] })];
  });
  const document = new Document({
    title: content.title,
    styles: { characterStyles: [{ ...wordCode, run: { font: 'Courier New' } }] },
    numbering: {
      config: [{
        reference: wordNumbers,
        levels: levels.map((level) => ({ level, format: LevelFormat.DECIMAL, text: `%${level + 1}.`, alignment: AlignmentType.START, style: { paragraph: { indent: { left: 720 * (level + 1), hanging: 360 } } } })),
      }],
    },
    sections: [{ children }],
  });
  return new Uint8Array(await (await Packer.toBlob(document)).arrayBuffer());
}

// An image's width and height in pixels as its header gives them (PNG, GIF, BMP, JPEG); null
// when the header is not one of those.
function pixelSize(bytes: Uint8Array): { width: number; height: number } | null {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const has = (length: number) => bytes.length >= length;
  if (has(24) && view.getUint32(0) === 0x89504e47) return { width: view.getUint32(16), height: view.getUint32(20) };
  if (has(10) && view.getUint32(0) === 0x47494638) return { width: view.getUint16(6, true), height: view.getUint16(8, true) };
  if (has(26) && view.getUint16(0) === 0x424d) return { width: Math.abs(view.getInt32(18, true)), height: Math.abs(view.getInt32(22, true)) };
  if (!has(4) || view.getUint16(0) !== 0xffd8) return null;
  // A JPEG's size stands in its frame header, after the segments before it.
  for (let at = 2; at + 9 <= bytes.length && bytes[at] === 0xff; at += 2 + view.getUint16(at + 2)) {
    const marker = bytes[at + 1]!;
    if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc)
      return { width: view.getUint16(at + 7), height: view.getUint16(at + 5) };
  }
  return null;
}

// The size an image is shown at in a Word document: its own, narrowed to the page's width
// with its proportions kept.
function shownSize(bytes: Uint8Array): { width: number; height: number } {
  const size = pixelSize(bytes);
  if (!size || size.width <= 0 || size.height <= 0) return { width: 480, height: 320 };
  const scale = Math.min(1, wordPageWidth / size.width);
  return { width: Math.round(size.width * scale), height: Math.round(size.height * scale) };
}

// The runs' lines, each as its runs, at every line break.
function splitLines(runs: Run[]): Run[][] {
  const lines: Run[][] = [[]];
  for (const run of runs)
    run.text.split('\n').forEach((text, index) => {
      if (index > 0) lines.push([]);
      if (text !== '') lines[lines.length - 1]!.push({ ...run, text });
    });
  return lines;
}

async function presentation(content: SlidesContent, assets: Assets): Promise<Uint8Array> {
  const { default: PptxGenJS } = await import('pptxgenjs');
  const deck = new PptxGenJS();
  deck.layout = content.aspect.width / content.aspect.height < 1.5 ? 'LAYOUT_4x3' : 'LAYOUT_16x9';
  deck.title = content.title;
  for (const slide of content.slides) {
    const drawn = deck.addSlide();
    const height = 5 / Math.max(1, slide.elements.length);
    slide.elements.forEach((element, index) => {
      const place = { x: 0.5, y: 0.3 + index * height, w: 9, h: height * 0.9 };
      if (element.type === 'text') drawn.addText(element.text, { ...place, fontSize: 24 });
      else {
        const asset = assets.get(element.asset);
        if (asset) drawn.addImage({ ...place, data: `${asset.mime};base64,${asset.base64}`, altText: element.alt });
      }
    });
  }
  return (await deck.write({ outputType: 'uint8array' })) as Uint8Array;
}

interface PdfPageImage {
  width: number;
  height: number;
  bytes: Uint8Array;
  jpeg: boolean;
}

// A PDF of one image per page, each page the size (in points) its image was painted at.
async function pdfOfImages(title: string, pages: PdfPageImage[]): Promise<Uint8Array> {
  const { PDFDocument } = await import('pdf-lib');
  const file = await PDFDocument.create();
  if (title.trim() !== '') file.setTitle(title);
  for (const page of pages) {
    const image = page.jpeg ? await file.embedJpg(page.bytes) : await file.embedPng(page.bytes);
    file.addPage([page.width, page.height]).drawImage(image, { x: 0, y: 0, width: page.width, height: page.height });
  }
  return file.save();
}

// A PDF project's pages keep their images as they are; other content is painted first.
async function pdfDocument(content: PaintableContent, assets: Assets, painter?: Painter): Promise<Uint8Array> {
  if (content.kind === 'pdf') return pdfOfImages(content.title, projectImages(content, assets));
  const painted = await paintPages(content, assets, painter);
  const pages: PdfPageImage[] = [];
  for (const page of painted) pages.push({ width: page.width, height: page.height, bytes: await canvasBytes(page.canvas, 'image/png'), jpeg: false });
  return pdfOfImages(content.title, pages);
}

function projectImages(content: PdfContent, assets: Assets): PdfPageImage[] {
  return content.pages.flatMap((page) => {
    const asset = assets.get(page.asset);
    return asset ? [{ width: page.width, height: page.height, bytes: bytesOf(asset.base64), jpeg: asset.mime === 'image/jpeg' }] : [];
  });
}

// Page `page` (from 0; the last one when there are fewer) as an image of `format`.
async function pageImage(content: PaintableContent, format: 'png' | 'jpeg', page: number, assets: Assets, painter?: Painter): Promise<Uint8Array> {
  const pages: PaintedPage[] = await paintPages(content, assets, painter);
  const chosen = pages[Math.max(0, Math.min(page, pages.length - 1))];
  if (!chosen) throw new Error('no page to export');
  return canvasBytes(chosen.canvas, format === 'png' ? 'image/png' : 'image/jpeg');
}

export interface ExportOptions {
  // The page an image export holds, from 0.
  page?: number;
  painter?: Painter;
}

// The bytes of `content` in `format`; the format is one of those its kind offers.
export async function exportBytes(content: Content, format: EditorExportFormat, assets: Assets, options: ExportOptions = {}): Promise<Uint8Array> {
  const text = (value: string) => encoder.encode(value);
  if (content.kind !== 'sheet' && (format === 'png' || format === 'jpeg')) return pageImage(content, format, options.page ?? 0, assets, options.painter);
  if (content.kind !== 'sheet' && format === 'pdf') return pdfDocument(content, assets, options.painter);
  switch (content.kind) {
    case 'document':
      if (format === 'docx') return wordDocument(content, assets);
      if (format === 'html') return text(documentHtml(content, assets));
      if (format === 'md') return text(documentMarkdown(content));
      return text(documentText(content));
    case 'sheet':
      if (format === 'xlsx') return workbook(content);
      if (format === 'html') return text(sheetHtml(content));
      return text(separatedValues(content, format === 'tsv' ? '\t' : ';'));
    case 'slides':
      if (format === 'pptx') return presentation(content, assets);
      if (format === 'html') return text(slidesHtml(content, assets));
      return text(slidesText(content));
    case 'pdf':
      throw new Error(`no ${format} export of a PDF project`);
  }
}
