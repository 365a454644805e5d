import { render } from 'preact';
import { useState } from 'preact/hooks';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { DataTable, nextSort, sortRows, toggleRow, type Column, type Selection } from '../src/shared/DataTable';
import { naturalCompare } from '../src/shared/format';
import { settle } from './fake-backend';

interface File {
  name: string;
  size: number | null;
}

const columns: Column<File>[] = [
  { id: 'name', label: 'Nome', value: (file) => file.name },
  { id: 'size', label: 'Tamanho', value: (file) => file.size, numeric: true },
];
const files: File[] = [
  { name: 'f10.txt', size: 30 },
  { name: 'f2.txt', size: null },
  { name: 'F1.txt', size: 5 },
  { name: 'notas.txt', size: 200 },
];
const names = (rows: File[]) => rows.map((file) => file.name);

describe('sorting a table', () => {
  const compare = naturalCompare('pt-PT');
  it.each([
    ['names in natural order', columns[0], 'ascending', ['F1.txt', 'f2.txt', 'f10.txt', 'notas.txt']],
    ['names reversed', columns[0], 'descending', ['notas.txt', 'f10.txt', 'f2.txt', 'F1.txt']],
    ['numbers by value, missing last', columns[1], 'ascending', ['F1.txt', 'f10.txt', 'notas.txt', 'f2.txt']],
    ['numbers reversed, missing still last', columns[1], 'descending', ['notas.txt', 'f10.txt', 'F1.txt', 'f2.txt']],
  ] as const)('%s', (_name, column, direction, expected) => {
    expect(names(sortRows(files, column, direction, compare))).toEqual(expected);
  });

  it('reverses on a second press of a header and starts ascending on another', () => {
    const first = nextSort(null, 'name');
    expect(first).toEqual({ column: 'name', direction: 'ascending' });
    expect(nextSort(first, 'name')).toEqual({ column: 'name', direction: 'descending' });
    expect(nextSort(nextSort(first, 'name'), 'size')).toEqual({ column: 'size', direction: 'ascending' });
  });
});

describe('choosing rows', () => {
  const order = ['a', 'b', 'c', 'd', 'e'];
  const chosen = (keys: string[], anchor: string | null = null): Selection => ({ keys: new Set(keys), anchor });
  it.each([
    ['a press chooses one row and anchors there', chosen([]), 'c', false, ['c']],
    ['a second press lets it go', chosen(['c'], 'c'), 'c', false, []],
    ['Shift takes every row from the anchor down', chosen(['b'], 'b'), 'd', true, ['b', 'c', 'd']],
    ['Shift works upwards too', chosen(['d'], 'd'), 'a', true, ['a', 'b', 'c', 'd']],
    ['Shift onto a chosen row lets the whole range go', chosen(['a', 'b', 'c', 'd'], 'a'), 'c', true, ['d']],
    ['Shift without an anchor chooses the one row', chosen([]), 'e', true, ['e']],
  ] as const)('%s', (_name, selection, key, range, expected) => {
    const next = toggleRow(selection, order, key, range);
    expect([...next.keys].sort()).toEqual(expected);
    expect(next.anchor).toBe(key);
  });
});

