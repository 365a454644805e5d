// The interface's texts: Portuguese is built in; every other locale's texts load on demand.
import { createContext } from 'preact';
import { useContext } from 'preact/hooks';
import portuguese, { type TextKey, type Texts } from './pt-PT';

export type { TextKey, Texts };

export const locales = [
  'pt-PT', 'en-US', 'cs-CZ', 'de-DE', 'el-GR', 'es-ES', 'fr-FR', 'hu-HU', 'id-ID', 'it-IT',
  'ja-JP', 'ko-KR', 'nl-NL', 'pl-PL', 'ro-RO', 'sv-SE', 'tr-TR', 'uk-UA', 'zh-Hans', 'zh-Hant',
] as const;
export type Locale = (typeof locales)[number];
export const defaultLocale: Locale = 'pt-PT';

export function isLocale(tag: unknown): tag is Locale {
  return typeof tag === 'string' && (locales as readonly string[]).includes(tag);
}

const loaders = import.meta.glob<{ default: Texts }>('./locales/*.ts');

export async function loadTexts(locale: Locale): Promise<Texts> {
  if (locale === 'pt-PT') return portuguese;
  const load = loaders[`./locales/${locale}.ts`];
  if (!load) return portuguese;
  return (await load()).default;
}

// `text` with each {name} replaced by its value; unknown placeholders stay as they are.
export function format(text: string, values: Record<string, string | number> = {}): string {
  return text.replace(/\{(\w+)\}/g, (whole, name: string) => (name in values ? String(values[name]) : whole));
}

export interface I18n {
  locale: Locale;
  texts: Texts;
}

export const I18nContext = createContext<I18n>({ locale: defaultLocale, texts: portuguese });

// The translate function of the current locale.
export function useT(): (key: TextKey, values?: Record<string, string | number>) => string {
  const { texts } = useContext(I18nContext);
  return (key, values) => format(texts[key], values);
}
