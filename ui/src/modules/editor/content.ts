// The editor page's own content: what a document, a sheet, slides or a PDF project hold as
// the page edits them, written into the content JSON a save, a recovery copy or a template
// carries. Every form starts with schemaVersion 1, its kind and title, and lists the images
// it uses by asset id (the SHA-256 of the image's bytes, as the native container names them).
import type { EditorKind } from '../../bridge/contract';
import { decimalSeparator } from '../../shared/format';

// A stretch of a paragraph's text in one style.
export interface Run {
  text: string;
  bold?: true;
  italic?: true;
  // Code within the text, set in a fixed-width face.
  code?: true;
  // The address the text links to: a web page's or a mail's (http, https, mailto).
  link?: string;
}
export type Mark = 'bold' | 'italic';
export type ListKind = 'bullet' | 'number';
export type HeadingLevel = 1 | 2 | 3 | 4 | 5 | 6;
export const headingLevels: readonly HeadingLevel[] = [1, 2, 3, 4, 5, 6];

// Whether `address` is one a link may lead to: a web page or a mail, never a script or a file.
export const isLinkAddress = (address: string) => /^(https?:\/\/|mailto:)/i.test(address.trim());

// How deep a list may nest: its items' levels go from 0 to this.
export const deepestLevel = 8;

// A paragraph's text is always whole in `text`; `runs` (which add up to it) are there only when
// part of it is bold, italic or code, and `list` when it is an item of a bulleted or numbered
// list, with `level` when the item is nested under another (1 under a top item, and so on).
export type Paragraph = { type: 'paragraph'; text: string; runs?: Run[]; list?: ListKind; level?: number };

// A table's rows of cells, each cell a paragraph of its own that may span several columns and
// rows (a row leaves out the cells a span from above covers); `header` when its first row heads
// the columns.
export type TableCell = Paragraph & { columns?: number; rows?: number };
export type Table = { type: 'table'; header: boolean; rows: TableCell[][] };

const spanOf = (value: unknown) => (typeof value === 'number' && Number.isInteger(value) && value > 1 ? Math.min(value, 1000) : undefined);

// The cell with these spans, each kept when it is more than one.
export function spanned(cell: Paragraph, columns: unknown, rows: unknown): TableCell {
  const across = spanOf(columns);
  const down = spanOf(rows);
  return { ...cell, ...(across && { columns: across }), ...(down && { rows: down }) };
}

// The table on its grid: each row's cells with the column each starts at, how many columns the
// row leaves free at its end, and the grid's width.
export function tableLayout(table: Table): { width: number; rows: { placed: { cell: TableCell; column: number }[]; free: number }[] } {
  const covered: number[] = [];
  const laid = table.rows.map((cells) => {
    let column = 0;
    let occupied = covered.filter((rows) => rows > 0).length;
    const placed = cells.map((cell) => {
      while ((covered[column] ?? 0) > 0) column += 1;
      const at = column;
      for (let each = 0; each < (cell.columns ?? 1); each += 1) covered[at + each] = cell.rows ?? 1;
      column += cell.columns ?? 1;
      occupied += cell.columns ?? 1;
      return { cell, column: at };
    });
    covered.forEach((rows, index) => (covered[index] = Math.max(0, rows - 1)));
    return { placed, occupied, end: column };
  });
  const width = Math.max(1, ...laid.map((row) => Math.max(row.occupied, row.end)));
  return { width, rows: laid.map(({ placed, occupied }) => ({ placed, free: Math.max(0, width - occupied) })) };
}

export type Block =
  | { type: 'heading'; level: HeadingLevel; text: string }
  | Paragraph
  | Table
  | { type: 'image'; asset: string; alt: string };

// What a cell holds besides its text: a date ("2024-03-05", or "2024-03-05T13:30:00" with its
// time), a truth value ("TRUE" or "FALSE") or an error ("#DIV/0!") rather than text or a number;
// the number format the file shows it in ("#,##0.00", "0%", "dd/mm/yyyy"); and for a formula
// the result the file last worked out, as a cell's text of that type.
export type CellType = 'date' | 'boolean' | 'error';
export interface CellInfo {
  type?: CellType;
  format?: string;
  result?: string;
}

