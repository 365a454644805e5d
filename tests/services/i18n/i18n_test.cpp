/*
 * Tests how backend messages find their words: Localiser looks a key up in a catalogue, fills in
 * values and turns Portuguese source texts into those of the active locale. Tests on `fixture` pin
 * the rules of the lookup, and tests on the embedded catalogue pin the shipped wording, its
 * spelling and its tool names. The i18n free functions share one localiser for the process, so a
 * test that uses them chooses its locale first. The last tests turn the system's locale name into
 * a tag, with pt-PT as the answer where nothing usable is found.
 */
#include "services/i18n/i18n.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/text_case.hpp"
#include "platform/sim/fake_environment.hpp"
#include "support/test_support.hpp"
#include "tools/catalogue/catalogue_check.hpp"

namespace zelvo {
namespace {

// A small catalogue that shows each step of the lookup chain; it need not hold the shipped
// invariants (the reader does not check them).
constexpr std::string_view fixture = R"({
 "pt-PT": {
  "backend.a.all": "todos",
  "backend.a.enAndPt": "pt e en",
  "backend.a.ptOnly": "só pt",
  "backend.a.template": "{count} de {name}",
  "backend.a.braces": "{ {count} } {}",
  "backend.a.twice": "{name} e {name}",
  "backend.a.counted": "{name}: {count, plural, =0 {nada} one {# coisa de {name}} other {# coisas}}",
  "backend.z.shared": "partilhado",
  "backend.b.shared": "partilhado",
  "catalogue.x.name": "nome x"
 },
 "en-US": {
  "backend.a.all": "all",
  "backend.a.enAndPt": "en and pt",
  "backend.a.enOnly": "only en",
  "backend.b.shared": "shared b",
  "backend.z.shared": "shared z",
  "catalogue.x.name": "name x"
 },
 "de-DE": {"backend.a.all": "alle"},
 "pl-PL": {"backend.a.counted": "{count, plural, one {# rzecz} few {# rzeczy} many {# rzeczy} other {# rzeczy}} — {name}"},
 "zh-Hans": {}
})";

// A key is looked up in the active locale, then in en-US, then in pt-PT, and comes out as itself
// when none has it. With de-DE active, `backend.a.enAndPt` is missing in German and reads "en and
// pt", and `backend.a.ptOnly` falls through to "só pt". The chain holds for pt-PT too: it lacks
// `backend.a.enOnly` and so takes the English text.
TEST(Localiser, LooksUpTheChainOfTheActiveLocale) {
    const struct {
        std::string_view locale;  // empty: none chosen
        std::string_view key;
        std::string_view text;
    } cases[] = {
        {"", "backend.a.all", "todos"},
        {"", "backend.a.enOnly", "backend.a.enOnly"},  // before a choice only pt-PT counts
        {"", "backend.none", "backend.none"},
        {"de-DE", "backend.a.all", "alle"},
        {"de-DE", "backend.a.enAndPt", "en and pt"},
        {"de-DE", "backend.a.enOnly", "only en"},
        {"de-DE", "backend.a.ptOnly", "só pt"},
        {"de-DE", "backend.none", "backend.none"},
        {"zh-Hans", "backend.a.all", "all"},
        {"en-US", "backend.a.ptOnly", "só pt"},
        {"pt-PT", "backend.a.enOnly", "only en"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + std::string(c.key));
        // A new localiser for each case, since set_locale refuses the empty tag and so offers no
        // way back to the state in which none is chosen.
        i18n::Localiser localiser(fixture);
        if (!c.locale.empty()) {
            ASSERT_TRUE(localiser.set_locale(std::string(c.locale)));
        }
        EXPECT_EQ(localiser.translate(c.key), c.text);
    }
}

// Tags are compared byte by byte, without folding case, trimming blanks or turning an underscore
// into a hyphen. Names from the system need normalise_locale_name first.
TEST(Localiser, AcceptsOnlyTheCataloguesOwnTagsExactly) {
    i18n::Localiser localiser(i18n::embedded_catalogue());
    for (const std::string_view refused : {"pt-pt", "en", "en_US", "", "EN-US", " en-US", "xx-XX"}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(localiser.set_locale(std::string(refused)));
        // The empty string stands for no choice, and a refused tag must leave it so.
        EXPECT_EQ(localiser.current_locale(), "");
    }
    for (const std::string_view tag : i18n::catalogue_locales) {
        SCOPED_TRACE(tag);
        EXPECT_TRUE(localiser.set_locale(std::string(tag)));
        EXPECT_EQ(localiser.current_locale(), tag);
        // A refusal after a successful choice keeps the earlier locale active instead of clearing
        // it.
        EXPECT_FALSE(localiser.set_locale("pt-pt"));
        EXPECT_EQ(localiser.current_locale(), tag);
    }
}

// Follows one shipped key from the state before a choice through two locales on the same
// localiser, which shows that a later choice replaces the earlier one.
TEST(Localiser, ShippedCatalogueSpeaksPortugueseUntilALocaleIsChosen) {
    i18n::Localiser localiser(i18n::embedded_catalogue());
    const std::string key = "backend.preview.unknownModule";
    EXPECT_EQ(localiser.translate(key), "Ferramenta do Zelvo desconhecida.");
    ASSERT_TRUE(localiser.set_locale("en-US"));
    EXPECT_EQ(localiser.translate(key), "Unknown Zelvo tool.");
    // Every other locale speaks its own language.
    ASSERT_TRUE(localiser.set_locale("ja-JP"));
    EXPECT_EQ(localiser.translate(key), "不明なZelvoツールです。");
    EXPECT_EQ(localiser.translate("backend.not.inTheCatalogue"), "backend.not.inTheCatalogue");
}

