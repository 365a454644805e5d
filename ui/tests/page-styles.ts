// A page's own stylesheet, put in the test document so the styles it gives can be read back
// with getComputedStyle; taken away again with the returned function.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const modules = join(dirname(fileURLToPath(import.meta.url)), '../src/modules');

export function addPageStyles(page: string): () => void {
  const style = document.head.appendChild(document.createElement('style'));
  style.textContent = readFileSync(join(modules, page, `${page}.css`), 'utf8');
  return () => style.remove();
}