export interface Sheet {
  id: string;
  name: string;
  cells: Record<string, string>;  // by address ("A1"); an empty cell is absent
  // By address, for the cells that hold more than text or a plain number.
  info?: Record<string, CellInfo>;
  // The ranges of cells merged into one ("A1:B2"), which shows and holds its first cell's value.
  merges?: string[];
}

export type SlideElement = { type: 'text'; text: string } | { type: 'image'; asset: string; alt: string };

export interface Slide {
  id: string;
  elements: SlideElement[];
}

// A page of a PDF project: its image (drawn from the PDF when it was imported) and its size in
// points, as the PDF gave it.
export interface PdfPage {
  id: string;
  asset: string;
  width: number;
  height: number;
}

interface Header {
  schemaVersion: 1;
  title: string;
  assets: { id: string }[];
}

export type DocumentContent = Header & { kind: 'document'; page: { size: 'A4' }; blocks: Block[] };
export type SheetContent = Header & { kind: 'sheet'; sheets: Sheet[]; activeSheetId: string };
export type SlidesContent = Header & {
  kind: 'slides';
  theme: { name: string };
  aspect: { width: number; height: number };
  slides: Slide[];
};
export type PdfContent = Header & { kind: 'pdf'; pages: PdfPage[] };
export type Content = DocumentContent | SheetContent | SlidesContent | PdfContent;

// An image the document holds: its type and bytes in base64, under its asset id.
export interface Asset {
  id: string;
  mime: string;
  base64: string;
}

export const gridColumns = 8;
export const gridRows = 20;

let serial = 0;
// An id for a new sheet or slide, unique within the page.
export function freshId(prefix: string): string {
  serial += 1;
  return `${prefix}-${Date.now().toString(36)}-${serial}`;
}

export function blankContent(kind: EditorKind, title: string): Content {
  const header = { schemaVersion: 1 as const, title, assets: [] };
  switch (kind) {
    case 'document':
      return { ...header, kind, page: { size: 'A4' }, blocks: [{ type: 'paragraph', text: '' }] };
    case 'sheet': {
      const sheet = { id: freshId('sheet'), name: '1', cells: {} };
      return { ...header, kind, sheets: [sheet], activeSheetId: sheet.id };
    }
    case 'slides':
      return { ...header, kind, theme: { name: 'light' }, aspect: { width: 16, height: 9 }, slides: [{ id: freshId('slide'), elements: [{ type: 'text', text: '' }] }] };
    case 'pdf':
      return { ...header, kind, pages: [] };
  }
}

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);
const isString = (value: unknown): value is string => typeof value === 'string';

function blockOf(value: unknown): Block | null {
  if (!isObject(value)) return null;
  if (value.type === 'heading' && isString(value.text)) {
    const level = headingLevels.find((each) => each === value.level) ?? 1;
    return { type: 'heading', level, text: value.text };
  }
  if (value.type === 'paragraph') return paragraphOf(value);
  if (value.type === 'table' && Array.isArray(value.rows)) {
    const cellOf = (cell: unknown) => {
      const read = paragraphOf(cell);
      return read && isObject(cell) ? spanned(read, cell.columns, cell.rows) : null;
    };
    const rows = all(value.rows, (row) => all(row, cellOf));
    return rows ? { type: 'table', header: value.header === true, rows } : null;
  }
  if (value.type === 'image' && isString(value.asset)) return { type: 'image', asset: value.asset, alt: isString(value.alt) ? value.alt : '' };
  return null;
}

function paragraphOf(value: unknown): Paragraph | null {
  if (!isObject(value) || value.type !== 'paragraph' || !isString(value.text)) return null;
  const runs = value.runs === undefined ? [] : all(value.runs, runOf);
  if (!runs || (runs.length > 0 && runs.map((run) => run.text).join('') !== value.text)) return null;
  const list = value.list === 'bullet' || value.list === 'number' ? value.list : undefined;
  const level = typeof value.level === 'number' && Number.isInteger(value.level) ? value.level : 0;
  return paragraph(runs.length > 0 ? runs : [{ text: value.text }], list, level);
}

