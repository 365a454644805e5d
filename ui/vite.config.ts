// The interface's build: three pages, one lazily loaded chunk per module page, per locale's
// texts and per shared piece, every output named <stem>-<hash> and listed in the manifest.
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { defineConfig, type Plugin } from 'vite';

const top = dirname(fileURLToPath(import.meta.url));

// The shared pieces module pages load as chunks of their own; the other shared pieces travel
// together in one chunk ("shared"), never in the chunk of the first page that uses them, which
// would make that page's chunk and every chunk of a piece it shares import one another.
const sharedChunks = new Set([
  'DataTable', 'HandleChooser', 'IntentInbox', 'IntentInboxPanel', 'ModuleWorkspaceShell', 'PlanConfirmDialog',
  'Moment', 'format-bytes', 'module-frame', 'pending-open', 'preflight', 'use-action', 'use-module-settings', 'use-sequence',
  'use-event-state', 'use-submission', 'workspace-scaffold',
]);

// The chunk a source file belongs to, when it has one of its own.
export function chunkName(id: string): string | undefined {
  const path = id.replaceAll('\\', '/');
  if (path.includes('/node_modules/preact/')) return 'preact';
  if (path.endsWith('/src/bridge/ipc.js')) return 'ipc';
  // The typed calls, events and polling: shared by the shell and the pages, never pulled
  // into the chunk of the first page that uses them.
  if (/\/src\/bridge\/[^/]+\.ts$/.test(path)) return 'bridge';
  // A page's texts travel with their locale: the reference locale's with the shell, which
  // shows them before any page loads, the others in their locale's chunk.
  const texts = /\/src\/modules\/[^/]+\/texts\.([^/]+)\.ts$/.exec(path);
  if (texts) return texts[1] === 'pt-PT' ? undefined : texts[1];
  // A page's quick-action words travel with the quick actions, which show without the page.
  if (/\/src\/modules\/[^/]+\/quick-actions\.ts$/.test(path)) return 'workspace-scaffold';
  const module = /\/src\/modules\/([^/]+)\//.exec(path);
  if (module) return module[1];
  const locale = /\/src\/i18n\/locales\/([^/]+)\.ts$/.exec(path);
  if (locale) return locale[1];
  const piece = /\/src\/shared\/([^/]+)\.tsx?$/.exec(path);
  if (piece?.[1]) return sharedChunks.has(piece[1]) ? piece[1] : 'shared';
  return undefined;
}

// A chain of chunks that leads back to its first one ("a", "b", "a"), given each chunk's static
// imports; null when the chunks import one another in no circle.
export function chunkCycle(imports: Record<string, readonly string[]>): string[] | null {
  const finished = new Set<string>();
  const visit = (chunk: string, path: string[]): string[] | null => {
    const back = path.indexOf(chunk);
    if (back >= 0) return [...path.slice(back), chunk];
    if (finished.has(chunk)) return null;
    for (const next of imports[chunk] ?? []) {
      const cycle = visit(next, [...path, chunk]);
      if (cycle) return cycle;
    }
    finished.add(chunk);
    return null;
  };
  for (const chunk of Object.keys(imports)) {
    const cycle = visit(chunk, []);
    if (cycle) return cycle;
  }
  return null;
}

// The build fails when its chunks import one another in a circle: loading either would load both.
function noChunkCycles(): Plugin {
  return {
    name: 'zelvo-no-chunk-cycles',
    generateBundle(_, bundle) {
      const imports = Object.fromEntries(
        Object.values(bundle).flatMap((output) => (output.type === 'chunk' ? [[output.fileName, output.imports]] : [])),
      );
      const cycle = chunkCycle(imports);
      if (cycle) this.error(`chunks import one another: ${cycle.join(' → ')}`);
    },
  };
}

export default defineConfig({
  root: top,
  base: '/',
  publicDir: resolve(top, 'public'),
  esbuild: { jsx: 'automatic', jsxImportSource: 'preact' },
  plugins: [noChunkCycles()],
  build: {
    outDir: process.env.ZELVO_UI_OUT ?? resolve(top, 'dist'),
    emptyOutDir: true,
    manifest: true,
    target: 'es2022',
    assetsInlineLimit: 0,
    reportCompressedSize: false,
    rollupOptions: {
      input: {
        main: resolve(top, 'index.html'),
        overlay: resolve(top, 'overlay.html'),
        cameraIndicator: resolve(top, 'camera-indicator.html'),
      },
      output: {
        manualChunks: chunkName,
        entryFileNames: (entry) => `assets/${entry.name === 'overlay' ? 'companionOverlay' : entry.name}-[hash].js`,
        assetFileNames: (asset) => {
          const name = asset.names?.[0] ?? '';
          if (name === 'overlay.css') return 'assets/companionOverlay-[hash][extname]';
          if (name === 'camera-indicator.css') return 'assets/cameraIndicator-[hash][extname]';
          return 'assets/[name]-[hash][extname]';
        },
      },
    },
  },
});
