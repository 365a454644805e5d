// A table of rows: column headers that sort (a second press reverses), names in the order a
// person expects ("f2" before "f10"), rows chosen with their checkboxes (Shift takes every row
// from the last one chosen) or Space, the arrow keys, Home and End going from row to row, and
// our own context menu on a row (right click, the menu key or Shift+F10) acting on the rows
// chosen.
import type { ComponentChildren, JSX } from 'preact';
import { useState } from 'preact/hooks';
import { useT } from '../i18n';
import { ContextMenu, type MenuItem } from './ContextMenu';
import { useFormat } from './format';
import { ControlIcon } from './icons';
import { EmptyState } from './States';

export interface Column<Row> {
  id: string;
  label: string;
  value: (row: Row) => string | number | null;   // what the column sorts by
  render?: (row: Row) => ComponentChildren;       // what it shows; the value as text when absent
  sortable?: boolean;                             // true when absent
  numeric?: boolean;                              // aligned to the end
}

export type SortDirection = 'ascending' | 'descending';
export interface SortState {
  column: string;
  direction: SortDirection;
}

// The rows in the column's order: texts by `compare`, numbers by value, missing values last
// whichever the direction; rows that compare equal keep their order.
export function sortRows<Row>(rows: readonly Row[], column: Column<Row> | undefined, direction: SortDirection,
  compare: (a: string, b: string) => number): Row[] {
  if (!column) return [...rows];
  const sign = direction === 'ascending' ? 1 : -1;
  return [...rows].sort((left, right) => {
    const a = column.value(left);
    const b = column.value(right);
    if (a === null || b === null) return a === b ? 0 : a === null ? 1 : -1;
    if (typeof a === 'number' && typeof b === 'number') return sign * (a - b);
    return sign * compare(String(a), String(b));
  });
}

// A press on a column's header: the same column reverses, another sorts ascending.
export function nextSort(current: SortState | null, column: string): SortState {
  if (current?.column === column) return { column, direction: current.direction === 'ascending' ? 'descending' : 'ascending' };
  return { column, direction: 'ascending' };
}

export interface Selection {
  keys: ReadonlySet<string>;
  anchor: string | null;  // the row last chosen on its own, where a Shift range starts
}

// A press on a row's checkbox: the row turns on or off; with Shift, every row from the anchor
// to it (in the order shown) takes the state the pressed row takes.
export function toggleRow(selection: Selection, order: readonly string[], key: string, range: boolean): Selection {
  const on = !selection.keys.has(key);
  const keys = new Set(selection.keys);
  const from = selection.anchor === null ? -1 : order.indexOf(selection.anchor);
  const to = order.indexOf(key);
  const span = range && from >= 0 && to >= 0 ? order.slice(Math.min(from, to), Math.max(from, to) + 1) : [key];
  for (const each of span) {
    if (on) keys.add(each);
    else keys.delete(each);
  }
  return { keys, anchor: key };
}

export interface DataTableProps<Row> {
  label: string;
  rows: readonly Row[];
  rowKey: (row: Row) => string;
  columns: Column<Row>[];
  initialSort?: SortState;
  selection?: Selection;                               // rows can be chosen when given
  onSelectionChange?: (selection: Selection) => void;
  rowLabel?: (row: Row) => string;                     // names the row's checkbox
  canSelect?: (row: Row) => boolean;                   // rows without a checkbox answer false
  menu?: (keys: string[]) => MenuItem[];               // the context menu for the chosen rows
  onActivate?: (row: Row) => void;                     // double click or Enter on a row
  empty?: string;
}

type OpenMenu = { x: number; y: number; items: MenuItem[] };

// The keys that move between rows: by one, or to either end.
const rowStep: Partial<Record<string, number | 'first' | 'last'>> = { ArrowDown: 1, ArrowUp: -1, Home: 'first', End: 'last' };
// A control in a row that uses those keys itself.
const keepsArrows = (target: EventTarget | null) =>
  target instanceof HTMLElement && (target.matches('select, textarea, [contenteditable]') ||
    (target instanceof HTMLInputElement && target.type !== 'checkbox'));

