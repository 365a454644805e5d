// A paragraph's runs as markup and back: what the editing surface shows and reads, and what a
// web page or a Word document (through its HTML) brings in. Bold is <b> or <strong> or a bold
// weight, italic <i> or <em> or an italic style; a line break is <br> or the start of a block
// inside the paragraph; code is <code>, a link <a> to a web page or a mail.
import { isLinkAddress, joinedRuns, type Run } from './content';

const escaped = (text: string) => text.replace(/[&<>"]/g, (character) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[character]!);

// The runs as markup; `editing` adds the break a line that ends the paragraph needs to show.
export function runsHtml(runs: Run[], editing = false): string {
  const html = runs.map((run) => {
    let text = escaped(run.text).replaceAll('\n', '<br>');
    if (run.italic) text = `<i>${text}</i>`;
    if (run.bold) text = `<b>${text}</b>`;
    if (run.code) text = `<code>${text}</code>`;
    if (run.link) text = `<a href="${escaped(run.link)}">${text}</a>`;
    return text;
  }).join('');
  return editing && runs[runs.length - 1]?.text.endsWith('\n') ? `${html}<br>` : html;
}

const blockTags = new Set(['DIV', 'P', 'LI', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6']);

function styleOf(element: Element, inherited: Omit<Run, 'text'>): Omit<Run, 'text'> {
  const style = (element as HTMLElement).style;
  const weight = style?.fontWeight ?? '';
  const bold = element.tagName === 'B' || element.tagName === 'STRONG' || weight === 'bold' || Number(weight) >= 600;
  const italic = element.tagName === 'I' || element.tagName === 'EM' || style?.fontStyle === 'italic';
  const code = element.tagName === 'CODE';
  const link = element.tagName === 'A' ? element.getAttribute('href') ?? '' : '';
  return {
    ...inherited, ...(bold && { bold: true as const }), ...(italic && { italic: true as const }), ...(code && { code: true as const }),
    ...(isLinkAddress(link) && { link }),
  };
}

// The runs an element's content holds.
export function runsOfElement(root: Element): Run[] {
  const runs: Run[] = [];
  const walk = (node: Node, style: Omit<Run, 'text'>) => {
    if (node.nodeType === Node.TEXT_NODE) {
      runs.push({ ...style, text: node.textContent ?? '' });
      return;
    }
    if (node.nodeType !== Node.ELEMENT_NODE) return;
    const element = node as Element;
    if (element.tagName === 'BR') {
      // The break that ends the paragraph or a block in it only holds its last line open.
      const parent = element.parentElement;
      const holdsOpen = element === parent?.lastChild && (parent === root || blockTags.has(parent.tagName));
      if (!holdsOpen) runs.push({ ...style, text: '\n' });
      return;
    }
    const text = runs.map((run) => run.text).join('');
    if (blockTags.has(element.tagName) && element !== root && text !== '' && !text.endsWith('\n')) runs.push({ text: '\n' });
    const inner = styleOf(element, style);
    element.childNodes.forEach((child) => walk(child, inner));
  };
  root.childNodes.forEach((child) => walk(child, styleOf(root, {})));
  return joinedRuns(runs);
}

// How many characters of `root`'s text (its line breaks as one each) lie before `node` at `offset`.
function offsetOf(root: Element, node: Node, offset: number): number {
  const range = document.createRange();
  range.selectNodeContents(root);
  range.setEnd(node, offset);
  const before = document.createElement('div');
  // A character after the cut keeps a break just before it from being taken for the last one.
  before.append(range.cloneContents(), '.');
  return runsOfElement(before).reduce((length, run) => length + run.text.length, 0) - 1;
}

// The selection in `root` as character offsets; none when it lies elsewhere.
export function selectionIn(root: Element): { start: number; end: number } | null {
  const selection = window.getSelection();
  if (!selection || selection.rangeCount === 0) return null;
  const range = selection.getRangeAt(0);
  if (!root.contains(range.startContainer) || !root.contains(range.endContainer)) return null;
  return { start: offsetOf(root, range.startContainer, range.startOffset), end: offsetOf(root, range.endContainer, range.endOffset) };
}

// Selects the characters `start` to `end` of `root`'s text.
export function select(root: Element, start: number, end: number): void {
  const place = (wanted: number): [Node, number] => {
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT);
    let left = wanted;
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (node.nodeName === 'BR') {
        if (left === 0) return [node.parentNode!, [...node.parentNode!.childNodes].indexOf(node as ChildNode)];
        left -= 1;
      } else if (node.nodeType === Node.TEXT_NODE) {
        const length = node.textContent?.length ?? 0;
        if (left <= length) return [node, left];
        left -= length;
      }
    }
    return [root, root.childNodes.length];
  };
  const range = document.createRange();
  range.setStart(...place(start));
  range.setEnd(...place(end));
  const selection = window.getSelection();
  selection?.removeAllRanges();
  selection?.addRange(range);
}
