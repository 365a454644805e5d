// A sheet's formulas worked out: "=SUM(B2:D2)" read into a tree of numbers, texts, truth
// values, references to cells and ranges (on the same sheet or on another: Contas!A1,
// 'Os meus gastos'!A1:B3), operators and the functions below, then evaluated in the order the
// cells depend on one another. Each formula's result is kept in its cell's info, as a result
// the file last worked out is, so that the grid, a save and the editor's own file all carry it.
// A formula the sheet cannot work out (a function or a form of reference it does not know)
// keeps the result its file came with.
import { address, cellOfDate, dateOfCell, keptNumber, type CellInfo, type CellType, type Sheet, type SheetContent } from './content';

export type ErrorCode = '#DIV/0!' | '#REF!' | '#NAME?' | '#VALUE!' | '#NUM!' | '#N/A' | '#NULL!' | '#CIRC!';
// An error as a value; `unknown` when it stands for what this sheet cannot work out.
interface Failure { error: ErrorCode; unknown?: true }
// A cell's value: a number, a text, a truth value, an error, or nothing in an empty cell.
export type Value = number | string | boolean | Failure | null;

interface Place { column: number; row: number }
type Node =
  | { kind: 'value'; value: Value }
  | { kind: 'reference'; sheet: string | null; first: Place; last: Place }
  | { kind: 'unary'; operator: string; operand: Node }
  // Operators of one binding in a row ("1+2-3"), worked out from the left: a long row does not
  // nest deeper.
  | { kind: 'row'; first: Node; rest: { operator: string; operand: Node }[] }
  | { kind: 'call'; name: string; operands: Node[] };

const failure = (error: ErrorCode): Failure => ({ error });
const unknownFormula: Failure = { error: '#NAME?', unknown: true };
const isFailure = (value: Value): value is Failure => typeof value === 'object' && value !== null;
const errorCodes: readonly string[] = ['#DIV/0!', '#REF!', '#NAME?', '#VALUE!', '#NUM!', '#N/A', '#NULL!', '#CIRC!'];

// --- Reading a formula ---

class Unreadable extends Error {}

// A cell's place in a reference ("$B$7"); null past the last column or row a workbook has.
function placeOf(reference: string): Place | null {
  const found = /^\$?([A-Za-z]{1,3})\$?([0-9]+)$/.exec(reference);
  if (!found) return null;
  const [, letters, digits] = found;
  const column = [...letters!.toUpperCase()].reduce((sum, letter) => sum * 26 + letter.charCodeAt(0) - 64, 0) - 1;
  const row = Number(digits) - 1;
  return column < 16384 && row >= 0 && row < 1048576 ? { column, row } : null;
}

const tokenPatterns: [string, RegExp][] = [
  ['space', /^\s+/],
  ['number', /^([0-9]+(\.[0-9]*)?|\.[0-9]+)([eE][-+]?[0-9]+)?/],
  ['text', /^"((?:[^"]|"")*)"/],
  // A reference, with the sheet it is on when that is named, quoted or not.
  ['reference', /^(?:'((?:[^']|'')+)'!|([\p{L}\p{N}_.]+)!)?(\$?[A-Za-z]{1,3}\$?[0-9]+)(?::(\$?[A-Za-z]{1,3}\$?[0-9]+))?(?![\p{L}\p{N}_.(!])/u],
  ['error', /^#(DIV\/0!|REF!|NAME\?|VALUE!|NUM!|N\/A|NULL!)/],
  ['name', /^[\p{L}_][\p{L}\p{N}_.]*/u],
  ['operator', /^(<=|>=|<>|[-+*/^&=<>%(),])/],
];

interface Token { kind: string; text: string; found: RegExpExecArray }

function tokensOf(formula: string): Token[] {
  const tokens: Token[] = [];
  for (let rest = formula; rest !== '';) {
    let token: Token | null = null;
    for (const [kind, pattern] of tokenPatterns) {
      const found = pattern.exec(rest);
      if (found) {
        token = { kind, text: found[0], found };
        break;
      }
    }
    if (!token) throw new Unreadable();
    if (token.kind !== 'space') tokens.push(token);
    rest = rest.slice(token.text.length);
  }
  return tokens;
}

// How deep a formula's parentheses and calls may nest, and how long it may be (as long as a
// workbook's may), so that working it out stays within the stack.
const deepest = 100;
const longest = 8192;

