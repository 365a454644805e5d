// The schedule worker: started and stopped as plans need it, ticking at its start and after
// each wait (a manual clock times the waits), the exit's cancel then stop, a thread that cannot
// start, and a tick that throws.
#include <gtest/gtest.h>

#include "apps/backup/backup_state.hpp"
#include "backup_fixtures.hpp"
#include "core/faults.hpp"
#include "hub/runtime.hpp"
#include "support/english_messages.hpp"
#include "support/no_events.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::backup {
namespace {

namespace fs = std::filesystem;
using Code = BackupError::Code;
using zelvo::testing::english;
using zelvo::testing::eventually;
using zelvo::testing::TempDir;

constexpr std::uint64_t start_ms = 20'000 * day_ms + 600 * minute_ms;  // 10:00 UTC

// The wall clock of the state; it throws once armed, as a failure nothing handles would.
class ArmedClock final : public WallClock {
public:
    [[nodiscard]] std::uint64_t now_ms() const override {
        if (armed.load()) throw std::runtime_error("the clock broke");
        return time.now_ms();
    }
    [[nodiscard]] std::uint64_t utc_day_start_ms() const override { return time.utc_day_start_ms(); }
    [[nodiscard]] std::string describe() const override { return "ArmedClock"; }

    ManualClock time{start_ms};
    std::atomic<bool> armed = false;
};

class SchedulerTest : public ::testing::Test {
protected:
    SchedulerTest() {
        zelvo::testing::write_text(sources / "f.txt", "f");
        PlanRecord record = testing::saved_plan("plano", destination.path().string());
        record.source_roots = {sources.path().string()};
        record.last_attempt_ms = start_ms;
        const RecordStore store(data.path(), app_work::AppId::Backup, app_collection_names(app_work::AppId::Backup));
        EXPECT_TRUE(store.save_collection("plans", 0, {write_plan_record(record)}).has_value());
        states.manage(state);
    }
    ~SchedulerTest() override { (void)state->scheduler().stop(); }

    BackupScheduler& scheduler() { return state->scheduler(); }
    BackupResult<ScheduleStatus> schedule(bool enabled) {
        return state->set_schedule("plano", ScheduleSpec{.enabled = enabled, .daily_minutes = {601}});
    }
    // Versions the worker's copies wrote.
    std::size_t versions() const {
        const fs::path folder = destination / "zelvo-salvaguarda" / "plano" / "versions";
        std::error_code none;
        if (!fs::exists(folder, none)) return 0;
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }
    // Lets the worker's waits pass, one every poll, until `condition` holds: a wait that began
    // after a move of the clock is passed by the next one.
    template <class Condition>
    bool ticks_until(Condition condition) {
        return eventually([&] {
            waits->advance_ms(scheduler_period_ms);
            return condition();
        });
    }
    std::optional<std::uint64_t> last_tick() { return state->lock_runs().value()->last_tick_ms; }

