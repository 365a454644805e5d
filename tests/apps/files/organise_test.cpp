// Organise rules: conditions, evaluation of a rule list, the set fingerprint and the stored rules.
#include "apps/files/organise.hpp"

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/files/files_state.hpp"
#include "core/json_read.hpp"
#include "core/json_write.hpp"
#include "plan_run.hpp"
#include "platform/sim/fake_environment.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::files {
namespace {

using std::filesystem::path;

// Checks file sorting rules by running small tables of items and rules through the real evaluation
// code and comparing every outcome with a written-out expectation. The three helpers build inputs:
// a condition is read from JSON text, a rule wraps such a condition, and an item gets a path under
// /data/in that these tests never create. Those values go to condition_matches, evaluate_rules and
// the two fingerprint functions, which need no stored state. The last test instead saves records
// through a FilesState on a temporary folder and loads them back. No test depends on another.
RuleCondition condition(std::string_view json_text) {
    return json::read<RuleCondition>(json::Value::parse(json_text)).value();
}

// An empty name becomes "rule " plus the id, so rule 2 is called "rule 2"; the checks on rule_name
// and on the written JSON rely on that spelling.
OrganiseRule rule(std::uint64_t id, std::string_view condition_json, std::string destination, bool enabled = true,
                  std::string name = "") {
    return OrganiseRule{.id = id,
                        .name = name.empty() ? "rule " + std::to_string(id) : std::move(name),
                        .condition = condition(condition_json),
                        .destination_folder = std::move(destination),
                        .enabled = enabled};
}

RuleItem item(std::string name, std::uint64_t bytes = 10, std::optional<std::int64_t> modified_ms = 1000) {
    // Braced initialisers run left to right, so the path is built from name before name is moved
    // away.
    return RuleItem{
        .path = path("/data/in") / name, .name = std::move(name), .bytes = bytes, .modified_ms = modified_ms};
}

TEST(OrganiseRules, ConditionsMatchAsTheirKindSays) {
    // Extensions are compared without leading dots or letter case, so "..Jpg" fits a.jPg. An empty
    // extension stands for a file without one, which covers README, "notes." and .gitignore, while
    // an empty list matches nothing. Size and time limits are strict: 10 bytes is not larger than
    // 10, and 1000 is neither before nor after 1000. Times are signed, so 0 is after -1, and an
    // unknown time fits neither time condition.
    const struct {
        std::string_view condition;
        RuleItem item;
        bool matches;
    } cases[] = {
        {R"({"kind":"extensionIs","extensions":[".JPG","jpeg"]})", item("photo.jpg"), true},
        {R"({"kind":"extensionIs","extensions":[".JPG","jpeg"]})", item("Photo.JPEG"), true},
        {R"({"kind":"extensionIs","extensions":[".JPG","jpeg"]})", item("photo.jpg.bak"), false},
        {R"({"kind":"extensionIs","extensions":["..Jpg"]})", item("a.jPg"), true},
        {R"({"kind":"extensionIs","extensions":[""]})", item("README"), true},
        {R"({"kind":"extensionIs","extensions":[""]})", item("notes."), true},
        {R"({"kind":"extensionIs","extensions":[""]})", item(".gitignore"), true},
        {R"({"kind":"extensionIs","extensions":[""]})", item("a.txt"), false},
        {R"({"kind":"extensionIs","extensions":["gitignore"]})", item(".gitignore"), false},
        {R"({"kind":"extensionIs","extensions":[]})", item("README"), false},
        {R"({"kind":"extensionIs","extensions":["ÉTÉ"]})", item("x.été"), true},
        {R"({"kind":"nameContains","text":""})", item("anything"), false},
        {R"({"kind":"nameContains","text":"ÉTÉ"})", item("photo-été.png"), true},
        {R"({"kind":"nameContains","text":"ss"})", item("STRASSE"), true},
        {R"({"kind":"largerThan","bytes":0})", item("one", 1), true},
        {R"({"kind":"largerThan","bytes":0})", item("empty", 0), false},
        {R"({"kind":"largerThan","bytes":10})", item("ten", 10), false},
        {R"({"kind":"modifiedBefore","milliseconds":1000})", item("equal", 1, 1000), false},
        {R"({"kind":"modifiedBefore","milliseconds":1000})", item("earlier", 1, -5), true},
        {R"({"kind":"modifiedBefore","milliseconds":1000})", item("unknown", 1, std::nullopt), false},
        {R"({"kind":"modifiedAfter","milliseconds":1000})", item("equal", 1, 1000), false},
        {R"({"kind":"modifiedAfter","milliseconds":-1})", item("epoch", 1, 0), true},
        {R"({"kind":"modifiedAfter","milliseconds":-1})", item("unknown", 1, std::nullopt), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.condition) + " / " + c.item.name);
        EXPECT_EQ(condition_matches(condition(c.condition), c.item), c.matches);
    }
}

