// The projection checks: the protocol pre-check, the parse step and the validation's issues.
#include <functional>
#include <variant>

#include <gtest/gtest.h>

#include "companions_fixtures.hpp"
#include "modules/companions/companion_projection.hpp"
#include "modules/companions/projection_import.hpp"
#include "support/test_support.hpp"

namespace zelvo::companions {
namespace {

using Issues = std::vector<ValidationIssue>;
using enum IssueCode;

// Changes nothing but the protocol, so that an issue found in the returned text comes from the
// protocol and from no other field.
std::string with_protocol(std::string_view protocol) {
    auto projection = testing::valid_projection();
    projection.protocol = protocol;
    return testing::compact_of(projection);
}

// A protocol counts as newer when the text after the slash reads as a number above 1 that fits 32
// bits. One leading plus and leading zeros are accepted, so +7 and 02 count. 4294967295 is the
// largest number that fits, and 4294967296 is no longer a version at all. A blank, a minus sign or
// a trailing letter also makes it unreadable.
TEST(ProjectionProtocol, RecognisesOnlyALaterVersionNumber) {
    const struct {
        std::string_view protocol;
        bool newer;
    } cases[] = {
        {"zelvo-companions-projection/2", true},    {"zelvo-companions-projection/+7", true},
        {"zelvo-companions-projection/02", true},   {"zelvo-companions-projection/4294967295", true},
        {"zelvo-companions-projection/1", false},   {"zelvo-companions-projection/01", false},
        {"zelvo-companions-projection/0", false},   {"zelvo-companions-projection/1x", false},
        {"zelvo-companions-projection/", false},    {"zelvo-companions-projection/-2", false},
        {"zelvo-companions-projection/++2", false}, {"zelvo-companions-projection/4294967296", false},
        {"zelvo-companions-projection/ 2", false},  {"other-protocol/2", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.protocol);
        const auto newer = check_projection_protocol(with_protocol(c.protocol));
        EXPECT_EQ(newer.has_value(), c.newer);
        if (newer) {
            // The protocol is handed back as it was written: +7 stays +7 and is not turned into 7.
            EXPECT_EQ(newer->protocol, c.protocol);
        }
        // The current protocol is left out because it parses to a projection, and std::get would
        // throw on the missing issue list. The comparison is by text, not by number: 01 equals
        // version 1 but is still a mismatch.
        if (!c.newer && c.protocol != projection_protocol) {
            EXPECT_EQ(std::get<Issues>(parse_and_validate_projection(with_protocol(c.protocol))),
                      (Issues{{"protocol", ProtocolMismatch}}));
        }
    }
    // A protocol that is not a string, or text that is not JSON, gives no answer here instead of
    // an error. Reporting those is left to the parse step.
    EXPECT_FALSE(check_projection_protocol(R"({"protocol":2})").has_value());
    EXPECT_FALSE(check_projection_protocol("not json").has_value());
}

// A document that cannot be read gets exactly one issue with an empty path, even when the fault
// sits in a known field such as level. Paths to fields come from the validation, which needs a
// complete projection.
TEST(ProjectionParse, OneIssueForTheWholeDocumentWhenItDoesNotRead) {
    const std::string valid = testing::compact_of(testing::valid_projection());
    json::Value value = json::to_value(testing::valid_projection());
    // Works on a copy, so that a change made for one case does not reach the next. Faults that a
    // tree cannot hold, such as a repeated key, are spliced into the text instead.
    const auto changed = [&](const std::function<void(json::Value&)>& change) {
        json::Value copy = value;
        change(copy);
        return testing::compact(copy);
    };
    // Size is judged before content: blanks alone would otherwise be NotJson, and the padded valid
    // document would otherwise read, since trailing blanks are allowed. The 9 skipped in the
    // out-of-range case is the length of "level":3, and 1e400 lies beyond what a double can hold.
    // Twelve values are one short of the thirteen that the positional form takes.
    const struct {
        std::string name;
        std::string text;
        IssueCode code;
    } cases[] = {
        {"65537 bytes", std::string(65537, ' '), TooLarge},
        {"65537 bytes of a valid document", valid + std::string(65537 - valid.size(), ' '), TooLarge},
        {"empty", "", NotJson},
        {"cut off", valid.substr(0, valid.size() / 2), NotJson},
        {"a second value", valid + "[]", NotJson},
        {"a number out of range",
         valid.substr(0, valid.find(R"("level":3)")) + R"("level":1e400)" +
             valid.substr(valid.find(R"("level":3)") + 9),
         NotJson},
        {"an extra key", changed([](json::Value& v) { v["mood"] = nullptr; }), UnknownField},
        {"no stage", changed([](json::Value& v) { v.erase("stage"); }), Missing},
        {"level -1", changed([](json::Value& v) { v["level"] = -1; }), WrongType},
        {"level as a string", changed([](json::Value& v) { v["level"] = "3"; }), WrongType},
        {"a repeated key", valid.substr(0, valid.size() - 1) + R"(,"name":"Pip"})", WrongType},
        {"twelve values", "[1,2,3,4,5,6,7,8,9,10,11,12]", WrongType},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(std::get<Issues>(parse_and_validate_projection(c.text)), (Issues{{"", c.code}}));
    }
    // Blanks and a line break after the value are not a second value, in contrast to the [] case
    // above.
    EXPECT_EQ(std::get<CompanionProjection>(parse_and_validate_projection(valid + " \n")), testing::valid_projection());
}

// The whole list is compared, so both the order of the issues and the absence of further ones are
// checked. The order follows the rules, not the assignments: the visual slots case sets the
// pattern first, yet the palette is reported first.
TEST(ProjectionValidation, ReportsEveryRuleInOrderWithItsPath) {
    // Calls the validation directly on a fresh projection, so that values which the parse step
    // might refuse earlier still reach the rules.
    const auto issues_of = [](const std::function<void(CompanionProjection&)>& change) {
        auto projection = testing::valid_projection();
        change(projection);
        return validate_projection(projection);
    };
    const std::string forty(40, 'a');
    // The name rule compares without regard to case: Kz7w matches the first four characters of
    // KZ7W... and is reported on creatureId, while the three characters of Kz7 are too few to
    // count. It is held back when another issue exists, so stage "old" is then reported alone. A
    // hidden character also wins over missing normalisation. For lists, too many entries is the
    // single issue, even though the thirteen equal traits are duplicates as well.
    const struct {
        std::string name;
        std::function<void(CompanionProjection&)> change;
        Issues issues;
    } cases[] = {
        {"valid", [](auto&) {}, {}},
        {"revision and level above the limit",
         [](auto& p) { p.revision = p.level = 1000000001; },
         {{"revision", OutOfRange}, {"level", OutOfRange}}},
        {"limits themselves", [](auto& p) { p.revision = p.level = 1000000000; }, {}},
        {"25 characters", [](auto& p) { p.creature_id.pop_back(); }, {{"creatureId", WrongLength}}},
        {"an I", [](auto& p) { p.creature_id[3] = 'I'; }, {{"creatureId", NotAnIdentifier}}},
        {"lower case", [](auto& p) { p.profile_id[0] = 'z'; }, {{"profileId", NotAnIdentifier}}},
        {"name Kz7w on KZ7W...",
         [](auto& p) { p.name = "Kz7w", p.creature_id = "KZ7W" + p.creature_id.substr(4); },
         {{"creatureId", NotAnIdentifier}}},
        {"name Kz7 on KZ7W...", [](auto& p) { p.name = "Kz7", p.creature_id = "KZ7W" + p.creature_id.substr(4); }, {}},
        {"name rule after another issue",
         [](auto& p) { p.name = "Kz7w", p.creature_id = "KZ7W" + p.creature_id.substr(4), p.stage = "old"; },
         {{"stage", NotInEnumeration}}},
        {"name of 40", [&](auto& p) { p.name = forty; }, {}},
        {"name of 41", [&](auto& p) { p.name = forty + "é"; }, {{"name", TooLong}}},
        {"empty name", [](auto& p) { p.name = ""; }, {{"name", Empty}}},
        {"combining accent", [](auto& p) { p.name = "Pe\xCC\x81"; }, {{"name", NotNormalised}}},
        {"zero-width space", [](auto& p) { p.name = "P\xE2\x80\x8Bp"; }, {{"name", HiddenCharacter}}},
        {"hidden before combining", [](auto& p) { p.name = "e\xCC\x81\xC2\xAD"; }, {{"name", HiddenCharacter}}},
        {"enumerations",
         [](auto& p) { p.body_family = "Echo", p.stage = "", p.help_style_hint = "loud"; },
         {{"bodyFamily", NotInEnumeration}, {"stage", NotInEnumeration}, {"helpStyleHint", NotInEnumeration}}},
        {"visual slots",
         [](auto& p) { p.visual.pattern = "", p.visual.base_expression = "a//b", p.visual.palette = "-a"; },
         {{"visual.palette", NotAnArtReference},
          {"visual.pattern", Empty},
          {"visual.baseExpression", NotAnArtReference}}},
        {"art reference of 64", [](auto& p) { p.visual.palette = std::string(64, 'a'); }, {}},
        {"art reference of 65",
         [](auto& p) { p.visual.palette = std::string(65, 'a'); },
         {{"visual.palette", NotAnArtReference}}},
        {"art reference forms",
         [](auto& p) {
             // The first three entries fail for a trailing hyphen, a dot and a capital. The last
             // two show that a slash between parts and hyphens inside a part are allowed, so they
             // add no issue.
             p.art_refs = {"a-", "a.b", "Tail", "tail/short", "palette-moss-2"};
         },
         {{"artRefs[0]", NotAnArtReference}, {"artRefs[1]", NotAnArtReference}, {"artRefs[2]", NotAnArtReference}}},
        {"equal personality",
         [](auto& p) {
             // A repeat belongs to the list as a whole, so the path carries no index.
             p.personality = {"calm", "calm"};
         },
         {{"personality", DuplicateEntry}}},
        {"one personality", [](auto& p) { p.personality = {"calm"}; }, {{"personality", WrongLength}}},
        {"capital personality",
         [](auto& p) {
             // The entries are equal, but each already has its own issue, so no DuplicateEntry is
             // added for the list.
             p.personality = {"Calm", "Calm"};
         },
         {{"personality[0]", NotAnArtReference}, {"personality[1]", NotAnArtReference}}},
        {"13 traits", [](auto& p) { p.traits_and_milestones.assign(13, "A"); }, {{"traitsAndMilestones", TooMany}}},
        {"12 traits, repeated",
         [](auto& p) {
             // Two different values are repeated here, and the list still gets a single issue.
             p.traits_and_milestones = {"a", "b", "a", "b"};
         },
         {{"traitsAndMilestones", DuplicateEntry}}},
        {"empty fourth art ref",
         [](auto& p) {
             // The empty entry is reported by its index counted from zero, and the repeated "a"
             // goes unmentioned because an entry has already failed.
             p.art_refs = {"a", "a", "b", ""};
         },
         {{"artRefs[3]", Empty}}},
        {"25 art refs", [](auto& p) { p.art_refs.assign(25, "a"); }, {{"artRefs", TooMany}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(issues_of(c.change), c.issues);
    }
    EXPECT_TRUE(is_valid_creature_id(testing::creature_a));
    // Has the right length of 26 characters and fails on the lower-case letter at its end.
    EXPECT_FALSE(is_valid_creature_id("01HZY3K5Q8V6W4R2T0M9N7P5Xa"));
}

// Two limits apply in turn. The file may hold 256 KiB, which is 262144 bytes, but the text in it
// is then held to the smaller limit of the parse step. A file of 262144 blanks is therefore read
// and gets a TooLarge issue, while one byte more makes the file unreadable and yields no issues.
TEST(ProjectionFile, ReadsARegularFileOfAtMost256KiB) {
    zelvo::testing::TempDir folder;
    const std::string valid = testing::compact_of(testing::valid_projection());
    zelvo::testing::write_text(folder / "valid.json", valid);
    zelvo::testing::write_text(folder / "limit.json", std::string(262144, ' '));
    zelvo::testing::write_text(folder / "over.json", std::string(262145, ' '));
    std::filesystem::create_directory(folder / "folder.json");
    // The link points to a file that would read, so its refusal below is due to the link itself
    // and not to the content behind it.
    std::filesystem::create_symlink(folder / "valid.json", folder / "link.json");
    const std::string too_large = "The chosen file is larger than a companion presentation.";
    EXPECT_EQ(read_projection_file(folder / "valid.json").projection, testing::valid_projection());
    EXPECT_EQ(read_projection_file(folder / "limit.json").report.issues, (Issues{{"", TooLarge}}))
        << "read, then judged";
    for (const char* name : {"over.json", "folder.json", "link.json"}) {
        const auto reading = read_projection_file(folder / name);
        // Comparing the whole outcome also checks that the other members keep their defaults, so
        // an unreadable file brings no issues along.
        EXPECT_EQ(reading.report, (ImportOutcome{.unreadable = too_large})) << name;
        EXPECT_FALSE(reading.projection.has_value());
    }
    // A missing file is told apart from an unsuitable one: the message ends with the system's own
    // reason instead of the size text.
    EXPECT_EQ(read_projection_file(folder / "missing.json").report.unreadable,
              "Could not read the file: No such file or directory");
}

}  // namespace
}  // namespace zelvo::companions
