// A PDF as the page shows and keeps it: every page drawn once through pdf.js (loaded only when a
// PDF opens, its worker a file of the interface's own) into an image, kept as the project's
// asset, so that a saved project holds its pages in the form the editor's container stores.
import type { PDFPageProxy } from 'pdfjs-dist';
import { base64Of, bytesOf, sha256Hex } from './bytes';
import type { Asset, PdfContent, PdfPage } from './content';
import { canvasBytes } from './render';

// The scale pages are drawn at: two pixels per point, sharp enough to read on screen and print.
const pageScale = 2;

export interface DrawnPage {
  bytes: Uint8Array;
  mime: string;
  // In pixels of the image.
  width: number;
  height: number;
}

export type PageDrawer = (page: PDFPageProxy) => Promise<DrawnPage>;

async function library() {
  const pdfjs = await import('pdfjs-dist');
  // Under Node (the tests) the library runs its worker in the same thread by itself.
  if (typeof Worker !== 'undefined' && !pdfjs.GlobalWorkerOptions.workerPort) {
    const { default: url } = await import('pdfjs-dist/build/pdf.worker.min.mjs?url');
    pdfjs.GlobalWorkerOptions.workerSrc = url;
    pdfjs.GlobalWorkerOptions.workerPort = new Worker(url, { type: 'module' });
  }
  return pdfjs;
}

// A page drawn on a canvas of the browser and kept as a JPEG image.
export const drawPage: PageDrawer = async (page) => {
  const viewport = page.getViewport({ scale: pageScale });
  const canvas = document.createElement('canvas');
  canvas.width = Math.ceil(viewport.width);
  canvas.height = Math.ceil(viewport.height);
  const context = canvas.getContext('2d');
  if (!context) throw new Error('canvas');
  context.fillStyle = '#ffffff';
  context.fillRect(0, 0, canvas.width, canvas.height);
  await page.render({ canvasContext: context, viewport }).promise;
  return { bytes: await canvasBytes(canvas, 'image/jpeg'), mime: 'image/jpeg', width: canvas.width, height: canvas.height };
};

// The project a PDF's bytes become: one page entry per page, each naming its image's digest and
// the page's size in points. Throws when the bytes are not a PDF pdf.js can read.
export async function pdfProject(base64: string, title: string, draw: PageDrawer = drawPage): Promise<{ content: PdfContent; assets: Map<string, Asset> }> {
  const pdfjs = await library();
  const file = await pdfjs.getDocument({ data: bytesOf(base64), isEvalSupported: false }).promise;
  const pages: PdfPage[] = [];
  const assets = new Map<string, Asset>();
  try {
    for (let number = 1; number <= file.numPages; number += 1) {
      const page = await file.getPage(number);
      const size = page.getViewport({ scale: 1 });
      const drawn = await draw(page);
      const asset: Asset = { id: sha256Hex(drawn.bytes), mime: drawn.mime, base64: base64Of(drawn.bytes) };
      assets.set(asset.id, asset);
      pages.push({ id: `page-${number}`, asset: asset.id, width: Math.round(size.width), height: Math.round(size.height) });
      page.cleanup();
    }
  } finally {
    await file.destroy();
  }
  return { content: { schemaVersion: 1, kind: 'pdf', title, assets: [], pages }, assets };
}