TEST(OrganiseRules, TheFirstMatchingActiveRuleDecidesAndItsDestinationIsChecked) {
    // Matches each item made with the default 10 bytes, so a rule holding it can fail to apply
    // only because it was not looked at.
    constexpr std::string_view any = R"({"kind":"largerThan","bytes":0})";
    // The needles end in a hyphen where names would otherwise overlap: a plain "con" would match
    // both con-.txt and contxt-.txt and turn a single match into an overlap.
    const auto only = [](std::string name) { return R"({"kind":"nameContains","text":")" + name + R"("})"; };
    // List order is priority. Rules 2 and 5 both match both.txt, so 2 decides and the overlap is
    // reported; rule 1 is switched off, so disabled.txt falls through to 13 and counts as no
    // overlap.
    const std::vector<OrganiseRule> rules{
        rule(1, only("disabled"), "Off", false),
        rule(2, only("both"), "Second"),
        rule(3, only("slash"), "Archive\\2024"),
        rule(4, only("forward"), "a/b"),
        rule(5, only("both"), "Fifth"),
        rule(6, only("colon"), "c:d"),
        rule(7, only("dots"), ".."),
        rule(8, only("con-"), "con"),
        rule(9, only("lpt-"), "Lpt1"),
        rule(10, only("com2-"), "COM2"),
        rule(11, only("contxt-"), "con.txt"),
        rule(12, only("empty-"), ""),
        rule(13, only("disabled"), "OnFromThirteen"),
    };
    // A refused destination still names the folder the rule asked for, but gives no target. Only
    // an item that no rule matched has no destination at all.
    const struct {
        std::string name;
        std::optional<std::string> destination;
        std::optional<RuleIssue> issue;
        bool target;
    } cases[] = {
        {"disabled.txt", "OnFromThirteen", std::nullopt, true},
        {"both.txt", "Second", RuleIssue::OverlappingRules, true},
        {"slash.txt", "Archive\\2024", RuleIssue::DestinationNotASingleName, false},
        {"forward.txt", "a/b", RuleIssue::DestinationNotASingleName, false},
        {"colon.txt", "c:d", RuleIssue::DestinationNotASingleName, false},
        {"dots.txt", "..", RuleIssue::DestinationNotASingleName, false},
        {"empty-.txt", "", RuleIssue::DestinationNotASingleName, false},
        {"con-.txt", "con", RuleIssue::DestinationReserved, false},
        {"lpt-.txt", "Lpt1", RuleIssue::DestinationReserved, false},
        {"com2-.txt", "COM2", std::nullopt, true},
        {"contxt-.txt", "con.txt", std::nullopt, true},
        {"nothing.txt", std::nullopt, RuleIssue::NoRuleMatched, false},
    };
    std::vector<RuleItem> items;
    for (const auto& c : cases) items.push_back(item(c.name));
    const RuleSimulation simulation = evaluate_rules(items, rules, "/data/in");
    ASSERT_EQ(simulation.outcomes.size(), std::size(cases));
    std::uint64_t targets = 0;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const RuleOutcome& outcome = simulation.outcomes[i];
        SCOPED_TRACE(c.name);
        // Outcome ids are item positions counted from 1 and have nothing to do with rule ids.
        EXPECT_EQ(outcome.id, i + 1);
        EXPECT_EQ(outcome.destination_folder, c.destination);
        EXPECT_EQ(outcome.issue, c.issue);
        EXPECT_EQ(outcome.rule_name.has_value(), c.destination.has_value());
        // An issue does not by itself mean the item stays: both.txt carries OverlappingRules and
        // still gets a target.
        if (c.target) {
            EXPECT_EQ(outcome.target, path("/data/in") / *c.destination / c.name);
            ++targets;
        } else {
            EXPECT_EQ(outcome.target, std::nullopt);
        }
    }
    EXPECT_EQ(simulation.outcomes[1].rule_name, "rule 2");
    // Matched counts items that got a target, not items that a rule fitted. Here that is 4
    // (disabled, both, com2-, contxt-), which leaves 8 of the 12 untouched.
    EXPECT_EQ(simulation.matched, targets);
    EXPECT_EQ(simulation.untouched, std::size(cases) - targets);

    // Rules past the 64th never apply, enabled or not, yet they count in the fingerprint.
    std::vector<OrganiseRule> many(64, rule(1, only("never"), "Never"));
    // This rule fits a.txt, so NoRuleMatched below shows that evaluation stopped after 64 rules.
    many.push_back(rule(65, any, "SixtyFifth"));
    const RuleSimulation beyond = evaluate_rules(std::vector{item("a.txt")}, many, "/data/in");
    EXPECT_EQ(beyond.outcomes[0].issue, RuleIssue::NoRuleMatched);
    EXPECT_EQ(beyond.matched, 0U);
    // Only the 65th rule changes here, so a different fingerprint can come from nothing else.
    many.back().destination_folder = "Other";
    EXPECT_NE(evaluate_rules(std::vector{item("a.txt")}, many, "/data/in").set_fingerprint, beyond.set_fingerprint);

    const RuleSimulation empty = evaluate_rules({}, rules, "/data/in");
    EXPECT_TRUE(empty.outcomes.empty());
    EXPECT_EQ(empty.matched + empty.untouched, 0U);
    // With no items the fingerprint still covers the rules.
    EXPECT_EQ(empty.set_fingerprint, set_fingerprint({}, rules));
    const RuleSimulation one = evaluate_rules(std::vector{item("both.txt")}, rules, "/data/in");
    // The written form leaves out the target that the outcome holds in memory. The fingerprint is
    // pasted in from the result itself, so this checks the layout and not the digest.
    EXPECT_EQ(json::write_compact(json::to_value(one)).value(),
              R"({"outcomes":[{"id":1,"name":"both.txt","ruleName":"rule 2","destinationFolder":"Second",)"
              R"("issue":"overlapping_rules"}],"matched":1,"untouched":0,"setFingerprint":")" +
                  one.set_fingerprint + R"(","simulatedOnly":true})");
}