function runOf(value: unknown): Run | null {
  if (!isObject(value) || !isString(value.text)) return null;
  return {
    text: value.text, ...(value.bold === true && { bold: true as const }), ...(value.italic === true && { italic: true as const }),
    ...(value.code === true && { code: true as const }), ...(isString(value.link) && isLinkAddress(value.link) && { link: value.link }),
  };
}

const sameStyle = (a: Run, b: Run) => a.bold === b.bold && a.italic === b.italic && a.code === b.code && a.link === b.link;

// The runs with empty ones left out and neighbours of one style joined.
export function joinedRuns(runs: Run[]): Run[] {
  const joined: Run[] = [];
  for (const run of runs) {
    if (run.text === '') continue;
    const last = joined[joined.length - 1];
    if (last && sameStyle(last, run)) joined[joined.length - 1] = { ...last, text: last.text + run.text };
    else joined.push({ ...run });
  }
  return joined;
}

// A paragraph of these runs, which keeps `runs` only when some of it is bold, italic, code or a link; a
// list's item keeps its level when it is nested.
export function paragraph(runs: Run[], list?: ListKind, level = 0): Paragraph {
  const joined = joinedRuns(runs);
  const text = joined.map((run) => run.text).join('');
  const styled = joined.some((run) => run.bold || run.italic || run.code || run.link);
  return {
    type: 'paragraph', text, ...(styled && { runs: joined }), ...(list && { list }), ...(list && level > 0 && { level: Math.min(deepestLevel, level) }),
  };
}

// The number each block shows when it is an item of a numbered list: one more than the item
// before it at its level in the same list, counting from one after anything else; 0 otherwise.
export function listNumbers(blocks: Block[]): number[] {
  const counted: { kind: ListKind; number: number }[] = [];
  return blocks.map((block) => {
    if (block.type !== 'paragraph' || !block.list) {
      counted.length = 0;
      return 0;
    }
    const level = block.level ?? 0;
    counted.length = Math.min(counted.length, level + 1);
    const before = counted[level];
    const number = block.list === 'number' ? (before?.kind === 'number' ? before.number + 1 : 1) : 0;
    counted[level] = { kind: block.list, number };
    return number;
  });
}

export const runsOf = (block: Paragraph): Run[] => block.runs ?? (block.text === '' ? [] : [{ text: block.text }]);

// The runs with `mark` turned on from `start` to `end` (character offsets), or off when that
// stretch already has it throughout.
export function toggledMark(runs: Run[], start: number, end: number, mark: Mark): Run[] {
  if (end <= start) return runs;
  const pieces: { run: Run; inside: boolean }[] = [];
  let at = 0;
  for (const run of runs) {
    const from = at;
    at += run.text.length;
    const cuts = [from, Math.min(Math.max(start, from), at), Math.min(Math.max(end, from), at), at];
    for (let index = 0; index < 3; index += 1)
      if (cuts[index + 1]! > cuts[index]!)
        pieces.push({ run: { ...run, text: run.text.slice(cuts[index]! - from, cuts[index + 1]! - from) }, inside: index === 1 });
  }
  const on = !pieces.filter((piece) => piece.inside).every((piece) => piece.run[mark]);
  return joinedRuns(pieces.map(({ run, inside }) => {
    if (!inside) return run;
    const rest = { ...run };
    delete rest[mark];
    return on ? { ...rest, [mark]: true as const } : rest;
  }));
}

function cellsOf(value: unknown): Record<string, string> | null {
  if (!isObject(value)) return null;
  const cells: Record<string, string> = {};
  for (const [address, text] of Object.entries(value)) {
    if (!parseAddress(address) || !isString(text)) return null;
    if (text !== '') cells[address] = text;
  }
  return cells;
}

const cellTypes: readonly unknown[] = ['date', 'boolean', 'error'] satisfies CellType[];

function cellInfoOf(value: unknown): CellInfo | null {
  if (!isObject(value)) return null;
  const type = cellTypes.includes(value.type) ? (value.type as CellType) : undefined;
  return { ...(type && { type }), ...(isString(value.format) && { format: value.format }), ...(isString(value.result) && { result: value.result }) };
}

