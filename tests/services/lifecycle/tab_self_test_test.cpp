// The tab self-test: where the report path comes from, how a submission is judged, and the
// one report of a run, written whole or not at all.
#include "services/lifecycle/tab_self_test.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/faults.hpp"
#include "core/json_write.hpp"
#include "hub/module.hpp"
#include "hub_tabs.hpp"
#include "platform/sim/fake_environment.hpp"
#include "services/active_work/active_work.hpp"
#include "services/device_leases/device_leases.hpp"
#include "support/test_support.hpp"

namespace zelvo {
namespace {

// Builds a run that passes: the expected tabs in their order, all rendered. The times count up
// from 10 so that no two are alike, and an observation that was swapped or changed shows up when
// the lists are compared.
std::vector<lifecycle::TabObservation> all_tabs_rendered() {
    std::vector<lifecycle::TabObservation> tabs;
    std::uint64_t ms = 10;
    for (const std::string& id : testing::hub_tab_ids()) tabs.push_back({id, true, ms++});
    return tabs;
}

// Stand-ins for modules with tabs: two sharing a place, one without a tab.
constexpr hub::ModuleDescriptor at_twelve{.name = "twelve", .id = "com.zelvo.twelve", .tab_place = 12};
// Shares place 1 with the next descriptor, so their order in the result depends on how ties are
// settled.
constexpr hub::ModuleDescriptor at_one{.name = "one", .id = "com.zelvo.one", .tab_place = 1};
constexpr hub::ModuleDescriptor also_at_one{.name = "one too", .id = "com.zelvo.one-too", .tab_place = 1};
// Leaves the tab place unset, which keeps a module out of the list of tabs.
constexpr hub::ModuleDescriptor without_tab{.name = "none", .id = "com.zelvo.none"};

// The place decides, not the position in the input: 12 comes first here and last in the result.
// For a shared place the input order is kept, so "one" stays before "one-too".
TEST(InterfaceTabs, HomeThenEachTabByItsPlace) {
    constexpr const hub::ModuleDescriptor* modules[] = {&at_twelve, &without_tab, &at_one, &also_at_one};
    EXPECT_EQ(lifecycle::interface_tabs(modules),
              (std::vector<std::string>{"home", "com.zelvo.one", "com.zelvo.one-too", "com.zelvo.twelve"}));
    // "home" belongs to no module, so it is there even when there are none.
    EXPECT_EQ(lifecycle::interface_tabs({}), std::vector<std::string>{"home"});
}

// A switch that is found settles the matter even if its path is unusable: a relative, empty or
// absent path turns the self-test off and does not fall back to the environment. Cases that set
// both sources show this. An argument that is not valid text does not count as a switch, so there
// the environment is still asked.
TEST(TabReportPath, TheFirstSwitchDecidesThenTheEnvironment) {
    const std::string from_env = "/var/tmp/env.json";
    const struct {
        std::string name;
        std::vector<std::string> arguments;
        std::optional<std::string> variable;
        std::optional<std::string> path;
    } cases[] = {
        {"nothing", {"zelvo"}, std::nullopt, std::nullopt},
        {"switch and path", {"zelvo", "--selftest-tabs", "/out/tabs.json"}, from_env, "/out/tabs.json"},
        {"equals form", {"zelvo", "--selftest-tabs=/out/tabs.json"}, std::nullopt, "/out/tabs.json"},
        {"the program path counts too", {"--selftest-tabs", "/out/tabs.json"}, std::nullopt, "/out/tabs.json"},
        {"relative path switches it off", {"zelvo", "--selftest-tabs", "out/tabs.json"}, from_env, std::nullopt},
        {"last argument switches it off", {"zelvo", "--selftest-tabs"}, from_env, std::nullopt},
        {"empty path switches it off", {"zelvo", "--selftest-tabs="}, from_env, std::nullopt},
        {"the first switch decides",
         {"zelvo", "--selftest-tabs=rel", "--selftest-tabs", "/out/a.json"},
         std::nullopt,
         std::nullopt},
        {"the environment", {"zelvo", "--other"}, from_env, from_env},
        {"a relative environment path", {"zelvo"}, "env.json", std::nullopt},
        {"an empty environment value", {"zelvo"}, "", std::nullopt},
        {"not valid text is skipped", {"zelvo", "--selftest-tabs=/out/\xff.json"}, from_env, from_env},
        {"a different switch", {"zelvo", "--selftest-tab", "/out/tabs.json"}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::FakeEnvironment environment;
        // The variable is set only when the case names a value, which keeps "not set" apart from
        // "set but empty".
        if (c.variable) environment.set("ZELVO_SELFTEST_TABS_REPORT", *c.variable);
        const auto found = lifecycle::find_tab_report_path(c.arguments, environment);
        EXPECT_EQ(found ? std::optional(found->string()) : std::nullopt, c.path);
    }
}

TEST(TabSelfTestJudge, PassesOnlyTheExpectedTabsAllRenderedWithNoWorkAndNoLease) {
    // The run starts at lease revision 5 and ledger revision 7, so only changes beyond those
    // numbers count against it.
    const lifecycle::TabSelfTestStart start{"/out/tabs.json", 5, 7, testing::hub_tab_ids()};
    auto swapped = all_tabs_rendered();
    // The tabs are all still present and rendered, so only the check of their order can fail.
    std::swap(swapped[3], swapped[4]);
    auto one_blank = all_tabs_rendered();
    // Index 19 is the last of the twenty tabs, so the check has to read the list to its end.
    one_blank[19].rendered = false;
    const struct {
        std::string name;
        std::vector<lifecycle::TabObservation> tabs;
        std::uint64_t lease_revision;
        std::uint64_t ledger_revision;
        bool ok;
        bool sequence;
        bool rendered;
    } cases[] = {
        {"all in order", all_tabs_rendered(), 5, 7, true, true, true},
        {"two swapped", swapped, 5, 7, false, false, true},
        {"one blank", one_blank, 5, 7, false, true, false},
        {"none", {}, 5, 7, false, false, false},
        {"a lease taken and given back", all_tabs_rendered(), 6, 7, false, true, true},
        {"work started and finished", all_tabs_rendered(), 5, 9, false, true, true},
        {"revisions below the start count as none", all_tabs_rendered(), 1, 2, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both snapshots have empty lists, so the counts come from the revisions alone. This is
        // how work that has already ended is still noticed.
        const auto report =
            lifecycle::judge_tab_self_test(c.tabs, start, device_leases::LeaseSnapshot{{}, c.lease_revision},
                                           active_work::ActiveWorkSnapshot{{}, c.ledger_revision});
        EXPECT_EQ(report.ok, c.ok);
        EXPECT_EQ(report.tab_sequence_matches, c.sequence);
        EXPECT_EQ(report.all_tabs_rendered, c.rendered);
        // Lease revision 6 against a start of 5 gives 1 taken. A revision below the start, such as
        // 1, gives 0 instead of wrapping round to a huge number.
        EXPECT_EQ(report.leases_taken, c.lease_revision > 5 ? c.lease_revision - 5 : 0);
        // Ledger revision 9 against 7 gives 2, since starting and finishing one piece of work are
        // two changes.
        EXPECT_EQ(report.engines_started, c.ledger_revision > 7 ? c.ledger_revision - 7 : 0);
        // The observations go into the report as they came, even when they are wrong or missing.
        EXPECT_EQ(report.tabs, c.tabs);
    }
}

// What is held now and how far the revision moved are added together, so one grant or one entry
// that is still open counts twice: 1 + 1 = 2. The totals serve to tell zero from not zero and are
// not exact counts.
TEST(TabSelfTestJudge, CountsHeldGrantsAndOpenEntries) {
    auto coordinator = device_leases::DeviceLeaseCoordinator::create();
    auto owner = device_leases::LeaseOwner::create("com.zelvo.test", "tabs");
    auto key = device_leases::ResourceKey::create(device_leases::ResourceKind::Camera, "camera-1");
    ASSERT_TRUE(owner && key);
    device_leases::LeaseClaim claim{*key, std::nullopt, 0, device_leases::LeaseMode::ExclusiveProducer};
    // The grant is still held in the snapshot below, although the result of acquire is not kept.
    ASSERT_TRUE(coordinator->acquire({claim}, *owner).has_value());
    auto ledger = active_work::ActiveWorkLedger::create();
    // The entry must stay open until the snapshot is read, so its guard is kept to the end of the
    // test.
    auto work = ledger->begin(active_work::ActiveWorkModule::ZelvoCam, active_work::ActiveWorkKind::Recording);
    ASSERT_TRUE(work.has_value());

    const auto report = lifecycle::judge_tab_self_test(all_tabs_rendered(), {"/r.json", 0, 0, testing::hub_tab_ids()},
                                                       *coordinator->snapshot(), *ledger->snapshot());
    EXPECT_EQ(report.held_lease_grants, 1u);
    EXPECT_EQ(report.lease_revision_delta, 1u);
    EXPECT_EQ(report.leases_taken, 2u);
    EXPECT_EQ(report.active_work_entries, 1u);
    EXPECT_EQ(report.active_work_revision_delta, 1u);
    EXPECT_EQ(report.engines_started, 2u);
    EXPECT_FALSE(report.ok);
}

// The revision moved by the largest 64-bit number and one entry is open. A plain sum would wrap to
// 0 and look like a run that started nothing, so it has to stop at the maximum.
TEST(TabSelfTestJudge, SaturatesItsSums) {
    auto ledger = active_work::ActiveWorkLedger::create();
    auto work = ledger->begin(active_work::ActiveWorkModule::ZelvoCam, active_work::ActiveWorkKind::Recording);
    ledger->set_revision_for_test(std::numeric_limits<std::uint64_t>::max());
    const auto report = lifecycle::judge_tab_self_test({}, {"/r.json", 0, 0, testing::hub_tab_ids()},
                                                       device_leases::LeaseSnapshot{}, *ledger->snapshot());
    EXPECT_EQ(report.engines_started, std::numeric_limits<std::uint64_t>::max());
}

// Gives each test its own folder, coordinator and ledger, plus a list that collects the exit codes
// passed to the end-of-run callback.
class Submission : public ::testing::Test {
protected:
    // Starts at revision 0 for both, which fits the fresh coordinator and ledger of the fixture.
    // The callback keeps a pointer to the fixture, so the self-test must not outlive it.
    lifecycle::TabSelfTest active(std::filesystem::path report) {
        return lifecycle::TabSelfTest(lifecycle::TabSelfTestStart{std::move(report), 0, 0, testing::hub_tab_ids()},
                                      [this](int code) { ended.push_back(code); });
    }

    testing::TempDir folder;
    std::shared_ptr<device_leases::DeviceLeaseCoordinator> leases = device_leases::DeviceLeaseCoordinator::create();
    std::shared_ptr<active_work::ActiveWorkLedger> ledger = active_work::ActiveWorkLedger::create();
    std::vector<int> ended;
};

// A self-test built without a start is switched off: it offers no plan and refuses a submission
// with an error.
TEST_F(Submission, WithoutAReportPathThereIsNoPlanAndNoSubmission) {
    lifecycle::TabSelfTest off;
    EXPECT_FALSE(off.plan().has_value());
    EXPECT_THAT(off.submit(all_tabs_rendered(), *leases, *ledger),
                testing::HoldsError(std::string("Zelvo was not launched in tab self-test mode.")));
}

TEST_F(Submission, ThePlanListsTheTwentyTabsInOrder) {
    auto self_test = active(folder / "tabs.json");
    const auto plan = json::to_value(self_test.plan());
    // The size is checked first, and as an assertion, because the lines below index up to 19.
    ASSERT_EQ(plan["tabIds"].size(), 20u);
    EXPECT_EQ(plan["tabIds"][0], "home");
    EXPECT_EQ(plan["tabIds"][19], "com.zelvo.companions");
}

// Neither "deep" nor "er" exists beforehand, so the submission has to create the whole chain of
// folders.
TEST_F(Submission, WritesTheReportIntoANewFolderAndDecidesTheExitCode) {
    const auto report = folder / "deep" / "er" / "tabs.json";
    auto self_test = active(report);
    // One tab instead of twenty breaks the sequence, so the exit code is 1. The report is still
    // written, and a submission that is judged as failed still holds a value.
    EXPECT_THAT(self_test.submit({{"home", true, 12}}, *leases, *ledger), testing::HoldsValue(1));
    // Built from the same list as the plan, so the expected text follows when a tab is added; the
    // first id gets no comma before it.
    std::string expected_ids;
    for (const std::string& id : testing::hub_tab_ids())
        expected_ids += std::string(expected_ids.empty() ? "" : ",") + "\n    \"" + std::string(id) + "\"";
    // The file is compared byte for byte: key order, two-space indentation and no newline at the
    // end. "allTabsRendered" is true because the one tab sent was rendered, while the missing ones
    // show only in "tabSequenceMatches".
    EXPECT_EQ(
        testing::read_text(report),
        "{\n"
        "  \"tabs\": [\n    {\n      \"id\": \"home\",\n      \"rendered\": true,\n      \"ms\": 12\n    }\n  ],\n"
        "  \"enginesStarted\": 0,\n  \"leasesTaken\": 0,\n  \"ok\": false,\n"
        "  \"expectedTabIds\": [" +
            expected_ids +
            "\n  ],\n"
            "  \"tabSequenceMatches\": false,\n  \"allTabsRendered\": true,\n  \"heldLeaseGrants\": 0,\n"
            "  \"leaseRevisionDelta\": 0,\n  \"activeWorkEntries\": 0,\n  \"activeWorkRevisionDelta\": 0\n}");
    // Only the report: nothing temporary is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(report.parent_path()), {}), 1);

    // Needs a self-test of its own, because the first one has used up its single submission.
    auto passing = active(folder / "pass.json");
    EXPECT_THAT(passing.submit(all_tabs_rendered(), *leases, *ledger), testing::HoldsValue(0));
    EXPECT_TRUE(nlohmann::json::parse(testing::read_text(folder / "pass.json"))["ok"].get<bool>());
}

TEST_F(Submission, OneSubmissionPerRunEvenAfterAFailure) {
    // A plain file stands where the report's folder should be, so creating the folder must fail.
    testing::write_text(folder / "file", "not a folder");
    auto self_test = active(folder / "file" / "tabs.json");
    const auto first = self_test.submit(all_tabs_rendered(), *leases, *ledger);
    ASSERT_FALSE(first.has_value());
    EXPECT_TRUE(first.error().starts_with("could not prepare the tab self-test report directory: ")) << first.error();
    // The first attempt wrote nothing but still used up the run, so trying again is refused with a
    // different error.
    EXPECT_THAT(self_test.submit(all_tabs_rendered(), *leases, *ledger),
                testing::HoldsError(std::string("The Zelvo tab self-test report was already submitted.")));
}

// The new report reaches its final name by a rename, so a failure at that step leaves the old
// content untouched.
TEST_F(Submission, AReportThatCannotBeWrittenLeavesTheEarlierOneWhole) {
    const auto report = folder / "tabs.json";
    testing::write_text(report, "earlier report");
    auto self_test = active(report);
    faults::Scope planted;
    // Makes the next rename fail as if the disk were full, after the earlier report is already in
    // place.
    faults::fail_next(faults::FsOp::Rename, ENOSPC);
    const auto written = self_test.submit(all_tabs_rendered(), *leases, *ledger);
    ASSERT_FALSE(written.has_value());
    EXPECT_TRUE(written.error().starts_with("could not write the tab self-test report: ")) << written.error();
    EXPECT_EQ(testing::read_text(report), "earlier report");
    // One entry in the folder means that the temporary file was removed after the failure as well.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST_F(Submission, RefusesWhenTheCoordinatorOrTheLedgerCannotBeRead) {
    {
        auto self_test = active(folder / "a.json");
        // Only the coordinator is unreadable in this block, and the error says so in its prefix
        // before passing on the coordinator's own text.
        leases->poison_for_test();
        EXPECT_THAT(self_test.submit(all_tabs_rendered(), *leases, *ledger),
                    testing::HoldsError(std::string("the Zelvo device-lease coordinator was unavailable: the device "
                                                    "lease coordinator is unavailable because its state lock was "
                                                    "poisoned")));
    }
    {
        auto self_test = active(folder / "b.json");
        // The fixture's coordinator stays poisoned from the block above, so a healthy one is
        // needed for the ledger to be the only cause of this error.
        auto healthy = device_leases::DeviceLeaseCoordinator::create();
        ledger->poison_for_test();
        EXPECT_THAT(self_test.submit(all_tabs_rendered(), *healthy, *ledger),
                    testing::HoldsError(std::string("the Zelvo active-work ledger was unavailable: the active-work "
                                                    "ledger is unavailable because its state lock was poisoned")));
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "a.json"));
    // A refused submission does not end the run: the callback has received no exit code.
    EXPECT_TRUE(ended.empty());
}

TEST_F(Submission, TwoRacingSubmissionsWriteOneReport) {
    auto self_test = active(folder / "tabs.json");
    // Each thread writes only its own element, so the results need no lock. A default result holds
    // the value 0 and would count as a success, so both must be overwritten before they are read.
    std::expected<int, std::string> results[2];
    std::thread racers[2];
    for (int i = 0; i < 2; ++i)
        racers[i] = std::thread([&, i] { results[i] = self_test.submit(all_tabs_rendered(), *leases, *ledger); });
    // Both threads must be done before the results are compared and before the self-test they use
    // is destroyed.
    for (auto& racer : racers) racer.join();
    // Adding the two flags gives 1 only when exactly one submission won: 2 would mean two reports,
    // 0 that both were refused.
    EXPECT_EQ(results[0].has_value() + results[1].has_value(), 1);
}

}  // namespace
}  // namespace zelvo
