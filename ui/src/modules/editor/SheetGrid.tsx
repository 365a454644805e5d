// A sheet's grid of cells, one sheet at a time, with the sheets as tabs above it: a sheet is
// added, renamed, removed (the last one stays) and chosen. Every change hands the whole new
// content up. A cell shows its value in the person's language: a date in its order of day, month
// and year, a number in its format (grouped thousands, a percentage). A formula shows its result
// until the cell is edited, when it shows the formula; a change works out again the formulas
// that read the cell, and a change to the sheets themselves every formula.
import { useContext, useState } from 'preact/hooks';
import { I18nContext, useT, type TextKey } from '../../i18n';
import {
  addSheet, address, changeSheet, columnName, coveredByMerge, removeSheet, sheetExtent, shownCell, typedCell, withCell, type SheetContent,
} from './content';
import { recalculated, shownText, type Changed } from './formulas';

// What the errors a formula gives mean, said on the cell that shows one.
const errorTexts: Record<string, TextKey> = {
  '#DIV/0!': 'editor.sheet.error.divide', '#REF!': 'editor.sheet.error.reference', '#NAME?': 'editor.sheet.error.name',
  '#VALUE!': 'editor.sheet.error.value', '#NUM!': 'editor.sheet.error.number', '#CIRC!': 'editor.sheet.error.circular',
};

export interface SheetGridProps {
  content: SheetContent;
  onChange: (content: SheetContent, group?: string) => void;
}

export function SheetGrid({ content, onChange }: SheetGridProps) {
  const t = useT();
  const { locale } = useContext(I18nContext);
  const sheet = content.sheets.find((each) => each.id === content.activeSheetId) ?? content.sheets[0]!;
  const changeTo = (changed: SheetContent, cells: Changed, group?: string) => onChange(recalculated(changed, cells), group);
  const { columns, rows } = sheetExtent(sheet);
  // A cell shown in a format (a date, a percentage) shows what is typed into it until it is left,
  // so that the value shown does not change under the keys.
  const [typing, setTyping] = useState<{ at: string; text: string } | null>(null);
  const [editing, setEditing] = useState<string | null>(null);
  const setCell = (at: string, typed: string) => {
    const { text, info } = typedCell(typed, locale, sheet.info?.[at]);
    setTyping(info || sheet.info?.[at] ? { at, text: typed } : null);
    changeTo(changeSheet(content, sheet.id, (current) => withCell(current, at, text, info)), [{ sheetId: sheet.id, at }], `${sheet.id}!${at}`);
  };
  // What is typed shows while the cell still holds it (an undo takes the cell elsewhere).
  const stillTyped = (at: string) => typing?.at === at && typedCell(typing.text, locale, sheet.info?.[at]).text === (sheet.cells[at] ?? '');
  const shown = (at: string) => {
    if (stillTyped(at)) return typing!.text;
    const text = sheet.cells[at] ?? '';
    return shownCell(editing === at ? text : shownText(text, sheet.info?.[at]), locale, sheet.info?.[at]);
  };
  const errorText = (at: string) => {
    const info = sheet.info?.[at];
    const key = info?.type === 'error' && sheet.cells[at]?.startsWith('=') ? errorTexts[info.result ?? ''] : undefined;
    return key && t(key);
  };
  return (
    <div class="editor-sheet">
      <div class="editor-sheet-tabs" role="tablist" aria-label={t('editor.sheet.sheets')}>
        {content.sheets.map((each) => (
          <button key={each.id} type="button" role="tab" aria-selected={each.id === sheet.id} data-editor-sheet={each.name}
            onClick={() => onChange({ ...content, activeSheetId: each.id })}>
            {each.name}
          </button>
        ))}
        <button type="button" data-editor="add-sheet" onClick={() => changeTo(addSheet(content), 'every')}>{t('editor.sheet.add')}</button>
      </div>
      <div class="editor-sheet-tools">
        <label>{t('editor.sheet.name')}
          <input data-editor="sheet-name" value={sheet.name}
            onInput={(event) => changeTo(changeSheet(content, sheet.id, (current) => ({ ...current, name: event.currentTarget.value })), 'every')} />
        </label>
        <button type="button" data-editor="remove-sheet" disabled={content.sheets.length <= 1} onClick={() => changeTo(removeSheet(content, sheet.id), 'every')}>
          {t('editor.sheet.remove')}
        </button>
      </div>
      <div class="editor-grid-scroll">
        <table class="editor-grid" aria-label={t('editor.sheet.grid', { name: sheet.name })}>
          <thead>
            <tr>
              <th scope="col" aria-label={t('editor.sheet.rows')}>#</th>
              {Array.from({ length: columns }, (_, column) => <th key={column} scope="col">{columnName(column)}</th>)}
            </tr>
          </thead>
          <tbody>
            {Array.from({ length: rows }, (_, row) => (
              <tr key={row}>
                <th scope="row">{row + 1}</th>
                {Array.from({ length: columns }, (_, column) => {
                  const at = address(column, row);
                  return (
                    <td key={at}>
                      <input data-editor-cell={at} aria-label={at} value={shown(at)} readOnly={coveredByMerge(sheet, at)} title={errorText(at)}
                        onFocus={() => setEditing(at)}
                        onBlur={() => {
                          setTyping(null);
                          setEditing(null);
                        }}
                        onInput={(event) => setCell(at, event.currentTarget.value)} />
                    </td>
                  );
                })}
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </div>
  );
}
