import { PDFDocument } from 'pdf-lib';
import { describe, expect, it } from 'vitest';
import { base64Of, bytesOf, sha256Hex } from '../src/modules/editor/bytes';
import { blankContent, contentText, readContent, usedAssets, type DocumentContent, type PdfContent, type Run, type SlidesContent } from '../src/modules/editor/content';
import { exportBytes } from '../src/modules/editor/exports';
import { pdfProject, type PageDrawer } from '../src/modules/editor/pdf';
import { wrapLines, wrapRuns, type Painter } from '../src/modules/editor/render';

// A PDF with pages of these sizes in points, as another program would write it.
async function pdfOf(sizes: [number, number][]): Promise<string> {
  const file = await PDFDocument.create();
  sizes.forEach((size) => file.addPage(size));
  return base64Of(await file.save());
}

// Stands in for the browser's canvas: a page's "image" holds its size, so pages of one size
// draw the same.
const fakeDrawer: PageDrawer = async (page) => {
  const viewport = page.getViewport({ scale: 2 });
  const bytes = new Uint8Array([0x89, 0x50, 0x4e, 0x47, viewport.width & 0xff, viewport.height & 0xff]);
  return { bytes, mime: 'image/png', width: viewport.width, height: viewport.height };
};

describe('a PDF project', () => {
  it('holds every page as an image named by its digest, with the page size in points, and reads back the same', async () => {
    const { content, assets } = await pdfProject(await pdfOf([[200, 300], [420, 250], [200, 300]]), 'Fatura', fakeDrawer);
    expect(content.pages.map(({ width, height }) => [width, height])).toEqual([[200, 300], [420, 250], [200, 300]]);
    expect(new Set(content.pages.map((page) => page.id)).size).toBe(3);
    for (const page of content.pages) {
      const asset = assets.get(page.asset)!;
      expect(asset.mime).toBe('image/png');
      expect(sha256Hex(bytesOf(asset.base64))).toBe(page.asset);
    }
    // Two pages that draw the same share one image.
    expect(assets.size).toBe(2);
    expect(content.pages[0]!.asset).toBe(content.pages[2]!.asset);
    const text = contentText(content);
    expect(JSON.parse(text).assets).toEqual(usedAssets(content).map((id) => ({ id })));
    expect(readContent(text, 'pdf')).toEqual({ ...content, assets: usedAssets(content).map((id) => ({ id })) });
  });

  it('refuses bytes that are not a PDF', async () => {
    await expect(pdfProject(base64Of(new TextEncoder().encode('%PDF-1.7\nnot really')), 'x', fakeDrawer)).rejects.toThrow();
  });

  it('refuses saved content whose pages lack an image or a size', () => {
    const page = { id: 'page-1', asset: 'a'.repeat(64), width: 595, height: 842 };
    const saved = (pages: unknown[]) => JSON.stringify({ schemaVersion: 1, kind: 'pdf', title: 't', assets: [], pages });
    expect((readContent(saved([page]), 'pdf') as PdfContent).pages).toEqual([page]);
    for (const broken of [{ ...page, asset: undefined }, { ...page, width: 0 }, { ...page, height: 'tall' }, 'page-1'])
      expect(readContent(saved([page, broken]), 'pdf')).toBeNull();
  });
});

// A 1×1 PNG, what the stand-in canvas writes for PNG.
const onePixelPng = bytesOf('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==');
const jpegStart = new Uint8Array([0xff, 0xd8, 0xff, 0xe0]);

const hundredths = (value: number) => Math.round(value * 100) / 100;

interface Drawn {
  text: string;
  font: string;
  x: number;
}

interface FakeCanvas extends HTMLCanvasElement {
  texts: string[];
  drawn: Drawn[];
}

// The browser's canvas as the exports use it: text measures half its font size per character
// (six tenths in a bold face), drawn text is recorded with its face and where it starts, and
// toBlob writes PNG, or JPEG when `writesJpeg`.
function fakePainter(writesJpeg = true): Painter & { canvases: FakeCanvas[] } {
  const canvases: FakeCanvas[] = [];
  return {
    canvases,
    canvas: (width, height) => {
      const texts: string[] = [];
      const drawn: Drawn[] = [];
      const context = {
        font: '10px sans-serif', fillStyle: '', textBaseline: '',
        fillRect() {}, scale() {}, drawImage() {},
        fillText(text: string, x: number) {
          texts.push(text);
          drawn.push({ text, font: this.font, x: hundredths(x) });
        },
        measureText(text: string) { return { width: text.length * Number(/(\d+)px/.exec(this.font)![1]) * (/bold/.test(this.font) ? 0.6 : 0.5) }; },
      };
      const canvas = {
        width, height, texts, drawn,
        getContext: () => context,
        toBlob: (done: (blob: Blob) => void, type: string) => done(new Blob([(type === 'image/jpeg' && writesJpeg ? jpegStart : onePixelPng) as BlobPart])),
      } as unknown as FakeCanvas;
      canvases.push(canvas);
      return canvas;
    },
    image: async () => ({ width: 400, height: 300 }) as unknown as ImageBitmap,
  };
}

