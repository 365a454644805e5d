import { defineConfig } from 'vitest/config';

export default defineConfig({
  esbuild: { jsx: 'automatic', jsxImportSource: 'preact' },
  // A test's time limit and the waits' deadline (tests/fake-backend.ts) are generous, for a
  // loaded two-core machine; a test that passes waits no longer than it must.
  test: {
    environment: 'happy-dom',
    include: ['tests/**/*.test.{ts,tsx}'],
    setupFiles: ['tests/fake-backend.ts'],
    testTimeout: 30_000,
  },
});
