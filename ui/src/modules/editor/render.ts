// The pages of a document, of slides or of a PDF project painted on canvases, for the image and
// PDF exports: a document is laid out on A4 pages, a slide fills a page of its proportions, a PDF
// page is its image. Sizes are in points; each canvas holds two pixels per point.
import { bytesOf } from './bytes';
import type { Asset, DocumentContent, PdfContent, SlidesContent } from './content';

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

// The lines `text` takes within `width` in the context's font; a word wider than the line is cut.
export function wrapLines(context: CanvasRenderingContext2D, text: string, width: number): string[] {
  const lines: string[] = [];
  for (const paragraph of text.split('\n')) {
    let line = '';
    for (const word of paragraph.split(/\s+/).filter((each) => each !== '')) {
      const joined = line === '' ? word : `${line} ${word}`;
      if (context.measureText(joined).width <= width) {
        line = joined;
        continue;
      }
      if (line !== '') lines.push(line);
      line = word;
      while (line.length > 1 && context.measureText(line).width > width) {
        let fits = line.length - 1;
        while (fits > 1 && context.measureText(line.slice(0, fits)).width > width) fits -= 1;
        lines.push(line.slice(0, fits));
        line = line.slice(fits);
      }
    }
    lines.push(line);
  }
  return lines;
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
  let number = 0;
  for (const block of content.blocks) {
    // A list's item is drawn after its bullet or its number, counted on from the item before.
    number = block.type === 'paragraph' && block.list === 'number' ? number + 1 : 0;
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
    const size = block.type === 'heading' ? [24, 18, 15][block.level - 1]! : 11;
    const font = `${block.type === 'heading' ? 'bold ' : ''}${size}px sans-serif`;
    current.context.font = font;
    const lineHeight = size * 1.4;
    const list = block.type === 'paragraph' ? block.list : undefined;
    const indent = list ? size * 2 : 0;
    wrapLines(current.context, block.text, width - indent).forEach((line, index) => {
      room(lineHeight);
      current.context.font = font;
      if (list && index === 0) current.context.fillText(list === 'bullet' ? '•' : `${number}.`, margin, y);
      current.context.fillText(line, margin + indent, y);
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
