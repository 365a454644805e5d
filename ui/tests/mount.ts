// A component under test, rendered into a host of its own in the document; every host is
// emptied after each test, so effects and timers of one test never reach the next.
import { h, render, type ComponentChild } from 'preact';
import { useState } from 'preact/hooks';
import { afterEach } from 'vitest';
import { I18nContext, loadTexts, written, type I18n, type Locale } from '../src/i18n';
import english from '../src/i18n/locales/en-US';
import portuguese from '../src/i18n/pt-PT';
import type { ToastText } from '../src/shared/Toasts';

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

// The two languages whose texts lead, for the tables of sentences a page builds.
const leading: Record<'pt-PT' | 'en-US', I18n> = {
  'pt-PT': { locale: 'pt-PT', texts: portuguese },
  'en-US': { locale: 'en-US', texts: english },
};

// `node` mounted as a page in `locale` shows it.
export function mountIn(locale: keyof typeof leading, node: ComponentChild): HTMLElement {
  return mount(h(I18nContext.Provider, { value: leading[locale] }, node));
}

// A notice a page gave, as its toast writes it in `locale`.
export function noticeIn(locale: keyof typeof leading, text: ToastText): string {
  return written(leading[locale], text);
}

// `node` mounted in Portuguese under a language the test then chooses, as the shell switches it.
export function mountSwitching(node: ComponentChild): { host: HTMLElement; choose: (locale: Locale) => Promise<void> } {
  let choose!: (locale: Locale) => Promise<void>;
  function Switching() {
    const [i18n, setI18n] = useState<I18n>(leading['pt-PT']);
    choose = async (locale) => setI18n({ locale, texts: await loadTexts(locale) });
    return h(I18nContext.Provider, { value: i18n }, node);
  }
  const host = mount(h(Switching, null));
  return { host, choose: (locale) => choose(locale) };
}
