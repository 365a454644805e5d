// What a person left on a page, read from its elements so that the page can be let go and built
// again as they left it: what they typed in its fields, the selection in a text field,
// the folds they opened and how far they scrolled. An element is named by its place under the
// panel (the child index at each level) and its kind (tag, type, name and label), so the page
// built again names the same elements the same way.

type Place = number[];

interface KeptField {
  place: Place;
  kind: string;
  value: string;
  selection: [number, number, 'forward' | 'backward' | 'none'] | null;
}

interface KeptFold {
  place: Place;
  open: boolean;
}

interface KeptScroll {
  place: Place;
  kind: string;
  top: number;
  left: number;
}

export interface KeptPage {
  fields: KeptField[];
  folds: KeptFold[];
  scrolls: KeptScroll[];
}

export type Scrolled = Map<Element, { top: number; left: number }>;

// The fields a person types a draft into. Choices (boxes, radios, lists) are not put back: the
// page reads them again from what they act on, and one put back by its place could land on
// another row than the one the person chose. Nor is a password kept.
const fieldKinds = ['text', 'search', 'email', 'url', 'tel'].map((type) => `input[type="${type}"]`).join(', ') +
  ', input:not([type]), textarea';

function placeOf(root: Element, element: Element): Place {
  const place: Place = [];
  for (let at: Element = element; at !== root && at.parentElement; at = at.parentElement)
    place.unshift(Array.prototype.indexOf.call(at.parentElement.children, at));
  return place;
}

function elementAt(root: Element, place: Place): Element | null {
  let at: Element | undefined = root;
  for (const index of place) at = at?.children[index];
  return at ?? null;
}

// What an element is besides its place: a list read again in another order puts another row's
// box at a place, which its name tells apart.
function kindOf(element: Element): string {
  return ['type', 'name', 'aria-label'].reduce((kind, attribute) => `${kind}:${element.getAttribute(attribute) ?? ''}`, element.tagName);
}

// The element of that kind at `place`, else the one element of that kind under `root` when the
// kind names it (by its name or label).
function find(root: Element, place: Place, kind: string): Element | null {
  const at = elementAt(root, place);
  if (at && kindOf(at) === kind) return at;
  if (/^[^:]*:[^:]*::$/.test(kind)) return null;
  const tag = kind.slice(0, kind.indexOf(':'));
  const alike = [...root.querySelectorAll(tag)].filter((element) => kindOf(element) === kind);
  return alike.length === 1 ? (alike[0] ?? null) : null;
}

type Field = HTMLInputElement | HTMLTextAreaElement;

function selectionOf(field: Field): KeptField['selection'] {
  try {
    if (field.selectionStart === null || field.selectionEnd === null) return null;
    return [field.selectionStart, field.selectionEnd, field.selectionDirection ?? 'none'];
  } catch {
    return null;  // a kind of field without a text selection
  }
}

// `scrolled` holds the scroll positions the panel's elements last reported: a hidden panel
// lays nothing out, so its elements answer 0 when asked then.
export function keepPage(root: Element, scrolled: Scrolled): KeptPage {
  const fields = [...root.querySelectorAll<Field>(fieldKinds)].map((field) => ({
    place: placeOf(root, field),
    kind: kindOf(field),
    value: field.value,
    selection: selectionOf(field),
  }));
  const folds = [...root.querySelectorAll('details')].map((fold) => ({ place: placeOf(root, fold), open: fold.open }));
  const scrolls = [...scrolled]
    .filter(([element, at]) => (element === root || root.contains(element)) && (at.top !== 0 || at.left !== 0))
    .map(([element, at]) => ({ place: placeOf(root, element), kind: kindOf(element), ...at }));
  return { fields, folds, scrolls };
}

// Types the draft back as a person would, so that the page's own state follows; no change
// event, which a page may take as the person committing the value.
function setField(field: Field, kept: KeptField): void {
  if (field.value === kept.value) return;
  field.value = kept.value;
  field.dispatchEvent(new Event('input', { bubbles: true }));
}

// Puts back what of `kept` the page shows by now, and answers what it does not show yet.
export function restorePage(root: Element, kept: KeptPage): KeptPage {
  const fields = kept.fields.filter((field) => {
    const element = find(root, field.place, field.kind);
    if (!element) return true;
    setField(element as Field, field);
    if (field.selection)
      try {
        (element as HTMLInputElement).setSelectionRange(...field.selection);
      } catch {
        // the field's kind keeps no selection
      }
    return false;
  });
  const folds = kept.folds.filter((fold) => {
    const element = elementAt(root, fold.place);
    if (!(element instanceof HTMLDetailsElement)) return true;
    element.open = fold.open;
    return false;
  });
  const scrolls = kept.scrolls.filter((scroll) => {
    const element = find(root, scroll.place, scroll.kind);
    if (!element) return true;
    element.scrollTop = scroll.top;
    element.scrollLeft = scroll.left;
    // Content still on its way may not reach that far yet.
    return element.scrollTop !== scroll.top || element.scrollLeft !== scroll.left;
  });
  return { fields, folds, scrolls };
}

export function restored(kept: KeptPage): boolean {
  return kept.fields.length === 0 && kept.folds.length === 0 && kept.scrolls.length === 0;
}
