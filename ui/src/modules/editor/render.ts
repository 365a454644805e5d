// The pages of a document, of slides or of a PDF project painted on canvases, for the image and
// PDF exports: a document is laid out on A4 pages, a slide fills a page of its proportions, a PDF
// page is its image. Sizes are in points; each canvas holds two pixels per point.
import { bytesOf } from './bytes';
import { joinedRuns, listNumbers, runsOf, tableLayout, type Asset, type DocumentContent, type PdfContent, type Run, type SlidesContent } from './content';

export const pixelsPerPoint = 2;
const a4 = { width: 595, height: 842 };
const margin = 56;
const slideWidth = 720;

export interface PaintedPage {
  width: number;
  height: number;
  canvas: HTMLCanvasElement;
}

export type PaintableContent = DocumentContent | SlidesContent | PdfContent;
export type Assets = ReadonlyMap<string, Asset>;

// How a page is made and an image decoded; the browser's own unless a test stands in.
export interface Painter {
  canvas: (width: number, height: number) => HTMLCanvasElement;
  image: (asset: Asset) => Promise<CanvasImageSource & { width: number; height: number }>;
}

export const browserPainter: Painter = {
  canvas: (width, height) => Object.assign(document.createElement('canvas'), { width, height }),
  image: (asset) => createImageBitmap(new Blob([bytesOf(asset.base64) as BlobPart], { type: asset.mime })),
};

const signatures: Record<ImageType, number[]> = { 'image/png': [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], 'image/jpeg': [0xff, 0xd8, 0xff] };
export type ImageType = 'image/png' | 'image/jpeg';

// The canvas as an image of `type`; refused when the browser wrote another type instead (it
// falls back to PNG for a type it cannot write).
export async function canvasBytes(canvas: HTMLCanvasElement, type: ImageType): Promise<Uint8Array> {
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, type, 0.9));
  const bytes = new Uint8Array(blob ? await blob.arrayBuffer() : new ArrayBuffer(0));
  if (!signatures[type].every((byte, index) => bytes[index] === byte)) throw new Error(`the canvas wrote no ${type}`);
  return bytes;
}

// A page `width` by `height` points, white, its context scaled to points.
function blankPage(painter: Painter, width: number, height: number) {
  const canvas = painter.canvas(Math.round(width * pixelsPerPoint), Math.round(height * pixelsPerPoint));
  const context = canvas.getContext('2d');
  if (!context) throw new Error('canvas');
  context.fillStyle = '#ffffff';
  context.fillRect(0, 0, canvas.width, canvas.height);
  context.scale(pixelsPerPoint, pixelsPerPoint);
  context.fillStyle = '#1a1a1a';
  context.textBaseline = 'top';
  return { page: { width, height, canvas }, context };
}

// A run's face at `size` points: italic, bold, both or neither; code in a fixed-width face.
export const fontOf = (size: number, style: Omit<Run, 'text'>): string =>
  `${style.italic ? 'italic ' : ''}${style.bold ? 'bold ' : ''}${size}px ${style.code ? 'monospace' : 'sans-serif'}`;

type FontOf = (style: Omit<Run, 'text'>) => string;

// How wide `segments` are drawn one after another, each in its face.
function widthOf(context: CanvasRenderingContext2D, segments: Run[], font: FontOf): number {
  let width = 0;
  for (const segment of segments) {
    context.font = font(segment);
    width += context.measureText(segment.text).width;
  }
  return width;
}

// Characters `start` to `end` of `segments`, each piece keeping its style.
function sliced(segments: Run[], start: number, end = Infinity): Run[] {
  const pieces: Run[] = [];
  let at = 0;
  for (const segment of segments) {
    const from = Math.max(start - at, 0);
    const to = Math.min(end - at, segment.text.length);
    if (to > from) pieces.push({ ...segment, text: segment.text.slice(from, to) });
    at += segment.text.length;
  }
  return pieces;
}

