// A sheet's formulas worked out: each operator, reference and function against the results a
// workbook gives, its errors, a cycle of cells and a long chain, and what a change works out again.
import { describe, expect, it } from 'vitest';
import type { CellInfo, Sheet, SheetContent } from '../src/modules/editor/content';
import { recalculated } from '../src/modules/editor/formulas';

function book(sheets: Record<string, Record<string, string>>, info: Record<string, Record<string, CellInfo>> = {}): SheetContent {
  const made: Sheet[] = Object.entries(sheets).map(([name, cells]) => ({ id: `id-${name}`, name, cells, ...(info[name] && { info: info[name] }) }));
  return { schemaVersion: 1, kind: 'sheet', title: '', assets: [], sheets: made, activeSheetId: made[0]!.id };
}

// The result a cell of the first sheet keeps, with its type when it is not a number or a text.
const resultOf = (content: SheetContent, at: string, sheet = 0) => {
  const info = content.sheets[sheet]!.info?.[at];
  return info?.type ? `${info.type}:${info.result}` : info?.result;
};

const cells = { A1: '10', A2: '20', A3: '30', B1: 'texto', B2: '2024-03-05', C1: 'TRUE', C2: '-4.5' };
const types = { Folha: { B2: { type: 'date' as const }, C1: { type: 'boolean' as const } } };

describe('a formula', () => {
  it.each(([
    ['=1+2*3', '7'],
    ['=(1+2)*3', '9'],
    ['=2^3^2', '64'],
    ['=-2^2', '4'],
    ['=10/4-1', '1.5'],
    ['=50%', '0.5'],
    ['=0.1+0.2', '0.3'],
    ['=A1+A2', '30'],
    ['=$A$1*A$2', '200'],
    ['=a1', '10'],
    ['=A1&" "&B1', '10 texto'],
    ['="x"&TRUE&1.5', 'xTRUE1.5'],
    ['="a""b"', 'a"b'],
    ['=A1>=10', 'boolean:TRUE'],
    ['=A1<>10', 'boolean:FALSE'],
    ['=B1="TEXTO"', 'boolean:TRUE'],
    ['=1<"a"', 'boolean:TRUE'],
    ['=Z9=0', 'boolean:TRUE'],
    ['=Z9', '0'],
    ['=B2+1', '45357'],
    ['=C1+1', '2'],
    ['=SUM(A1:A3)', '60'],
    ['=SUM(A1:A3, C1:C2, 5, "2")', '62.5'],
    ['=SUM(A3:A1)', '60'],
    ['=AVERAGE(A1:A3)', '20'],
    ['=MIN(A1:A3, C2)', '-4.5'],
    ['=MAX(A1:A3)', '30'],
    ['=MAX(D1:D9)', '0'],
    ['=COUNT(A1:C3)', '5'],
    ['=COUNT(1, "2", "x")', '2'],
    ['=COUNTA(A1:C3)', '7'],
    ['=IF(A1>5, "big", "small")', 'big'],
    ['=IF(A1>50, "big")', 'boolean:FALSE'],
    ['=IF(C1, 1/0, 2)', 'error:#DIV/0!'],
    ['=IF(FALSE, 1/0, 2)', '2'],
    ['=ROUND(2.5)', '3'],
    ['=ROUND(-2.5)', '-3'],
    ['=ROUND(1.005, 2)', '1.01'],
    ['=ROUND(1234, -2)', '1200'],
    ['=ABS(C2)', '4.5'],
    ['=Contas!A1*2', '14'],
    ["='Os meus gastos'!B1+1", '4'],
    ["=SUM('Os meus gastos'!A1:B1)", '5'],
    ['=sum(a1:a2)', '30'],
    // The errors a workbook gives.
    ['=1/0', 'error:#DIV/0!'],
    ['=AVERAGE(D1:D3)', 'error:#DIV/0!'],
    ['=A1+B1', 'error:#VALUE!'],
    ['=A1:A3', 'error:#VALUE!'],
    ['=SUM(A1, 1/0)', 'error:#DIV/0!'],
    ['=Nenhuma!A1', 'error:#REF!'],
    ['=XFE1', 'error:#REF!'],
    ['=total*2', 'error:#NAME?'],
    ['=NOSUCH(1)', 'error:#NAME?'],
    ['=1+', 'error:#NAME?'],
    ['=(1', 'error:#NAME?'],
    [`=${'('.repeat(500)}1${')'.repeat(500)}`, 'error:#NAME?'],
    [`=1${'+1'.repeat(4000)}`, '4001'],
    [`=1${'+1'.repeat(4100)}`, 'error:#NAME?'],
    [`=1${'%'.repeat(101)}`, 'error:#NAME?'],
    [`=${'-'.repeat(101)}1`, 'error:#NAME?'],
    ['=--1%', '0.01'],
    ['=10^400', 'error:#NUM!'],
    ['=#N/A', 'error:#N/A'],
    ['=ABS(1, 2)', 'error:#VALUE!'],
  ] as const).map(([formula, result]) => ({ formula, result, name: formula.length > 60 ? `${formula.slice(0, 12)}… (${formula.length} characters)` : formula })))(
    '$name gives $result', ({ formula, result }) => {
    const content = book({ Folha: { ...cells, E1: formula }, Contas: { A1: '7' }, 'Os meus gastos': { A1: '2', B1: '3' } }, types);
    expect(resultOf(recalculated(content, 'every'), 'E1')).toBe(result);
    });

  it('reads the results of the formulas it refers to, in whatever order they stand', () => {
    const content = recalculated(book({ Folha: { A1: '=B1*2', B1: '=C1+1', C1: '=SUM(D1:D2)', D1: '1', D2: '2' } }), 'every');
    expect(['A1', 'B1', 'C1'].map((at) => resultOf(content, at))).toEqual(['8', '4', '3']);
  });

  it('is an error when it refers to itself, through others or not, as are those that read it', () => {
    const content = recalculated(book({ Folha: { A1: '=B1+1', B1: '=C1', C1: '=A1', D1: '=A1*2', E1: '=E1', F1: '=SUM(F2:F3)', F3: '=F1', G1: '5' } }), 'every');
    expect(['A1', 'B1', 'C1', 'D1', 'E1', 'F1', 'F3', 'G1'].map((at) => resultOf(content, at)))
      .toEqual(['error:#CIRC!', 'error:#CIRC!', 'error:#CIRC!', 'error:#CIRC!', 'error:#CIRC!', 'error:#CIRC!', 'error:#CIRC!', undefined]);
  });

  it('works out a chain of twenty thousand cells, each reading the one above', () => {
    const chain: Record<string, string> = { A1: '1' };
    for (let row = 2; row <= 20_000; row += 1) chain[`A${row}`] = `=A${row - 1}+1`;
    const content = recalculated(book({ Folha: chain }), 'every');
    expect(resultOf(content, 'A20000')).toBe('20000');
    const looped = recalculated(book({ Folha: { ...chain, A1: '=A20000' } }), 'every');
    expect(resultOf(looped, 'A20000')).toBe('error:#CIRC!');
  });
});