    TempDir data;
    TempDir sources;
    TempDir destination;
    std::shared_ptr<ArmedClock> clock = std::make_shared<ArmedClock>();
    std::shared_ptr<ManualClock> waits = std::make_shared<ManualClock>();
    std::shared_ptr<BackupState> state = std::make_shared<BackupState>(
        data.path(), std::make_shared<testing::CountingWork>(), clock, BackupSurroundings{.wait_clock = waits});
    hub::StateRegistry states;
    hub::Runtime runtime{1, 1};
    zelvo::testing::NoEvents events;
    hub::AppHandle app{states, runtime, events};
    faults::Scope faults;
};

TEST_F(SchedulerTest, RunsWhilePlansNeedItAndCopiesWhatFallsDue) {
    scheduler().attach(app);
    EXPECT_EQ(scheduler().status(), (ScheduleWorkerStatus{.attached = true}));
    ASSERT_TRUE(schedule(true).has_value());
    EXPECT_TRUE(scheduler().status().running);
    ASSERT_TRUE(state->list_plans().has_value());  // a list while running changes nothing
    EXPECT_TRUE(scheduler().status().running);

    // The tick at the worker's start finds nothing due; 10:01 comes, a wake copies it, and the
    // ones after it do not again.
    ASSERT_TRUE(eventually([&] { return last_tick() == start_ms; }));
    clock->time.advance_ms(2 * minute_ms);
    ASSERT_TRUE(ticks_until([&] { return versions() == 1; }));
    clock->time.advance_ms(minute_ms);
    ASSERT_TRUE(ticks_until([&] { return last_tick() == clock->time.now_ms(); }));
    EXPECT_EQ(versions(), 1u);

    ASSERT_TRUE(schedule(false).has_value());
    EXPECT_EQ(scheduler().status(), (ScheduleWorkerStatus{.attached = true}));
}

TEST_F(SchedulerTest, AttachStartsForAPlanScheduledBeforeTheStart) {
    ASSERT_TRUE(schedule(true).has_value());  // no application yet: no worker
    EXPECT_FALSE(scheduler().status().running);
    scheduler().attach(app);
    EXPECT_TRUE(scheduler().status().running);
    ASSERT_TRUE(state->revoke_authorisation("plano").has_value());
    EXPECT_FALSE(scheduler().status().running);
}

TEST_F(SchedulerTest, TheExitCancelsThenStopsForGood) {
    scheduler().attach(app);
    ASSERT_TRUE(schedule(true).has_value());
    EXPECT_EQ(state->cancel_all_jobs(), BackupResult<std::uint64_t>(0));
    EXPECT_FALSE(scheduler().status().attached);
    ASSERT_TRUE(scheduler().stop().has_value());
    EXPECT_EQ(scheduler().status(), ScheduleWorkerStatus{});
    ASSERT_TRUE(schedule(true).has_value());
    EXPECT_FALSE(scheduler().status().running);
    EXPECT_EQ(english(state->run_copy("plano", std::nullopt).error().message()),
              "It is not possible to do this: application is stopping.");
}

TEST_F(SchedulerTest, AThreadThatCannotStartIsReported) {
    scheduler().attach(app);
    faults::fail_next(scheduler_thread_fault, EAGAIN);
    const auto refused = schedule(true);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, Code::SchedulerNotStarted);
    const std::string sentence = "The schedule did not become active because the internal service could not start.";
    EXPECT_EQ(english(refused.error().message()), sentence);
    EXPECT_EQ(scheduler().status(), (ScheduleWorkerStatus{.attached = true, .last_failure = sentence}));
    // The schedule was kept; the next list brings the worker up.
    ASSERT_TRUE(state->list_plans().has_value());
    EXPECT_TRUE(scheduler().status().running);
}

TEST_F(SchedulerTest, ATickThatThrowsEndsTheWorkerAndTheStopSaysSo) {
    scheduler().attach(app);
    ASSERT_TRUE(schedule(true).has_value());
    clock->armed = true;
    ASSERT_TRUE(ticks_until([&] { return !scheduler().status().running; }));
    clock->armed = false;
    EXPECT_EQ(scheduler().stop().error(), BackupError::of(Code::SchedulerNotStopped));
    EXPECT_EQ(scheduler().status().last_failure,
              std::optional<std::string>("the scheduler worker did not stop cleanly"));
    EXPECT_TRUE(scheduler().stop().has_value());  // nothing left to stop
}

TEST_F(SchedulerTest, PoisonedLocksAreInternalStateOrAnUnavailableStatus) {
    scheduler().attach(app);
    ASSERT_TRUE(schedule(true).has_value());
    ASSERT_TRUE(scheduler().stop().has_value());
    state->poison_runs_for_test();
    const BackupError internal = BackupError::of(Code::InternalState);
    EXPECT_EQ(schedule(true).error(), internal);
    EXPECT_EQ(state->run_schedule_tick().error(), internal);
    EXPECT_EQ(state->scheduled_plan_exists().error(), internal);
    EXPECT_EQ(state->cancel_all_jobs().error(), internal);
    EXPECT_EQ(scheduler().sync(*state).error(), internal);
    EXPECT_EQ(scheduler().status().last_failure,
              std::optional<std::string>("The internal state of Zelvo became unavailable."));

    scheduler().poison_for_test();
    EXPECT_EQ(scheduler().status(), (ScheduleWorkerStatus{.last_failure = "scheduler state unavailable"}));
    EXPECT_EQ(scheduler().start_worker().error(), internal);
    EXPECT_EQ(scheduler().shutdown().error(), internal);
    scheduler().attach(app);  // dropped without a word
}

}  // namespace
}  // namespace zelvo::apps::backup
