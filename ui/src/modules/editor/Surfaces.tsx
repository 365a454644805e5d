// The editing surfaces of a document, slides and a PDF project; the sheet's grid is its own.
// Each hands every change up as the whole new content; images come in through a file field and
// are kept as the document's assets.
import { useLayoutEffect, useRef } from 'preact/hooks';
import { useT } from '../../i18n';
import type { Asset, Block, Content, DocumentContent, ListKind, Mark, Paragraph, PdfContent, Slide, SlideElement, SlidesContent, Table } from './content';
import { freshId, headingLevels, listNumbers, paragraph, runsOf, spanned, toggledMark, type HeadingLevel } from './content';
import { runsHtml, runsOfElement, select, selectionIn } from './rich-text';
import { SheetGrid } from './SheetGrid';

export interface SurfaceProps {
  content: Content;
  assets: ReadonlyMap<string, Asset>;
  // `group` names the field typed into, so that its keys are undone as one step.
  onChange: (content: Content, group?: string) => void;
  onImage: (file: File, place: (content: Content, asset: string) => Content) => void;
}

const imageSource = (asset: Asset | undefined) => (asset ? `data:${asset.mime};base64,${asset.base64}` : undefined);

function ImageField({ label, name, onFile }: { label: string; name: string; onFile: (file: File) => void }) {
  return (
    <label class="editor-image-field">{label}
      <input type="file" accept="image/png,image/jpeg,image/gif,image/webp,image/bmp" data-editor={name}
        onChange={(event) => {
          const file = event.currentTarget.files?.[0];
          event.currentTarget.value = '';
          if (file) onFile(file);
        }} />
    </label>
  );
}

const replaced = <T,>(list: T[], index: number, item: T) => list.map((each, at) => (at === index ? item : each));
const without = <T,>(list: T[], index: number) => list.filter((_, at) => at !== index);

// The keys that format a paragraph's selection.
const markKeys: Record<string, Mark> = { b: 'bold', i: 'italic' };

// The paragraph with `mark` turned on or off over what is selected in its field, which keeps
// the selection once the new runs are painted; none when nothing is selected.
function markedSelection(field: HTMLElement, block: Paragraph, mark: Mark): Paragraph | null {
  const chosen = selectionIn(field);
  if (!chosen || chosen.start === chosen.end) return null;
  requestAnimationFrame(() => select(field, chosen.start, chosen.end));
  return paragraph(toggledMark(runsOf(block), chosen.start, chosen.end, mark), block.list, block.level);
}

// A paragraph typed into as rich text. What it shows is painted from its runs only when they
// differ from what it holds, so the caret stays where the person types.
// Typing is handed up through `onType`, a change of style (a step of its own to undo) through
// `onChange`.
function RichParagraph({ block, number = 0, label, name = 'block-text', onType, onChange }: {
  block: Paragraph; number?: number; label: string; name?: string; onType: (block: Paragraph) => void; onChange: (block: Paragraph) => void;
}) {
  const field = useRef<HTMLDivElement>(null);
  const runs = runsOf(block);
  useLayoutEffect(() => {
    const element = field.current!;
    if (JSON.stringify(runsOfElement(element)) !== JSON.stringify(runs)) element.innerHTML = runsHtml(runs, true);
  }, [block]);
  return (
    <div ref={field} class={block.list ? `editor-paragraph editor-list-${block.list}` : 'editor-paragraph'} contentEditable
      role="textbox" aria-multiline="true" aria-label={label} data-editor={name} data-list-number={block.list === 'number' ? number : undefined}
      data-list-level={block.list ? block.level ?? 0 : undefined} style={block.level ? { marginInlineStart: `${1.5 * block.level}em` } : undefined}
      onInput={(event) => onType(paragraph(runsOfElement(event.currentTarget), block.list, block.level))}
      onKeyDown={(event) => {
        const mark = markKeys[event.key.toLowerCase()];
        if (!mark || !(event.ctrlKey || event.metaKey) || event.shiftKey || event.altKey) return;
        event.preventDefault();
        const marked = markedSelection(event.currentTarget, block, mark);
        if (marked) onChange(marked);
      }} />
  );
}