const lengthOf = (segments: Run[]) => segments.reduce((length, segment) => length + segment.text.length, 0);

// A word and the face of the space before it.
interface Word {
  space: Omit<Run, 'text'>;
  pieces: Run[];
}

// The runs' lines as they break at each line break, each line as its words, each word as the
// styled pieces it is made of (a word may change style midway).
function wordsOf(runs: Run[]): Word[][] {
  const lines: Word[][] = [[]];
  let word: Run[] = [];
  let space: Omit<Run, 'text'> = {};
  const endWord = () => {
    if (word.length > 0) lines[lines.length - 1]!.push({ space, pieces: word });
    word = [];
  };
  for (const { text, ...style } of runs)
    for (const [token] of text.matchAll(/\n|[^\S\n]+|\S+/g)) {
      if (!/\s/.test(token)) {
        word.push({ ...style, text: token });
        continue;
      }
      endWord();
      space = style;
      if (token === '\n') lines.push([]);
    }
  endWord();
  return lines;
}

// The lines `runs` take within `width`, each a list of pieces of one style drawn in `font`'s
// face: words break between them at the width, a word wider than the line is cut, and every
// line break of the text starts a line.
export function wrapRuns(context: CanvasRenderingContext2D, runs: Run[], width: number, font: FontOf): Run[][] {
  const lines: Run[][] = [];
  for (const words of wordsOf(runs)) {
    let line: Run[] = [];
    for (const { space, pieces: word } of words) {
      const joined = line.length === 0 ? word : [...line, { ...space, text: ' ' }, ...word];
      if (widthOf(context, joined, font) <= width) {
        line = joined;
        continue;
      }
      if (line.length > 0) lines.push(joinedRuns(line));
      line = word;
      while (lengthOf(line) > 1 && widthOf(context, line, font) > width) {
        let fits = lengthOf(line) - 1;
        while (fits > 1 && widthOf(context, sliced(line, 0, fits), font) > width) fits -= 1;
        lines.push(joinedRuns(sliced(line, 0, fits)));
        line = sliced(line, fits);
      }
    }
    lines.push(joinedRuns(line));
  }
  return lines;
}

// The lines plain `text` takes within `width` in the context's font.
export function wrapLines(context: CanvasRenderingContext2D, text: string, width: number): string[] {
  const font = context.font;
  return wrapRuns(context, [{ text }], width, () => font).map((line) => line.map((segment) => segment.text).join(''));
}

// Draws a line's pieces one after another from `x`, each in its face.
function drawLine(context: CanvasRenderingContext2D, line: Run[], x: number, y: number, font: FontOf) {
  for (const segment of line) {
    context.font = font(segment);
    context.fillText(segment.text, x, y);
    x += context.measureText(segment.text).width;
  }
}

