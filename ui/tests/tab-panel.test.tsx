import { render } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { hiddenPageReleaseMs, TabPanel } from '../src/shell/TabPanel';
import { mount } from './mount';

beforeAll(() => vi.useFakeTimers());
afterAll(() => vi.useRealTimers());

const minute = 60 * 1000;
const flush = async () => {
  for (let i = 0; i < 8; i += 1) await vi.advanceTimersByTimeAsync(0);
};
// Long enough for a page's effects to run and its content to come.
const loaded = () => vi.advanceTimersByTimeAsync(500);

// A page as the modules' are: its state its own, its content read after it mounts.
let mounts = 0;
let unmounts = 0;
function Page({ busy = false }: { busy?: boolean }) {
  const [ready, setReady] = useState(false);
  const [name, setName] = useState('');
  const [urgent, setUrgent] = useState(false);
  const [sort, setSort] = useState('name');
  const [note, setNote] = useState('');
  useEffect(() => {
    mounts += 1;
    const reading = setTimeout(() => setReady(true), 300);
    return () => {
      unmounts += 1;
      clearTimeout(reading);
    };
  }, []);
  if (!ready) return <p class="loading">…</p>;
  return (
    <div class="page">
      <output>{`${name}|${urgent}|${sort}|${note}`}</output>
      {busy && <progress />}
      <input class="name" value={name} onInput={(event) => setName(event.currentTarget.value)} />
      <input class="urgent" type="checkbox" checked={urgent} onChange={(event) => setUrgent(event.currentTarget.checked)} />
      <select class="sort" value={sort} onChange={(event) => setSort(event.currentTarget.value)}>
        <option value="name">name</option>
        <option value="size">size</option>
      </select>
      <textarea class="note" value={note} onInput={(event) => setNote(event.currentTarget.value)} />
      <details class="more"><summary>more</summary>…</details>
      <ul class="rows">{Array.from({ length: 50 }, (_, row) => <li key={row}>{row}</li>)}</ul>
    </div>
  );
}

function panelOf(shown: boolean, { releasable = true, busy = false } = {}) {
  return (
    <TabPanel id="com.zelvo.files" label="Ficheiros" shown={shown} releasable={releasable}>
      <Page busy={busy} />
    </TabPanel>
  );
}

const type = (field: HTMLInputElement | HTMLTextAreaElement | HTMLSelectElement, value: string) => {
  field.value = value;
  field.dispatchEvent(new Event(field instanceof HTMLSelectElement ? 'change' : 'input', { bubbles: true }));
};
const scroll = (element: Element, top: number) => {
  element.scrollTop = top;
  element.dispatchEvent(new Event('scroll'));
};

// Rows read from the backend each time the page is built, in the order the backend answers.
let rowOrder = ['a.txt', 'b.txt'];
function Rows() {
  const [picked, setPicked] = useState<string[]>([]);
  const [rows] = useState(rowOrder);
  return (
    <ul>
      {rows.map((row) => (
        <li key={row}>
          <input type="checkbox" aria-label={row} checked={picked.includes(row)}
            onChange={(event) => setPicked(event.currentTarget.checked ? [...picked, row] : picked.filter((other) => other !== row))} />
        </li>
      ))}
    </ul>
  );
}

