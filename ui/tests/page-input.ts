// A person's input in a component under test: a field typed into, a control clicked, each
// followed by the renders it causes.
import { settle } from './fake-backend';

export async function enter(field: HTMLInputElement | HTMLTextAreaElement, value: string): Promise<void> {
  field.value = value;
  field.dispatchEvent(new Event('input', { bubbles: true }));
  await settle();
}

export async function click(root: ParentNode, selector: string): Promise<void> {
  root.querySelector<HTMLButtonElement>(selector)!.click();
  await settle();
}