async function documentPages(content: DocumentContent, assets: Assets, painter: Painter): Promise<PaintedPage[]> {
  const width = a4.width - 2 * margin;
  const bottom = a4.height - margin;
  const pages: PaintedPage[] = [];
  let current = blankPage(painter, a4.width, a4.height);
  pages.push(current.page);
  let y = margin;
  const room = (height: number) => {
    if (y + height <= bottom || y === margin) return;
    current = blankPage(painter, a4.width, a4.height);
    pages.push(current.page);
    y = margin;
  };
  const numbers = listNumbers(content.blocks);
  for (const [at, block] of content.blocks.entries()) {
    if (block.type === 'table') {
      // A table's rows one under the other, its columns of one width, each cell's lines wrapped
      // in the columns it spans (a span down is drawn in its first row); the header row is bold.
      const layout = tableLayout(block);
      const column = width / layout.width;
      const lineHeight = 11 * 1.4;
      layout.rows.forEach(({ placed }, row) => {
        const font: FontOf = (style) => fontOf(11, block.header && row === 0 ? { ...style, bold: true } : style);
        const lines = placed.map(({ cell }) => wrapRuns(current.context, runsOf(cell), column * (cell.columns ?? 1) - 6, font));
        const height = Math.max(1, ...lines.map((each) => each.length)) * lineHeight + 4;
        room(height);
        lines.forEach((each, index) =>
          each.forEach((line, number) => drawLine(current.context, line, margin + placed[index]!.column * column, y + 2 + number * lineHeight, font)));
        current.context.strokeRect(margin, y, width, height);
        y += height;
      });
      y += 8;
      continue;
    }
    if (block.type === 'image') {
      const asset = assets.get(block.asset);
      if (!asset) continue;
      const image = await painter.image(asset);
      const scale = Math.min(1, width / image.width, (bottom - margin) / image.height);
      room(image.height * scale);
      current.context.drawImage(image, margin, y, image.width * scale, image.height * scale);
      y += image.height * scale + 8;
      continue;
    }
    // A heading is bold throughout; a paragraph's runs keep their own faces.
    const size = block.type === 'heading' ? [24, 18, 15, 13, 12, 11][block.level - 1]! : 11;
    const font: FontOf = block.type === 'heading' ? () => fontOf(size, { bold: true }) : (style) => fontOf(size, style);
    const runs = block.type === 'heading' ? [{ text: block.text }] : runsOf(block);
    const lineHeight = size * 1.4;
    const list = block.type === 'paragraph' ? block.list : undefined;
    const number = numbers[at]!;
    const indent = list ? size * 2 * (1 + (block.type === 'paragraph' ? block.level ?? 0 : 0)) : 0;
    wrapRuns(current.context, runs, width - indent, font).forEach((line, index) => {
      room(lineHeight);
      if (list && index === 0) {
        current.context.font = fontOf(size, {});
        current.context.fillText(list === 'bullet' ? '•' : `${number}.`, margin + indent - size * 2, y);
      }
      drawLine(current.context, line, margin + indent, y, font);
      y += lineHeight;
    });
    y += size * 0.6;
  }
  return pages;
}

async function slidePages(content: SlidesContent, assets: Assets, painter: Painter): Promise<PaintedPage[]> {
  const height = Math.round((slideWidth * content.aspect.height) / content.aspect.width);
  const inset = 36;
  const pages: PaintedPage[] = [];
  for (const slide of content.slides) {
    const { page, context } = blankPage(painter, slideWidth, height);
    const slot = (height - 2 * inset) / Math.max(1, slide.elements.length);
    for (const [index, element] of slide.elements.entries()) {
      const top = inset + index * slot;
      if (element.type === 'text') {
        context.font = '24px sans-serif';
        const lines = wrapLines(context, element.text, slideWidth - 2 * inset);
        lines.slice(0, Math.max(1, Math.floor(slot / 32))).forEach((line, at) => context.fillText(line, inset, top + at * 32));
        continue;
      }
      const asset = assets.get(element.asset);
      if (!asset) continue;
      const image = await painter.image(asset);
      const scale = Math.min((slideWidth - 2 * inset) / image.width, (slot * 0.9) / image.height);
      context.drawImage(image, inset, top, image.width * scale, image.height * scale);
    }
    pages.push(page);
  }
  return pages;
}

async function pdfPages(content: PdfContent, assets: Assets, painter: Painter): Promise<PaintedPage[]> {
  const pages: PaintedPage[] = [];
  for (const each of content.pages) {
    const { page, context } = blankPage(painter, each.width, each.height);
    const asset = assets.get(each.asset);
    if (asset) context.drawImage(await painter.image(asset), 0, 0, each.width, each.height);
    pages.push(page);
  }
  return pages;
}

export function paintPages(content: PaintableContent, assets: Assets, painter: Painter = browserPainter): Promise<PaintedPage[]> {
  if (content.kind === 'document') return documentPages(content, assets, painter);
  if (content.kind === 'slides') return slidePages(content, assets, painter);
  return pdfPages(content, assets, painter);
}
