import { describe, expect, it } from 'vitest';
import { plural, type I18n } from '../src/i18n';
import english from '../src/i18n/locales/en-US';
import portuguese from '../src/i18n/pt-PT';
import { formatDate, formatDuration, formatTime, formatNumber, formatPercent, formatSize, naturalCompare, searchable } from '../src/shared/format';

// Intl writes some separators as no-break spaces; the cases read better with plain ones.
const plain = (text: string) => text.replace(/[\u00a0\u202f]/g, ' ');

describe('formatting by locale', () => {
  it.each([
    ['a size under a kilobyte in bytes', () => formatSize(900, 'pt-PT'), '900 B'],
    ['a size below ten units with one decimal, the language\'s comma', () => formatSize(3 * 1024 ** 3, 'pt-PT'), '3,0 GB'],
    ['the same size in English', () => formatSize(3 * 1024 ** 3, 'en-US'), '3.0 GB'],
    ['a size of ten units or more without decimals', () => formatSize(15.6 * 1024 ** 2, 'en-US'), '16 MB'],
    ['a size past the largest unit stays in it', () => formatSize(2048 * 1024 ** 4, 'en-US'), '2,048 TB'],
    ['a number with the language\'s grouping', () => formatNumber(1234567.5, 'en-US', 1), '1,234,567.5'],
    ['a number in Portuguese', () => formatNumber(1234567.5, 'pt-PT', 1), '1 234 567,5'],
    ['a percentage', () => formatPercent(0.426, 'pt-PT'), '43%'],
    ['a duration in hours, minutes and seconds', () => formatDuration(3_725_000, 'pt-PT'), '1 h 2 min 5 s'],
    ['a duration leaves zero parts out', () => formatDuration(3_600_000, 'en-US'), '1h'],
    ['under a second reads as none', () => formatDuration(400, 'en-US'), '0s'],
    ['a date in the Portuguese order', () => formatDate(new Date(2026, 11, 17, 23, 30), 'pt-PT'), '17/12/2026, 23:30'],
    ['a date in the American order', () => formatDate(new Date(2026, 11, 17, 23, 30), 'en-US'), 'Dec 17, 2026, 11:30 PM'],
    ['a time of day to the second', () => formatTime(new Date(2026, 11, 17, 23, 30, 5), 'pt-PT'), '23:30:05'],
    ['the same time in English', () => formatTime(new Date(2026, 11, 17, 23, 30, 5), 'en-US'), '11:30:05 PM'],
  ])('%s', (_name, run, expected) => {
    expect(plain(run())).toBe(expected);
  });

  it('orders names as a person reads them: numbers by value, no regard to case or accents', () => {
    const names = ['f10', 'F2', 'f1', 'éclair', 'Zebra', 'eclair', 'a', 'f2'];
    expect([...names].sort(naturalCompare('pt-PT'))).toEqual(['a', 'eclair', 'éclair', 'f1', 'f2', 'F2', 'f10', 'Zebra']);
  });

  it('searches without regard to case or accents', () => {
    expect(searchable('RELATÓRIO Ação', 'pt-PT')).toBe(searchable('relatorio acao', 'pt-PT'));
  });

  it.each([
    ['pt-PT', 1, '1 item'],
    ['pt-PT', 0, '0 itens'],
    ['pt-PT', 1500, '1500 itens'],
    ['en-US', 1, '1 item'],
    ['en-US', 1500, '1,500 items'],
  ] as const)('in %s, %i of a plural text reads "%s"', (locale, count, expected) => {
    const i18n: I18n = { locale, texts: locale === 'pt-PT' ? portuguese : english };
    expect(plural(i18n, 'plan.items', count)).toBe(expected);
  });
});
