import { describe, expect, it } from 'vitest';
import { plural, type I18n } from '../src/i18n';
import english from '../src/i18n/locales/en-US';
import portuguese from '../src/i18n/pt-PT';
import {
  formatCivil, formatCivilText, formatClock, formatDate, formatDuration, formatMoney, formatNumber, formatPercent, formatSize, formatTime, naturalCompare,
  searchable,
} from '../src/shared/format';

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
    ['money in Portuguese', () => formatMoney(54999, 'EUR', 'pt-PT'), '549,99 €'],
    ['money in English', () => formatMoney(54999, 'EUR', 'en-US'), '€549.99'],
    ['money keeps its cents in a currency that has none', () => formatMoney(54999, 'JPY', 'en-US'), '¥549.99'],
    ['money with thousands', () => formatMoney(123456789, 'USD', 'de-DE'), '1.234.567,89 $'],
    ['an amount in a currency the engine does not know', () => formatMoney(1250, 'EURO', 'pt-PT'), '12,50 EURO'],
    ['an amount without a currency', () => formatMoney(1250, null, 'en-US'), '12.50'],
    ['a wall-clock date and time, whatever the zone', () => formatCivil({ year: 2027, month: 3, day: 1, hour: 18, minute: 5 }, 'pt-PT'), '01/03/2027, 18:05'],
    ['a wall-clock date alone', () => formatCivil({ year: 2027, month: 3, day: 1 }, 'en-US'), 'Mar 1, 2027'],
    ['a wall-clock time of day', () => formatClock({ hour: 18, minute: 5 }, 'en-US'), '6:05 PM'],
    ['a morning time on a 24-hour clock, in two digits', () => formatClock({ hour: 9, minute: 5 }, 'pt-PT'), '09:05'],
    ['a morning time on a 12-hour clock', () => formatClock({ hour: 9, minute: 5 }, 'en-US'), '9:05 AM'],
    ['a wall-clock text the backend wrote', () => formatCivilText('2026-12-27T22:58', 'pt-PT'), '27/12/2026, 22:58'],
    ['a wall-clock text of a day', () => formatCivilText('2026-12-27', 'en-US'), 'Dec 27, 2026'],
    ['a text that is no wall-clock time, as it came', () => formatCivilText('amanhã às 10', 'pt-PT'), 'amanhã às 10'],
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
