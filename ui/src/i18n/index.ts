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

// A locale's name in its own language ("português europeu", "Deutsch (Deutschland)"), the
// tag itself where the engine knows no name.
export function languageName(tag: Locale): string {
  const name = new Intl.DisplayNames([tag], { type: 'language' }).of(tag) ?? tag;
  return name.charAt(0).toLocaleUpperCase(tag) + name.slice(1);
}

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

// The stems of texts that come in plural forms: "plan.items" for "plan.items.one" and
// "plan.items.other" (and any other form a language needs: ".zero", ".two", ".few", ".many").
export type PluralKey = { [K in TextKey]: K extends `${infer Stem}.other` ? Stem : never }[TextKey];

// The form of `stem` the language uses for `count` (Intl.PluralRules), "other" when the
// texts lack that form; {count} is the number as the language writes it.
export function plural(i18n: I18n, stem: PluralKey, count: number, values: Record<string, string | number> = {}): string {
  const form = new Intl.PluralRules(i18n.locale).select(count);
  const texts = i18n.texts as Record<string, string>;
  const text = texts[`${stem}.${form}`] ?? texts[`${stem}.other`] ?? stem;
  return format(text, { count: new Intl.NumberFormat(i18n.locale).format(count), ...values });
}

// A text kept as its key and values and written when it is shown, in the language shown then.
// An object, not a bare function, so that a state setter keeps it instead of calling it.
export interface LaterText {
  write: (i18n: I18n) => string;
}

// A text written already (the backend's), or one written when it is shown.
export type ShownText = string | LaterText;

export function written(i18n: I18n, text: ShownText): string {
  return typeof text === 'string' ? text : text.write(i18n);
}

// Writes a shown text in the current locale.
export function useWritten(): (text: ShownText) => string {
  const i18n = useContext(I18nContext);
  return (text) => written(i18n, text);
}

export function later(key: TextKey, values: Record<string, string | number> = {}): LaterText {
  return { write: (i18n) => format(i18n.texts[key], values) };
}

export function laterPlural(stem: PluralKey, count: number, values: Record<string, string | number> = {}): LaterText {
  return { write: (i18n) => plural(i18n, stem, count, values) };
}

export function usePlural(): (stem: PluralKey, count: number, values?: Record<string, string | number>) => string {
  const i18n = useContext(I18nContext);
  return (stem, count, values) => plural(i18n, stem, count, values);
}