// The formula's tree, from lowest binding to highest: comparison, "&", "+ -", "* /", "^",
// "%", a sign, then a value, a reference, a call or a formula in parentheses.
function parse(formula: string): Node {
  if (formula.length > longest) throw new Unreadable();
  const tokens = tokensOf(formula);
  let at = 0;
  let depth = 0;
  const peek = () => tokens[at];
  const take = (...operators: string[]) => {
    const token = peek();
    if (token?.kind !== 'operator' || !operators.includes(token.text)) return null;
    at += 1;
    return token.text;
  };
  const expect = (operator: string) => {
    if (!take(operator)) throw new Unreadable();
  };
  const binary = (operators: string[], next: () => Node) => (): Node => {
    const first = next();
    const rest: { operator: string; operand: Node }[] = [];
    for (let operator = take(...operators); operator; operator = take(...operators)) rest.push({ operator, operand: next() });
    return rest.length === 0 ? first : { kind: 'row', first, rest };
  };
  const primary = (): Node => {
    const token = tokens[at++];
    if (!token) throw new Unreadable();
    if (token.kind === 'number') return { kind: 'value', value: Number(token.text) };
    if (token.kind === 'text') return { kind: 'value', value: token.found[1]!.replaceAll('""', '"') };
    if (token.kind === 'error') return { kind: 'value', value: failure(token.text as ErrorCode) };
    if (token.kind === 'reference') return referenceOf(token.found);
    if (token.kind === 'name') return named(token.text.toUpperCase());
    if (token.text !== '(') throw new Unreadable();
    const inner = nested(comparison);
    expect(')');
    return inner;
  };
  const named = (name: string): Node => {
    if (!take('(')) return name === 'TRUE' || name === 'FALSE' ? { kind: 'value', value: name === 'TRUE' } : { kind: 'value', value: failure('#NAME?') };
    const operands: Node[] = [];
    if (!take(')')) {
      do operands.push(peek()?.text === ',' || peek()?.text === ')' ? { kind: 'value', value: null } : nested(comparison));
      while (take(','));
      expect(')');
    }
    return { kind: 'call', name, operands };
  };
  const nested = (read: () => Node) => {
    depth += 1;
    if (depth > deepest) throw new Unreadable();
    const node = read();
    depth -= 1;
    return node;
  };
  const signed = (): Node => {
    const operator = take('-', '+');
    return operator ? { kind: 'unary', operator, operand: nested(signed) } : primary();
  };
  const percent = () => {
    let node = signed();
    for (let count = 1; take('%'); count += 1) {
      if (count > deepest) throw new Unreadable();
      node = { kind: 'unary', operator: '%', operand: node };
    }
    return node;
  };
  const power = binary(['^'], percent);
  const product = binary(['*', '/'], power);
  const sum = binary(['+', '-'], product);
  const joined = binary(['&'], sum);
  const comparison: () => Node = binary(['=', '<>', '<', '<=', '>', '>='], joined);
  const tree = comparison();
  if (at !== tokens.length) throw new Unreadable();
  return tree;
}

type Reference = Extract<Node, { kind: 'reference' }>;
const isSingle = (reference: Reference) => reference.first.column === reference.last.column && reference.first.row === reference.last.row;

function referenceOf(found: RegExpExecArray): Node {
  const sheet = found[1]?.replaceAll("''", "'") ?? found[2] ?? null;
  const from = placeOf(found[3]!);
  const to = found[4] ? placeOf(found[4]) : from;
  if (!from || !to) return { kind: 'value', value: failure('#REF!') };
  const first = { column: Math.min(from.column, to.column), row: Math.min(from.row, to.row) };
  return { kind: 'reference', sheet, first, last: { column: Math.max(from.column, to.column), row: Math.max(from.row, to.row) } };
}

// --- Values ---

// A number as the sheet keeps it: to the fifteen digits a workbook holds.
const kept = (number: number) => Number(number.toPrecision(15));

function numberOf(value: Value): number | Failure {
  if (isFailure(value)) return value;
  if (typeof value === 'number') return value;
  if (typeof value === 'boolean') return value ? 1 : 0;
  if (value === null) return 0;
  const number = Number(value.trim());
  return value.trim() !== '' && Number.isFinite(number) ? number : failure('#VALUE!');
}

function textOf(value: Value): string | Failure {
  if (isFailure(value)) return value;
  if (typeof value === 'number') return String(kept(value));
  if (typeof value === 'boolean') return value ? 'TRUE' : 'FALSE';
  return value ?? '';
}

