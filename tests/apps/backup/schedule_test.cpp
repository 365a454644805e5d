// The schedule: its times in an interval, the next opportunity, the decisions of a tick with
// their catch-up rules, the worker's text after a tick, and setting a plan's schedule.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/backup/backup_state.hpp"
#include "apps/backup/schedule.hpp"
#include "backup_fixtures.hpp"
#include "core/faults.hpp"
#include "core/json_write.hpp"
#include "support/english_messages.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::backup {
namespace {

using Code = BackupError::Code;
using Kind = TickDecision::Kind;
using zelvo::testing::english;
using zelvo::testing::TempDir;

// A UTC midnight, and times on its day.
constexpr std::uint64_t D = 20'000 * day_ms;
constexpr std::uint64_t at(std::uint64_t minute) { return D + minute * minute_ms; }

// The schedule is on unless a case builds its own ScheduleSpec: one that leaves `enabled` out is
// off.
ScheduleSpec daily(std::vector<std::uint32_t> minutes, CatchUpPolicy catch_up = CatchUpPolicy::Ask) {
    return ScheduleSpec{.enabled = true, .daily_minutes = std::move(minutes), .catch_up = catch_up};
}

TEST(Schedule, TimesInAnInterval) {
    // An interval excludes `after` and includes `until`, so consecutive ticks neither repeat nor
    // lose a time that falls exactly on a tick. The expected times are in ascending order,
    // whatever the order of the minutes in the list.
    struct Case {
        std::string name;
        ScheduleSpec spec;
        std::uint64_t after;
        std::uint64_t until;
        std::uint64_t today_start;
        std::vector<std::uint64_t> times;
    };
    // In the first case the interval runs from 23:40 to 00:15, so minute 1430 belongs to the day
    // before (D minus 10 minutes) and minute 10 to D itself. A list with a minute of 1440 or with
    // nine entries gives no times at all: the valid 480 beside the 1440 is not picked out.
    const std::vector<Case> cases = {
        {"across UTC midnight", daily({1430, 10}), at(0) - 20 * minute_ms, at(15), D, {at(0) - 10 * minute_ms, at(10)}},
        {"a repeated time counts once", daily({600, 600}), D, D + day_ms - 1, D, {at(600)}},
        {"a time at `after` is out, one at `until` in",
         daily({480}),
         at(480),
         at(480) + day_ms,
         D + day_ms,
         {at(480) + day_ms}},
        {"the clock set back", daily({480}), at(900), at(300), D, {}},
        {"a schedule that is off", ScheduleSpec{.daily_minutes = {480}}, D - day_ms, at(1000), D, {}},
        {"an empty list", daily({}), D - day_ms, at(1000), D, {}},
        {"a minute past the day", daily({480, 1440}), D - day_ms, at(1000), D, {}},
        {"nine times", daily({1, 2, 3, 4, 5, 6, 7, 8, 9}), D - day_ms, at(1000), D, {}},
        {"three days asleep",
         daily({480}),
         at(500) - 3 * day_ms,
         at(500),
         D,
         {at(480) - 2 * day_ms, at(480) - day_ms, at(480)}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(missed_schedule_times(c.spec, c.after, c.until, c.today_start), c.times) << c.name;

    // Only today and the 31 days before it are looked at, however long the interval.
    const auto month = missed_schedule_times(daily({480, 1200}), D - 100 * day_ms, at(1380), D);
    // Today and the 31 days before it make 32 days, and two times a day give 64. Today counts in
    // full because 1380 is past 1200. The size is a fatal assertion because front() and back()
    // need a vector that is not empty.
    ASSERT_EQ(month.size(), 64u);
    EXPECT_EQ(month.front(), at(480) - 31 * day_ms);
    EXPECT_EQ(month.back(), at(1200));
}

TEST(Schedule, NextOpportunity) {
    // `next` is empty when the schedule can offer no time: it is off, has no times or holds a
    // minute outside the day.
    struct Case {
        std::string name;
        ScheduleSpec spec;
        std::uint64_t now;
        std::optional<std::uint64_t> next;
    };
    const std::uint64_t late = at(1439) + 30'000;  // 23:59:30
    // The next time is strictly after now: one millisecond before minute 1439 that minute is still
    // ahead, and at 1439 exactly the answer moves to 480 of the following day. With {1200, 480} at
    // minute 600 the answer is 1200, so the list need not be sorted.
    const std::vector<Case> cases = {
        {"tomorrow's first time", daily({480}), late, at(480) + day_ms},
        {"the last minute, still ahead", daily({480, 1439}), at(1439) - 1, at(1439)},
        {"the last minute, reached", daily({480, 1439}), at(1439), at(480) + day_ms},
        {"later today", daily({1200, 480}), at(600), at(1200)},
        {"an empty list", daily({}), at(600), std::nullopt},
        {"off", ScheduleSpec{.daily_minutes = {480}}, at(600), std::nullopt},
        {"out of range", daily({1440}), at(600), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(next_opportunity(c.spec, c.now, D), c.next) << c.name;
}

TEST(Schedule, WorkerTextAfterATick) {
    using Runs = std::vector<ScheduledRun>;
    using Tick = std::expected<Runs, BackupError>;
    const auto run = [](std::string id, ScheduledRunOutcome outcome) {
        return ScheduledRun{.plan_id = std::move(id), .missed_count = 1, .outcome = std::move(outcome)};
    };
    using Text = std::optional<std::optional<std::string>>;
    // The outer optional is empty when no plan completed or failed, so asking, skipping and
    // cancelling yield nothing. A tick of completed copies alone yields a present but empty text.
    // A failure outweighs a completion, and the first one in the list gives the text: b's
    // incomplete copy is named, not c's later failure.
    const std::vector<std::pair<Tick, Text>> cases = {
        {std::unexpected(BackupError::of(Code::InternalState)),
         Text(std::optional<std::string>("The internal state of Zelvo became unavailable."))},
        {Runs{}, std::nullopt},
        {Runs{run("a", RunAsk{}), run("b", RunSkipped{}), run("c", RunCancelled{})}, std::nullopt},
        {Runs{run("a", RunCompleted{"v000001"})}, Text(std::optional<std::string>())},
        {Runs{run("a", RunCompleted{"v000001"}), run("b", RunIncomplete{}), run("c", RunFailed{"no"})},
         Text(std::optional<std::string>("scheduled plan b failed: scheduled copy was incomplete"))},
        {Runs{run("c", RunFailed{"no disk"})}, Text(std::optional<std::string>("scheduled plan c failed: no disk"))},
    };
    for (const auto& [tick, text] : cases) EXPECT_EQ(failure_after_tick(tick), text);
}

TEST(Schedule, OutcomesAsTheInterfaceReadsThem) {
    // An outcome without data is written as a bare string, and one with data as an object whose
    // single key is the outcome. The whole text is compared, so the order of the keys counts, as
    // does `version_id` keeping its underscore beside the camel-case plan keys.
    const ScheduleTickReport report{
        {{"a", 2, RunCompleted{"v000003"}}, {"b", 5, RunSkipped{}}, {"c", 1, RunFailed{"x"}}}};
    EXPECT_EQ(json::to_value(report).dump(),
              R"({"plans":[{"planId":"a","missedCount":2,"outcome":{"completed":{"version_id":"v000003"}}},)"
              R"({"planId":"b","missedCount":5,"outcome":"skipped"},)"
              R"({"planId":"c","missedCount":1,"outcome":{"failed":{"message":"x"}}}]})");
}

class ScheduleTickTest : public ::testing::Test {
protected:
    // 23:00 on D, so that minutes 480, 600 and 1200 of the day have already passed when a test
    // starts.
    ScheduleTickTest() { clock->set_ms(at(1380)); }

    // Plans of the destination folder, each with its schedule and last attempt.
    void hold(std::string id, ScheduleSpec spec, std::optional<std::uint64_t> last_attempt, bool revoked = false) {
        PlanRecord record = testing::saved_plan(id, destination.path().string());
        record.source_roots = {sources.path().string()};
        record.schedule = std::move(spec);
        record.last_attempt_ms = last_attempt;
        record.authorisation->revoked = revoked;
        // The lock lasts until the helper returns, covering both the loading of the plans and the
        // insert.
        auto runs = state.lock_runs();
        ASSERT_TRUE(runs.has_value());
        ASSERT_TRUE(state.ensure_plans_loaded(**runs).has_value());
        (*runs)->plans.insert_or_assign(id, std::move(record));
    }
    // Each call is a real tick: it moves the point from which the next one counts, so a second
    // call at the same time finds nothing.
    std::vector<TickDecision> decide() {
        auto decisions = state.decide_schedule_tick(clock->now_ms(), clock->utc_day_start_ms());
        EXPECT_TRUE(decisions.has_value());
        // A fatal assertion cannot be used in a function that returns a value, so a failed tick is
        // reported above and then read as an empty list.
        return decisions.value_or(std::vector<TickDecision>{});
    }

    TempDir data;
    TempDir sources;
    TempDir destination;
    // Declared before `state`, which takes it in its initialiser: members are built in the order
    // of their declaration.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    BackupState state{data.path(), std::make_shared<testing::CountingWork>(), clock};
    faults::Scope faults;
};

TEST_F(ScheduleTickTest, FirstTickAfterAStartAppliesTheCatchUpPolicy) {
    const std::uint64_t long_ago = D - 100 * day_ms;
    hold("ask", daily({480, 1200}, CatchUpPolicy::Ask), long_ago);
    hold("never", daily({480}, CatchUpPolicy::RunOnceOnReturn), std::nullopt);
    // Four times are missed: 480 and 1200 of yesterday and of today. The 1200 of two days ago is
    // the last attempt itself and does not count.
    hold("once", daily({480, 1200}, CatchUpPolicy::RunOnceOnReturn), at(1200) - 2 * day_ms);
    hold("revoked", daily({480}, CatchUpPolicy::RunOnceOnReturn), long_ago, true);
    hold("skip", daily({480, 1200}, CatchUpPolicy::Skip), long_ago);
    hold("unlisted", daily({}, CatchUpPolicy::RunOnceOnReturn), long_ago);
    // The plans with no last attempt, a revoked authorisation or no times get no decision. The 100
    // days since `long_ago` count as 32, at two times a day: 64.
    EXPECT_EQ(decide(), (std::vector<TickDecision>{
                            {Kind::Ask, "ask", 64, 0}, {Kind::Run, "once", 4, 0}, {Kind::Skip, "skip", 64, 0}}));

    // Later ticks run what fell due since the last one, whatever the policy; a tick with the
    // clock set back sees nothing and starts over from the earlier time.
    EXPECT_EQ(decide(), std::vector<TickDecision>{});
    // Exactly minute 480 of the next day, which is included, while its 1200 is still ahead: one
    // time for each plan. "never" now runs too, since the count starts from the last tick and not
    // from an attempt.
    clock->set_ms(at(480) + day_ms);
    EXPECT_EQ(decide(), (std::vector<TickDecision>{{Kind::Run, "ask", 1, 0},
                                                   {Kind::Run, "never", 1, 0},
                                                   {Kind::Run, "once", 1, 0},
                                                   {Kind::Run, "skip", 1, 0}}));
    clock->set_ms(at(300));
    EXPECT_EQ(decide(), std::vector<TickDecision>{});
    // Counting starts again from minute 300, so the 480 of D falls due a second time for the same
    // four plans.
    clock->set_ms(at(500));
    EXPECT_EQ(decide().size(), 4u);
}

TEST_F(ScheduleTickTest, RunsCopyDueTimesOnceEachInIdOrder) {
    hold("b", daily({600}, CatchUpPolicy::RunOnceOnReturn), at(600) - day_ms);
    // Three times are due: yesterday's 601, then today's 600 and 601. This plan is held after "b"
    // and still comes first in the result.
    hold("a", daily({600, 601}, CatchUpPolicy::Skip), at(600) - day_ms);
    zelvo::testing::write_text(sources / "f.txt", "f");
    const auto first = state.run_schedule_tick();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, (std::vector<ScheduledRun>{{"a", 3, RunSkipped{}}, {"b", 1, RunCompleted{"v000001"}}}));
    EXPECT_EQ(state.lock_runs().value()->plans.at("b").last_completed_version, std::optional<std::string>("v000001"));

    // A copy refused after the decision is a failed outcome and keeps the others going.
    clock->advance_ms(day_ms);
    const auto decisions = decide();
    ASSERT_EQ(decisions.size(), 2u);
    // Saving a schedule raises the plan's revision, so the one carried by the decision is out of
    // date and the copy below is refused.
    ASSERT_TRUE(state.set_schedule("a", daily({600, 601})).has_value());
    EXPECT_EQ(english(state.run_copy("a", decisions[0].plan_revision).error().message()),
              "The selected plan changed before the copy started. Review it and try again.");
}

TEST_F(ScheduleTickTest, SettingASchedule) {
    hold("p", ScheduleSpec{}, std::nullopt);
    // 0 and 1439 are the first and last minutes accepted. At 23:00 minute 0 has passed, so the
    // next opportunity is 1439 of the same day.
    const auto set = state.set_schedule("p", daily({0, 1439}));
    ASSERT_TRUE(set.has_value());
    EXPECT_EQ(set->next_opportunity_ms, at(1439));
    EXPECT_EQ(json::to_value(*set)["availability"], shown_text(schedule_availability));
    for (const auto& refused : {daily({1440}), daily({1, 2, 3, 4, 5, 6, 7, 8, 9})})
        EXPECT_EQ(english(state.set_schedule("p", refused).error().message()),
                  "It is not possible to do this: this time does not exist.");
    EXPECT_EQ(state.set_schedule("q", daily({})).error(), plan_not_found("q"));
    // The next rename fails, and with it the saving of the new schedule. The plan in memory must
    // then stay as it was.
    faults::fail_next(faults::FsOp::Rename, EIO);
    EXPECT_FALSE(state.set_schedule("p", daily({5})).has_value());
    // A copy, because the lock is released at the end of this statement and a reference would be
    // read without it.
    const PlanRecord kept = state.lock_runs().value()->plans.at("p");
    EXPECT_EQ(kept.schedule, daily({0, 1439}));
    // Only the first call counted: the refused lists and the failed save left the revision at 1.
    EXPECT_EQ(kept.plan_revision, 1u);
}

}  // namespace
}  // namespace zelvo::apps::backup
