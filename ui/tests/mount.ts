// A component under test, rendered into a host of its own in the document; every host is
// emptied after each test, so effects and timers of one test never reach the next.
import { render, type ComponentChild } from 'preact';
import { afterEach } from 'vitest';

const mounted: HTMLElement[] = [];
afterEach(() => {
  for (const host of mounted.splice(0)) render(null, host);
});

export function mount(node: ComponentChild): HTMLElement {
  const host = document.body.appendChild(document.createElement('div'));
  mounted.push(host);
  render(node, host);
  return host;
}
