import type { Texts } from './pt-PT';

// A locale's texts for a reference set of texts: every key of the reference, and for each
// counted text ("….other") the further plural forms the language needs ("….few", "….many").
type PluralForms<Key> = Key extends `${infer Stem}.other` ? `${Stem}.${'zero' | 'two' | 'few' | 'many'}` : never;

export type Translation<Reference> = Record<keyof Reference, string> &
  Partial<Record<PluralForms<keyof Reference>, string>>;

// One locale's texts: each page's, from the texts files a pattern found in the page folders
// (import.meta.glob), and the shell's. Each page's file holds every key of its Portuguese one,
// which its own type checks; that every page has a file for every locale, the translations'
// test checks.
export function joined(pages: Record<string, Record<string, string>>, ...shell: Record<string, string>[]): Texts {
  return Object.assign({}, ...Object.values(pages), ...shell) as Texts;
}
