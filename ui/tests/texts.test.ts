import { describe, expect, it } from 'vitest';
import portuguese from '../src/i18n/pt-PT';

// Forms the current Portuguese spelling dropped ("actual", "acção", "selecção", "pára" the verb);
// a word starting with one of them is written the older way.
const olderForms = [
  'actua', 'activ', 'desactiv', 'inactiv', 'acção', 'acções', 'selecç', 'seleccion', 'extracç', 'exact', 'inspecç',
  'inspeccion', 'interacç', 'detect', 'noctur', 'selectiv', 'factor', 'transacç', 'pára', 'direcç', 'correcç', 'colecç',
  'protecç', 'objecto', 'projecto', 'óptim', 'excepç', 'recepç',
];
const olderWord = new RegExp(`(?<![\\p{L}{])(${olderForms.join('|')})`, 'iu');

describe('the Portuguese texts', () => {
  it('follow the current spelling', () => {
    const older = Object.entries(portuguese).filter(([, text]) => olderWord.test(text));
    expect(older).toEqual([]);
  });

  it.each([
    ['Actualiza a lista', true],
    ['Saída activa', true],
    ['A selecção mudou', true],
    ['Pára a gravação', true],
    ['Atualiza a lista', false],
    ['Caracteres e contacto', false],
    ['{actualWidth} píxeis', false],
    ['Inativa', false],
  ])('read "%s" as older spelling: %s', (text, older) => {
    expect(olderWord.test(text)).toBe(older);
  });
});
