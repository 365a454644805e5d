import { useState } from 'preact/hooks';
import { describe, expect, it } from 'vitest';
import { locales } from '../src/i18n';
import { DateField, TimeField } from '../src/shared/DateField';
import {
  dateExample, dayKeyShown, dayMovedWithStart, readTypedDay, timeExample, timeMovedWithStart, timeShown, typedDayKey, typedTime,
} from '../src/shared/typed-dates';
import { mountIn } from './mount';
import { settle } from './fake-backend';
import { enter } from './page-input';

// Intl writes some separators as no-break spaces; the cases read better with plain ones.
const plain = (text: string | null | undefined) => text?.replace(/[\u00a0\u202f]/g, ' ');

describe('dates typed in the language', () => {
  it.each([
    ['pt-PT', '27/12/2026', '2026-12-27'],
    ['pt-PT', '1-3-2027', '2027-03-01'],
    ['pt-PT', ' 01.03.2027 ', '2027-03-01'],
    ['en-US', '12/27/2026', '2026-12-27'],
    ['en-US', '3/1/2027', '2027-03-01'],
    ['de-DE', '27.12.2026', '2026-12-27'],
    ['fr-FR', '27/12/2026', '2026-12-27'],
    ['ja-JP', '2026/12/27', '2026-12-27'],
    ['ko-KR', '2026. 12. 27.', '2026-12-27'],
    ['hu-HU', '2026. 12. 27.', '2026-12-27'],
    ['sv-SE', '2026-12-27', '2026-12-27'],
    ['zh-Hans', '2026/12/27', '2026-12-27'],
    // A year written first in four digits reads year, month, day in every language.
    ['pt-PT', '2027-03-01', '2027-03-01'],
    ['en-US', '2027-03-01', '2027-03-01'],
    ['pt-PT', '29/02/2028', '2028-02-29'],
    ['pt-PT', '', ''],
    ['pt-PT', '   ', ''],
  ])('in %s, %j is the day %j', (locale, typed, key) => {
    expect(typedDayKey(typed, locale)).toBe(key);
  });

  it.each([
    ['pt-PT', '31/02/2027', 'unreal'],
    ['pt-PT', '29/02/2027', 'unreal'],
    ['pt-PT', '31/04/2026', 'unreal'],
    ['pt-PT', '00/01/2026', 'unreal'],
    ['pt-PT', '12/27/2026', 'unreal'],
    ['en-US', '27/12/2026', 'unreal'],
    ['de-DE', '2026.13.01', 'unreal'],
    ['pt-PT', '27/12/26', 'unshaped'],
    ['pt-PT', '27/12', 'unshaped'],
    ['pt-PT', '27 de dezembro de 2026', 'unshaped'],
    ['pt-PT', '027/12/2026', 'unshaped'],
    ['en-US', '12/27/20266', 'unshaped'],
  ])('in %s, %j names no day (%s)', (locale, typed, kind) => {
    expect(readTypedDay(typed, locale).kind).toBe(kind);
    expect(typedDayKey(typed, locale)).toBeNull();
  });

  // What the field shows as its placeholder and writes back reads again as the same day.
  it.each(locales)('in %s, the example and a shown day read back as the days they show', (locale) => {
    expect(typedDayKey(dateExample(locale), locale)).toBe('2026-12-31');
    expect(typedDayKey(dayKeyShown('2027-03-01', locale), locale)).toBe('2027-03-01');
    expect(typedTime(timeExample(locale), locale)).toBe('18:30');
    expect(typedTime(timeShown('00:05', locale), locale)).toBe('00:05');
    expect(typedTime(timeShown('12:40', locale), locale)).toBe('12:40');
  });

  it.each([
    ['pt-PT', '31/12/2026'], ['en-US', '12/31/2026'], ['de-DE', '31.12.2026'], ['ja-JP', '2026/12/31'], ['sv-SE', '2026-12-31'],
  ])('in %s a date is shown to be typed as %s', (locale, example) => {
    expect(dateExample(locale)).toBe(example);
  });
});

describe('times typed in the language', () => {
  it.each([
    ['pt-PT', '18:30', '18:30'],
    ['pt-PT', '9:05', '09:05'],
    ['pt-PT', '18h30', '18:30'],
    ['pt-PT', '18h', '18:00'],
    ['pt-PT', '7', '07:00'],
    ['de-DE', '18.30', '18:30'],
    ['en-US', '6:30 PM', '18:30'],
    ['en-US', '6:30pm', '18:30'],
    ['en-US', '6 am', '06:00'],
    ['en-US', '12:15 AM', '00:15'],
    ['en-US', '12:00 PM', '12:00'],
    ['en-US', '18:30', '18:30'],
    ['el-GR', '6:30 μ.μ.', '18:30'],
    ['zh-Hant', '下午6:30', '18:30'],
    ['pt-PT', '', ''],
    ['pt-PT', '24:00', null],
    ['pt-PT', '18:60', null],
    ['pt-PT', '18:5', null],
    ['pt-PT', '1830', null],
    ['pt-PT', '6:30 PM', null],
    ['en-US', '13:00 PM', null],
    ['en-US', '0:30 AM', null],
    ['pt-PT', 'meio-dia', null],
  ])('in %s, %j is the time %j', (locale, typed, time) => {
    expect(typedTime(typed, locale)).toBe(time);
  });

  it.each([['pt-PT', '18:30'], ['en-US', '6:30 PM'], ['el-GR', '6:30 μ.μ.']])('in %s a time is shown to be typed as %s', (locale, example) => {
    expect(plain(timeExample(locale))).toBe(example);
  });
});

