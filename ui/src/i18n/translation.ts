// A locale's texts for a reference set of texts: every key of the reference, and for each
// counted text ("….other") the further plural forms the language needs ("….few", "….many").
type PluralForms<Key> = Key extends `${infer Stem}.other` ? `${Stem}.${'zero' | 'two' | 'few' | 'many'}` : never;

export type Translation<Reference> = Record<keyof Reference, string> &
  Partial<Record<PluralForms<keyof Reference>, string>>;