function truthOf(value: Value): boolean | Failure {
  if (isFailure(value) || typeof value === 'boolean') return value;
  if (typeof value === 'number') return value !== 0;
  if (value === null) return false;
  const upper = value.toUpperCase();
  return upper === 'TRUE' || upper === 'FALSE' ? upper === 'TRUE' : failure('#VALUE!');
}

// A number worked out, or #NUM! when it is none (an overflow, a root of a negative number).
const finite = (number: number): Value => (Number.isFinite(number) ? number : failure('#NUM!'));

const arithmetic: Record<string, (left: number, right: number) => Value> = {
  '+': (left, right) => finite(left + right),
  '-': (left, right) => finite(left - right),
  '*': (left, right) => finite(left * right),
  '/': (left, right) => (right === 0 ? failure('#DIV/0!') : finite(left / right)),
  '^': (left, right) => (left === 0 && right < 0 ? failure('#DIV/0!') : finite(left ** right)),
};

// Values in a workbook's order: numbers before texts (without regard to case) before truth
// values; an empty cell compares as the other side's kind of nothing.
function compared(left: Value, right: Value): number {
  const blank = (value: Value, other: Value) => (value !== null ? value : typeof other === 'string' ? '' : typeof other === 'boolean' ? false : 0);
  const [a, b] = [blank(left, right), blank(right, left)];
  const rank = (value: Value) => (typeof value === 'number' ? 0 : typeof value === 'string' ? 1 : 2);
  if (rank(a) !== rank(b)) return rank(a) - rank(b);
  const [x, y] = typeof a === 'string' ? [a.toUpperCase(), (b as string).toUpperCase()] : [Number(a), Number(b)];
  return x < y ? -1 : x > y ? 1 : 0;
}

const comparisons: Record<string, (order: number) => boolean> = {
  '=': (order) => order === 0, '<>': (order) => order !== 0, '<': (order) => order < 0,
  '<=': (order) => order <= 0, '>': (order) => order > 0, '>=': (order) => order >= 0,
};

// --- Evaluating ---

// What evaluation reads cells through: the sheet a name stands for (null when there is none),
// and the value of a cell on a sheet.
interface Cells {
  sheetNamed: (name: string | null) => Sheet | null;
  valueAt: (sheet: Sheet, at: string) => Value;
}

// The values of a reference's cells; an error when it names no sheet.
function referenced(node: Reference, cells: Cells): Value[] | Failure {
  const sheet = cells.sheetNamed(node.sheet);
  if (!sheet) return failure('#REF!');
  if (isSingle(node)) return [cells.valueAt(sheet, address(node.first.column, node.first.row))];
  // A range's empty cells are not visited one by one: they add nothing a function counts.
  return Object.keys(sheet.cells).filter((at) => covers(node, at)).map((at) => cells.valueAt(sheet, at));
}

// A function's operands as the values they stand for, each from a range as it is and each
// given directly `direct`.
type Operands = { fromRange: Value[]; direct: Value[] } | Failure;

function operandsOf(operands: Node[], cells: Cells): Operands {
  const fromRange: Value[] = [];
  const direct: Value[] = [];
  for (const operand of operands) {
    if (operand.kind === 'reference') {
      const values = referenced(operand, cells);
      if (!Array.isArray(values)) return values;
      fromRange.push(...values);
    } else direct.push(evaluate(operand, cells));
  }
  return { fromRange, direct };
}

// The numbers a function adds up: those in ranges (texts and truth values there are left out)
// and every operand given directly as a number; the first error there is instead.
function numbersIn(operands: Node[], cells: Cells): number[] | Failure {
  const read = operandsOf(operands, cells);
  if ('error' in read) return read;
  const numbers: number[] = [];
  for (const value of read.fromRange) {
    if (isFailure(value)) return value;
    if (typeof value === 'number') numbers.push(value);
  }
  for (const value of read.direct) {
    const number = numberOf(value);
    if (isFailure(number)) return number;
    numbers.push(number);
  }
  return numbers;
}

const over = (reduce: (numbers: number[]) => Value) => (operands: Node[], cells: Cells): Value => {
  if (operands.length === 0) return failure('#VALUE!');
  const numbers = numbersIn(operands, cells);
  return Array.isArray(numbers) ? reduce(numbers) : numbers;
};

const counted = (counts: (value: Value, direct: boolean) => boolean) => (operands: Node[], cells: Cells): Value => {
  const read = operandsOf(operands, cells);
  if ('error' in read) return read;
  return read.fromRange.filter((value) => counts(value, false)).length + read.direct.filter((value) => counts(value, true)).length;
};