// Bold, italic and the two kinds of list, for the paragraph the keyboard is in. A press keeps
// the keyboard and the selection where they are.
function FormatBar({ blocks, onBlock }: { blocks: Block[]; onBlock: (index: number, block: Block) => void }) {
  const t = useT();
  const focused = (): { index: number; field: HTMLElement; block: Paragraph } | null => {
    const field = document.activeElement as HTMLElement | null;
    const index = Number(field?.closest('[data-editor-block]')?.getAttribute('data-editor-block'));
    const block = blocks[index];
    return field?.dataset.editor === 'block-text' && block?.type === 'paragraph' ? { index, field, block } : null;
  };
  const mark = (name: Mark) => {
    const at = focused();
    const marked = at && markedSelection(at.field, at.block, name);
    if (at && marked) onBlock(at.index, marked);
  };
  const list = (kind: ListKind) => {
    const at = focused();
    if (at) onBlock(at.index, paragraph(runsOf(at.block), at.block.list === kind ? undefined : kind, at.block.level));
  };
  const keep = (event: MouseEvent) => event.preventDefault();
  return (
    <div class="editor-format-bar" role="toolbar" aria-label={t('editor.style.bar')}>
      <button type="button" data-editor="bold" title={t('editor.style.boldKey')} onMouseDown={keep} onClick={() => mark('bold')}><b>{t('editor.style.bold')}</b></button>
      <button type="button" data-editor="italic" title={t('editor.style.italicKey')} onMouseDown={keep} onClick={() => mark('italic')}><i>{t('editor.style.italic')}</i></button>
      <button type="button" data-editor="bullets" onMouseDown={keep} onClick={() => list('bullet')}>{t('editor.style.bullets')}</button>
      <button type="button" data-editor="numbers" onMouseDown={keep} onClick={() => list('number')}>{t('editor.style.numbers')}</button>
    </div>
  );
}

// A table's cells, each typed into as a paragraph of its own; its first row heads the columns
// when the table has a header.
function TableBlock({ table, onType, onChange }: { table: Table; onType: (table: Table, cell: string) => void; onChange: (table: Table) => void }) {
  const t = useT();
  // The typed paragraph keeps the cell's spans.
  const withCell = (row: number, column: number, cell: Paragraph) => {
    const before = table.rows[row]![column]!;
    return { ...table, rows: replaced(table.rows, row, replaced(table.rows[row]!, column, spanned(cell, before.columns, before.rows))) };
  };
  return (
    <table class="editor-table" data-editor="table">
      <tbody>
        {table.rows.map((cells, row) => (
          <tr key={row}>
            {cells.map((cell, column) => {
              const Tag = table.header && row === 0 ? 'th' : 'td';
              return (
                <Tag key={column} colSpan={cell.columns} rowSpan={cell.rows}>
                  <RichParagraph block={cell} name="table-cell" label={t('editor.table.cell', { row: row + 1, column: column + 1 })}
                    onType={(next) => onType(withCell(row, column, next), `${row}-${column}`)} onChange={(next) => onChange(withCell(row, column, next))} />
                </Tag>
              );
            })}
          </tr>
        ))}
      </tbody>
    </table>
  );
}

function DocumentSurface({ content, assets, onChange, onImage }: SurfaceProps & { content: DocumentContent }) {
  const t = useT();
  const setBlocks = (blocks: Block[]) => onChange({ ...content, blocks });
  const setBlock = (index: number, block: Block) => setBlocks(replaced(content.blocks, index, block));
  const numbers = listNumbers(content.blocks);
  const typeInto = (index: number, block: Block) => onChange({ ...content, blocks: replaced(content.blocks, index, block) }, `block-${index}`);
  return (
    <div class="editor-document">
      <FormatBar blocks={content.blocks} onBlock={setBlock} />
      {content.blocks.map((block, index) => (
        <div key={index} class={`editor-block editor-block-${block.type}`} data-editor-block={index}>
          {block.type === 'table' ? (
            <TableBlock table={block} onType={(next, cell) => onChange({ ...content, blocks: replaced(content.blocks, index, next) }, `block-${index}-${cell}`)}
              onChange={(next) => setBlock(index, next)} />
          ) : block.type === 'image' ? (
            <figure>
              <img src={imageSource(assets.get(block.asset))} alt={block.alt} />
              <label>{t('editor.image.alt')}
                <input value={block.alt} onInput={(event) => setBlock(index, { ...block, alt: event.currentTarget.value })} />
              </label>
            </figure>
          ) : (
            <>
              <select aria-label={t('editor.block.style')} data-editor="block-style"
                value={block.type === 'heading' ? `h${block.level}` : 'p'}
                onChange={(event) => {
                  const style = event.currentTarget.value;
                  setBlock(index, style === 'p' ? { type: 'paragraph', text: block.text } : { type: 'heading', level: Number(style.slice(1)) as HeadingLevel, text: block.text });
                }}>
                <option value="p">{t('editor.block.paragraph')}</option>
                {headingLevels.map((level) => <option key={level} value={`h${level}`}>{t('editor.block.heading', { level })}</option>)}
              </select>
              {block.type === 'heading' ? (
                <input class={`editor-heading editor-heading-${block.level}`} aria-label={t('editor.block.heading', { level: block.level })} data-editor="block-text"
                  value={block.text} onInput={(event) => typeInto(index, { ...block, text: event.currentTarget.value })} />
              ) : (
                <RichParagraph block={block} number={numbers[index]!} label={t('editor.block.paragraph')} onType={(next) => typeInto(index, next)} onChange={(next) => setBlock(index, next)} />
              )}
            </>
          )}
          <button type="button" data-editor="remove-block" disabled={content.blocks.length <= 1} onClick={() => setBlocks(without(content.blocks, index))}>
            {t('editor.block.remove')}
          </button>
        </div>
      ))}
      <div class="actions">
        <button type="button" data-editor="add-paragraph" onClick={() => setBlocks([...content.blocks, { type: 'paragraph', text: '' }])}>{t('editor.block.addParagraph')}</button>
        <button type="button" data-editor="add-heading" onClick={() => setBlocks([...content.blocks, { type: 'heading', level: 1, text: '' }])}>{t('editor.block.addHeading')}</button>
        <ImageField label={t('editor.image.add')} name="add-image"
          onFile={(file) => onImage(file, (current, asset) => current.kind === 'document' ? { ...current, blocks: [...current.blocks, { type: 'image', asset, alt: '' }] } : current)} />
      </div>
    </div>
  );
}