TEST(OrganiseRules, TheFingerprintIsTheDigestOfTheExactByteLayout) {
    testing::TempDir folder;
    // The values make byte order visible: 258 is 0x0102 and must appear as 02 01, and -2 must
    // appear as fe followed by seven ff. The second item covers zero bytes and a missing time.
    const std::vector<RuleItem> items{item("Été.JPG", 258, -2), item("b", 0, std::nullopt)};
    const std::vector<OrganiseRule> rules{rule(7, R"({"kind":"nameContains","text":"a\"b"})", "Dest", false),
                                          rule(1, R"({"kind":"largerThan","bytes":1048576})", "Big")};
    // The path goes in with its letters lowered, accented ones included, and the item's name is
    // not added separately.
    std::string expected = "/data/in/été.jpg";
    // The explicit length 8 is needed because the literals contain zero bytes, at which a string
    // built from the bare literal would end.
    expected += std::string("\x02\x01\0\0\0\0\0\0", 8) + std::string("\xfe\xff\xff\xff\xff\xff\xff\xff", 8);
    // Eight zero bytes for the size and eight for the missing time.
    expected += "/data/in/b" + std::string(16, '\0');
    // A rule gives its id in eight bytes, its destination, one byte for enabled and its condition
    // as compact JSON. Its name is absent, which is why renaming leaves the digest alone further
    // down.
    expected += std::string("\x07\0\0\0\0\0\0\0", 8) + "Dest" + std::string(1, '\0') +
                R"({"kind":"nameContains","text":"a\"b"})";
    expected += std::string("\x01\0\0\0\0\0\0\0", 8) + "Big" + "\x01" + R"({"kind":"largerThan","bytes":1048576})";
    const std::string bytes = fingerprint_bytes(items, rules);
    ASSERT_EQ(bytes, expected);
    // The temporary stream is closed at the end of this statement, so the bytes are on disk before
    // sha256sum reads them.
    std::ofstream(folder / "layout", std::ios::binary) << bytes;
    const std::string sum = command_output("sha256sum '" + (folder / "layout").string() + "'");
    // The fingerprint is the first 24 of the 64 hex digits that sha256sum prints.
    EXPECT_EQ(set_fingerprint(items, rules), sum.substr(0, 24));

    // What moves it, and what does not.
    const std::string base = set_fingerprint(items, rules);
    // Works on copies, so each change is measured alone against base.
    const auto changed = [&](auto change) {
        auto i = items;
        auto r = rules;
        change(i, r);
        return set_fingerprint(i, r);
    };
    using Items = std::vector<RuleItem>;
    using Rules = std::vector<OrganiseRule>;
    EXPECT_EQ(changed([](Items&, Rules& r) { r[0].name = "renamed"; }), base);
    // Differs from the original path only in letter case, which the lowered path hides.
    EXPECT_EQ(changed([](Items& i, Rules&) { i[0].path = "/DATA/IN/ÉTÉ.jpg"; }), base);
    EXPECT_NE(changed([](Items&, Rules& r) { r[0].id = 8; }), base);
    EXPECT_NE(changed([](Items&, Rules& r) { r[0].destination_folder = "Dest2"; }), base);
    EXPECT_NE(changed([](Items&, Rules& r) { r[0].enabled = true; }), base);
    EXPECT_NE(changed([](Items&, Rules& r) { r[1].condition = condition(R"({"kind":"largerThan","bytes":1})"); }),
              base);
    EXPECT_NE(changed([](Items& i, Rules&) { i[0].bytes = 259; }), base);
    EXPECT_NE(changed([](Items& i, Rules&) { i[1].modified_ms = 5; }), base);
    EXPECT_NE(changed([](Items& i, Rules&) { i[1].path = "/data/in/c"; }), base);
}