// A function of a fixed number of numbers.
const ofNumbers = (least: number, most: number, work: (...numbers: number[]) => Value) => (operands: Node[], cells: Cells): Value => {
  if (operands.length < least || operands.length > most) return failure('#VALUE!');
  const numbers: number[] = [];
  for (const operand of operands) {
    const number = numberOf(evaluate(operand, cells));
    if (isFailure(number)) return number;
    numbers.push(number);
  }
  return work(...numbers);
};

// Half away from zero, as a workbook rounds, to `digits` decimals (tens, hundreds when negative).
function rounded(number: number, digits = 0): Value {
  const factor = 10 ** Math.trunc(digits);
  return finite((Math.sign(number) * Math.round(kept(Math.abs(number) * factor))) / factor);
}

const functions: Record<string, (operands: Node[], cells: Cells) => Value> = {
  SUM: over((numbers) => numbers.reduce((sum, number) => sum + number, 0)),
  AVERAGE: over((numbers) => (numbers.length === 0 ? failure('#DIV/0!') : numbers.reduce((sum, number) => sum + number, 0) / numbers.length)),
  // A range may hold more numbers than a call takes arguments.
  MIN: over((numbers) => (numbers.length === 0 ? 0 : numbers.reduce((least, number) => Math.min(least, number)))),
  MAX: over((numbers) => (numbers.length === 0 ? 0 : numbers.reduce((most, number) => Math.max(most, number)))),
  COUNT: counted((value, direct) => typeof value === 'number' || (direct && !isFailure(value) && value !== null && !isFailure(numberOf(value)))),
  COUNTA: counted((value) => value !== null),
  ROUND: ofNumbers(1, 2, rounded),
  ABS: ofNumbers(1, 1, Math.abs),
  IF: (operands, cells) => {
    if (operands.length < 2 || operands.length > 3) return failure('#VALUE!');
    const truth = truthOf(evaluate(operands[0]!, cells));
    if (isFailure(truth)) return truth;
    const chosen = truth ? operands[1]! : operands[2];
    return chosen ? evaluate(chosen, cells) : false;
  },
};

function evaluate(node: Node, cells: Cells): Value {
  switch (node.kind) {
    case 'value':
      return node.value;
    case 'reference': {
      const values = referenced(node, cells);
      if (!Array.isArray(values)) return values;
      return isSingle(node) ? values[0]! : failure('#VALUE!');
    }
    case 'unary': {
      if (node.operator === '+') return evaluate(node.operand, cells);
      const number = numberOf(evaluate(node.operand, cells));
      if (isFailure(number)) return number;
      return node.operator === '-' ? -number : node.operator === '%' ? number / 100 : number;
    }
    case 'call':
      return functions[node.name]?.(node.operands, cells) ?? unknownFormula;
    case 'row':
      return node.rest.reduce((left, { operator, operand }) => binaryValue(operator, left, evaluate(operand, cells)), evaluate(node.first, cells));
  }
}

function binaryValue(operator: string, left: Value, right: Value): Value {
  if (isFailure(left)) return left;
  if (isFailure(right)) return right;
  if (operator === '&') return (textOf(left) as string) + (textOf(right) as string);
  if (comparisons[operator]) return comparisons[operator](compared(left, right));
  const [a, b] = [numberOf(left), numberOf(right)];
  if (isFailure(a)) return a;
  if (isFailure(b)) return b;
  return arithmetic[operator]!(a, b);
}

// --- A workbook's formulas in order ---

const isFormula = (text: string) => text.length > 1 && text.startsWith('=');

// A workbook's date as the number of days it counts from, with the time of day as a fraction.
const dateNumber = (moment: Date) => moment.getTime() / 86_400_000 + 25_569;

// The value a cell holds as it is kept: a formula's is the result it keeps.
function keptValue(text: string | undefined, info: CellInfo | undefined): Value {
  if (text === undefined) return null;
  const value = isFormula(text) ? info?.result : text;
  if (value === undefined) return null;
  if (info?.type === 'error') return errorCodes.includes(value) ? failure(value as ErrorCode) : failure('#VALUE!');
  if (info?.type === 'boolean') return value === 'TRUE';
  const moment = info?.type === 'date' ? dateOfCell(value) : null;
  if (moment) return dateNumber(moment);
  return keptNumber.test(value) ? Number(value) : value;
}