export function DataTable<Row>(props: DataTableProps<Row>) {
  const { label, rows, rowKey, columns, selection, onSelectionChange, rowLabel, menu, onActivate, empty, canSelect = () => true } = props;
  const t = useT();
  const format = useFormat();
  const [sort, setSort] = useState<SortState | null>(props.initialSort ?? null);
  const [openMenu, setOpenMenu] = useState<OpenMenu | null>(null);
  const sorted = sort ? sortRows(rows, columns.find((column) => column.id === sort.column), sort.direction, format.compare) : [...rows];
  const order = sorted.filter(canSelect).map(rowKey);
  const selectable = selection !== undefined && onSelectionChange !== undefined;

  if (rows.length === 0) return <EmptyState text={empty} />;

  const allChosen = selectable && order.length > 0 && order.every((key) => selection.keys.has(key));
  const chooseAll = () => onSelectionChange?.({ keys: allChosen ? new Set() : new Set(order), anchor: null });

  // The menu acts on the chosen rows when the row is among them, else on that row alone.
  const showMenu = (key: string, x: number, y: number) => {
    if (!menu) return;
    let keys = [key];
    if (selectable && order.includes(key)) {
      if (selection.keys.has(key)) keys = order.filter((each) => selection.keys.has(each));
      else onSelectionChange({ keys: new Set([key]), anchor: key });
    }
    setOpenMenu({ x, y, items: menu(keys) });
  };

  const rowKeyDown = (row: Row, event: JSX.TargetedKeyboardEvent<HTMLTableRowElement>) => {
    const key = rowKey(row);
    const onRow = event.target === event.currentTarget;
    const step = rowStep[event.key];
    if (step && !keepsArrows(event.target)) {
      // Up and Down go from row to row, Home and End to the first and the last.
      event.preventDefault();
      const rowsShown = [...(event.currentTarget.parentElement?.children ?? [])] as HTMLElement[];
      const at = rowsShown.indexOf(event.currentTarget);
      const next = step === 'first' ? 0 : step === 'last' ? rowsShown.length - 1 : at + step;
      rowsShown[Math.max(0, Math.min(rowsShown.length - 1, next))]?.focus();
    } else if (event.key === ' ' && onRow && selectable && order.includes(key)) {
      // Space on a row chooses it, as its checkbox does.
      event.preventDefault();
      onSelectionChange(toggleRow(selection, order, key, event.shiftKey));
    } else if (event.key === 'ContextMenu' || (event.key === 'F10' && event.shiftKey)) {
      event.preventDefault();
      const box = event.currentTarget.getBoundingClientRect();
      showMenu(key, box.left + 24, box.bottom);
    } else if (event.key === 'Enter' && onActivate && !(event.target as Element).closest('button')) {
      event.preventDefault();
      onActivate(row);
    }
  };

  return (
    <>
      <table class="data-table" aria-label={label}>
        <thead>
          <tr>
            {selectable && (
              <th class="data-table-check">
                <input type="checkbox" checked={allChosen} aria-label={t('table.selectAll')} onChange={chooseAll} />
              </th>
            )}
            {columns.map((column) => {
              const direction = sort?.column === column.id ? sort.direction : undefined;
              return (
                <th key={column.id} aria-sort={direction ?? (column.sortable === false ? undefined : 'none')} class={column.numeric ? 'numeric' : undefined}>
                  {column.sortable === false ? (
                    column.label
                  ) : (
                    <button type="button" class="data-table-sort" data-sort={column.id} aria-label={t('table.sortBy', { column: column.label })}
                      onClick={() => setSort(nextSort(sort, column.id))}>
                      {column.label}
                      {direction && <ControlIcon name={direction === 'ascending' ? 'up' : 'down'} size={12} />}
                    </button>
                  )}
                </th>
              );
            })}
          </tr>
        </thead>
        <tbody>
          {sorted.map((row) => {
            const key = rowKey(row);
            const choosable = selectable && order.includes(key);
            const chosen = choosable && selection.keys.has(key);
            return (
              <tr key={key} data-row={key} aria-selected={choosable ? chosen : undefined} tabIndex={-1}
                onContextMenu={(event) => {
                  event.preventDefault();
                  showMenu(key, event.clientX, event.clientY);
                }}
                onDblClick={onActivate ? () => onActivate(row) : undefined}
                onKeyDown={(event) => rowKeyDown(row, event)}>
                {selectable && (
                  <td class="data-table-check">
                    {choosable && <input type="checkbox" checked={chosen} aria-label={t('table.selectRow', { name: rowLabel?.(row) ?? key })}
                      onClick={(event) => {
                        event.preventDefault();
                        onSelectionChange(toggleRow(selection, order, key, event.shiftKey));
                      }} />}
                  </td>
                )}
                {columns.map((column) => (
                  <td key={column.id} data-column={column.id} class={column.numeric ? 'numeric' : undefined}>
                    {column.render ? column.render(row) : column.value(row)}
                  </td>
                ))}
              </tr>
            );
          })}
        </tbody>
      </table>
      {openMenu && <ContextMenu {...openMenu} onClose={() => setOpenMenu(null)} />}
    </>
  );
}