// Byte by byte: a TextDecoder labelled 'latin1' decodes windows-1252, where 0x89 is not U+0089.
const startsWith = (bytes: Uint8Array, text: string) => [...text].every((char, index) => bytes[index] === char.charCodeAt(0));

const slides = (texts: string[]): SlidesContent => ({
  ...(blankContent('slides', 'Plano') as SlidesContent),
  slides: texts.map((text, index) => ({ id: `s${index}`, elements: [{ type: 'text', text }] })),
});

describe('exporting pages', () => {
  it('writes the chosen slide as a PNG or JPEG, the last one when the page is past the end', async () => {
    const content = slides(['um', 'dois', 'três']);
    for (const [format, page, shown, signature] of [['png', 1, 'dois', '\x89PNG'], ['jpeg', 0, 'um', '\xff\xd8\xff'], ['png', 9, 'três', '\x89PNG']] as const) {
      const painter = fakePainter();
      const bytes = await exportBytes(content, format, new Map(), { page, painter });
      expect(startsWith(bytes, signature)).toBe(true);
      expect(painter.canvases.map((canvas) => canvas.texts)).toContainEqual([shown]);
      expect(painter.canvases[0]!.height / painter.canvases[0]!.width).toBeCloseTo(9 / 16, 2);
    }
  });

  it('draws each list item after its bullet or its number, each numbered list counting from one', async () => {
    const item = (text: string, list: 'bullet' | 'number') => ({ type: 'paragraph' as const, text, list });
    const content: DocumentContent = {
      ...(blankContent('document', 'Lista') as DocumentContent),
      blocks: [item('pão', 'bullet'), item('abrir', 'number'), item('fechar', 'number'), { type: 'paragraph', text: 'pausa' }, item('outra', 'number')],
    };
    const painter = fakePainter();
    await exportBytes(content, 'png', new Map(), { painter });
    expect(painter.canvases[0]!.texts).toEqual(['•', 'pão', '1.', 'abrir', '2.', 'fechar', 'pausa', '1.', 'outra']);
  });

  it('draws each run of a paragraph in its own face after the run before it, a heading in bold, on the PNG and on the PDF page', async () => {
    const content: DocumentContent = {
      ...(blankContent('document', 'Estilos') as DocumentContent),
      blocks: [
        { type: 'heading', level: 1, text: 'Título' },
        { type: 'paragraph', text: 'um negrito e itálico', runs: [{ text: 'um ' }, { text: 'negrito', bold: true }, { text: ' e ' }, { text: 'itálico', italic: true }] },
        { type: 'paragraph', text: 'simples' },
      ],
    };
    const left = 56;
    const regular = 11 * 0.5;
    const expected: Drawn[] = [
      { text: 'Título', font: 'bold 24px sans-serif', x: left },
      { text: 'um ', font: '11px sans-serif', x: left },
      { text: 'negrito', font: 'bold 11px sans-serif', x: hundredths(left + 3 * regular) },
      { text: ' e ', font: '11px sans-serif', x: hundredths(left + 3 * regular + 7 * 11 * 0.6) },
      { text: 'itálico', font: 'italic 11px sans-serif', x: hundredths(left + 6 * regular + 7 * 11 * 0.6) },
      { text: 'simples', font: '11px sans-serif', x: left },
    ];
    for (const format of ['png', 'pdf'] as const) {
      const painter = fakePainter();
      const bytes = await exportBytes(content, format, new Map(), { painter });
      expect(startsWith(bytes, format === 'png' ? '\x89PNG' : '%PDF-')).toBe(true);
      expect(painter.canvases.map((canvas) => canvas.drawn)).toEqual([expected]);
    }
  });

  it('refuses a JPEG export when the canvas wrote another type', async () => {
    await expect(exportBytes(slides(['um']), 'jpeg', new Map(), { painter: fakePainter(false) })).rejects.toThrow(/image\/jpeg/);
  });

  it('lays a long document out on A4 pages of a PDF, and keeps a PDF project\'s pages at their size', async () => {
    const document = blankContent('document', 'Relatório') as DocumentContent;
    const paragraph = 'palavra '.repeat(400);
    const long: DocumentContent = { ...document, blocks: [{ type: 'heading', level: 1, text: 'Início' }, ...Array(6).fill({ type: 'paragraph', text: paragraph })] };
    const painter = fakePainter();
    const file = await PDFDocument.load(await exportBytes(long, 'pdf', new Map(), { painter }));
    expect(file.getPageCount()).toBeGreaterThan(1);
    expect(file.getPageCount()).toBe(painter.canvases.length);
    expect(file.getPages().map((page) => [page.getWidth(), page.getHeight()])).toEqual(Array(file.getPageCount()).fill([595, 842]));
    expect(file.getTitle()).toBe('Relatório');
    // Every word is drawn once, and no line runs past the margins.
    const lines = painter.canvases.flatMap((canvas) => canvas.texts);
    expect(lines.join(' ').split(/\s+/).filter((word) => word === 'palavra').length).toBe(6 * 400);
    expect(Math.max(...lines.map((line) => line.length * 11 * 0.5))).toBeLessThanOrEqual(595 - 2 * 56);

    const asset = { id: sha256Hex(onePixelPng), mime: 'image/png', base64: base64Of(onePixelPng) };
    const project: PdfContent = { schemaVersion: 1, kind: 'pdf', title: '', assets: [], pages: [{ id: 'p1', asset: asset.id, width: 200, height: 300 }, { id: 'p2', asset: asset.id, width: 420, height: 250 }] };
    const bytes = await exportBytes(project, 'pdf', new Map([[asset.id, asset]]));
    expect(startsWith(bytes, '%PDF-')).toBe(true);
    const written = await PDFDocument.load(bytes);
    expect(written.getPages().map((page) => [page.getWidth(), page.getHeight()])).toEqual([[200, 300], [420, 250]]);
  });
});