describe('a change', () => {
  // A1 feeds B1 and C1 on one sheet and A1 on another; D1 reads nothing that changes, and
  // keeps a result of its own to show that it is left alone.
  const before = () => book(
    { Folha: { A1: '1', B1: '=A1+1', C1: '=B1*10', D1: '=2+2' }, Outra: { A1: '=Folha!A1+100', B1: '=NOSUCH(Folha!A1)' } },
    { Folha: { B1: { result: '2' }, C1: { result: '20' }, D1: { result: 'kept' } }, Outra: { A1: { result: '101' }, B1: { result: 'cached', format: '0.0' } } },
  );
  const changedA1 = (content: SheetContent) => {
    const sheet = content.sheets[0]!;
    return { ...content, sheets: [{ ...sheet, cells: { ...sheet.cells, A1: '5' } }, content.sheets[1]!] };
  };

  it('works out again the formulas that read the cell, and those that read them, on every sheet', () => {
    const content = recalculated(changedA1(before()), [{ sheetId: 'id-Folha', at: 'A1' }]);
    expect(['B1', 'C1', 'D1'].map((at) => resultOf(content, at))).toEqual(['6', '60', 'kept']);
    // A function the sheet does not know keeps the result its file came with, and its format.
    expect([resultOf(content, 'A1', 1), content.sheets[1]!.info?.B1]).toEqual(['105', { result: 'cached', format: '0.0' }]);
  });

  it('keeps a result shown as a date a date', () => {
    const content = book({ Folha: { A1: '2024-04-01', B1: '=A1+7.5' } }, { Folha: { A1: { type: 'date' }, B1: { type: 'date', format: 'dd/mm/yyyy', result: '2024-03-12' } } });
    expect(recalculated(content, [{ sheetId: 'id-Folha', at: 'A1' }]).sheets[0]!.info?.B1).toEqual({ type: 'date', format: 'dd/mm/yyyy', result: '2024-04-08T12:00:00' });
  });

  it('leaves the results alone when nothing changed, and works out those a formula has none of', () => {
    const content = before();
    expect(recalculated(content, [])).toBe(content);
    const added = recalculated({ ...content, sheets: [{ ...content.sheets[0]!, cells: { ...content.sheets[0]!.cells, E1: '=C1+D1' } }, content.sheets[1]!] }, []);
    expect(resultOf(added, 'E1')).toBe('error:#VALUE!');
    expect(resultOf(recalculated(content, 'every'), 'D1')).toBe('4');
  });
});
