// A sheet's grid of cells, one sheet at a time, with the sheets as tabs above it: a sheet is
// added, renamed, removed (the last one stays) and chosen. Every change hands the whole new
// content up.
import { useContext } from 'preact/hooks';
import { I18nContext, useT } from '../../i18n';
import {
  addSheet, address, changeSheet, columnName, removeSheet, sheetExtent, shownCell, typedCell, withCell, type SheetContent,
} from './content';

export interface SheetGridProps {
  content: SheetContent;
  onChange: (content: SheetContent, group?: string) => void;
}

export function SheetGrid({ content, onChange }: SheetGridProps) {
  const t = useT();
  const { locale } = useContext(I18nContext);
  const sheet = content.sheets.find((each) => each.id === content.activeSheetId) ?? content.sheets[0]!;
  const { columns, rows } = sheetExtent(sheet);
  const setCell = (at: string, text: string) => onChange(changeSheet(content, sheet.id, (current) => withCell(current, at, text)), `${sheet.id}!${at}`);
  return (
    <div class="editor-sheet">
      <div class="editor-sheet-tabs" role="tablist" aria-label={t('editor.sheet.sheets')}>
        {content.sheets.map((each) => (
          <button key={each.id} type="button" role="tab" aria-selected={each.id === sheet.id} data-editor-sheet={each.name}
            onClick={() => onChange({ ...content, activeSheetId: each.id })}>
            {each.name}
          </button>
        ))}
        <button type="button" data-editor="add-sheet" onClick={() => onChange(addSheet(content))}>{t('editor.sheet.add')}</button>
      </div>
      <div class="editor-sheet-tools">
        <label>{t('editor.sheet.name')}
          <input data-editor="sheet-name" value={sheet.name}
            onInput={(event) => onChange(changeSheet(content, sheet.id, (current) => ({ ...current, name: event.currentTarget.value })))} />
        </label>
        <button type="button" data-editor="remove-sheet" disabled={content.sheets.length <= 1} onClick={() => onChange(removeSheet(content, sheet.id))}>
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
                      <input data-editor-cell={at} aria-label={at} value={shownCell(sheet.cells[at] ?? '', locale)}
                        onInput={(event) => setCell(at, typedCell(event.currentTarget.value, locale))} />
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