describe('wrapping text on a page', () => {
  it.each([
    ['short words fit on one line', 'a bb', 10, ['a bb']],
    ['a line breaks between words', 'aaa bbb ccc', 8, ['aaa bbb', 'ccc']],
    ['a word wider than the line is cut', 'abcdefghij', 4, ['abcd', 'efgh', 'ij']],
    ['line breaks in the text are kept, an empty line too', 'a\n\nb', 10, ['a', '', 'b']],
  ])('%s', (_, text, width, lines) => {
    const context = { measureText: (value: string) => ({ width: value.length }) } as unknown as CanvasRenderingContext2D;
    expect(wrapLines(context, text, width)).toEqual(lines);
  });

  // A bold character is two units wide, any other one; lines are shown as their pieces, a bold
  // one between asterisks.
  it.each([
    ['a bold word that fits stays on the line, the space before it in its own face', [{ text: 'aa ' }, { text: 'bb', bold: true }], 7, ['aa ', '*bb*']],
    ['a bold word measured in its own face goes to the next line', [{ text: 'aa ' }, { text: 'bbb', bold: true }], 7, ['aa'], ['*bbb*']],
    ['a word whose style changes midway is one word', [{ text: 'a' }, { text: 'bc', bold: true }, { text: 'd e' }], 6, ['a', '*bc*', 'd'], ['e']],
    ['a bold word wider than the line is cut by its bold width', [{ text: 'abcde', bold: true }], 4, ['*ab*'], ['*cd*'], ['*e*']],
    ['a line break inside a run starts a line in the same face', [{ text: 'a\nb', italic: true }], 10, ['_a_'], ['_b_']],
  ] as [string, Run[], number, ...string[][]][])('%s', (_, runs, width, ...lines) => {
    const context = {
      font: '',
      measureText(this: { font: string }, value: string) { return { width: value.length * (this.font === 'bold' ? 2 : 1) }; },
    } as unknown as CanvasRenderingContext2D;
    const shown = (piece: Run) => (piece.bold ? `*${piece.text}*` : piece.italic ? `_${piece.text}_` : piece.text);
    const font = (style: Omit<Run, 'text'>) => (style.bold ? 'bold' : 'regular');
    expect(wrapRuns(context, runs, width, font).map((line) => line.map(shown))).toEqual(lines);
  });
});