// The template is read once from left to right, and what a value brings in is not read again. With
// count = "{name}" and name = "x", "{count} de {name}" becomes "{name} de x"; replacing pair after
// pair would give "x de x". Where a name has two pairs, the first one counts.
TEST(Localiser, FillsPlaceholdersInOnePass) {
    using Values = Message::Values;
    const struct {
        std::string_view name;
        std::string_view key;
        Values values;
        std::string_view text;
    } cases[] = {
        {"every pair", "backend.a.template", {{"count", "3"}, {"name", "x"}}, "3 de x"},
        {"no pairs", "backend.a.template", {}, "{count} de {name}"},
        {"a placeholder without pair stays", "backend.a.template", {{"count", "3"}}, "3 de {name}"},
        {"a pair without placeholder changes nothing", "backend.a.template", {{"other", "1"}}, "{count} de {name}"},
        // A value is never searched again, whatever it holds.
        {"a value holding a placeholder", "backend.a.template", {{"count", "{name}"}, {"name", "x"}}, "{name} de x"},
        {"a value holding itself", "backend.a.template", {{"count", "{count}"}}, "{count} de {name}"},
        {"braces that form no placeholder", "backend.a.braces", {{"count", "1"}}, "{ 1 } {}"},
        {"every occurrence", "backend.a.twice", {{"name", "a"}}, "a e a"},
        {"the first pair of a name wins", "backend.a.twice", {{"name", "a"}, {"name", "b"}}, "a e a"},
        {"a missing key comes out as itself", "backend.none", {{"count", "1"}}, "backend.none"},
        {"a value is inserted as it is", "backend.a.template", {{"count", "}{"}, {"name", ""}}, "}{ de "},
    };
    // One localiser serves all cases: no locale is chosen, and translate_with is expected to leave
    // nothing behind from one call to the next.
    i18n::Localiser localiser(fixture);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(localiser.translate_with(c.key, c.values), c.text);
    }
}