// A formula's value as its cell keeps it, in the cell's number format.
function keptResult(value: Value, before: CellInfo | undefined): CellInfo {
  const format = before?.format && { format: before.format };
  const typed = (result: string, type?: CellType) => ({ ...(type && { type }), ...format, result });
  if (isFailure(value)) return typed(value.error, 'error');
  if (typeof value === 'boolean') return typed(value ? 'TRUE' : 'FALSE', 'boolean');
  // A result shown as a date stays one: a workbook's date is the number of days it counts.
  const moment = typeof value === 'number' && before?.type === 'date' ? new Date(Math.round((value - 25_569) * 86_400_000)) : null;
  if (moment && !Number.isNaN(moment.getTime())) return typed(cellOfDate(moment), 'date');
  if (typeof value === 'number') return typed(String(kept(value)));
  return typed(value ?? '0');
}

// The trees of the formulas read lately, by their text: a change to one cell reads the others again.
const trees = new Map<string, Node | null>();
const treesKept = 50_000;

// A formula's tree; null when it is not one this sheet reads.
function treeOf(text: string): Node | null {
  if (trees.has(text)) return trees.get(text)!;
  let tree: Node | null = null;
  try {
    tree = parse(text.slice(1));
  } catch (error) {
    if (!(error instanceof Unreadable)) throw error;
  }
  if (trees.size >= treesKept) trees.clear();
  trees.set(text, tree);
  return tree;
}

interface Formula {
  key: string;
  sheet: Sheet;
  at: string;
  tree: Node | null;
}

const keyOf = (sheet: Sheet, at: string) => `${sheet.id}!${at}`;

// The formulas whose results change when the cells `changed` do, each with those it reads.
class Workbook {
  readonly formulas = new Map<string, Formula>();
  readonly reads = new Map<string, string[]>();

  constructor(readonly content: SheetContent) {
    for (const sheet of content.sheets)
      for (const [at, text] of Object.entries(sheet.cells)) {
        if (!isFormula(text)) continue;
        this.formulas.set(keyOf(sheet, at), { key: keyOf(sheet, at), sheet, at, tree: treeOf(text) });
      }
    for (const formula of this.formulas.values()) this.reads.set(formula.key, this.formulasRead(formula));
  }

  sheetNamed(name: string | null, from: Sheet): Sheet | null {
    if (name === null) return from;
    return this.content.sheets.find((sheet) => sheet.name.toUpperCase() === name.toUpperCase()) ?? null;
  }

  // The formula cells a formula's references take in.
  private formulasRead(formula: Formula): string[] {
    const read: string[] = [];
    const walk = (node: Node) => {
      if (node.kind === 'unary') walk(node.operand);
      if (node.kind === 'row') [node.first, ...node.rest.map((each) => each.operand)].forEach(walk);
      if (node.kind === 'call') node.operands.forEach(walk);
      if (node.kind !== 'reference') return;
      const sheet = this.sheetNamed(node.sheet, formula.sheet);
      if (!sheet) return;
      if (isSingle(node)) {
        const key = keyOf(sheet, address(node.first.column, node.first.row));
        if (this.formulas.has(key)) read.push(key);
      } else for (const other of this.formulas.values()) if (other.sheet === sheet && covers(node, other.at)) read.push(other.key);
    };
    if (formula.tree) walk(formula.tree);
    return read;
  }

  // The formulas that read the cells `changed`, and those that read them in turn.
  dependents(changed: string[]): Set<string> {
    const readBy = new Map<string, string[]>();
    for (const [key, read] of this.reads) for (const each of read) readBy.set(each, [...(readBy.get(each) ?? []), key]);
    // A cell that holds no formula is read by the formulas whose references take it in.
    const readers = (key: string) => {
      if (this.formulas.has(key)) return readBy.get(key) ?? [];
      const [sheetId, at] = [key.slice(0, key.lastIndexOf('!')), key.slice(key.lastIndexOf('!') + 1)];
      return [...this.formulas.values()]
        .filter((formula) => formula.tree && readsCell(formula.tree, at, (name) => this.sheetNamed(name, formula.sheet)?.id === sheetId))
        .map((formula) => formula.key);
    };
    const found = new Set<string>();
    const waiting = [...changed];
    for (let key = waiting.pop(); key !== undefined; key = waiting.pop()) {
      if (this.formulas.has(key)) found.add(key);
      for (const reader of readers(key)) {
        if (found.has(reader)) continue;
        found.add(reader);
        waiting.push(reader);
      }
    }
    return found;
  }

