/*
 * Feeds small hand-written fragments, catalogues and C++ source text to the functions of
 * zelvo::catalogue and compares their answers. The tests follow the way of a message text:
 * fragments are merged into one object per locale, a catalogue is checked as a whole and written
 * out, and the keys that source code uses are found and looked up in it. Faults come back as lists
 * of sentences, so a table case names the sentence it expects. The tables search for that sentence
 * in the joined list, which leaves room for further problems from the same fault.
 */
#include "tools/catalogue/catalogue_check.hpp"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zelvo::catalogue {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Puts each problem on a line of its own, so that one HasSubstr can search the whole list and a
// failed assertion prints it readably. An empty list gives an empty string.
std::string joined(const Problems& problems) {
    std::string out;
    for (const auto& problem : problems) out += problem + "\n";
    return out;
}

// A locale that a fragment leaves out takes the en-US text. For `backend.a.one`, cs-CZ therefore
// reads "One {n}" while de-DE keeps its "Eins {n}"; `catalogue.b.name` has no German text, so
// de-DE reads "Bee" there.
TEST(MergeFragments, FillsEveryLocaleAndKeepsTheTranslationsGiven) {
    const std::vector<Fragment> fragments{
        {"a.json", R"({"backend.a.one": {"en-US": "One {n}", "pt-PT": "Um {n}", "de-DE": "Eins {n}"}})"},
        {"b.json", R"({"catalogue.b.name": {"pt-PT": "Bê", "en-US": "Bee"}})"},
    };
    const auto merged = merge_fragments(fragments);
    ASSERT_TRUE(merged.has_value()) << joined(merged.error());
    // The equal size leaves no room for an extra locale, because at() below throws for any listed
    // one that is not there.
    ASSERT_EQ(merged->size(), locales.size());
    for (const std::string_view locale : locales) {
        SCOPED_TRACE(locale);
        const auto& texts = merged->at(std::string(locale));
        ASSERT_EQ(texts.size(), 2U);
        const std::string expected_one = locale == "pt-PT" ? "Um {n}" : locale == "de-DE" ? "Eins {n}" : "One {n}";
        EXPECT_EQ(texts.at("backend.a.one"), expected_one);
        EXPECT_EQ(texts.at("catalogue.b.name"), locale == "pt-PT" ? "Bê" : "Bee");
    }
}