describe('an end that follows its start', () => {
  it.each([
    ['a later start moves the end as far', '2026-12-01', '2026-12-05', '2026-12-10', '2026-12-14'],
    ['an earlier start, across a month and a year', '2027-01-02', '2026-12-30', '2027-01-05', '2027-01-02'],
    ['across a leap day', '2028-02-27', '2028-02-28', '2028-03-01', '2028-03-02'],
    ['an end not set stays unset', '2026-12-01', '2026-12-05', '', ''],
    ['an end that names no day stays so', '2026-12-01', '2026-12-05', null, null],
    ['a start that was not set leaves the end', '', '2026-12-05', '2026-12-10', '2026-12-10'],
    ['a start that names no day leaves the end', '2026-12-01', null, '2026-12-10', '2026-12-10'],
  ])('in days: %s', (_what, previous, start, end, moved) => {
    expect(dayMovedWithStart(previous, start, end)).toBe(moved);
  });

  it.each([
    ['a later start keeps the length', '18:00', '19:30', '19:00', '20:30'],
    ['an earlier one too', '18:00', '09:15', '20:00', '11:15'],
    ['an end that would pass midnight stays', '18:00', '23:30', '19:00', '19:00'],
    ['an end that would come before midnight of the day before stays', '01:00', '00:00', '00:30', '00:30'],
    ['a start that names no time leaves the end', '18:00', null, '19:00', '19:00'],
  ])('in times of day: %s', (_what, previous, start, end, moved) => {
    expect(timeMovedWithStart(previous, start, end)).toBe(moved);
  });
});

// A start and an end field as a page holds them, the end following the start.
function Range({ seen }: { seen: (string | null)[][] }) {
  const [range, setRange] = useState<{ from: string | null; to: string | null }>({ from: '2027-03-01', to: '2027-03-03' });
  seen.push([range.from, range.to]);
  return (
    <>
      <DateField data-field="from" value={range.from} onChange={(from, since) => setRange(({ to }) => ({ from, to: dayMovedWithStart(since, from, to) }))} />
      <DateField data-field="to" value={range.to} onChange={(to) => setRange((current) => ({ ...current, to }))} />
      <TimeField data-field="time" value="18:30" onChange={() => {}} />
    </>
  );
}

describe('the date and time fields', () => {
  const field = (host: HTMLElement, name: string) => host.querySelector<HTMLInputElement>(`[data-field="${name}"]`)!;
  const lineOf = (input: HTMLInputElement) => input.parentElement!.querySelector('.field-line');
  // Leaving a field it was typed into: the engine says it changed, then that it lost the focus.
  const leave = async (input: HTMLInputElement) => {
    await enter(input, input.value, 'change');
    input.dispatchEvent(new FocusEvent('blur'));
    await settle();
  };

  it.each([
    ['pt-PT', '01/03/2027', '31/12/2026', '18:30'],
    ['en-US', '03/01/2027', '12/31/2026', '6:30 PM'],
  ] as const)('in %s show their days and times in its order, with an example to type after', (locale, shown, placeholder, time) => {
    const host = mountIn(locale, <Range seen={[]} />);
    expect(field(host, 'from').value).toBe(shown);
    expect(field(host, 'from').placeholder).toBe(placeholder);
    expect(field(host, 'from').type).toBe('text');
    expect(plain(field(host, 'time').value)).toBe(time);
  });

  it('moves the end with the start typed a key at a time, through the texts that name no day yet', async () => {
    const seen: (string | null)[][] = [];
    const host = mountIn('pt-PT', <Range seen={seen} />);
    const from = field(host, 'from');
    from.value = '';
    let typed = '';
    for (const key of '05/03/2027') {
      typed += key;
      await enter(from, typed);
    }
    expect(seen.at(-1)).toEqual(['2027-03-05', '2027-03-07']);
    expect(field(host, 'to').value).toBe('07/03/2027');
    // On the way the start named no day and the end stayed where it was.
    expect(seen.some(([start, end]) => start === null && end === '2027-03-03')).toBe(true);
  });

  it('says once the person leaves it that a typed date does not exist, until it does', async () => {
    const seen: (string | null)[][] = [];
    const host = mountIn('pt-PT', <Range seen={seen} />);
    const to = field(host, 'to');
    await enter(to, '31/02/2027');
    expect(seen.at(-1)).toEqual(['2027-03-01', null]);
    expect(lineOf(to)).toBeNull();
    await leave(to);
    expect(lineOf(to)?.textContent).toBe('Não existe o dia 31/02/2027. Escreve a data na forma 31/12/2026.');
    expect(lineOf(to)?.getAttribute('role')).toBe('alert');
    expect(to.getAttribute('aria-invalid')).toBe('true');
    expect(to.getAttribute('aria-describedby')).toBe(lineOf(to)?.id);
    // The text stays as typed, so it can be mended.
    expect(to.value).toBe('31/02/2027');

    await enter(to, '1/3/2027');
    expect(lineOf(to)).toBeNull();
    expect(seen.at(-1)).toEqual(['2027-03-01', '2027-03-01']);
    await leave(to);
    expect(to.value).toBe('01/03/2027');
  });

  it.each([
    ['en-US', 'to', '3/1', 'Type the date as 12/31/2026.'],
    ['pt-PT', 'time', '25:00', 'Escreve a hora na forma 18:30.'],
  ] as const)('in %s says how to type a %s the text does not read as', async (locale, name, typed, line) => {
    const host = mountIn(locale, <Range seen={[]} />);
    await enter(field(host, name), typed);
    await leave(field(host, name));
    expect(lineOf(field(host, name))?.textContent).toBe(line);
  });
});
