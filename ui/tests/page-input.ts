// A person's input in a component under test: a field typed into, a control clicked, each
// followed by the renders it causes.
import { settle } from './fake-backend';

type Field = HTMLInputElement | HTMLTextAreaElement | HTMLSelectElement | HTMLElement;

// A choice in a list arrives as `change`, typing as `input`; a component that reads a field
// only once it is left is given `change` as well. A field edited as rich text takes the text.
export async function enter(
  field: Field,
  value: string,
  event: 'input' | 'change' = field instanceof HTMLSelectElement ? 'change' : 'input',
): Promise<void> {
  if ('value' in field) field.value = value;
  else field.textContent = value;
  field.dispatchEvent(new Event(event, { bubbles: true }));
  await settle();
}

export async function click(root: ParentNode, selector: string): Promise<void> {
  root.querySelector<HTMLElement>(selector)!.click();
  await settle();
}
