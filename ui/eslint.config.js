// The interface's lint: JavaScript's and TypeScript's recommended rules, for the browser's
// sources and node's build scripts, and no texts written in components (see
// tools/eslint-literal-texts.mjs) for the shell, the shared pieces and every module page.
import js from '@eslint/js';
import globals from 'globals';
import tseslint from 'typescript-eslint';
import texts from './tools/eslint-literal-texts.mjs';

export default tseslint.config(
  { ignores: ['dist/', 'node_modules/', 'src/bridge/command-names.ts'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ['src/**/*.{ts,tsx,js}', 'tests/**/*.{ts,tsx}'],
    languageOptions: { globals: globals.browser },
  },
  {
    files: ['tools/**/*.mjs', '*.config.{js,ts}'],
    languageOptions: { globals: globals.node },
  },
  {
    files: ['src/shell/**/*.tsx', 'src/shared/**/*.tsx', 'src/modules/**/*.tsx'],
    plugins: { zelvo: texts },
    rules: { 'zelvo/no-literal-text': 'error' },
  },
  {
    rules: {
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_' }],
      eqeqeq: 'error',
    },
  },
);
