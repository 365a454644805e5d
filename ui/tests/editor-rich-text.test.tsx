import { describe, expect, it } from 'vitest';
import { base64Of } from '../src/modules/editor/bytes';
import {
  blankContent, contentText, paragraph, readContent, toggledMark, type DocumentContent, type Run,
} from '../src/modules/editor/content';
import { exportBytes } from '../src/modules/editor/exports';
import { loadPayload, markdownRuns } from '../src/modules/editor/imports';
import { runsHtml, runsOfElement } from '../src/modules/editor/rich-text';

const plain = (text: string): Run => ({ text });
const bold = (text: string): Run => ({ text, bold: true });
const italic = (text: string): Run => ({ text, italic: true });

describe('a mark over a stretch of a paragraph', () => {
  it.each([
    ['turns on inside one run', [plain('Olá mundo')], 4, 9, 'bold', [plain('Olá '), bold('mundo')]],
    ['turns on across runs, joining what it makes alike', [plain('ab'), bold('cd'), plain('ef')], 1, 5, 'bold', [plain('a'), bold('bcde'), plain('f')]],
    ['turns off where all of it has the mark', [bold('abcdef')], 2, 4, 'bold', [bold('ab'), plain('cd'), bold('ef')]],
    ['turns on where only part of it has the mark', [bold('ab'), plain('cd')], 0, 4, 'bold', [bold('abcd')]],
    ['keeps the other mark', [italic('abcd')], 1, 3, 'bold', [italic('a'), { text: 'bc', italic: true, bold: true }, italic('d')]],
    ['changes nothing for an empty stretch', [plain('abc')], 2, 2, 'italic', [plain('abc')]],
  ] as const)('%s', (_name, runs, start, end, mark, expected) => {
    expect(toggledMark([...runs], start, end, mark)).toEqual(expected);
  });

  it('keeps a paragraph without marks as plain text', () => {
    expect(paragraph([plain('a'), plain('b')])).toEqual({ type: 'paragraph', text: 'ab' });
    expect(paragraph([bold('a'), plain('b')], 'number')).toEqual({ type: 'paragraph', text: 'ab', runs: [bold('a'), plain('b')], list: 'number' });
  });
});

describe('a paragraph as markup', () => {
  const read = (html: string) => {
    const element = document.createElement('div');
    element.innerHTML = html;
    return runsOfElement(element);
  };
  it.each([
    ['bold and italic tags', 'a<b>b</b><i>c</i><strong><em>d</em></strong>', [plain('a'), bold('b'), italic('c'), { text: 'd', bold: true, italic: true }]],
    ['styles another program pasted', '<span style="font-weight: 700">x</span><span style="font-style: italic">y</span>', [bold('x'), italic('y')]],
    ['line breaks and the blocks the engine makes on Enter', 'um<br>dois<div>três</div><div><br></div>', [plain('um\ndois\ntrês\n')]],
    ['the break that only holds the last line open', 'um<br>', [plain('um')]],
  ])('reads %s', (_name, html, runs) => {
    expect(read(html)).toEqual(runs);
  });

  it.each([
    [[plain('a < b & "c"')]], [[plain('x'), bold('y\nz'), italic('w')]], [[bold('fim\n')]],
  ])('reads back what it writes: %j', (runs) => {
    expect(read(runsHtml(runs, true))).toEqual(runs);
  });

  it.each([
    ['**negrito** e *itálico* e ***ambos***', [bold('negrito'), plain(' e '), italic('itálico'), plain(' e '), { text: 'ambos', bold: true, italic: true }]],
    ['__dois__ _um_', [bold('dois'), plain(' '), italic('um')]],
    ['2 * 3 * 4 não é ênfase', [plain('2 * 3 * 4 não é ênfase')]],
  ])('reads Markdown emphasis in %s', (text, runs) => {
    expect(markdownRuns(text).filter((run) => run.text !== '')).toEqual(runs);
  });
});

// Office round trips take a few seconds each on a busy machine.
const officeRoundTrip = 30_000;

describe('a formatted document written and read again', () => {
  const content: DocumentContent = {
    ...(blankContent('document', 'Ata') as DocumentContent),
    blocks: [
      { type: 'heading', level: 1, text: 'Ata' },
      paragraph([plain('Presentes: '), bold('todos'), plain(', '), italic('menos um'), plain('.')]),
      paragraph([plain('Pão')], 'bullet'),
      paragraph([bold('Leite')], 'bullet'),
      paragraph([plain('Abrir')], 'number'),
      paragraph([plain('Fechar')], 'number'),
      paragraph([plain('Fim.')]),
    ],
  };
  it.each(['docx', 'html', 'md'] as const)('keeps bold, italic and lists in %s', async (format) => {
    const bytes = await exportBytes(content, format, new Map());
    const loaded = await loadPayload('document', { source: 'imported', format, base64: base64Of(bytes) }, 'Ata');
    expect((loaded!.content as DocumentContent).blocks).toEqual(content.blocks);
  }, officeRoundTrip);

  it('keeps them in its own file, and refuses runs that are not its text', () => {
    expect(readContent(contentText(content), 'document')).toEqual(content);
    const broken = JSON.parse(contentText(content)) as { blocks: { runs?: Run[] }[] };
    broken.blocks[1]!.runs = [bold('outro texto')];
    expect(readContent(JSON.stringify(broken), 'document')).toBeNull();
  });
});
