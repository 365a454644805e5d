// The stored plan record: what reads, what is refused, and the form it is written in.
#include "apps/backup/plan_records.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backup_fixtures.hpp"
#include "core/json_read.hpp"

namespace zelvo::apps::backup {
namespace {

// Lets a change lambda spell a nested array or object as JSON text; plain scalars are assigned
// directly.
json::Value parse(std::string_view text) { return json::Value::parse(text); }

// Compares the whole dump with one literal, so a renamed member, a dropped null or a changed
// default fails here, then reads the same value back.
TEST(PlanRecords, WrittenWithEveryMemberInByteOrderOnceStored) {
    const PlanRecord record = testing::saved_plan("plano-1-1", "/dest");
    json::Value written = write_plan_record(record);
    // Sorting puts the members in byte order at every level, which makes the dump comparable with
    // a fixed string. A name that is a prefix of another comes first, as `plan` before
    // `planRevision`.
    json::sort_object_members(written);
    // Values that are not set are written as null and empty lists as `[]`; neither is left out.
    // That is why `lastAttemptMs`, `lastCompletedVersion` and the three keep limits appear
    // although the fixture sets none of them.
    EXPECT_EQ(written.dump(),
              R"({"authorisation":{"destinationRoot":"/dest","grantedAtMs":1000,"planId":"plano-1-1","revoked":false,)"
              R"("sourceRoots":["/fotos"]},"destinationRoot":"/dest","lastAttemptMs":null,"lastCompletedVersion":null,)"
              R"("plan":{"createdAtMs":1000,"destinationLabel":"dest","exclusions":[],"id":"plano-1-1","name":"Fotos",)"
              R"("persistence":"saved","sourceLabels":["fotos"]},"planRevision":0,)"
              R"("retention":{"enabled":false,"keepBytes":null,"keepDays":null,"keepVersions":null},)"
              R"("schedule":{"catchUp":"ask","dailyMinutes":[],"enabled":false},"sourceRoots":["/fotos"]})");
    // The value read here is the sorted one, so reading must not depend on the order in which
    // members stand.
    EXPECT_EQ(read_plan_record(written), record);
}

// Each variant makes one change to a stored record that still has to read, paired with the effect
// it should have on the record.
TEST(PlanRecords, ReadsWhatTheStoredFormsAllow) {
    const json::Value stored = write_plan_record(testing::saved_plan("p", "/d"));
    // `change` edits the JSON and `expected` edits a record built from the same fixture. An empty
    // `expected` says the change must make no difference to what is read.
    struct Variant {
        std::string_view what;
        std::function<void(json::Value&)> change;
        std::function<void(PlanRecord&)> expected;
    };
    // Unknown members are ignored inside the plan, the grant and the schedule, while the top level
    // refuses them, as the refusal test shows. An absent `planRevision` reads as 0 and an absent
    // `lastAttemptMs` as not set, which are the fixture's own values. A persistence may also be an
    // object whose one member names the variant and holds null.
    const Variant variants[] = {
        {"authorisation null", [](json::Value& v) { v["authorisation"] = nullptr; },
         [](PlanRecord& r) { r.authorisation.reset(); }},
        {"authorisation absent", [](json::Value& v) { v.erase("authorisation"); },
         [](PlanRecord& r) { r.authorisation.reset(); }},
        {"no planRevision", [](json::Value& v) { v.erase("planRevision"); }, [](PlanRecord&) {}},
        {"no lastAttemptMs", [](json::Value& v) { v.erase("lastAttemptMs"); }, [](PlanRecord&) {}},
        {"extra plan member", [](json::Value& v) { v["plan"]["colour"] = "blue"; }, [](PlanRecord&) {}},
        {"extra grant member", [](json::Value& v) { v["authorisation"]["note"] = 1; }, [](PlanRecord&) {}},
        {"extra schedule member", [](json::Value& v) { v["schedule"]["note"] = 1; }, [](PlanRecord&) {}},
        {"persistence as object", [](json::Value& v) { v["plan"]["persistence"] = parse(R"({"saved":null})"); },
         [](PlanRecord&) {}},
        {"schedule as array", [](json::Value& v) { v["schedule"] = parse(R"([true,[600,600,5000],"skip"])"); },
         [](PlanRecord& r) {
             // The array gives enabled, the daily minutes and the catch-up policy by position. The
             // repeated 600 and the 5000, which is beyond the 1440 minutes of a day, come through
             // unchanged: reading neither removes duplicates nor checks the range.
             r.schedule = {true, {600, 600, 5000}, CatchUpPolicy::Skip};
         }},
        {"retention as array", [](json::Value& v) { v["retention"] = parse("[true,3,null,0]"); },
         [](PlanRecord& r) {
             // By position: enabled, versions, days, bytes. The null leaves the days without a
             // limit, while the 0 is a real limit of zero bytes; the two must not be confused.
             r.retention = {true, 3, std::nullopt, 0};
         }},
    };
    for (const Variant& variant : variants) {
        // Each variant starts from a fresh copy, so that changes do not build up from one to the
        // next.
        json::Value value = stored;
        variant.change(value);
        PlanRecord expected = testing::saved_plan("p", "/d");
        variant.expected(expected);
        EXPECT_EQ(read_plan_record(value), expected) << variant.what;
    }
}

// A record may also be stored as an array of values. Eight values leave out the plan revision,
// which then reads as 0 and equals the fixture's.
TEST(PlanRecords, ReadsTheArrayFormOfEightOrNineValues) {
    const PlanRecord record = testing::saved_plan("p", "/d");
    json::Value array = json::Value::array();
    const json::Value object = write_plan_record(record);
    // This order is the positional contract. It is not the byte order of the names but the order
    // in which the refusal for an unknown field lists them, with `planRevision` last.
    for (const char* key : {"plan", "sourceRoots", "destinationRoot", "authorisation", "schedule", "retention",
                            "lastAttemptMs", "lastCompletedVersion"})
        array.push_back(object.at(key));
    EXPECT_EQ(read_plan_record(array), record);
    // The ninth value is taken as the plan revision.
    array.push_back(4);
    PlanRecord raised = record;
    raised.plan_revision = 4;
    EXPECT_EQ(read_plan_record(array), raised);
    // A tenth value is refused and not ignored, unlike an extra member in the nested objects.
    array.push_back(5);
    EXPECT_FALSE(read_plan_record(array).has_value());
}

// Each refusal makes one edit to a record that reads and checks the exact message, so the wording
// and the names listed in it are part of what is tested.
TEST(PlanRecords, RefusesWhatDoesNotRead) {
    const json::Value stored = write_plan_record(testing::saved_plan("p", "/d"));
    struct Refusal {
        std::function<void(json::Value&)> change;
        std::string_view message;
    };
    // The edits cover an unknown top-level member, variant names that differ in case or are
    // unknown, a negative and a fractional number where an unsigned integer is needed, two missing
    // required members, an array of four values where five are needed, and a string in place of
    // the record.
    const Refusal refusals[] = {
        {[](json::Value& v) { v["extra"] = 1; },
         "unknown field `extra`, expected one of `plan`, `sourceRoots`, `destinationRoot`, `authorisation`, "
         "`schedule`, `retention`, `lastAttemptMs`, `lastCompletedVersion`, `planRevision`"},
        {[](json::Value& v) { v["plan"]["persistence"] = "Saved"; },
         "unknown variant `Saved`, expected `one_off` or `saved`"},
        {[](json::Value& v) { v["schedule"]["catchUp"] = "later"; },
         "unknown variant `later`, expected one of `ask`, `skip`, `run_once_on_return`"},
        {[](json::Value& v) { v["schedule"]["dailyMinutes"] = parse("[-1]"); },
         "invalid value: integer `-1`, expected u32"},
        {[](json::Value& v) { v["retention"]["keepDays"] = 1.5; }, "invalid type: floating point `1.5`, expected u64"},
        {[](json::Value& v) { v["retention"].erase("enabled"); }, "missing field `enabled`"},
        {[](json::Value& v) { v["plan"].erase("createdAtMs"); }, "missing field `createdAtMs`"},
        {[](json::Value& v) { v["authorisation"] = parse("[\"p\",[],\"d\",1]"); },
         "invalid length 4, expected struct PlanAuthorisation with 5 elements"},
        {[](json::Value& v) { v = "plan"; }, "invalid type: string \"plan\", expected struct PlanRecord"},
    };
    for (const Refusal& refusal : refusals) {
        json::Value value = stored;
        refusal.change(value);
        const auto read = read_plan_record(value);
        // Stops the test when the edit was accepted, because there would be no error to read on
        // the next line.
        ASSERT_FALSE(read.has_value()) << refusal.message;
        EXPECT_EQ(read.error().message, refusal.message);
    }
}

TEST(PlanRecords, ResolvesItsRootsAsPaths) {
    PlanRecord record = testing::saved_plan("plano-7", "/media/disco");
    // Resolves a temporary copy, which leaves `record` whole for the comparison that follows.
    const ResolvedPlan resolved = PlanRecord(record).resolve();
    EXPECT_EQ(resolved.plan, record.plan);
    EXPECT_EQ(resolved.source_roots, std::vector<std::filesystem::path>{"/fotos"});
    // The versions folder is the destination root, a fixed folder name, the plan id and
    // `versions`. The restore and retention tests build the same path by hand, so a change of
    // layout has to reach them too.
    EXPECT_EQ(resolved.versions_dir(), "/media/disco/zelvo-salvaguarda/plano-7/versions");
}

}  // namespace
}  // namespace zelvo::apps::backup