// The form first looks for an exact value, then for the category of the number, then for `other`.
// With count = 1 and name = "x" the branch `one` gives "# coisa de {name}", where # is the value
// as it was passed and {name} is filled as well: "x: 1 coisa de x". Without a pair for `count` the
// form stays as written, inner braces included.
TEST(Localiser, FillsCountFormsUnderTheTextsOwnLocale) {
    using Values = Message::Values;
    const struct {
        std::string_view name;
        std::string_view locale;
        Values values;
        std::string_view text;
    } cases[] = {
        {"one", "", {{"count", "1"}, {"name", "x"}}, "x: 1 coisa de x"},
        {"other", "", {{"count", "7"}, {"name", "x"}}, "x: 7 coisas"},
        {"an exact value before its category", "", {{"count", "0"}, {"name", "x"}}, "x: nada"},
        {"what is no number reads as other", "", {{"count", "muitas"}, {"name", "x"}}, "x: muitas coisas"},
        {"a decimal is a number", "", {{"count", "1.5"}, {"name", "x"}}, "x: 1.5 coisas"},
        {"a form without pair stays",
         "",
         {{"name", "x"}},
         "x: {count, plural, =0 {nada} one {# coisa de {name}} other {# coisas}}"},
        {"the value is never searched again", "", {{"count", "#"}, {"name", "{count}"}}, "{count}: # coisas"},
        // The rules are those of the locale the text came from, not of the active one.
        {"a text taken from pt-PT", "de-DE", {{"count", "1"}, {"name", "x"}}, "x: 1 coisa de x"},
        {"Polish few", "pl-PL", {{"count", "3"}, {"name", "x"}}, "3 rzeczy — x"},
        {"Polish one", "pl-PL", {{"count", "1"}, {"name", "x"}}, "1 rzecz — x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases with an empty locale need a localiser for which none has been chosen, so none
        // is shared.
        i18n::Localiser localiser(fixture);
        if (!c.locale.empty()) {
            ASSERT_TRUE(localiser.set_locale(std::string(c.locale)));
        }
        EXPECT_EQ(localiser.translate_with("backend.a.counted", c.values), c.text);
    }
}

// The shipped count sentences as a command answers them, for counts that fall into
// different categories in each language.
TEST(Localiser, ShippedCountSentencesReadRightInEachLanguage) {
    // These counts separate the languages' rules: 21 takes the `one` form in Ukrainian but not in
    // Polish, 22 takes `few` in both but not in Czech, Romanian puts "de" before the noun from 20
    // on, and French treats 0 like 1.
    constexpr std::array<std::string_view, 6> counts{"0", "1", "2", "5", "21", "22"};
    const struct {
        std::string_view locale;
        std::string_view key;
        // Index i here belongs to counts[i], so a change to the counts needs the same change in
        // each row.
        std::array<std::string_view, 6> texts;  // for each of `counts`
    } cases[] = {
        {"pl-PL",
         "backend.house.readable.listItems",
         {"Pudło — 0 przedmiotów", "Pudło — 1 przedmiot", "Pudło — 2 przedmioty", "Pudło — 5 przedmiotów",
          "Pudło — 21 przedmiotów", "Pudło — 22 przedmioty"}},
        {"uk-UA",
         "backend.house.readable.listItems",
         {"Pudło — 0 предметів", "Pudło — 1 предмет", "Pudło — 2 предмети", "Pudło — 5 предметів", "Pudło — 21 предмет",
          "Pudło — 22 предмети"}},
        {"cs-CZ",
         "backend.house.readable.listItems",
         {"Pudło — 0 předmětů", "Pudło — 1 předmět", "Pudło — 2 předměty", "Pudło — 5 předmětů", "Pudło — 21 předmětů",
          "Pudło — 22 předmětů"}},
        {"ro-RO",
         "backend.house.readable.listItems",
         {"Pudło — 0 elemente", "Pudło — 1 element", "Pudło — 2 elemente", "Pudło — 5 elemente",
          "Pudło — 21 de elemente", "Pudło — 22 de elemente"}},
        {"de-DE",
         "backend.house.readable.listItems",
         {"Pudło — 0 Gegenstände", "Pudło — 1 Gegenstand", "Pudło — 2 Gegenstände", "Pudło — 5 Gegenstände",
          "Pudło — 21 Gegenstände", "Pudło — 22 Gegenstände"}},
        {"fr-FR",
         "backend.house.readable.listItems",
         {"Pudło — 0 objet", "Pudło — 1 objet", "Pudło — 2 objets", "Pudło — 5 objets", "Pudło — 21 objets",
          "Pudło — 22 objets"}},
        {"ja-JP",
         "backend.house.readable.listItems",
         {"Pudło — 0件", "Pudło — 1件", "Pudło — 2件", "Pudło — 5件", "Pudło — 21件", "Pudło — 22件"}},
        {"pl-PL",
         "backend.agenda.model.minutesBefore",
         {"0 minut wcześniej", "1 minutę wcześniej", "2 minuty wcześniej", "5 minut wcześniej", "21 minut wcześniej",
          "22 minuty wcześniej"}},
        {"uk-UA",
         "backend.agenda.model.minutesBefore",
         {"За 0 хвилин", "За 1 хвилину", "За 2 хвилини", "За 5 хвилин", "За 21 хвилину", "За 22 хвилини"}},
        {"cs-CZ",
         "backend.agenda.model.minutesBefore",
         {"0 minut předem", "1 minutu předem", "2 minuty předem", "5 minut předem", "21 minut předem",
          "22 minut předem"}},
        {"ro-RO",
         "backend.agenda.model.minutesBefore",
         {"Cu 0 minute înainte", "Cu 1 minut înainte", "Cu 2 minute înainte", "Cu 5 minute înainte",
          "Cu 21 de minute înainte", "Cu 22 de minute înainte"}},
        {"de-DE",
         "backend.agenda.model.minutesBefore",
         {"0 Minuten vorher", "1 Minute vorher", "2 Minuten vorher", "5 Minuten vorher", "21 Minuten vorher",
          "22 Minuten vorher"}},
        {"fr-FR",
         "backend.agenda.model.minutesBefore",
         {"0 minute avant", "1 minute avant", "2 minutes avant", "5 minutes avant", "21 minutes avant",
          "22 minutes avant"}},
        {"ja-JP", "backend.agenda.model.minutesBefore", {"0分前", "1分前", "2分前", "5分前", "21分前", "22分前"}},
        {"pl-PL",
         "backend.apps.intents.documentSOpenedOriginals",
         {"Otwarto 0 dokumentów.", "Otwarto 1 dokument.", "Otwarto 2 dokumenty.", "Otwarto 5 dokumentów.",
          "Otwarto 21 dokumentów.", "Otwarto 22 dokumenty."}},
        {"uk-UA",
         "backend.apps.intents.documentSOpenedOriginals",
         {"Відкрито 0 документів.", "Відкрито 1 документ.", "Відкрито 2 документи.", "Відкрито 5 документів.",
          "Відкрито 21 документ.", "Відкрито 22 документи."}},
        {"cs-CZ",
         "backend.apps.intents.documentSOpenedOriginals",
         {"Otevřeno 0 dokumentů.", "Otevřen 1 dokument.", "Otevřeny 2 dokumenty.", "Otevřeno 5 dokumentů.",
          "Otevřeno 21 dokumentů.", "Otevřeno 22 dokumentů."}},
        {"ro-RO",
         "backend.apps.intents.documentSOpenedOriginals",
         {"0 documente deschise.", "1 document deschis.", "2 documente deschise.", "5 documente deschise.",
          "21 de documente deschise.", "22 de documente deschise."}},
        {"de-DE",
         "backend.apps.intents.documentSOpenedOriginals",
         {"0 Dokumente geöffnet.", "1 Dokument geöffnet.", "2 Dokumente geöffnet.", "5 Dokumente geöffnet.",
          "21 Dokumente geöffnet.", "22 Dokumente geöffnet."}},
        {"fr-FR",
         "backend.apps.intents.documentSOpenedOriginals",
         {"0 document ouvert.", "1 document ouvert.", "2 documents ouverts.", "5 documents ouverts.",
          "21 documents ouverts.", "22 documents ouverts."}},
        {"ja-JP",
         "backend.apps.intents.documentSOpenedOriginals",
         {"0件の文書を開きました。", "1件の文書を開きました。", "2件の文書を開きました。", "5件の文書を開きました。",
          "21件の文書を開きました。", "22件の文書を開きました。"}},
    };
    for (const auto& c : cases) {
        // Each row chooses its locale on a localiser of its own, so a row does not depend on those
        // before it.
        i18n::Localiser localiser(i18n::embedded_catalogue());
        ASSERT_TRUE(localiser.set_locale(std::string(c.locale)));
        for (std::size_t i = 0; i < counts.size(); ++i) {
            SCOPED_TRACE(std::string(c.locale) + " " + std::string(c.key) + " " + std::string(counts[i]));
            // One list of pairs serves the three keys, because a pair without a placeholder
            // changes nothing. "Pudło" is a value and stays as it is in each language.
            const std::string text = localiser.translate_with(
                c.key, {{"name", "Pudło"}, {"count", std::string(counts[i])}, {"openedCount", std::string(counts[i])}});
            // The sentence that goes on after the count is compared up to its first full stop.
            const bool goes_on = c.key == "backend.apps.intents.documentSOpenedOriginals";
            // The prefix is as many bytes long as the expected text. If the shipped sentence were
            // shorter, substr would return all of it and the comparison would still fail.
            EXPECT_EQ(goes_on ? text.substr(0, c.texts[i].size()) : text, c.texts[i]);
        }
    }
}

TEST(Localiser, FindsASourceTextsKeyOnlyWhileALocaleIsActive) {
    i18n::Localiser localiser(fixture);
    EXPECT_EQ(localiser.translate_source_text("todos"), "todos");  // a catalogue text, but no locale chosen
    ASSERT_TRUE(localiser.set_locale("de-DE"));
    const struct {
        std::string_view source;
        std::string_view text;
    } cases[] = {
        {"todos", "alle"},
        {"pt e en", "en and pt"},
        {"partilhado", "shared b"},  // the first key in ascending order wins
        {"nome x", "nome x"},        // only backend keys are found this way
        {"não está no catálogo", "não está no catálogo"},
        {"Todos", "Todos"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(localiser.translate_source_text(c.source), c.text);
    }
    // Names are found among the names alone.
    EXPECT_EQ(localiser.translate_name("nome x"), "name x");
    EXPECT_EQ(localiser.translate_name("todos"), "todos");
}

// Where two keys share a Portuguese text, their order decides which translation is shown. Renaming
// or adding a key with the same text can therefore change the English sentence expected here.
TEST(Localiser, ShippedSourceTextsLeadToTheFirstKey) {
    i18n::Localiser localiser(i18n::embedded_catalogue());
    ASSERT_TRUE(localiser.set_locale("en-US"));
    EXPECT_EQ(localiser.translate_source_text("descrição"), "description");
    // Agenda and house share this Portuguese text; their English texts differ.
    EXPECT_EQ(
        localiser.translate_source_text("Não foi possível concluir a operação em disco. Nada anterior foi alterado."),
        "Could not complete the disk operation. Nothing previous was changed.");
}

// Once the lock is poisoned the localiser behaves as if no locale had been chosen, and set_locale
// answers false instead of ending the process.
TEST(Localiser, APoisonedLocaleLockSpeaksPortugueseAndRefusesChanges) {
    i18n::Localiser localiser(fixture);
    ASSERT_TRUE(localiser.set_locale("de-DE"));
    localiser.poison_locale_lock_for_test();
    EXPECT_EQ(localiser.current_locale(), "");
    EXPECT_EQ(localiser.translate("backend.a.all"), "todos");
    // Without an active locale en-US is no part of the chain, so a key that only English has comes
    // out as itself.
    EXPECT_EQ(localiser.translate("backend.a.enOnly"), "backend.a.enOnly");
    EXPECT_EQ(localiser.translate_source_text("todos"), "todos");
    EXPECT_FALSE(localiser.set_locale("en-US"));
    // Filling in values does not depend on the lock; only the choice of the template does.
    EXPECT_EQ(localiser.translate_with("backend.a.template", {{"count", "2"}}), "2 de {name}");
}

// A document that cannot be read ends the process, with the parser's reason after a fixed
// sentence. The first rows fail on the document itself or on pt-PT. In the last two pt-PT is sound
// and the fault lies in de-DE, so these rows name a locale to choose.
TEST(LocaliserDeathTest, ACatalogueThatDoesNotParseAbortsWithItsReason) {
    // In this style GoogleTest starts the test program anew for each death test instead of only
    // forking, which suits a process that may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        std::string_view document;
        std::string_view locale;  // empty: none chosen
        std::string_view reason;
    } cases[] = {
        {"{\"pt-PT\": {\"k\": \"t\"}", "", "EOF while parsing an object"},
        {"{\"pt-PT\": {\"k\": 1}}", "", "invalid type: integer `1`"},
        {"[]", "", "invalid type: sequence"},
        {"{\"pt-PT\": {}, \"pt-PT\": {}}", "", "duplicate field `pt-PT`"},
        // A locale's fault is found when a lookup first reaches it.
        {"{\"pt-PT\": {\"k\": \"t\"}, \"de-DE\": {\"k\": [\"t\"]}}", "de-DE", "invalid type: sequence"},
        {"{\"pt-PT\": {\"k\": \"t\"}, \"de-DE\": {\"k\": \"t\",}}", "de-DE", "trailing comma"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        // The block runs in a child process, which must die with output on stderr that matches the
        // pattern, a regular expression. For the de-DE rows the locale is chosen once `k` has read
        // as "t" from pt-PT; the last translate then has to look into de-DE.
        EXPECT_DEATH(
            {
                i18n::Localiser localiser(c.document);
                if (!c.locale.empty() && localiser.translate("k") == "t")
                    (void)localiser.set_locale(std::string(c.locale));
                (void)localiser.translate("k");
            },
            "backend-catalogue.json is generated and checked in CI: " + std::string(c.reason));
    }
}

// Brackets, quotes and backslashes inside texts do not move where a locale's texts stand.
TEST(Localiser, FindsEachLocaleWhateverItsTextsHold) {
    // The document is full of traps for a search that only counts brackets or quotes. The first
    // text holds both braces and an escaped quote; the second is a single backslash, so the quote
    // after the escaped pair does end it. Blanks and a line feed stand around the en-US member,
    // and the last tag is written with an escape.
    constexpr std::string_view document = R"({"pt-PT":{"a":"} \" {","b":"\\"},
  "en-US" : { "a" : "]}\\\"" } ,"x\u002dy":{}}
)";
    i18n::Localiser localiser(document);
    EXPECT_EQ(localiser.translate("a"), "} \" {");
    EXPECT_EQ(localiser.translate("b"), "\\");
    ASSERT_TRUE(localiser.set_locale("en-US"));
    EXPECT_EQ(localiser.translate("a"), "]}\\\"");
    // en-US has no `b`, so this is the text of pt-PT, found again after the choice of another
    // locale.
    EXPECT_EQ(localiser.translate("b"), "\\");
    EXPECT_TRUE(localiser.set_locale("x-y"));
}