function SlideCard({ slide, number, assets, onChange, onRemove, onImage }: {
  slide: Slide; number: number; assets: ReadonlyMap<string, Asset>; onChange: (slide: Slide) => void; onRemove: (() => void) | null;
  onImage: (file: File) => void;
}) {
  const t = useT();
  const setElement = (index: number, element: SlideElement) => onChange({ ...slide, elements: replaced(slide.elements, index, element) });
  return (
    <section class="editor-slide" data-editor-slide={number} aria-label={t('editor.slides.slide', { number })}>
      <h4>{t('editor.slides.slide', { number })}</h4>
      <div class="editor-slide-face">
        {slide.elements.map((element, index) => (
          <div key={index} class="editor-slide-element">
            {element.type === 'text' ? (
              <textarea rows={2} aria-label={t('editor.slides.text')} data-editor="slide-text" value={element.text}
                onInput={(event) => setElement(index, { ...element, text: event.currentTarget.value })} />
            ) : (
              <img src={imageSource(assets.get(element.asset))} alt={element.alt} />
            )}
            <button type="button" data-editor="remove-element" onClick={() => onChange({ ...slide, elements: without(slide.elements, index) })}>
              {t('editor.block.remove')}
            </button>
          </div>
        ))}
      </div>
      <div class="actions">
        <button type="button" data-editor="add-slide-text" onClick={() => onChange({ ...slide, elements: [...slide.elements, { type: 'text', text: '' }] })}>
          {t('editor.slides.addText')}
        </button>
        <ImageField label={t('editor.image.add')} name="add-slide-image" onFile={onImage} />
        {onRemove && <button type="button" data-editor="remove-slide" onClick={onRemove}>{t('editor.slides.remove')}</button>}
      </div>
    </section>
  );
}

function SlidesSurface({ content, assets, onChange, onImage }: SurfaceProps & { content: SlidesContent }) {
  const t = useT();
  const setSlides = (slides: Slide[]) => onChange({ ...content, slides });
  return (
    <div class="editor-slides">
      {content.slides.map((slide, index) => (
        <SlideCard key={slide.id} slide={slide} number={index + 1} assets={assets}
          onChange={(next) => setSlides(replaced(content.slides, index, next))}
          onRemove={content.slides.length > 1 ? () => setSlides(without(content.slides, index)) : null}
          onImage={(file) => onImage(file, (current, asset) => current.kind !== 'slides' ? current : {
            ...current,
            slides: current.slides.map((each) => (each.id === slide.id ? { ...each, elements: [...each.elements, { type: 'image', asset, alt: '' }] } : each)),
          })} />
      ))}
      <button type="button" data-editor="add-slide" onClick={() => setSlides([...content.slides, { id: freshId('slide'), elements: [{ type: 'text', text: '' }] }])}>
        {t('editor.slides.add')}
      </button>
    </div>
  );
}

// The pages of a PDF project, each its image at the page's own proportions.
function PdfPages({ content, assets }: { content: PdfContent; assets: ReadonlyMap<string, Asset> }) {
  const t = useT();
  if (content.pages.length === 0) return <p class="state" data-editor="pdf-pages">{t('editor.pdf.empty')}</p>;
  return (
    <ol class="editor-pdf-pages" data-editor="pdf-pages">
      {content.pages.map((page, index) => (
        <li key={page.id} data-editor-page={index + 1}>
          <img src={imageSource(assets.get(page.asset))} alt={t('editor.pdf.page', { number: index + 1 })}
            width={page.width} height={page.height} />
        </li>
      ))}
    </ol>
  );
}

export function Surface(props: SurfaceProps) {
  const { content, onChange } = props;
  switch (content.kind) {
    case 'document': return <DocumentSurface {...props} content={content} />;
    case 'sheet': return <SheetGrid content={content} onChange={onChange} />;
    case 'slides': return <SlidesSurface {...props} content={content} />;
    case 'pdf': return <PdfPages content={content} assets={props.assets} />;
  }
}
