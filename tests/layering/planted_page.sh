#!/usr/bin/env bash
# A page planted in a folder of its own (its texts in every locale, its styles, its quick-action
# words) joins the interface with no edit outside the folder: it type-checks, lints, shows its
# words in the module frame in Portuguese and German, and every locale holds its texts. A key
# missing from one locale fails the type check; a locale's file missing fails the translations.
set -euo pipefail
top=${1:?usage: planted_page.sh PROJECT_SOURCE_DIR}
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
ui=$tree/ui
mkdir -p "$ui"
(cd "$top/ui" && cp -r src tests tools public ./*.json ./*.ts ./*.js ./*.html "$ui/")
ln -s "$top/ui/node_modules" "$ui/node_modules"
mkdir -p "$tree/src/hub" "$tree/docs"
cp "$top/src/hub/command_table.inc" "$tree/src/hub/"
cp -r "$top/docs/glossary" "$tree/docs/"
page=$ui/src/modules/planted

mkdir "$page"
cat >"$page/index.tsx" <<'TSX'
import { useT } from '../../i18n';
import type { ModulePageProps } from '../../shared/module-frame';
import { QuickActions } from '../../shared/workspace-scaffold';
import './planted.css';

export default function PlantedPage(props: ModulePageProps) {
  const t = useT();
  return (
    <section class="planted-page">
      <h2>{t('planted.title')}</h2>
      <QuickActions {...props} />
    </section>
  );
}
TSX
echo '.planted-page { display: grid; }' >"$page/planted.css"
cat >"$page/quick-actions.ts" <<'TS'
import type { QuickActionWords } from '../../shared/workspace-scaffold';

export default { 'planted.toggle': { idle: 'planted.start', active: 'planted.stop' } } satisfies QuickActionWords;
TS
# Each locale's words: the page's title, then its quick action off and on.
while IFS='|' read -r tag title start stop; do
  if [[ $tag == pt-PT ]]; then
    cat >"$page/texts.pt-PT.ts" <<TS
const texts = { 'planted.title': '$title', 'planted.start': '$start', 'planted.stop': '$stop' };

export default texts;

declare module '../../i18n/pt-PT' {
  interface TextSets {
    planted: typeof texts;
  }
}
TS
  else
    cat >"$page/texts.$tag.ts" <<TS
import type reference from './texts.pt-PT';

const texts: Record<keyof typeof reference, string> = { 'planted.title': '$title', 'planted.start': '$start', 'planted.stop': '$stop' };

export default texts;
TS
  fi
done <<'WORDS'
pt-PT|Canteiro|Regar|Parar a rega
en-US|Flower bed|Water|Stop watering
cs-CZ|Záhon|Zalít|Přestat zalévat
de-DE|Beet|Gießen|Gießen beenden
el-GR|Παρτέρι|Πότισμα|Διακοπή ποτίσματος
es-ES|Parterre|Regar|Dejar de regar
fr-FR|Parterre|Arroser|Arrêter l’arrosage
hu-HU|Virágágy|Öntözés|Öntözés leállítása
id-ID|Petak bunga|Siram|Berhenti menyiram
it-IT|Aiuola|Annaffia|Smetti di annaffiare
ja-JP|花壇|水やり|水やりをやめる
ko-KR|화단|물 주기|물 주기 중지
nl-NL|Bloembed|Water geven|Stoppen met water geven
pl-PL|Rabata|Podlej|Przestań podlewać
ro-RO|Strat de flori|Udă|Oprește udatul
sv-SE|Rabatt|Vattna|Sluta vattna
tr-TR|Çiçek tarhı|Sula|Sulamayı durdur
uk-UA|Клумба|Полити|Припинити полив
zh-Hans|花坛|浇水|停止浇水
zh-Hant|花壇|澆水|停止澆水
WORDS

cat >"$ui/tests/planted-page.test.tsx" <<'TSX'
import { expect, it } from 'vitest';
import { I18nContext, loadTexts, type I18n } from '../src/i18n';
import { ModuleFrame } from '../src/shared/module-frame';
import { mount } from './mount';
import { moduleOf } from './page-module';

it.each([
  ['pt-PT', 'Canteiro', 'Parar a rega'],
  ['de-DE', 'Beet', 'Gießen beenden'],
] as const)('shows the planted page in %s', async (locale, title, action) => {
  const i18n: I18n = { locale, texts: await loadTexts(locale) };
  const module = { ...moduleOf('com.zelvo.planted'), quickActions: [{ id: 'planted.toggle', enabled: true, active: true, busy: false }] };
  const host = mount(
    <I18nContext.Provider value={i18n}>
      <ModuleFrame module={module} openSettings={() => {}} showNotice={() => {}} refreshSnapshot={() => {}} />
    </I18nContext.Provider>,
  );
  await expect.poll(() => host.querySelector('.planted-page h2')?.textContent, { timeout: 30_000 }).toBe(title);
  expect(host.querySelector('[data-quick-action="planted.toggle"]')?.textContent).toBe(action);
});
TSX

fail() { echo "$1" >&2; exit 1; }
cd "$ui"
node tools/command-names.mjs
npx tsc --noEmit -p tsconfig.json || fail "the planted page does not type-check"
npx eslint --max-warnings 0 src/modules/planted tests/planted-page.test.tsx || fail "the planted page does not lint"
npx vitest run --reporter=dot --testTimeout=60000 tests/planted-page.test.tsx ||
  fail "the planted page does not show its words"
npx vitest run --reporter=dot --testTimeout=60000 tests/translations.test.ts -t 'page folders|the (de-DE|ja-JP) texts' ||
  fail "the translations refuse the planted page"

# A key missing from one locale fails the type check.
cp "$page/texts.de-DE.ts" "$tree/de-DE.ts"
sed -i "s/'planted.stop': '[^']*' //; s/, 'planted.stop': '[^']*'//" "$page/texts.de-DE.ts"
if npx tsc --noEmit -p tsconfig.json >"$tree/report" 2>&1; then fail "a locale without a key type-checked"; fi
grep -q "planted/texts.de-DE.ts.*planted.stop" "$tree/report" || fail "unexpected report: $(cat "$tree/report")"
cp "$tree/de-DE.ts" "$page/texts.de-DE.ts"

# A locale's file missing fails the translations.
rm "$page/texts.ja-JP.ts"
if npx vitest run --reporter=dot --testTimeout=60000 tests/translations.test.ts -t 'page folders' >"$tree/report" 2>&1; then
  fail "a page without its Japanese texts passed the translations"
fi
grep -q "planted/texts.ja-JP.ts" "$tree/report" || fail "unexpected report: $(cat "$tree/report")"