function sheetOf(value: unknown): Sheet | null {
  if (!isObject(value) || !isString(value.id)) return null;
  const cells = cellsOf(value.cells);
  if (!cells || !isObject(value.info ?? {})) return null;
  const sheet: Sheet = { id: value.id, name: isString(value.name) ? value.name : value.id, cells };
  if (value.info !== undefined) {
    sheet.info = {};
    for (const [at, each] of Object.entries(value.info as object)) {
      const read = cellInfoOf(each);
      if (!read || !parseAddress(at)) return null;
      if (cells[at] !== undefined) sheet.info[at] = read;
    }
  }
  if (value.merges === undefined) return sheet;
  const merges = all(value.merges, (range) => (isString(range) && rangeOf(range) ? range : null));
  return merges ? { ...sheet, merges } : null;
}

function elementOf(value: unknown): SlideElement | null {
  if (!isObject(value)) return null;
  if (value.type === 'text' && isString(value.text)) return { type: 'text', text: value.text };
  if (value.type === 'image' && isString(value.asset)) return { type: 'image', asset: value.asset, alt: isString(value.alt) ? value.alt : '' };
  return null;
}

const isSize = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value) && value > 0;

function pageOf(value: unknown): PdfPage | null {
  if (!isObject(value) || !isString(value.id) || !isString(value.asset) || !isSize(value.width) || !isSize(value.height)) return null;
  return { id: value.id, asset: value.asset, width: value.width, height: value.height };
}

function all<T>(values: unknown, each: (value: unknown) => T | null): T[] | null {
  if (!Array.isArray(values)) return null;
  const read = values.map(each);
  return read.every((item): item is T => item !== null) ? read : null;
}

// The content a saved file, a recovery copy or a template holds, read back; null when the text
// is not content of this kind (another program's JSON, a damaged copy).
export function readContent(text: string, kind: EditorKind): Content | null {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isObject(value) || value.schemaVersion !== 1 || value.kind !== kind) return null;
  const title = isString(value.title) ? value.title : '';
  const assets = all(value.assets ?? [], (item) => (isObject(item) && isString(item.id) ? { id: item.id } : null));
  if (!assets) return null;
  const header = { schemaVersion: 1 as const, title, assets };
  switch (kind) {
    case 'document': {
      const blocks = all(value.blocks, blockOf);
      return blocks ? { ...header, kind, page: { size: 'A4' }, blocks } : null;
    }
    case 'sheet': {
      const sheets = all(value.sheets, sheetOf);
      if (!sheets || sheets.length === 0) return null;
      const active = sheets.find((sheet) => sheet.id === value.activeSheetId) ?? sheets[0]!;
      return { ...header, kind, sheets, activeSheetId: active.id };
    }
    case 'slides': {
      const slides = all(value.slides, (slide) => {
        if (!isObject(slide) || !isString(slide.id)) return null;
        const elements = all(slide.elements, elementOf);
        return elements ? { id: slide.id, elements } : null;
      });
      const aspect = isObject(value.aspect) && typeof value.aspect.width === 'number' && typeof value.aspect.height === 'number'
        ? { width: value.aspect.width, height: value.aspect.height } : { width: 16, height: 9 };
      const theme = isObject(value.theme) && isString(value.theme.name) ? { name: value.theme.name } : { name: 'light' };
      return slides ? { ...header, kind, theme, aspect, slides } : null;
    }
    case 'pdf': {
      const pages = all(value.pages, pageOf);
      return pages ? { ...header, kind, pages } : null;
    }
  }
}

// The asset ids the content uses, in the order it shows them, each once.
export function usedAssets(content: Content): string[] {
  const ids: string[] = [];
  const add = (id: string) => ids.includes(id) || ids.push(id);
  if (content.kind === 'document') content.blocks.forEach((block) => block.type === 'image' && add(block.asset));
  if (content.kind === 'slides') content.slides.forEach((slide) => slide.elements.forEach((element) => element.type === 'image' && add(element.asset)));
  if (content.kind === 'pdf') content.pages.forEach((page) => add(page.asset));
  return ids;
}

