// Every locale's texts, in the backend catalogue's fragments and in the interface: the same
// placeholders as English, the plural forms the language counts with, and a text of its own
// for every key except those its glossary keeps in English with a reason.
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { loadTexts, locales, type Locale } from '../src/i18n';
import english from '../src/i18n/locales/en-US';
import portuguese from '../src/i18n/pt-PT';

const top = join(__dirname, '..', '..');
const translated = locales.filter((tag) => tag !== 'pt-PT' && tag !== 'en-US');

// A backend text's count form `{count, plural, one {…} other {…}}` names its variable once, and
// a placeholder its branches repeat counts once.
const placeholders = (text: string) =>
  [...new Set([...text.matchAll(/\{(\w+)(?:\}|\s*,\s*plural\s*,)/g)].map((match) => match[1]))].sort();

function fragments(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) return fragments(path);
    return entry.name.endsWith('.messages.json') ? [path] : [];
  });
}
const backend: Record<string, Record<string, string>> = Object.assign(
  {},
  ...fragments(join(top, 'src')).map((path) => JSON.parse(readFileSync(path, 'utf8'))),
);

// The keys a locale's glossary keeps equal to the English text, under its heading "## Same as
// English": lines "- `key`, `other.key`: reason", where "`media.format.*`" stands for every key
// under media.format.
function keptInEnglish(tag: Locale): string[] {
  const glossary = readFileSync(join(top, 'docs', 'glossary', `${tag}.md`), 'utf8');
  const section = glossary.split(/^## /m).find((part) => part.startsWith('Same as English')) ?? '';
  return section.split('\n').flatMap((line) => {
    const keys = /^- ((?:`[^`]+`[\s,…]*)+):\s*\S/.exec(line)?.[1] ?? '';
    return [...keys.matchAll(/`([^`]+)`/g)].map((match) => match[1]!);
  });
}
const covers = (entry: string, key: string) => entry === key || (entry.endsWith('*') && key.startsWith(entry.slice(0, -1)));
const sameAsEnglish = (tag: Locale) => {
  const kept = keptInEnglish(tag);
  return (key: string) => kept.some((entry) => covers(entry, key));
};

// The plural forms a language uses for whole numbers (the interface counts only those).
function formsForCounts(tag: Locale): Set<string> {
  const rules = new Intl.PluralRules(tag);
  return new Set(Array.from({ length: 1001 }, (_, count) => rules.select(count)));
}

describe.each(translated)('the %s texts', (tag) => {
  it('give every key a text of its own with the English placeholders', async () => {
    const texts = (await loadTexts(tag)) as Record<string, string>;
    const kept = sameAsEnglish(tag);
    const problems: string[] = [];
    const check = (key: string, text: string | undefined, source = '') => {
      if (text === undefined) problems.push(`${key}: missing`);
      else if (placeholders(text).join() !== placeholders(source).join()) problems.push(`${key}: placeholders`);
      else if (text === source && !kept(key)) problems.push(`${key}: still English`);
    };
    for (const key of Object.keys(portuguese)) check(key, texts[key], (english as Record<string, string>)[key]);
    for (const [key, text] of Object.entries(backend)) check(key, text[tag], text['en-US']);
    expect(problems).toEqual([]);
  });

  it('count with every plural form the language has', async () => {
    const texts = (await loadTexts(tag)) as Record<string, string>;
    // A counted text has its ".one" and ".other" forms in Portuguese ("category.other" alone is a word).
    const stems = Object.keys(portuguese).filter((key) => key.endsWith('.other')).map((key) => key.slice(0, -6))
      .filter((stem) => `${stem}.one` in portuguese);
    const lacking = stems.flatMap((stem) => [...formsForCounts(tag)].filter((form) => !(`${stem}.${form}` in texts)).map((form) => `${stem}.${form}`));
    expect(lacking).toEqual([]);
  });
});

// The tools' names in each locale are the catalogue's; the hub's other products (the games,
// the virtual microphone) keep one name in every locale.
const toolNames = (tag: Locale) =>
  Object.entries(backend).filter(([key]) => /^catalogue\.\w+\.name$/.test(key)).map(([, texts]) => texts[tag]!);
const everyToolName = locales.flatMap(toolNames);
const registryFile = join(top, 'src', 'services', 'modules', 'module_catalogue.json');
const registry = (existsSync(registryFile) ? JSON.parse(readFileSync(registryFile, 'utf8')) : { modules: [] }) as { modules: { name: string }[] };
const products = [...registry.modules.map((module) => module.name).filter((name) => !toolNames('pt-PT').includes(name)), 'Zelvo Classics', 'Zelvo Mic'];
// Words that follow the hub's own name in a sentence ("Zelvo Anda", your Zelvo).
const plainWords: Partial<Record<Locale, string[]>> = { 'tr-TR': ['İnternet'], 'id-ID': ['Anda'] };
const cased = (character = '') => character.toLowerCase() !== character.toUpperCase();
const capital = (character = '') => character !== character.toLowerCase();

// Where "Zelvo " comes before a capitalised word or any locale's name of a tool, a text names a
// tool: the name must be one `known`, whole (no letter of a cased script after it).
function unknownNames(text: string, known: string[], toolNamesAnywhere: string[], plain: string[]): string[] {
  return [...text.matchAll(/Zelvo /g)].flatMap((match) => {
    const rest = text.slice(match.index);
    if (known.some((name) => rest.startsWith(name) && !cased([...rest.slice(name.length)][0]))) return [];
    const word = rest.slice('Zelvo '.length);
    const named = (capital([...word][0]) && !plain.some((follows) => word.startsWith(follows))) || toolNamesAnywhere.some((name) => rest.startsWith(name));
    return named ? [rest.split(/[.,;:!?]/)[0]!] : [];
  });
}

describe('the tools\' names', () => {
  it.each([
    ['the name, whole', 'Abra no Zelvo Ficheiros.', []],
    ['the hub\'s own name', 'O Zelvo guardou, e o Zelvo Anda.', []],
    ['another product', 'Zelvo Velumar: um jogo', []],
    ['another locale\'s name', 'Abra no Zelvo Files.', ['Zelvo Files']],
    ['another locale\'s name in a script without cases', 'Zelvo 瀏覽器始终拒绝', ['Zelvo 瀏覽器始终拒绝']],
    ['an inflected name', 'Zelvo Ficheirosa', ['Zelvo Ficheirosa']],
    ['a name of no tool', 'Abra no Zelvo Arquivos.', ['Zelvo Arquivos']],
  ])('finds in %s what names no tool', (_name, text, unknown) => {
    expect(unknownNames(text, ['Zelvo Ficheiros', 'Zelvo Velumar'], ['Zelvo Ficheiros', 'Zelvo Files', 'Zelvo 瀏覽器'], ['Anda'])).toEqual(unknown);
  });

  it.each(locales)('are the catalogue\'s in every %s text of the interface', async (tag) => {
    const texts = (await loadTexts(tag)) as Record<string, string>;
    const known = [...toolNames(tag), ...products];
    const misnamed = Object.entries(texts).flatMap(([key, text]) => unknownNames(text, known, everyToolName, plainWords[tag] ?? []).map((name) => `${key}: ${name}`));
    expect(misnamed).toEqual([]);
  });
});

describe('the Hungarian texts', () => {
  // "el lett távolítva", "nem lett mentve", "törölve lett" read as stiff; Hungarian says who did
  // it ("a Zelvo eltávolította", "nem mentette el"). "Lett" as "became" stays ("érvénytelen lett").
  const passive = /(?<!\p{L})lett(?:ek)?\s+\p{L}+(?:va|ve)(?!\p{L})|\p{L}(?:va|ve)\s+lett(?:ek)?(?!\p{L})/u;

  it('tells the passive from "lett" as "became"', () => {
    const passives = ['A sablon el lett távolítva.', 'A fájl nem lett mentve.', 'Ezért törölve lett.', 'A beállítások újra be lettek töltve.'];
    const others = ['A másolat fejléce érvénytelen lett.', 'A cél mellett maradt, a Zelvo eltávolította.'];
    expect([...passives, ...others].filter((text) => passive.test(text))).toEqual(passives);
  });

  it('say in the active voice what was done, in the interface and the backend', async () => {
    const texts = Object.entries((await loadTexts('hu-HU')) as Record<string, string>)
      .concat(Object.entries(backend).map(([key, text]) => [key, text['hu-HU'] ?? '']));
    expect(texts.filter(([, text]) => passive.test(text)).map(([key]) => key)).toEqual([]);
  });
});

describe('the page folders', () => {
  // A page's texts are found by their file's name in its folder: a locale without the file
  // would show the page's keys instead of its words.
  it('hold a texts file for every locale beside each Portuguese one', () => {
    const modules = join(__dirname, '..', 'src', 'modules');
    const pages = readdirSync(modules).filter((page) => existsSync(join(modules, page, 'texts.pt-PT.ts')));
    const lacking = pages.flatMap((page) =>
      locales.filter((tag) => !existsSync(join(modules, page, `texts.${tag}.ts`))).map((tag) => `${page}/texts.${tag}.ts`));
    expect(pages).not.toEqual([]);
    expect(lacking).toEqual([]);
  });
});

describe('the glossaries', () => {
  it('keep in English only keys that exist', () => {
    const known = [...Object.keys(portuguese), ...Object.keys(backend)];
    const unknown = translated.flatMap((tag) =>
      keptInEnglish(tag).filter((entry) => !known.some((key) => covers(entry, key))).map((entry) => `${tag}: ${entry}`));
    expect(unknown).toEqual([]);
  });
});