TEST(OrganiseRules, StoredRulesSkipUnreadableRecordsAndStopAtSixtyFour) {
    testing::TempDir data;
    const auto files = FilesState::create(data.path(), nullptr, std::make_shared<platform::FakeEnvironment>());
    const auto empty = load_stored_rules(*files);
    ASSERT_THAT(empty, testing::HasValue());
    EXPECT_EQ(empty->revision, 0U);
    EXPECT_TRUE(empty->rules.empty());

    // Of the two records with id 9, one holds its condition as a string and the other as a nested
    // array. The counts below hold only if exactly one of them is read.
    std::vector<json::Value> records{json::Value::parse(R"({"id":1})"),
                                     json::Value::parse(R"([9,"array","[\"largerThan\",1]","x",true])")};
    records.push_back(json::Value::parse(R"([9,"array",["largerThan",1],"x",true])"));
    for (std::uint64_t id = 10; id < 80; ++id) records.push_back(json::to_value(rule(id, R"(["largerThan",0])", "d")));
    // The 0 is the revision load_stored_rules gave for a collection not yet written; a successful
    // save moves it to 1.
    ASSERT_THAT(files->store().save_collection("rules", 0, records), testing::HasValue());
    const auto stored = load_stored_rules(*files);
    ASSERT_THAT(stored, testing::HasValue());
    EXPECT_EQ(stored->revision, 1U);
    ASSERT_EQ(stored->rules.size(), max_active_rules);
    EXPECT_EQ(stored->rules.front().name, "array");
    // Skipped records take up no place: one record with id 9 and the 63 rules from 10 to 72 make
    // 64, and the rules from 73 to 79 are dropped.
    EXPECT_EQ(stored->rules.back().id, 72U);
}

}  // namespace
}  // namespace zelvo::apps::files