// The content as it is written: its assets list names exactly the images it uses.
export function contentText(content: Content): string {
  return JSON.stringify({ ...content, assets: usedAssets(content).map((id) => ({ id })) });
}

// --- The sheet grid ---

// "A1" as its column and row, both from 0; null for anything that is not a cell of the grid.
export function parseAddress(address: string): { column: number; row: number } | null {
  const match = /^([A-Z]{1,2})([1-9][0-9]{0,4})$/.exec(address);
  if (!match) return null;
  const letters = match[1]!;
  const column = letters.length === 1 ? letters.charCodeAt(0) - 65 : (letters.charCodeAt(0) - 64) * 26 + letters.charCodeAt(1) - 65;
  return { column, row: Number(match[2]) - 1 };
}

// "A1:B2" as its first and last cells; null for anything else.
export function rangeOf(range: string): { first: { column: number; row: number }; last: { column: number; row: number } } | null {
  const [from, to, ...rest] = range.split(':');
  const first = from ? parseAddress(from) : null;
  const last = to ? parseAddress(to) : null;
  return first && last && rest.length === 0 && first.column <= last.column && first.row <= last.row ? { first, last } : null;
}

// Whether the cell at `at` is covered by a merged range other than as its first cell.
export function coveredByMerge(sheet: Sheet, at: string): boolean {
  const cell = parseAddress(at);
  return cell !== null && (sheet.merges ?? []).some((range) => {
    const { first, last } = rangeOf(range)!;
    const inside = cell.column >= first.column && cell.column <= last.column && cell.row >= first.row && cell.row <= last.row;
    return inside && (cell.column !== first.column || cell.row !== first.row);
  });
}

export function columnName(column: number): string {
  const letter = (index: number) => String.fromCharCode(65 + index);
  return column < 26 ? letter(column) : letter(Math.floor(column / 26) - 1) + letter(column % 26);
}

export function address(column: number, row: number): string {
  return `${columnName(column)}${row + 1}`;
}

// A cell keeps a number as a file writes it ("62.5"); the grid shows it, and takes it typed,
// with the decimal separator of the person's language ("62,5" in pt-PT). A date is kept as
// "2024-03-05" (with "T13:30:00" when it has a time of day) and shown and typed in the
// language's order of day, month and year. Any other text is shown and kept as it is.
export const keptNumber = /^-?[0-9]+(\.[0-9]+)?([eE][-+]?[0-9]+)?$/;

const keptDate = /^([0-9]{4})-([0-9]{2})-([0-9]{2})(?:T([0-9]{2}):([0-9]{2}):([0-9]{2})(\.[0-9]{1,3})?)?$/;

// The date a cell keeps as the moment it names, read as UTC (a workbook's dates have no zone).
export function dateOfCell(text: string): Date | null {
  const found = keptDate.exec(text);
  if (!found) return null;
  const [year, month, day, hours, minutes, seconds] = found.slice(1, 7).map((part) => Number(part ?? 0)) as [number, number, number, number, number, number];
  const moment = new Date(Date.UTC(year, month - 1, day, hours, minutes, seconds, Math.round(Number(found[7] ?? 0) * 1000)));
  return moment.getUTCDate() === day && moment.getUTCMonth() === month - 1 && hours < 24 && minutes < 60 && seconds < 60 ? moment : null;
}

// A moment as a cell keeps it: its date alone when it falls at midnight.
export function cellOfDate(moment: Date): string {
  const text = moment.toISOString().replace(/(\.000)?Z$/, '');
  return text.endsWith('T00:00:00') ? text.slice(0, 10) : text;
}