describe('a module tab not shown for a while', () => {
  let host: HTMLElement;
  const show = (shown: boolean, options?: Parameters<typeof panelOf>[1]) => render(panelOf(shown, options), host);
  const page = () => host.querySelector('.page');
  const $ = <T extends Element>(selector: string) => host.querySelector(selector) as T;

  beforeEach(async () => {
    mounts = 0;
    unmounts = 0;
    host = mount(panelOf(true));
    await loaded();
  });

  it.each([
    ['is let go once hidden past the delay', hiddenPageReleaseMs, {}, false],
    ['is kept while hidden a little less', hiddenPageReleaseMs - 1000, {}, true],
    ['of the shell\'s own is kept however long hidden', 60 * minute, { releasable: false }, true],
    ['is kept while it shows work in progress', 3 * hiddenPageReleaseMs, { busy: true }, true],
  ])('%s', async (_name, hiddenMs, options, kept) => {
    show(true, options);
    await flush();
    show(false, options);
    await vi.advanceTimersByTimeAsync(hiddenMs);
    expect(page() !== null).toBe(kept);
    expect(unmounts).toBe(kept ? 0 : 1);
    expect($('[data-tab-panel]').hasAttribute('hidden')).toBe(true);
  });

  it('shown again after being let go comes back as the person left it', async () => {
    type($('.name'), 'relatório de março');
    $<HTMLInputElement>('.name').setSelectionRange(9, 11);
    $<HTMLInputElement>('.urgent').checked = true;
    $<HTMLInputElement>('.urgent').dispatchEvent(new Event('change', { bubbles: true }));
    type($('.sort'), 'size');
    type($('.note'), 'ver com a Ana');
    $<HTMLDetailsElement>('.more').open = true;
    scroll($('.rows'), 120);
    scroll($('[data-tab-panel]'), 40);

    show(false);
    await vi.advanceTimersByTimeAsync(hiddenPageReleaseMs);
    expect(page()).toBeNull();
    show(true);
    await flush();
    expect(host.querySelector('.loading')).not.toBeNull();
    await loaded();

    expect(mounts).toBe(2);
    // The page's own state follows the drafts put back, as it followed the person's typing; the
    // choices are the page's own again, read afresh.
    expect($('output').textContent).toBe('relatório de março|false|name|ver com a Ana');
    const name = $<HTMLInputElement>('.name');
    expect([name.value, name.selectionStart, name.selectionEnd]).toEqual(['relatório de março', 9, 11]);
    expect($<HTMLDetailsElement>('.more').open).toBe(true);
    expect([$('.rows').scrollTop, $('[data-tab-panel]').scrollTop]).toEqual([120, 40]);
  });

  it('a page shown before the delay is kept as it is, and the delay starts again when hidden again', async () => {
    show(false);
    await vi.advanceTimersByTimeAsync(hiddenPageReleaseMs - 1000);
    show(true);
    await flush();
    show(false);
    await vi.advanceTimersByTimeAsync(hiddenPageReleaseMs - 1000);
    expect([mounts, unmounts]).toEqual([1, 0]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(unmounts).toBe(1);
  });

  it('work in progress ended, the page is let go after the delay', async () => {
    show(true, { busy: true });
    await flush();
    show(false, { busy: true });
    await vi.advanceTimersByTimeAsync(2 * hiddenPageReleaseMs);
    show(false);
    await vi.advanceTimersByTimeAsync(hiddenPageReleaseMs);
    expect(page()).toBeNull();
  });

  it('a page built again is not scrolled once the person acts on it, and still gets back what they typed', async () => {
    type($('.name'), 'antes');
    scroll($('.rows'), 120);
    show(false);
    await vi.advanceTimersByTimeAsync(hiddenPageReleaseMs);
    show(true);
    await vi.advanceTimersByTimeAsync(100);
    $('[data-tab-panel]').dispatchEvent(new Event('pointerdown', { bubbles: true }));
    await loaded();
    expect([$<HTMLInputElement>('.name').value, $('.rows').scrollTop]).toEqual(['antes', 0]);
  });

  it('a box checked on a row is not put back onto the row that comes back at its place', async () => {
    const rows = (shown: boolean) => (
      <TabPanel id="com.zelvo.files" label="Ficheiros" shown={shown} releasable>
        <Rows />
      </TabPanel>
    );
    rowOrder = ['a.txt', 'b.txt'];
    render(rows(true), host);
    await loaded();
    $<HTMLInputElement>('[aria-label="b.txt"]').checked = true;
    $<HTMLInputElement>('[aria-label="b.txt"]').dispatchEvent(new Event('change', { bubbles: true }));
    render(rows(false), host);
    await vi.advanceTimersByTimeAsync(hiddenPageReleaseMs);
    rowOrder = ['b.txt', 'c.txt'];
    render(rows(true), host);
    await loaded();
    expect([...host.querySelectorAll<HTMLInputElement>('input')].map((box) => [box.getAttribute('aria-label'), box.checked]))
      .toEqual([['b.txt', false], ['c.txt', false]]);
  });
});
