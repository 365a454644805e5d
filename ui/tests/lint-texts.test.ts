import { Linter } from 'eslint';
import tseslint from 'typescript-eslint';
import { describe, expect, it } from 'vitest';
import texts from '../tools/eslint-literal-texts.mjs';

const linter = new Linter({ configType: 'flat' });
const problems = (code: string) =>
  linter.verify(code, [{ files: ['**/*.tsx'], languageOptions: { parser: tseslint.parser as Linter.Parser },
    plugins: { zelvo: texts }, rules: { 'zelvo/no-literal-text': 'error' } }], 'page.tsx').map((problem) => problem.message);

describe('the lint rule against texts written in components', () => {
  it.each([
    ['text between tags', '<p>Guardar</p>'],
    ['a string as a child', "<p>{'Guardar'}</p>"],
    ['a template as a child', '<p>{`Faltam ${n} itens`}</p>'],
    ['a title', '<button title="Fechar" />'],
    ['an aria-label in braces', "<button aria-label={'Close'} />"],
    ['a placeholder', '<input placeholder="Procurar" />'],
    ['an alt text', '<img alt="Logótipo" />'],
  ])('flags %s', (_name, jsx) => {
    expect(problems(`const n = 1; export const x = ${jsx};`)).toHaveLength(1);
  });

  it.each([
    ['a translated text', "<p>{t('files.save')}</p>"],
    ['marks without letters', '<p>· {a} + {b}: 42</p>'],
    ['attributes nobody reads', '<div class="toolbar" data-tab="home" id="status" />'],
    ['a translated label', "<button aria-label={t('tabs.close', { name })} />"],
  ])('lets %s pass', (_name, jsx) => {
    expect(problems(`const t = (k: string, v?: object) => k + v; const a = 1, b = 2, name = ''; export const x = ${jsx};`)).toEqual([]);
  });
});