function dateFormat(locale: string, withTime: boolean): Intl.DateTimeFormat {
  return new Intl.DateTimeFormat(locale, {
    year: 'numeric', month: '2-digit', day: '2-digit', timeZone: 'UTC', ...(withTime && { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' as const }),
  });
}

// A date typed in the language's order ("05/03/2024" in pt-PT, "03/05/2024" in en-US, with
// "13:30" after it for a time of day) or as "2024-03-05", as a cell keeps it; null for anything else.
function typedDate(text: string, locale: string): string | null {
  if (/[^0-9\s./,:\-年月日]/.test(text)) return null;
  const numbers = text.match(/[0-9]+/g) ?? [];
  if (numbers.length !== 3 && numbers.length !== 5) return null;
  const order = /^[0-9]{4}\b/.test(text.trim()) ? ['year', 'month', 'day']
    : dateFormat(locale, false).formatToParts(0).map((part) => part.type).filter((type) => type === 'year' || type === 'month' || type === 'day');
  const part = (name: string) => numbers[order.indexOf(name)]!;
  if (part('year').length !== 4) return null;
  const pad = (value: string) => value.padStart(2, '0');
  const time = numbers.length === 5 ? `T${pad(numbers[3]!)}:${pad(numbers[4]!)}:00` : '';
  const kept = `${part('year')}-${pad(part('month'))}-${pad(part('day'))}${time}`;
  return dateOfCell(kept) ? cellOfDate(dateOfCell(kept)!) : null;
}

// A number format the grid shows in the language's own way: fixed decimals ("0.00"), grouped
// thousands ("#,##0.00") and percentages ("0%", "0.0%"); any other is shown as the number is.
const shownFormat = /^(#,##)?0(?:\.(0+))?(%)?$/;

function numberFormat(locale: string, format: string | undefined): Intl.NumberFormat | null {
  const found = format ? shownFormat.exec(format) : null;
  if (!found) return null;
  const decimals = found[2]?.length ?? 0;
  return new Intl.NumberFormat(locale, {
    // Thousands grouped as the language groups them (pt-PT leaves 1234 whole).
    style: found[3] ? 'percent' : 'decimal', useGrouping: found[1] ? 'auto' : false, minimumFractionDigits: decimals,
    maximumFractionDigits: decimals,
  });
}

export function shownCell(text: string, locale: string, info?: CellInfo): string {
  const value = text.startsWith('=') ? null : text;
  const moment = value !== null && info?.type === 'date' ? dateOfCell(value) : null;
  if (moment) return dateFormat(locale, text.includes('T')).format(moment);
  const format = value !== null && keptNumber.test(value) ? numberFormat(locale, info?.format) : null;
  if (format) return format.format(Number(value));
  return keptNumber.test(text) ? text.replace('.', decimalSeparator(locale)) : text;
}

// A number typed as the grid shows it in a format: with the language's grouping of thousands,
// or as a percentage; null for anything else.
function typedFormatted(text: string, locale: string): string | null {
  const parts = new Intl.NumberFormat(locale).formatToParts(11111.5);
  const group = parts.find((part) => part.type === 'group')?.value ?? ',';
  const decimal = decimalSeparator(locale);
  const percent = /^(.*?)\s*%$/.exec(text.trim());
  const digits = (percent ? percent[1]! : text.trim()).replaceAll('\u202f', ' ').replaceAll('\u00a0', ' ');
  const grouped = new RegExp(`^-?[0-9]{1,3}(${escapedForPattern(group.replace('\u00a0', ' ').replace('\u202f', ' '))}[0-9]{3})+(${escapedForPattern(decimal)}[0-9]+)?$`);
  const plain = new RegExp(`^-?[0-9]+(${escapedForPattern(decimal)}[0-9]+)?$`);
  if (!grouped.test(digits) && !(percent && plain.test(digits))) return null;
  const number = Number(digits.split(decimal).map((side) => side.replace(/[^0-9-]/g, '')).join('.'));
  return String(percent ? Math.round(number * 1e10) / 1e12 : number);
}

// The format a number typed grouped or as a percentage is shown in from then on, with the
// decimals it was typed with.
function typedFormat(text: string, locale: string): string {
  const decimals = text.split(decimalSeparator(locale))[1]?.replace(/[^0-9]/g, '').length ?? 0;
  return `${text.trim().endsWith('%') ? '' : '#,##'}0${decimals > 0 ? `.${'0'.repeat(decimals)}` : ''}${text.trim().endsWith('%') ? '%' : ''}`;
}

const escapedForPattern = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// What a cell typed into keeps: its text, and what it is besides (a date, a truth value) with
// the number format the cell had. A formula typed anew has no result until it is worked out.
export function typedCell(text: string, locale: string, before?: CellInfo): { text: string; info?: CellInfo } {
  const format = before?.format && { format: before.format };
  const kept = (value: string, type?: CellType) => ({ text: value, ...((type || format) && { info: { ...(type && { type }), ...format } }) });
  if (text.startsWith('=')) return kept(text);
  const truth = text.toUpperCase();
  if (before?.type === 'boolean' && (truth === 'TRUE' || truth === 'FALSE')) return kept(truth, 'boolean');
  const date = typedDate(text, locale);
  if (date) return kept(date, 'date');
  const formatted = typedFormatted(text, locale);
  if (formatted !== null) return { text: formatted, info: { format: before?.format ?? typedFormat(text, locale) } };
  const separator = decimalSeparator(locale);
  const number = text.match(/^(-?[0-9]+)(?:(.)([0-9]+))?$/);
  return kept(number && number[2] === separator ? `${number[1]}.${number[3]}` : text);
}

// The sheet with one cell changed, with what it holds besides its text; an empty text clears the cell.
export function withCell(sheet: Sheet, at: string, text: string, info?: CellInfo): Sheet {
  const cells = { ...sheet.cells };
  const kept = { ...sheet.info };
  delete kept[at];
  if (text === '') delete cells[at];
  else cells[at] = text;
  if (text !== '' && info && Object.keys(info).length > 0) kept[at] = info;
  const changed: Sheet = { ...sheet, cells, info: kept };
  if (Object.keys(kept).length === 0) delete changed.info;
  return changed;
}

// The rows and columns that hold text: at least the grid's size, more when a cell lies beyond it.
export function sheetExtent(sheet: Sheet): { columns: number; rows: number } {
  let columns = gridColumns;
  let rows = gridRows;
  for (const at of Object.keys(sheet.cells)) {
    const cell = parseAddress(at);
    if (!cell) continue;
    columns = Math.max(columns, cell.column + 1);
    rows = Math.max(rows, cell.row + 1);
  }
  return { columns, rows };
}

// The sheet's cells as rows of texts, up to the last row and column that hold text.
export function sheetRows(sheet: Sheet): string[][] {
  let columns = 0;
  let rows = 0;
  for (const at of Object.keys(sheet.cells)) {
    const cell = parseAddress(at)!;
    columns = Math.max(columns, cell.column + 1);
    rows = Math.max(rows, cell.row + 1);
  }
  return Array.from({ length: rows }, (_, row) => Array.from({ length: columns }, (_, column) => sheet.cells[address(column, row)] ?? ''));
}

// A sheet from rows of texts (an imported CSV or TSV file).
export function sheetFromRows(rows: string[][], name: string): Sheet {
  let sheet: Sheet = { id: freshId('sheet'), name, cells: {} };
  rows.forEach((cells, row) => cells.forEach((text, column) => (sheet = withCell(sheet, address(column, row), text))));
  return sheet;
}

// A new sheet named after the next free number.
export function addSheet(content: SheetContent): SheetContent {
  let number = content.sheets.length + 1;
  while (content.sheets.some((sheet) => sheet.name === String(number))) number += 1;
  const sheet: Sheet = { id: freshId('sheet'), name: String(number), cells: {} };
  return { ...content, sheets: [...content.sheets, sheet], activeSheetId: sheet.id };
}

// The content without the sheet; the last sheet stays.
export function removeSheet(content: SheetContent, id: string): SheetContent {
  if (content.sheets.length <= 1) return content;
  const index = content.sheets.findIndex((sheet) => sheet.id === id);
  if (index < 0) return content;
  const sheets = content.sheets.filter((sheet) => sheet.id !== id);
  const active = content.activeSheetId === id ? sheets[Math.min(index, sheets.length - 1)]!.id : content.activeSheetId;
  return { ...content, sheets, activeSheetId: active };
}

export function changeSheet(content: SheetContent, id: string, change: (sheet: Sheet) => Sheet): SheetContent {
  return { ...content, sheets: content.sheets.map((sheet) => (sheet.id === id ? change(sheet) : sheet)) };
}
