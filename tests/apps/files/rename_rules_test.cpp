// Rename rules: reading them, and the names they give.
#include "apps/files/rename_rules.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json_read.hpp"

namespace zelvo::apps::files {
namespace {

// Reads a rule list for a test. It returns a value, so ASSERT cannot be used here; a reading error
// is recorded with its text and an empty list goes back, which lets the test continue but still
// fail.
std::vector<RenameRule> rules_of(std::string_view text) {
    auto rules = json::read<std::vector<RenameRule>>(json::Value::parse(text));
    EXPECT_TRUE(rules.has_value()) << (rules ? "" : rules.error().text());
    return rules ? *rules : std::vector<RenameRule>{};
}

// A file name, the rules as JSON text and the name they should give. Members are filled by
// position in the table, so their order counts.
struct NameCase {
    std::string_view name;
    std::string_view rules;
    // Counts from zero and is added to the start of a sequence: start 1 at position 2 gives 3. At
    // the largest 64-bit start, position 5 leaves the number at that maximum instead of wrapping
    // round.
    std::size_t position = 0;
    // Milliseconds since 1970, empty when unknown, which gives "sem-data". Days round downwards,
    // so -1 is 1969-12-31 and not 1970-01-01.
    std::optional<std::int64_t> modified_ms;
    std::string_view expected;
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.name << " " << c.rules; }

class NewNames : public ::testing::TestWithParam<NameCase> {};

// The result is optional, so comparing it with a string also fails when no name comes back. Order
// shows in the last cases: a prefix "A" added before lower-casing ends up as "a".
TEST_P(NewNames, FollowTheRulesInOrder) {
    const NameCase& c = GetParam();
    EXPECT_EQ(
        compute_new_name(rules_of(c.rules), c.position, std::filesystem::path("/data/photos") / c.name, c.modified_ms),
        std::string(c.expected));
}

// Case rules change the part before the extension only: "report.final.pdf" becomes
// "REPORT.FINAL.pdf". A name such as ".gitignore" has no extension and changes as a whole.
constexpr std::string_view upper = R"([{"kind":"changeCase","style":"upper"}])";
constexpr std::string_view lower = R"([{"kind":"changeCase","style":"lower"}])";
// A rule may also be an array: the kind, then its fields in order. Here these are the pattern, a
// start of 1 and a width of 3, so position 0 gives "001".
constexpr std::string_view numbered = R"([["sequence","{name}-{n}{ext}",1,3]])";
// Forbidden and control characters turn into spaces, runs of spaces shrink to one and the ends are
// trimmed, all before the extension. A stem made only of such characters vanishes, and ":*?.txt"
// leaves ".txt".
constexpr std::string_view normalise = R"([{"kind":"normalise"}])";

// Unlike the case rules, `replace` sees the extension too, so "a.txt" can become "a.md"; an empty
// search text changes nothing. A sequence width of 20 yields 12 digits, while 999 at width 2 keeps
// its three. In "a{ext}.png" the stem is put in before {ext} is filled, so the braces from the
// file name are replaced as well and the result is "a.png.png". A byte that is not valid UTF-8
// becomes U+FFFD even without a rule.
INSTANTIATE_TEST_SUITE_P(
    Rules, NewNames,
    ::testing::Values(
        NameCase{"photo.jpg", "[]", 0, {}, "photo.jpg"}, NameCase{"report.final.pdf", upper, 0, {}, "REPORT.FINAL.pdf"},
        NameCase{".gitignore", upper, 0, {}, ".GITIGNORE"}, NameCase{"notes.", upper, 0, {}, "NOTES."},
        NameCase{"stra\u00dfe.txt", upper, 0, {}, "STRASSE.txt"},
        // A final sigma lower-cases to U+03C2, the others to U+03C3.
        NameCase{"\u039f\u03a3\u039f\u03a3.TXT", lower, 0, {}, "\u03bf\u03c3\u03bf\u03c2.TXT"},
        NameCase{"hello wORLD-foo_bar 2nd.TXT", R"([["changeCase","title"]])", 0, {}, "Hello World-Foo_Bar 2nd.TXT"},
        NameCase{".env", R"([{"kind":"addPrefix","text":"x-"}])", 0, {}, "x-.env"},
        NameCase{".env", R"([{"kind":"addSuffix","text":"-1"}])", 0, {}, ".env-1"},
        NameCase{"banana.txt", R"([["replace","a","b",false]])", 0, {}, "bbnana.txt"},
        NameCase{"banana.txt", R"([["replace","a","b",true]])", 0, {}, "bbnbnb.txt"},
        NameCase{"banana.txt", R"([["replace","","b",true]])", 0, {}, "banana.txt"},
        NameCase{"a.txt", R"([["replace","txt","md",false]])", 0, {}, "a.md"},
        NameCase{"x.jpg", numbered, 0, {}, "x-001.jpg"}, NameCase{"y.jpg", numbered, 1, {}, "y-002.jpg"},
        NameCase{"z.jpg", numbered, 2, {}, "z-003.jpg"},
        NameCase{"x.jpg", R"([["sequence","{n}",1,20]])", 0, {}, "000000000001"},
        NameCase{"x.jpg", R"([["sequence","{n}",999,2]])", 0, {}, "999"},
        NameCase{"x.jpg", R"([["sequence","{n}",18446744073709551615,0]])", 5, {}, "18446744073709551615"},
        NameCase{"a{ext}.png", R"([["sequence","{name}{ext}",0,0]])", 0, {}, "a.png.png"},
        NameCase{"a.png", R"([["sequence","{N}{ name }{{n}}",7,0]])", 0, {}, "{N}{ name }{7}"},
        NameCase{"  my:file??  name .txt", normalise, 0, {}, "my file name.txt"},
        NameCase{":*?.txt", normalise, 0, {}, ".txt"},
        NameCase{"a\u00a0\u3000\u0085b\u007f.txt", normalise, 0, {}, "a b.txt"},
        NameCase{"name.ext", R"([["insertModifiedDate","prefix"]])", 0, 0, "1970-01-01 name.ext"},
        NameCase{"name.ext", R"([["insertModifiedDate","prefix"]])", 0, -1, "1969-12-31 name.ext"},
        NameCase{"name.ext", R"([["insertModifiedDate","prefix"]])", 0, {}, "sem-data name.ext"},
        NameCase{"name.ext", R"([["insertModifiedDate",1]])", 0, 1709769600000, "name 2024-03-07.ext"},
        NameCase{"name.ext", R"([["insertModifiedDate","suffix"]])", 0, -62135596800001, "name 0000-12-31.ext"},
        NameCase{"Photo.JPG", R"([["addPrefix","A"],["changeCase","lower"]])", 0, {}, "aphoto.JPG"},
        NameCase{"photo.jpg", R"([["addSuffix","_v2"],["changeCase","upper"]])", 0, {}, "PHOTO_V2.jpg"},
        NameCase{"a\xff.txt", "[]", 0, {}, "a\uFFFD.txt"}));

TEST(NewNames, APathWithoutAFinalNameGivesNothing) {
    // The root path has no file name, and the answer is an empty optional, not an empty string.
    EXPECT_EQ(compute_new_name({}, 0, "/", std::nullopt), std::nullopt);
}

struct RuleReadCase {
    std::string_view rule;
    std::string_view message;
};

void PrintTo(const RuleReadCase& c, std::ostream* out) { *out << c.rule; }

class RuleReading : public ::testing::TestWithParam<RuleReadCase> {};

TEST_P(RuleReading, RefusesWithTheReadersMessage) {
    const auto rule = json::read<RenameRule>(json::Value::parse(GetParam().rule));
    // Must stop the test here, because asking for the error of a successful read is undefined
    // behaviour.
    ASSERT_FALSE(rule.has_value());
    EXPECT_EQ(rule.error().text(), GetParam().message);
}

// Lengths in the messages leave out the kind: ["replace","a","b"] counts as 2 of 3. The object
// form refuses both missing and unknown fields. Enum values may be given by number, counted from
// zero, so 3 is one past the last style.
INSTANTIATE_TEST_SUITE_P(
    Rules, RuleReading,
    ::testing::Values(
        RuleReadCase{R"({"kind":"addPrefix","text":"x","all":true})", "unknown field `all`, expected `text`"},
        RuleReadCase{R"({"text":"x"})", "missing field `kind`"},
        RuleReadCase{R"({"kind":"rename"})",
                     "unknown variant `rename`, expected one of `addPrefix`, `addSuffix`, `replace`, `sequence`, "
                     "`normalise`, `insertModifiedDate`, `changeCase`"},
        RuleReadCase{R"({"kind":"replace","from":"a","to":"b"})", "missing field `all`"},
        RuleReadCase{R"(["replace","a","b"])",
                     "invalid length 2, expected struct variant RenameRule::Replace with 3 elements"},
        RuleReadCase{R"(["addPrefix"])",
                     "invalid length 0, expected struct variant RenameRule::AddPrefix with 1 element"},
        RuleReadCase{R"(["addSuffix","a","b"])", "invalid length 2, expected fewer elements in array"},
        RuleReadCase{R"({"kind":"sequence","pattern":"{n}","start":-1,"width":0})",
                     "invalid value: integer `-1`, expected u64"},
        RuleReadCase{R"({"kind":"changeCase","style":"camel"})",
                     "unknown variant `camel`, expected one of `lower`, `upper`, `title`"},
        RuleReadCase{R"({"kind":"changeCase","style":3})",
                     "invalid value: integer `3`, expected variant index 0 <= i < 3"},
        RuleReadCase{R"({"kind":"insertModifiedDate","position":"middle"})",
                     "unknown variant `middle`, expected `prefix` or `suffix`"},
        RuleReadCase{R"(["normalise",1])", "invalid length 1, expected fewer elements in array"},
        RuleReadCase{R"("addPrefix")",
                     R"(invalid type: string "addPrefix", expected internally tagged enum RenameRule)"}));

// `normalise` has no fields and lets extra members pass, where `addPrefix` refuses them. Style 2
// is the third one, title. The kind need not come first in an object, and an enum value may also
// be an object with its name as the key and null as the value.
TEST(RuleReading, NormaliseIgnoresOtherMembersAndStylesReadByNumber) {
    EXPECT_EQ(rules_of(R"([{"kind":"normalise","text":"x","all":1}])"), std::vector<RenameRule>{{Normalise{}}});
    EXPECT_EQ(rules_of(R"([{"style":2,"kind":"changeCase"},["insertModifiedDate",{"suffix":null}]])"),
              (std::vector<RenameRule>{{ChangeCase{CaseStyle::Title}}, {InsertModifiedDate{DatePosition::Suffix}}}));
}

}  // namespace
}  // namespace zelvo::apps::files