// render() reaches the localiser of the process through the translator installed first. The same
// Message object is rendered under two locales, which shows that it keeps key and values and finds
// its words only when rendered.
TEST(BackendTranslator, RendersMessagesThroughTheHubsLocaliser) {
    i18n::install_backend_translator();
    const Message limit = Message::key("backend.companions.main.youCanChooseOne", {{"limit", "2"}});
    ASSERT_TRUE(i18n::set_locale("pt-PT"));
    EXPECT_EQ(render(limit), "Podes escolher um principal e até 2 acompanhantes.");
    ASSERT_TRUE(i18n::set_locale("en-US"));
    EXPECT_EQ(i18n::current_locale(), "en-US");
    EXPECT_EQ(render(limit), "You can choose one primary and up to 2 companions.");
    EXPECT_EQ(render(Message::key("backend.preview.workspaceLoaded")), "The tool opened.");
    // A fixed message is not looked up, even if its text happens to be a key of the catalogue.
    EXPECT_EQ(render(Message::fixed("backend.preview.workspaceLoaded")), "backend.preview.workspaceLoaded");
    EXPECT_EQ(i18n::translate_source_text("A ferramenta fechou."), "The tool closed.");
}

// The 28th cannot be a month, so the order of the fields is plain in each row. The separators, the
// closing point in Hungarian and the comma before the time all belong to the locale, while hours
// and minutes have two digits throughout.
TEST(BackendTranslator, WritesDatesAndTimesAsTheActiveLocaleDoes) {
    const struct {
        std::string_view locale;
        std::string date;
        std::string date_time;
    } cases[] = {
        {"pt-PT", "28/01/2027", "28/01/2027, 09:05"}, {"en-US", "01/28/2027", "01/28/2027, 09:05"},
        {"de-DE", "28.01.2027", "28.01.2027, 09:05"}, {"hu-HU", "2027. 01. 28.", "2027. 01. 28. 09:05"},
        {"ja-JP", "2027/01/28", "2027/01/28 09:05"},  {"sv-SE", "2027-01-28", "2027-01-28 09:05"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        ASSERT_TRUE(i18n::set_locale(std::string(c.locale)));
        EXPECT_EQ(i18n::date_in_locale(2027, 1, 28), c.date);
        EXPECT_EQ(i18n::date_time_in_locale(2027, 1, 28, 9, 5), c.date_time);
    }
    ASSERT_TRUE(i18n::set_locale("pt-PT"));
    // The arguments run from year to day, whatever order the locale writes. The year is padded to
    // four digits, the day to two: 7, 12, 3 gives 03/12/0007.
    EXPECT_EQ(i18n::date_in_locale(7, 12, 3), "03/12/0007");
}

// Clock times drop trailing zeros of the fraction and the whole fraction when it is zero: 4250 ms
// is 00:04,25. Hours appear from 3600 seconds on and do not wrap at a day, so 360000000 ms is
// 100:00:00. Sizes divide by 1024 and show one decimal below ten units: 1536 bytes is 1.5 KB, and
// 331580 bytes, about 323.8 KB, is 324 KB. Past 1024 TB the unit stays TB.
TEST(BackendTranslator, WritesClockTimesAndSizesWithTheActiveLocalesDecimalMark) {
    const struct {
        std::string_view locale;
        std::uint64_t ms;
        std::string clock;
        std::uint64_t bytes;
        std::string size;
    } cases[] = {
        {"pt-PT", 0, "00:00", 0, "0 B"},
        {"pt-PT", 4'000, "00:04", 1'023, "1023 B"},
        {"pt-PT", 4'250, "00:04,25", 331'580, "324 KB"},
        {"en-US", 4'250, "00:04.25", 1'536, "1.5 KB"},
        {"de-DE", 754'004, "12:34,004", 3'221'225'472, "3,0 GB"},
        {"ja-JP", 3'723'500, "1:02:03.5", 10'485'760, "10 MB"},
        {"en-US", 360'000'000, "100:00:00", 5'000'000'000'000'000, "4547 TB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        ASSERT_TRUE(i18n::set_locale(std::string(c.locale)));
        EXPECT_EQ(i18n::clock_in_locale(c.ms), c.clock);
        EXPECT_EQ(i18n::size_in_locale(c.bytes), c.size);
    }
    // The locale belongs to the process, so the test leaves Portuguese behind and not the locale
    // of its last row.
    ASSERT_TRUE(i18n::set_locale("pt-PT"));
}

// Repeats the merge from the fragments in the source tree and compares the result with the
// embedded text byte for byte. A fragment changed without renewing the embedded catalogue
// therefore fails here, as does a fragment that cannot be merged.
TEST(EmbeddedCatalogue, IsTheCheckedMergeOfTheFragments) {
    std::vector<catalogue::Fragment> fragments;
    // The file name alone goes into the fragment, since it serves to name the file in a problem.
    for (const auto& path : catalogue::find_fragments(ZELVO_SOURCE_DIR "/src"))
        fragments.push_back({path.filename().string(), testing::read_text(path)});
    const auto merged = catalogue::merge_fragments(fragments);
    ASSERT_TRUE(merged.has_value()) << ::testing::PrintToString(merged.error());
    EXPECT_EQ(catalogue::write_catalogue(*merged), std::string(i18n::embedded_catalogue()));

    // The embedded text is also parsed and checked by itself, as the catalogue that a reader will
    // meet. The size must agree with catalogue_locales, the list that the tests of set_locale walk
    // through.
    const auto parsed = json::parse(i18n::embedded_catalogue());
    ASSERT_TRUE(parsed.has_value());
    EXPECT_THAT(catalogue::check_catalogue(parsed->value()), ::testing::IsEmpty());
    EXPECT_EQ(parsed->value().size(), i18n::catalogue_locales.size());
}

// The Portuguese texts follow the current spelling ("atual", "ação", "seleção", "para" the
// verb). The keys listed keep an older form because other programs and stored records quote
// their wording exactly.
TEST(EmbeddedCatalogue, WritesPortugueseInTheCurrentSpelling) {
    // Lower-case beginnings of words, matched only where a word starts. That is why "inactiv" and
    // "desactiv" are listed beside "activ": inside "inactivo" the form "activ" follows a letter
    // and does not count.
    constexpr std::string_view older_forms[] = {
        "actua",    "activ",    "desactiv", "inactiv",    "acção",    "acções", "selecç",  "seleccion",
        "extracç",  "exact",    "inspecç",  "inspeccion", "interacç", "detect", "noctur",  "selectiv",
        "factor",   "transacç", "pára",     "direcç",     "correcç",  "colecç", "protecç", "objecto",
        "projecto", "óptim",    "excepç",   "recepç",     "factur"};
    // A key listed here is let through whatever its text holds, so an entry belongs here only
    // while the wording has to stay as it is.
    const std::set<std::string> kept_word_for_word = {
        "backend.backup.error.versionFromNewerRelease",
        "backend.catalogue.summary.media",
        "backend.desktop.model.thisProfileNoLonger",
        "backend.desktop.model.thisScreenIsNot",
        "backend.desktop.model.thisWindowIsNo",
        "backend.desktop.watchdogProcess.screenIsNotIn",
        "backend.duplicatesModule.noActiveDuplicateAnalysis",
        "backend.duplicatesModule.noFilesWereSelected",
        "backend.duplicatesModule.progressSinkExceededObservation",
        "backend.duplicatesModule.scanHasBeenSuperseded",
        "backend.files.watcher.noActiveRuleHandles",
        "backend.text.appLifecycle.oZelvoContinuaActivo",
        "backend.text.audioReconciliationRuntime.aDescobertaActualTerminou",
        "backend.text.cameraSafeMode.zelvoCamaraActiva",
        "backend.text.duplicatesModule.oEstadoDoZelvo",
        "backend.text.editorFiles.jaExisteUmLote",
        "backend.text.houseExchange.esteFicheiroFoiCriado",
        "backend.text.houseExchange.objectoRemovido",
        "backend.text.houseExchange.osDocumentosPrivadosActuais",
        // The PC diagnostics engine's evidence labels, matched as the engine writes them.
        "backend.text.pcDiagnosticsEvidence.disabledAccounts",
        "backend.text.pcDiagnosticsEvidence.powerDownDisabled",
        "backend.text.pcDiagnosticsEvidence.protection",
        "backend.text.pcDiagnosticsEvidence.protectionState",
        "backend.text.pcDiagnosticsEvidence.realTimeProtectionOff",
        "backend.text.pcDiagnosticsEvidence.realTimeProtectionOn",
        "backend.text.pcDiagnosticsEvidence.systemProtection",
        "backend.text.sharedStore.estesDadosForamGuardados",
        "backend.text.sharedWork.jaExisteOutraOperacao",
        "backend.text.voiceCandidates.aListaDeMicrofones",
        "backend.text.zelvocamRuntime.aCamaraFisicaEscolhida",
        "backend.text.zelvocamRuntime.aCamaraGuardadaJa",
    };
    const auto catalogue = nlohmann::json::parse(i18n::embedded_catalogue());
    std::vector<std::string> older_spelling;
    // Only the reference locale is searched, but with all its keys, the names of the tools
    // included.
    for (const auto& [key, text] : catalogue.at("pt-PT").items()) {
        std::string lowered = text.get<std::string>();
        std::ranges::transform(lowered, lowered.begin(), [](char c) { return std::tolower(c); });
        // A word starts after anything but a letter (UTF-8 letters are bytes above 0x7f) or the
        // brace of a placeholder such as {actualWidth}.
        const auto starts_word = [&](std::size_t at) {
            // The first byte has nothing before it, and reading at - 1 would run out of the
            // string.
            if (at == 0) return true;
            const auto before = static_cast<unsigned char>(lowered[at - 1]);
            // The test for ASCII comes first, so isalpha sees only values it is defined for. A
            // digit, a blank, a quote or a hyphen before the form lets a word start.
            return before < 0x80 && !std::isalpha(before) && before != '{';
        };
        const auto older = [&](std::string_view form) {
            // A hit inside a word does not end the search: in "reactivar e activar" the first
            // "activ" follows a letter and the second starts a word. Moving on by one byte misses
            // no later hit.
            for (auto at = lowered.find(form); at != std::string::npos; at = lowered.find(form, at + 1))
                if (starts_word(at)) return true;
            return false;
        };
        // The key is reported once, however many older forms its text holds.
        if (std::ranges::any_of(older_forms, older) && !kept_word_for_word.contains(key)) older_spelling.push_back(key);
    }
    EXPECT_THAT(older_spelling, ::testing::IsEmpty());
}

// The UTF-8 character that starts at byte `at` of `text`; empty past its end.
std::string_view character_at(std::string_view text, std::size_t at) {
    // Callers ask for the character after a name, which may lie just past the end of the text; the
    // empty answer saves them a test of their own.
    if (at >= text.size()) return {};
    const auto lead = static_cast<unsigned char>(text[at]);
    // The lead byte tells the length: "F" is below 0x80 and takes 1 byte, "ü" begins with 0xc3 and
    // takes 2, "浏" begins with 0xe6 and takes 3. `at` must be the start of a character, since a
    // continuation byte would be taken for the lead of two.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
    return text.substr(at, length);
}

// A letter of a script with cases (Latin, Greek, Cyrillic); kana, hangul and ideographs are not.
bool is_cased(std::string_view character) { return unicode_lower(character) != unicode_upper(character); }
// A character is a capital if lowering changes it, which leaves out ideographs. The empty one is
// excluded, so a text that ends after the hub's name is not taken for a capitalised word.
bool is_capital(std::string_view character) { return !character.empty() && unicode_lower(character) != character; }

// A text names a tool where "Zelvo " comes before a capitalised word or before the start of
// any locale's name of a tool. Each such place must start one of the names `known` to the
// text's locale, whole: no further letter of a cased script after it (an inflected "Zelvo
// Fájlokban" is not the name). The words listed follow the hub's own name in a sentence.
std::vector<std::string> unknown_names(std::string_view text, const std::set<std::string>& known,
                                       const std::set<std::string>& every_tool_name,
                                       const std::vector<std::string_view>& plain_words) {
    // The blank is part of the pattern, so the hub's name before a comma, a full stop or the end
    // of the text is not looked at.
    constexpr std::string_view hub = "Zelvo ";
    // Strings of their own rather than views, so the result outlives the text that the caller
    // passes as a temporary.
    std::vector<std::string> unknown;
    for (auto at = text.find(hub); at != std::string_view::npos; at = text.find(hub, at + 1)) {
        const auto rest = text.substr(at);
        // After "Zelvo Fájlok" a blank ends the name, but the "b" of "Zelvo Fájlokban" is a cased
        // letter and rejects it. In "Zelvo 浏览器始终拒绝" the next character has no case, so the name
        // counts as whole although no blank follows.
        const auto names = [&](std::string_view name) {
            return rest.starts_with(name) && !is_cased(character_at(rest, name.size()));
        };
        // Known names are tried first: they usually start with a capital and would be reported by
        // the tests below.
        if (std::ranges::any_of(known, names)) continue;
        const auto word = rest.substr(hub.size());
        const bool plain =
            std::ranges::any_of(plain_words, [&](std::string_view follows) { return word.starts_with(follows); });
        // The start alone is compared, without a look at what follows. This finds names in scripts
        // without capitals, such as "Zelvo 瀏覽器" in a text whose locale says "Zelvo 浏览器".
        const bool tool =
            std::ranges::any_of(every_tool_name, [&](std::string_view name) { return rest.starts_with(name); });
        // The entry runs to the next ASCII punctuation mark or, failing that, to the end of the
        // text, so it may hold words after the name. "Zelvo Fájlokban nyissa meg" is such an
        // entry, and the ideographic full stop is kept.
        if (!plain && (is_capital(character_at(word, 0)) || tool))
            unknown.emplace_back(rest.substr(0, rest.find_first_of(".,;:!?")));
    }
    return unknown;
}

// Tries unknown_names by itself on short sentences before the next test applies it to the whole
// catalogue.
TEST(ToolNames, FindsTheNamesATextGivesOtherThanTheKnownOnes) {
    const std::set<std::string> known = {"Zelvo Fájlok", "Zelvo 浏览器", "Zelvo Classics"};
    // "Zelvo Files" and "Zelvo 瀏覽器" are names in other locales and missing from `known`, so a text
    // that uses them must be reported. "Zelvo Dateien" is in neither set and is found by its
    // capital.
    const std::set<std::string> every_tool_name = {"Zelvo Fájlok", "Zelvo 浏览器", "Zelvo 瀏覽器", "Zelvo Files"};
    const struct {
        std::string_view text;
        std::vector<std::string> unknown;
    } cases[] = {
        {"Nyissa meg a Zelvo Fájlok alkalmazásban.", {}},
        {"Zelvo 浏览器始终拒绝。", {}},
        {"A Zelvo mentette, a Zelvo Anda is.", {}},
        {"{name} a Zelvo Classics része", {}},
        {"A Zelvo Fájlokban nyissa meg.", {"Zelvo Fájlokban nyissa meg"}},
        {"Open it in Zelvo Files, then Zelvo Dateien.", {"Zelvo Files", "Zelvo Dateien"}},
        {"Zelvo 瀏覽器始终拒绝。", {"Zelvo 瀏覽器始终拒绝。"}},
        {"Die Zelvo Klassiker", {"Zelvo Klassiker"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // "Anda" is passed as a plain word, so its capital does not make "Zelvo Anda" a name.
        EXPECT_EQ(unknown_names(c.text, known, every_tool_name, {"Anda"}), c.unknown);
    }
}

// One name for each tool in each locale, the same in every message as on the sidebar and the
// tabs: the locale's own catalogue name. The hub's other products (the games, the virtual
// microphone) keep their one name in every locale.
TEST(EmbeddedCatalogue, NamesEachToolAsTheLocalesCatalogueDoes) {
    const auto catalogue = nlohmann::json::parse(i18n::embedded_catalogue());
    const auto is_tool_name = [](std::string_view key) {
        return key.starts_with("catalogue.") && key.ends_with(".name");
    };
    // The names are kept twice: by locale, for what a text may say, and together, to recognise a
    // name borrowed from another locale. Both must be complete before the first text is searched,
    // hence a pass of its own.
    std::map<std::string, std::set<std::string>> tool_names;
    std::set<std::string> every_tool_name;
    for (const auto& [locale, texts] : catalogue.items())
        for (const auto& [key, text] : texts.items())
            if (is_tool_name(key)) {
                tool_names[locale].insert(text.get<std::string>());
                every_tool_name.insert(text.get<std::string>());
            }
    std::set<std::string> products = {"Zelvo Classics", "Zelvo Mic"};
    const auto registry =
        nlohmann::json::parse(testing::read_text(ZELVO_SOURCE_DIR "/src/services/modules/module_catalogue.json"));
    for (const auto& module : registry.at("modules")) {
        auto name = module.at("name").get<std::string>();
        // A module whose name is no Portuguese tool name counts as a product and is accepted in
        // each locale under that one name. at() throws if pt-PT has no tool names at all.
        if (!tool_names.at("pt-PT").contains(name)) products.insert(std::move(name));
    }
    // Words that may follow the hub's name in an ordinary sentence. "İnternet" and "Anda" would be
    // flagged by their capitals; "文件" has no case and can be flagged only as the start of another
    // locale's tool name.
    const std::map<std::string, std::vector<std::string_view>> plain_words = {
        {"tr-TR", {"İnternet"}}, {"id-ID", {"Anda"}}, {"zh-Hant", {"文件"}}};  // "document"

    std::vector<std::string> misnamed;
    for (const auto& [locale, texts] : catalogue.items()) {
        // A copy, because the products are added to it and must not reach the names of the other
        // locales. at() throws for a locale that names no tool.
        auto known = tool_names.at(locale);
        known.insert(products.begin(), products.end());
        auto plain = plain_words.contains(locale) ? plain_words.at(locale) : std::vector<std::string_view>{};
        plain.push_back("PDF");  // a kind of file the hub's own projects are ("Zelvo PDF project")
        for (const auto& [key, text] : texts.items()) {
            // The names themselves are the measure and are not searched.
            if (is_tool_name(key)) continue;
            for (const auto& name : unknown_names(text.get<std::string>(), known, every_tool_name, plain))
                misnamed.push_back(locale + " " + key + ": " + name);
        }
    }
    // The whole list is compared at the end, so one run shows each misnamed text with its locale
    // and key.
    EXPECT_THAT(misnamed, ::testing::IsEmpty());
}

// White space is trimmed at both ends, underscores become hyphens, and the rest must look like a
// tag or pt-PT is taken. A blank or dot inside, an accented letter or a byte that is not UTF-8 all
// lead to pt-PT. The limit is 32 bytes: 26 letters, a hyphen and 5 more letters pass, a sixth does
// not. Whether the catalogue has the tag plays no part.
TEST(SystemLocale, NormalisesTheSystemsName) {
    const struct {
        std::string_view name;
        std::string_view tag;
    } cases[] = {
        {"de_DE", "de-DE"},
        {"sr-Latn-RS", "sr-Latn-RS"},
        {" en_GB\t", "en-GB"},
        {"\u00a0en-US\u3000", "en-US"},  // Unicode white space is trimmed too
        {"", "pt-PT"},
        {"   ", "pt-PT"},
        {"de.DE", "pt-PT"},
        {"de DE", "pt-PT"},
        {"pt-PT\xff", "pt-PT"},
        {"ação", "pt-PT"},
        {std::string_view("abcdefghijklmnopqrstuvwxyz-ABCDE"), "abcdefghijklmnopqrstuvwxyz-ABCDE"},  // 32
        {std::string_view("abcdefghijklmnopqrstuvwxyz-ABCDEF"), "pt-PT"},                            // 33
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(i18n::normalise_locale_name(c.name), c.tag);
    }
}

// The order is LC_ALL, LC_MESSAGES, LANG, and the first that is not empty decides, even if it
// leads nowhere: LC_ALL=POSIX gives pt-PT although LANG names German. Codeset and modifier are cut
// off before the name is normalised, so de_DE.ISO-8859-15@euro becomes de_DE and then de-DE.
TEST(SystemLocale, TakesTheFirstSetVariableWithoutCodesetOrModifier) {
    using Variables = std::vector<std::pair<std::string, std::string>>;
    const struct {
        std::string_view name;
        Variables variables;
        std::string_view tag;
    } cases[] = {
        {"nothing set", {}, "pt-PT"},
        {"LANG with codeset", {{"LANG", "pt_PT.UTF-8"}}, "pt-PT"},
        {"modifier", {{"LANG", "sr_RS@latin"}}, "sr-RS"},
        {"codeset and modifier", {{"LANG", "de_DE.ISO-8859-15@euro"}}, "de-DE"},
        {"LC_ALL first", {{"LC_ALL", "fr_FR.UTF-8"}, {"LC_MESSAGES", "de_DE"}, {"LANG", "es_ES"}}, "fr-FR"},
        {"an empty one is skipped", {{"LC_ALL", ""}, {"LC_MESSAGES", "de_DE"}, {"LANG", "es_ES"}}, "de-DE"},
        {"LANG last", {{"LC_ALL", ""}, {"LANG", "es_ES.utf8"}}, "es-ES"},
        {"C", {{"LANG", "C"}}, "pt-PT"},
        {"C with codeset", {{"LANG", "C.UTF-8"}}, "pt-PT"},
        {"POSIX", {{"LC_ALL", "POSIX"}, {"LANG", "de_DE"}}, "pt-PT"},
        {"not a locale name", {{"LANG", "en US"}}, "pt-PT"},
        {"not UTF-8", {{"LANG", "de\xff"}}, "pt-PT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fake environment for each case holds just the variables set here, so neither the
        // machine's own locale nor an earlier case can decide the answer.
        platform::FakeEnvironment environment;
        for (const auto& [name, value] : c.variables) environment.set(name, value);
        EXPECT_EQ(i18n::system_locale(environment), c.tag);
    }
}

}  // namespace
}  // namespace zelvo