describe('DataTable', () => {
  beforeEach(() => {
    document.body.innerHTML = '';
  });

  const host = () => document.body.appendChild(document.createElement('div'));

  function Harness({ onMenu }: { onMenu: (keys: string[]) => void }) {
    const [selection, setSelection] = useState<Selection>({ keys: new Set(), anchor: null });
    return (
      <DataTable label="Ficheiros" rows={files} rowKey={(file) => file.name} columns={columns} selection={selection}
        onSelectionChange={setSelection} initialSort={{ column: 'name', direction: 'ascending' }}
        menu={(keys) => [{ id: 'copy', label: 'Copiar', onSelect: () => onMenu(keys) }]} />
    );
  }

  const shownRows = () => [...document.querySelectorAll<HTMLElement>('tbody tr')].map((row) => row.dataset.row);
  const check = (name: string, shiftKey = false) =>
    document.querySelector(`tr[data-row="${name}"] input`)!.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, shiftKey }));

  it('sorts from its headers, saying so to assistive technology', async () => {
    render(<Harness onMenu={() => {}} />, host());
    expect(shownRows()).toEqual(['F1.txt', 'f2.txt', 'f10.txt', 'notas.txt']);
    (document.querySelector('[data-sort="name"]') as HTMLButtonElement).click();
    await settle();
    expect(shownRows()).toEqual(['notas.txt', 'f10.txt', 'f2.txt', 'F1.txt']);
    expect(document.querySelectorAll('th')[1]!.getAttribute('aria-sort')).toBe('descending');
    (document.querySelector('[data-sort="size"]') as HTMLButtonElement).click();
    await settle();
    expect(shownRows()).toEqual(['F1.txt', 'f10.txt', 'notas.txt', 'f2.txt']);
    expect(document.querySelectorAll('th')[1]!.getAttribute('aria-sort')).toBe('none');
  });

  it('chooses a range with Shift in the order shown, and its menu acts on the rows chosen', async () => {
    const onMenu = vi.fn();
    render(<Harness onMenu={onMenu} />, host());
    check('f2.txt');
    await settle();
    check('notas.txt', true);
    await settle();
    const selected = [...document.querySelectorAll<HTMLElement>('tr[aria-selected="true"]')].map((row) => row.dataset.row);
    expect(selected).toEqual(['f2.txt', 'f10.txt', 'notas.txt']);

    document.querySelector('tr[data-row="f10.txt"]')!.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 40, clientY: 40 }));
    await settle();
    expect(document.activeElement?.getAttribute('data-menu-item')).toBe('copy');
    (document.querySelector('[data-menu-item="copy"]') as HTMLButtonElement).click();
    await settle();
    expect(onMenu).toHaveBeenCalledWith(['f2.txt', 'f10.txt', 'notas.txt']);
    expect(document.querySelector('[role="menu"]')).toBeNull();
  });

  it('opens the menu on a row outside the choice for that row alone, and Escape closes it', async () => {
    const onMenu = vi.fn();
    render(<Harness onMenu={onMenu} />, host());
    check('F1.txt');
    await settle();
    const row = document.querySelector('tr[data-row="notas.txt"]')!;
    row.dispatchEvent(new KeyboardEvent('keydown', { key: 'F10', shiftKey: true, bubbles: true, cancelable: true }));
    await settle();
    expect([...document.querySelectorAll<HTMLElement>('tr[aria-selected="true"]')].map((each) => each.dataset.row)).toEqual(['notas.txt']);
    document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
    await settle();
    expect(document.querySelector('[role="menu"]')).toBeNull();
    expect(onMenu).not.toHaveBeenCalled();
  });

  it('goes from row to row with the arrow keys, Home and End, and chooses the row it is on with Space', async () => {
    render(<Harness onMenu={() => {}} />, host());
    const row = (name: string) => document.querySelector<HTMLElement>(`tr[data-row="${name}"]`)!;
    const press = (key: string) => {
      document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
      return settle();
    };
    document.querySelector<HTMLInputElement>('tr[data-row="F1.txt"] input')!.focus();
    const visits: (string | undefined)[] = [];
    for (const key of ['ArrowDown', 'ArrowDown', 'ArrowUp', 'End', 'ArrowDown', 'Home', 'ArrowUp']) {
      await press(key);
      visits.push((document.activeElement as HTMLElement).dataset.row);
    }
    expect(visits).toEqual(['f2.txt', 'f10.txt', 'f2.txt', 'notas.txt', 'notas.txt', 'F1.txt', 'F1.txt']);
    row('F1.txt').focus();
    await press('ArrowDown');
    await press(' ');
    expect([...document.querySelectorAll<HTMLElement>('tr[aria-selected="true"]')].map((each) => each.dataset.row)).toEqual(['f2.txt']);
  });
});