  // The formulas of `due` in an order where each comes after those it reads, and those among
  // them that read themselves through others. Walked without recursion, so that a long chain
  // of cells does not exhaust the stack.
  ordered(due: Set<string>): { order: string[]; circular: Set<string> } {
    const order: string[] = [];
    const circular = new Set<string>();
    const state = new Map<string, 'open' | 'done'>();
    for (const start of due) {
      if (state.has(start)) continue;
      const step = (key: string) => ({ key, read: this.reads.get(key)!.filter((each) => due.has(each)), next: 0 });
      const path = [step(start)];
      state.set(start, 'open');
      while (path.length > 0) {
        const top = path[path.length - 1]!;
        if (top.next >= top.read.length) {
          path.pop();
          state.set(top.key, 'done');
          order.push(top.key);
          continue;
        }
        const key = top.read[top.next++]!;
        if (state.get(key) === 'open') path.slice(path.findIndex((step) => step.key === key)).forEach((step) => circular.add(step.key));
        else if (!state.has(key)) {
          state.set(key, 'open');
          path.push(step(key));
        }
      }
    }
    return { order, circular };
  }
}

const covers = (reference: Reference, at: string) => {
  const place = placeOf(at);
  return place !== null && place.column >= reference.first.column && place.column <= reference.last.column && place.row >= reference.first.row && place.row <= reference.last.row;
};

function readsCell(node: Node, at: string, onSheet: (name: string | null) => boolean): boolean {
  if (node.kind === 'reference') return onSheet(node.sheet) && covers(node, at);
  if (node.kind === 'unary') return readsCell(node.operand, at, onSheet);
  if (node.kind === 'row') return [node.first, ...node.rest.map((each) => each.operand)].some((operand) => readsCell(operand, at, onSheet));
  return node.kind === 'call' && node.operands.some((operand) => readsCell(operand, at, onSheet));
}

// Which cells of a sheet changed: `every` when the sheets themselves did (one was added,
// removed or renamed), so that every formula is worked out again.
export type Changed = { sheetId: string; at: string }[] | 'every';

// The content with its formulas' results worked out again: those without a result yet, those
// reading the cells `changed` (and those reading them in turn), or every one. A formula this
// sheet cannot work out keeps the result it has.
export function recalculated(content: SheetContent, changed: Changed): SheetContent {
  const unresolved = (sheet: Sheet) => Object.entries(sheet.cells).some(([at, text]) => isFormula(text) && sheet.info?.[at]?.result === undefined);
  if (changed !== 'every' && changed.length === 0 && !content.sheets.some(unresolved)) return content;
  const book = new Workbook(content);
  const missing = [...book.formulas.values()].filter((formula) => formula.sheet.info?.[formula.at]?.result === undefined).map((formula) => formula.key);
  const due = changed === 'every' ? new Set(book.formulas.keys())
    : new Set([...missing, ...book.dependents(changed.map(({ sheetId, at }) => `${sheetId}!${at}`))]);
  if (due.size === 0) return content;
  const { order, circular } = book.ordered(due);
  const results = new Map<string, Value>();
  const valueAt = (sheet: Sheet, at: string) => {
    const key = keyOf(sheet, at);
    return results.has(key) ? results.get(key)! : keptValue(sheet.cells[at], sheet.info?.[at]);
  };
  const infos = new Map<string, CellInfo>();
  for (const key of order) {
    const formula = book.formulas.get(key)!;
    const before = formula.sheet.info?.[formula.at];
    const value = circular.has(key) ? failure('#CIRC!') : formula.tree
      ? evaluate(formula.tree, { valueAt, sheetNamed: (name) => book.sheetNamed(name, formula.sheet) }) : unknownFormula;
    const unknown = isFailure(value) && value.unknown === true;
    if (unknown && before?.result !== undefined) continue;
    results.set(key, value);
    infos.set(key, keptResult(value, before));
  }
  const sheets = content.sheets.map((sheet) => {
    const changedHere = [...infos].filter(([key]) => key.startsWith(`${sheet.id}!`));
    if (changedHere.length === 0) return sheet;
    const info = { ...sheet.info };
    for (const [key, each] of changedHere) info[key.slice(sheet.id.length + 1)] = each;
    return { ...sheet, info };
  });
  return { ...content, sheets };
}

// What a cell shows when it is not being edited: a formula's result, anything else as it is.
export function shownText(text: string, info: CellInfo | undefined): string {
  return isFormula(text) ? (info?.result ?? '') : text;
}