TEST(MergeFragments, RefusesABrokenFragment) {
    const struct {
        std::string_view name;
        std::vector<Fragment> fragments;
        // A part of the expected list is enough here; some cases leave out the file name or the
        // locale that precedes it.
        std::string_view problem;
    } cases[] = {
        {"a key in two fragments",
         {{"a.json", R"({"backend.a.b": {"en-US": "x", "pt-PT": "y"}})"},
          {"b.json", R"({"backend.a.b": {"en-US": "x", "pt-PT": "y"}})"}},
         "key `backend.a.b` is defined in both a.json and b.json"},
        {"a key twice in one fragment",
         {{"a.json", R"({"backend.a.b": {"en-US": "x", "pt-PT": "y"}, "backend.a.b": {"en-US": "x", "pt-PT": "y"}})"}},
         "a.json: duplicate field `backend.a.b` at line 1"},
        {"no pt-PT text",
         {{"a.json", R"({"backend.a.b": {"en-US": "x"}})"}},
         "a.json: `backend.a.b` has no pt-PT text"},
        {"no en-US text",
         {{"a.json", R"({"backend.a.b": {"pt-PT": "x"}})"}},
         "a.json: `backend.a.b` has no en-US text"},
        {"an unknown locale",
         {{"a.json", R"({"backend.a.b": {"en-US": "x", "pt-PT": "y", "pt-BR": "z"}})"}},
         "has the unknown locale `pt-BR`"},
        {"a text that is no string",
         {{"a.json", R"({"backend.a.b": {"en-US": "x", "pt-PT": 1}})"}},
         "`backend.a.b` in pt-PT is not a string"},
        {"texts that are no object", {{"a.json", R"({"backend.a.b": "x"})"}}, "is not an object of texts per locale"},
        {"not an object", {{"a.json", R"(["backend.a.b"])"}}, "a.json: a fragment is an object of message keys"},
        {"not JSON", {{"a.json", "{\"backend.a.b\": "}}, "a.json: EOF while parsing a value"},
        {"an empty text",
         {{"a.json", R"({"backend.a.b": {"en-US": "", "pt-PT": "y"}})"}},
         "en-US `backend.a.b`: the text is empty"},
        {"an opening brace",
         {{"a.json", R"({"backend.a.b": {"en-US": "a { b", "pt-PT": "y"}})"}},
         "en-US `backend.a.b`: an opening brace at byte 2 starts no placeholder"},
        {"a closing brace",
         {{"a.json", R"({"backend.a.b": {"en-US": "x", "pt-PT": "a } b"}})"}},
         "pt-PT `backend.a.b`: a closing brace at byte 2 closes no placeholder"},
        {"a placeholder name with a blank",
         {{"a.json", R"({"backend.a.b": {"en-US": "{a b}", "pt-PT": "y"}})"}},
         "starts no placeholder"},
        {"a placeholder twice",
         {{"a.json", R"({"backend.a.b": {"en-US": "{n} {n}", "pt-PT": "{n}"}})"}},
         "the placeholder {n} occurs twice"},
        {"other placeholders in one locale",
         {{"a.json", R"({"backend.a.b": {"en-US": "{n}", "pt-PT": "{m}", "fr-FR": "{m}"}})"}},
         "en-US `backend.a.b`: placeholders {n} differ from pt-PT's {m}"},
        {"a stand-in without the placeholder",
         {{"a.json", R"({"backend.a.b": {"en-US": "x", "pt-PT": "{m}"}})"}},
         "cs-CZ `backend.a.b`: placeholders none differ from pt-PT's {m}"},
        {"a key of two segments",
         {{"a.json", R"({"backend.a": {"en-US": "x", "pt-PT": "y"}})"}},
         "`backend.a` is not a message key"},
        {"a key of five segments",
         {{"a.json", R"({"backend.a.b.c.d": {"en-US": "x", "pt-PT": "y"}})"}},
         "`backend.a.b.c.d` is not a message key"},
        {"an upper-case segment",
         {{"a.json", R"({"backend.A.b": {"en-US": "x", "pt-PT": "y"}})"}},
         "`backend.A.b` is not a message key"},
        {"another root",
         {{"a.json", R"({"frontend.a.b": {"en-US": "x", "pt-PT": "y"}})"}},
         "`frontend.a.b` is not a message key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto merged = merge_fragments(c.fragments);
        // error() may be read only once the result is known to hold no value, hence the assertion
        // that stops the test.
        ASSERT_FALSE(merged.has_value());
        EXPECT_THAT(joined(merged.error()), HasSubstr(c.problem));
    }
}

// Starts from a catalogue without faults and damages it in one respect per case. The texts of
// pt-PT are the reference: a key or placeholder of another locale is reported by how it differs
// from pt-PT.
TEST(CheckCatalogue, RefusesMissingLocalesKeysAndStrayMembers) {
    // Builds a new catalogue at each call, with the single key `backend.a.b` and the text "t" in
    // each locale. The nested braces make an object of one member, not an array.
    auto complete = [] {
        json::Value catalogue = json::Value::object();
        for (const std::string_view locale : locales) catalogue[std::string(locale)] = {{"backend.a.b", "t"}};
        return catalogue;
    };
    // The undamaged catalogue must be accepted first; otherwise a problem found below might not
    // come from the damage.
    EXPECT_THAT(check_catalogue(complete()), IsEmpty());

    const struct {
        std::string_view name;
        // A plain function pointer, so the lambdas cannot capture anything and work on the
        // catalogue they are handed by reference.
        void (*damage)(json::Value&);
        std::string_view problem;
    } cases[] = {
        {"a missing locale", [](json::Value& c) { c.erase("sv-SE"); }, "the locale sv-SE is missing"},
        {"an extra locale", [](json::Value& c) { c["pt-BR"] = json::Value::object(); },
         "`pt-BR` is not a catalogue locale"},
        {"a key missing in a locale", [](json::Value& c) { c["ko-KR"].erase("backend.a.b"); },
         "ko-KR lacks the key `backend.a.b`"},
        {"a key only in a locale", [](json::Value& c) { c["ko-KR"]["backend.a.c"] = "t"; },
         "ko-KR has the key `backend.a.c` that pt-PT lacks"},
        {"a locale that is no object", [](json::Value& c) { c["ko-KR"] = "x"; }, "the locale ko-KR is not an object"},
        {"a reference text that is no string", [](json::Value& c) { c["pt-PT"]["backend.a.b"] = 1; },
         "pt-PT `backend.a.b`: the text is not a string"},
        // A count form gives every branch the language's whole counts take, and no other.
        {"a count form short of a Polish category",
         [](json::Value& c) {
             // `texts` refers to the member inside the document, so the assignment changes `c`
             // itself. One form goes to all locales, whatever their categories, and the case looks
             // for the Polish problem alone: a count such as 2 is `few` in Polish.
             for (auto& [locale, texts] : c.items()) texts["backend.a.b"] = "{n, plural, one {# x} other {# y}}";
         },
         "pl-PL `backend.a.b`: the count form of {n} lacks the branch `few`"},
        {"a count form with a category the language has not",
         [](json::Value& c) {
             // The same variable {n} is given to each locale first, so that de-DE, overwritten
             // next, differs by its branch `few` and not by its placeholders.
             for (auto& [locale, texts] : c.items()) texts["backend.a.b"] = "{n, plural, other {# y}}";
             c["de-DE"]["backend.a.b"] = "{n, plural, one {# x} few {# z} other {# y}}";
         },
         "de-DE `backend.a.b`: the count form of {n} has a branch `few` the language has not"},
        {"a count form whose variable differs from the reference's",
         [](json::Value& c) {
             // The variable of a count form counts as a placeholder: ja-JP has {m} where the
             // reference has {n}, although one is a count form and the other a plain placeholder.
             for (auto& [locale, texts] : c.items()) texts["backend.a.b"] = "{n}";
             c["ja-JP"]["backend.a.b"] = "{m, plural, other {# y}}";
         },
         "ja-JP `backend.a.b`: placeholders {m} differ from pt-PT's {n}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new catalogue for each case keeps one damage from carrying over into the next.
        json::Value catalogue = complete();
        c.damage(catalogue);
        EXPECT_THAT(joined(check_catalogue(catalogue)), HasSubstr(c.problem));
    }
    // A document that is no object ends the check with this one problem; ElementsAre compares the
    // whole list, so no missing locales may be reported after it.
    EXPECT_THAT(check_catalogue(json::Value::array()), ElementsAre("the catalogue is an object of locales"));
}

// The members are inserted in descending order and must come out ascending, for locales as for
// keys. The text is compared to the last byte: one space per level, "á" unescaped, quotes escaped
// and a line feed at the end.
TEST(WriteCatalogue, WritesOneSpaceIndentationInAscendingOrder) {
    json::Value catalogue = json::Value::object();
    catalogue["pt-PT"] = {{"backend.b.x", "b"}, {"backend.a.x", "á"}};
    catalogue["en-US"] = {{"backend.b.x", "B"}, {"backend.a.x", "\"A\""}};
    EXPECT_EQ(write_catalogue(catalogue).value(),
              "{\n"
              " \"en-US\": {\n"
              "  \"backend.a.x\": \"\\\"A\\\"\",\n"
              "  \"backend.b.x\": \"B\"\n"
              " },\n"
              " \"pt-PT\": {\n"
              "  \"backend.a.x\": \"á\",\n"
              "  \"backend.b.x\": \"b\"\n"
              " }\n"
              "}\n");
}

TEST(Placeholders, AreNamesInBraces) {
    using Names = std::set<std::string, std::less<>>;
    // A text without placeholders is a success with an empty set, which differs from the failure
    // that broken braces give.
    EXPECT_EQ(placeholders_of("plain").value(), Names{});
    EXPECT_EQ(placeholders_of("{a} and {b_2} and {C}").value(), (Names{"C", "a", "b_2"}));
    // A count form's variable and its branches' placeholders, each name once across the text.
    EXPECT_EQ(placeholders_of("{n, plural, =0 {none} one {# of {a}} other {# of {a} and {b}}}").value(),
              (Names{"a", "b", "n"}));
    // Some of these differ from a valid text in one point: {a}{a} repeats a name outside a count
    // form, `one` alone lacks the branch `other`, `lots` is no category, and {n} may stand neither
    // beside nor inside the form that counts by n.
    for (const std::string_view broken :
         {"{", "}", "{}", "{a", "a}", "{{a}}", "{a-b}", "{a}{a}", "{n, plural, one {x}}", "{n, plural, other {x}",
          "{n, plural, lots {x} other {y}}", "{n, plural, other {x}} {n}", "{n, plural, other {{n}}}",
          "{n, select, other {x}}"}) {
        SCOPED_TRACE(broken);
        EXPECT_FALSE(placeholders_of(broken).has_value());
    }
}

// Six calls count as uses: Message::key with and without its namespace, translate, translate_with
// and translate_source_text. Text in comments and literals, a key held in a variable, and a
// function whose name merely ends in `translate` are passed over.
TEST(KeyUses, AreFoundOutsideCommentsAndStrings) {
    constexpr std::string_view source = R"cpp(
        Message failed() { return Message::key("backend.a.plain"); }
        Message many(int n) {
            return zelvo::Message::key("backend.a.values", {{"count", std::to_string(n)}, {"name", text("}")}});
        }
        // Message::key("backend.in.lineComment")
        /* translate("backend.in.blockComment") */
        const char* quoted = "Message::key(\"backend.in.string\")";
        const char* raw = R"(translate("backend.in.raw"))";
        Message dynamic(std::string key) { return Message::key(key); }
        std::string s = my_translate("backend.other.function");
        std::string t = translate(
            "backend.a."
            "joined");
        std::string u = translate_with("backend.a.with", {{"limit", "2"}});
        std::string v = translate_source_text("descrição");
        char quote = '"';
        std::string w = translate("backend.after.quote");
    )cpp";
    const auto uses = find_key_uses(source);
    // The exact count also proves that none of the decoys was taken for a use, and the assertion
    // guards the indices below.
    ASSERT_EQ(uses.size(), 6U);
    EXPECT_EQ(uses[0].literal, "backend.a.plain");
    EXPECT_EQ(uses[0].line, 2U);
    EXPECT_THAT(uses[0].filled, IsEmpty());
    EXPECT_EQ(uses[1].literal, "backend.a.values");
    EXPECT_EQ(uses[1].line, 4U);
    // Only the name of each pair is collected. The "}" inside the value of `name` is part of a
    // string and must not end the list early.
    EXPECT_THAT(uses[1].filled, ElementsAre("count", "name"));
    // Adjacent literals are one string to C++, so "backend.a." and "joined" form one key.
    EXPECT_EQ(uses[2].literal, "backend.a.joined");
    EXPECT_EQ(uses[3].literal, "backend.a.with");
    EXPECT_THAT(uses[3].filled, ElementsAre("limit"));
    EXPECT_EQ(uses[4].kind, KeyUse::Kind::SourceText);
    EXPECT_EQ(uses[4].literal, "descrição");
    // The character literal '"' before this call opens no string; if it did, the call would be
    // swallowed.
    EXPECT_EQ(uses[5].literal, "backend.after.quote");
}

TEST(KeyUses, AreComparedWithTheCatalogue) {
    json::Value catalogue = json::Value::object();
    catalogue["pt-PT"] = {{"backend.a.b", "texto {count}"}, {"catalogue.x.name", "nome"}};
    // Each entry gives the kind, the literal, the names filled and the source line, which comes
    // back in the problem.
    const std::vector<KeyUse> uses{
        {KeyUse::Kind::Key, "backend.a.b", {"count"}, 3},
        {KeyUse::Kind::Key, "backend.a.b", {}, 4},
        {KeyUse::Kind::Key, "backend.a.missing", {}, 5},
        {KeyUse::Kind::Key, "backend.a.b", {"count", "name"}, 6},
        {KeyUse::Kind::SourceText, "texto {count}", {}, 7},
        {KeyUse::Kind::SourceText, "nome", {}, 8},  // not a backend key's text
        {KeyUse::Kind::Key, "catalogue.x.name", {}, 9},
    };
    EXPECT_THAT(check_key_uses(catalogue, "m.cpp", uses),
                ElementsAre("m.cpp:5: the catalogue has no key `backend.a.missing`",
                            "m.cpp:6: `backend.a.b` has no placeholder {name}",
                            "m.cpp:8: \"nome\" is no pt-PT text of a backend key"));
}

}  // namespace
}  // namespace zelvo::catalogue
