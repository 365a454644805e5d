// The focus timer on a clock the test moves: its modes, transitions, suspensions, clock
// changes, the interval plan's boundaries and recovery, as one table; the mode's validation
// and reading; and the system's clock.
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "apps/focus/focus_timer.hpp"
#include "core/json_read.hpp"
#include "core/json_write.hpp"
#include "focus_fixture.hpp"
#include "support/english_messages.hpp"
#include "support/json_values.hpp"

namespace zelvo::apps::focus {
namespace {

using testing::ScriptedClock;
using zelvo::testing::english;
using zelvo::testing::english_key;
using zelvo::testing::parsed;

// The timer counts in milliseconds; the plans and tables below are easier to check in minutes.
constexpr std::uint64_t minute = 60'000;

enum class Op { Observe, Pause, Resume, Finish, Recover };

// What an observation shows, the mode aside.
struct Seen {
    // The defaults describe a timer just started without a target. A row in the table can stop
    // after the fields it cares about, and `remaining` left out means that none is shown.
    TimerState state = TimerState::Running;
    Phase phase = Phase::Work;
    std::uint32_t cycle = 1;
    std::uint64_t worked = 0;
    std::optional<std::uint64_t> remaining{};
    std::uint64_t suspended = 0;
    bool clock_changed = false;
    // Compares all the fields, so those a row leaves out are checked against their defaults and
    // not ignored.
    friend bool operator==(const Seen&, const Seen&) = default;
};

// GoogleTest finds this by the type's namespace and prints a mismatch with it, so it has to stay
// in the namespace of `Seen`.
void PrintTo(const Seen& seen, std::ostream* out) {
    *out << json::to_value(seen.state) << " " << json::to_value(seen.phase) << " cycle " << seen.cycle << " worked "
         << seen.worked << " remaining " << (seen.remaining ? std::to_string(*seen.remaining) : "null") << " suspended "
         << seen.suspended << (seen.clock_changed ? " clock changed" : "");
}

// Fills the fields by position, so the order here must follow the order in `Seen`. The mode is
// left to a check of its own.
Seen seen_of(const TimerStatusView& view) {
    return Seen{view.state,        view.phase,        view.cycle,        view.worked_ms,
                view.remaining_ms, view.suspended_ms, view.clock_changed};
}

// One step: the clock moves (awake, then asleep, then the wall alone), then the operation;
// an observation is checked against `expect`.
struct Step {
    std::uint64_t awake = 0;
    std::uint64_t asleep = 0;
    // Signed, as the wall clock can also be set back.
    std::int64_t wall_jump = 0;
    Op op = Op::Observe;
    // Read for an observation alone; a step with another operation can leave it out.
    Seen expect{};
};

struct TimerCase {
    const char* name;
    TimerMode mode;
    std::vector<Step> steps;
};

TimerMode countdown(std::uint64_t target) { return TimerMode{Countdown{target}}; }
// Two cycles of 30 minutes, each ending in its break: 60 minutes in all, of which 50 are work.
TimerMode interval_25_5() { return TimerMode{Interval{25 * minute, 5 * minute, 2}}; }

TEST(FocusTimer, FollowsItsModesAcrossPausesSuspensionsClockChangesAndRecovery) {
    using S = TimerState;
    using P = Phase;
    // Times add up within a case. Sleeps of 29,999 and 30,000 ms give 59,999 suspended, and just
    // the second one, at the threshold, stops the timer. In the countdown 50,000 + 20,000 ms pass
    // the target, yet the sleep found by the same observation comes first: the timer awaits resume
    // and finishes at the observation after it. 31 minutes of the plan are 25 of work, 5 of break
    // and 1 of the next work, so 26 worked and 24 left. The recovery goes back to 0 because
    // observing had not closed the span open since the start.
    const std::vector<TimerCase> cases = {
        {"stopwatch: pause, resume and finish",
         TimerMode{Stopwatch{}},
         {{.awake = 5000, .expect = {S::Running, P::Work, 1, 5000}},
          {.awake = 1000, .op = Op::Pause},
          {.awake = 10'000, .expect = {S::Paused, P::Work, 1, 6000}},
          {.op = Op::Resume},
          {.awake = 2000, .expect = {S::Running, P::Work, 1, 8000}},
          {.awake = 500, .op = Op::Finish},
          {.awake = 9000, .expect = {S::Finished, P::Work, 1, 8500}}}},
        {"countdown first observed 10 s after its target",
         countdown(minute),
         {{.awake = minute + 10'000, .expect = {S::Finished, P::Work, 1, minute + 10'000, 0}},
          {.awake = 1000, .expect = {S::Finished, P::Work, 1, minute + 10'000, 0}}}},
        {"countdown target passed in the observation that finds a 30,000 ms suspension",
         countdown(minute),
         {{.awake = 50'000, .expect = {S::Running, P::Work, 1, 50'000, 10'000}},
          {.awake = 20'000, .asleep = 30'000, .expect = {S::AwaitingResume, P::Work, 1, 70'000, 0, 30'000}},
          {.op = Op::Resume},
          {.expect = {S::Finished, P::Work, 1, 70'000, 0, 30'000}}}},
        {"suspensions of 29,999 and 30,000 ms while running, and one while paused",
         TimerMode{Stopwatch{}},
         {{.awake = 1000, .asleep = 29'999, .expect = {S::Running, P::Work, 1, 1000, std::nullopt, 29'999}},
          {.asleep = 30'000, .expect = {S::AwaitingResume, P::Work, 1, 1000, std::nullopt, 59'999}},
          {.op = Op::Resume},
          {.awake = 1000, .op = Op::Pause},
          {.asleep = 3'600'000, .expect = {S::Paused, P::Work, 1, 2000, std::nullopt, 3'659'999}}}},
        {"wall drifts of 5,000 and 5,001 ms",
         TimerMode{Stopwatch{}},
         {{.awake = 1000, .wall_jump = 5000, .expect = {S::Running, P::Work, 1, 1000}},
          {.awake = 1000, .wall_jump = -5001, .expect = {S::Running, P::Work, 1, 2000, std::nullopt, 0, true}},
          {.awake = 1000, .expect = {S::Running, P::Work, 1, 3000, std::nullopt, 0, true}}}},
        {"a one-hour daylight-saving change",
         TimerMode{Stopwatch{}},
         {{.awake = 1000, .wall_jump = 3'600'000, .expect = {S::Running, P::Work, 1, 1000, std::nullopt, 0, true}}}},
        // The breaks move the plan through its phases but are not time worked.
        {"interval of 25 and 5 minutes over two cycles, at its boundaries",
         interval_25_5(),
         {{.awake = 25 * minute - 1, .expect = {S::Running, P::Work, 1, 25 * minute - 1, 1}},
          {.awake = 1, .expect = {S::Running, P::Break, 1, 25 * minute, 5 * minute}},
          {.awake = 2 * minute, .expect = {S::Running, P::Break, 1, 25 * minute, 180'000}},
          {.awake = 3 * minute, .expect = {S::Running, P::Work, 2, 25 * minute, 25 * minute}},
          {.awake = 25 * minute, .expect = {S::Running, P::Break, 2, 50 * minute, 5 * minute}},
          {.awake = 5 * minute - 1, .expect = {S::Running, P::Break, 2, 50 * minute, 1}},
          {.awake = 1, .expect = {S::Finished, P::Break, 2, 50 * minute, 0}}}},
        {"one observation walks every missed phase",
         interval_25_5(),
         {{.awake = 31 * minute, .expect = {S::Running, P::Work, 2, 26 * minute, 24 * minute}},
          {.awake = 40 * minute, .expect = {S::Finished, P::Break, 2, 50 * minute, 0}}}},
        {"recovery drops the open span and measures nothing across the gap",
         TimerMode{Stopwatch{}},
         {{.awake = 10'000, .expect = {S::Running, P::Work, 1, 10'000}},
          {.awake = 5000, .op = Op::Recover},
          {.asleep = 100'000, .wall_jump = 7'200'000, .expect = {S::AwaitingResume, P::Work, 1, 0}},
          {.op = Op::Resume},
          {.awake = 1000, .expect = {S::Running, P::Work, 1, 1000}}}},
    };
    for (const TimerCase& c : cases) {
        // Names the case, and further down the step, in whatever check fails.
        SCOPED_TRACE(c.name);
        // Each case has a clock and a timer of its own, so cases do not affect one another, while
        // the steps within one build on those before.
        ScriptedClock clock;
        Timer timer = Timer::start(c.mode, clock.now());
        for (std::size_t index = 0; index < c.steps.size(); ++index) {
            SCOPED_TRACE(index);
            const Step& step = c.steps[index];
            // The three moves come before the operation, so it sees them together as one gap since
            // the last reading.
            clock.awake(step.awake);
            clock.asleep(step.asleep);
            clock.set_wall_by(step.wall_jump);
            switch (step.op) {
                case Op::Observe: {
                    const TimerStatusView view = timer.observe(clock);
                    EXPECT_EQ(seen_of(view), step.expect);
                    // Observing must leave the mode as it was given, also once the plan has moved
                    // through its phases.
                    EXPECT_EQ(view.mode, c.mode);
                    break;
                }
                // A refused transition ends the test here, since the steps after it would be
                // checked from the wrong state.
                case Op::Pause: ASSERT_TRUE(timer.pause(clock.now())); break;
                case Op::Resume: ASSERT_TRUE(timer.resume(clock.now())); break;
                case Op::Finish: timer.finish(clock.now()); break;
                // Takes no reading of the clock, so the time up to the exit cannot be measured and
                // is dropped.
                case Op::Recover: timer.recover_after_exit(); break;
            }
        }
    }
}

// The work within a counted total of an interval plan, and back: the least total holding it.
TEST(FocusTimer, CountsOnlyTheWorkPeriodsOfAnIntervalPlan) {
    const TimerMode plan = interval_25_5();
    // `counted` runs through work and breaks alike, `worked` leaves the breaks out. At 41 minutes
    // the first cycle has used 30, so 11 belong to the second period: 25 + 11 = 36. At 90 the plan
    // ended long ago, at 60, and the work stays at 50.
    const struct {
        std::uint64_t counted;
        std::uint64_t worked;
    } cases[] = {
        {0, 0},
        {10 * minute, 10 * minute},
        {25 * minute, 25 * minute},
        {28 * minute, 25 * minute},
        {30 * minute, 25 * minute},
        {41 * minute, 36 * minute},
        {55 * minute, 50 * minute},
        {90 * minute, 50 * minute},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.counted);
        EXPECT_EQ(worked_within(plan, c.counted), c.worked);
        // The way there and back keeps the work, but not the counted time: 28 minutes counted are
        // 25 worked, and those lead back to 25 counted.
        EXPECT_EQ(worked_within(plan, counted_for(plan, c.worked)), c.worked);
        EXPECT_LE(counted_for(plan, c.worked), c.counted);
    }
    // Every total from 25 to 30 minutes holds 25 of work; the least of them is the end of the work
    // period, before its break.
    EXPECT_EQ(counted_for(plan, 25 * minute), 25 * minute);
    // Without breaks the two measures are the same.
    EXPECT_EQ(worked_within(TimerMode{Stopwatch{}}, 7 * minute), 7 * minute);
    // The work is not cut at the target: 7 minutes on a countdown of one stay 7.
    EXPECT_EQ(counted_for(countdown(minute), 7 * minute), 7 * minute);
}

TEST(FocusTimer, RefusesToPauseOrResumeFromTheWrongStateAndChangesNothing) {
    ScriptedClock clock;
    Timer timer = Timer::start(TimerMode{Stopwatch{}}, clock.now());
    // A copy of the whole timer, so that the comparison after the refusal would show a change in
    // any of its fields.
    const Timer running = timer;
    EXPECT_EQ(english(timer.resume(clock.now()).error()), "This session is not paused.");
    EXPECT_EQ(timer, running);
    ASSERT_TRUE(timer.pause(clock.now()));
    const Timer paused = timer;
    EXPECT_EQ(english(timer.pause(clock.now()).error()), "This session is not running.");
    EXPECT_EQ(timer, paused);
    // Finishing works from the paused state too, and has no result to check. After it both other
    // transitions are refused with the texts they use elsewhere.
    timer.finish(clock.now());
    EXPECT_EQ(english(timer.pause(clock.now()).error()), "This session is not running.");
    EXPECT_EQ(english(timer.resume(clock.now()).error()), "This session is not paused.");
    // A finished timer only notes what later observations see.
    clock.asleep(40'000);
    const TimerStatusView view = timer.observe(clock);
    // 40 s asleep are past the 30 s that would make a running timer await its resume, but a
    // finished one stays finished and just adds them to its suspended time.
    EXPECT_EQ(view.state, TimerState::Finished);
    EXPECT_EQ(view.suspended_ms, 40'000U);
}

TEST(FocusTimer, ValidatesAModeWithTheFirstFaultsText) {
    // The parts of an interval are checked in the order work, break, cycles, and the first fault
    // answers: with all three at 0 the text is the one for work. The limits themselves are
    // allowed, so 86,400,000 ms, which is 24 hours, passes and one more does not.
    const struct {
        TimerMode mode;
        const char* text;  // empty: valid
    } cases[] = {
        {TimerMode{Stopwatch{}}, ""},
        {countdown(86'400'000), ""},
        {countdown(86'400'001), "Zelvo counts a maximum of 24 hours for the countdown."},
        {countdown(0), "Choose a duration for the countdown."},
        {TimerMode{Interval{0, 0, 0}}, "Choose a duration for the work period."},
        {TimerMode{Interval{1, 0, 1}}, "Choose a duration for the break."},
        {TimerMode{Interval{1, 86'400'001, 1}}, "Zelvo counts a maximum of 24 hours for the break."},
        {TimerMode{Interval{1, 1, 25}}, "Choose between 1 and 24 cycles."},
        {TimerMode{Interval{1, 1, 0}}, "Choose between 1 and 24 cycles."},
        {TimerMode{Interval{1, 1, 24}}, ""},
    };
    for (const auto& c : cases) {
        // The modes have no names here, so a failure shows the mode as JSON.
        SCOPED_TRACE(json::to_value(c.mode).dump());
        const auto valid = c.mode.validate();
        EXPECT_EQ(valid ? std::string() : english(valid.error()), c.text);
    }
}

// Gives one string for either outcome, the timer written back or the reader's message, so a single
// table can hold both kinds of case.
std::string reading_of_timer(std::string_view text) {
    const auto timer = json::read<Timer>(parsed(text));
    return timer ? json::to_value(*timer).dump() : timer.error().message;
}

TEST(FocusTimer, ReadsAndWritesItsStoredForm) {
    // Carries a `stateLabel`, which the timer does not store, and lacks both clock readings.
    const std::string running =
        R"({"mode":{"kind":"interval","workMs":1500000,"breakMs":300000,"cycles":2},"state":"running",)"
        R"("stateLabel":null,"phase":"break","cycle":1,"accumulatedWorkMs":7,"suspendedMs":0,"clockChanged":false})";
    // How strict the reading is depends on the place. The timer ignores keys it does not know and
    // a stopwatch ignores a stray `targetMs`, while a countdown and a clock reading refuse an
    // unknown key. A state may come as `{"paused":null}` and is written back as plain `"paused"`.
    const struct {
        std::string text;
        std::string read;  // what it writes back, or the reader's text
    } cases[] = {
        // Unknown keys of the timer are ignored; missing readings are none.
        {running, R"({"mode":{"kind":"interval","workMs":1500000,"breakMs":300000,"cycles":2},"state":"running",)"
                  R"("phase":"break","cycle":1,"accumulatedWorkMs":7,"suspendedMs":0,"clockChanged":false,)"
                  R"("startedAt":null,"lastSeen":null})"},
        {R"({"mode":{"kind":"stopwatch","targetMs":5},"state":{"paused":null},"phase":"work","cycle":1,)"
         R"("accumulatedWorkMs":0,"suspendedMs":0,"clockChanged":true,"lastSeen":{"wallMs":-1,"unbiasedMs":1,)"
         R"("elapsedMs":2}})",
         R"({"mode":{"kind":"stopwatch"},"state":"paused","phase":"work","cycle":1,"accumulatedWorkMs":0,)"
         R"("suspendedMs":0,"clockChanged":true,"startedAt":null,)"
         R"("lastSeen":{"unbiasedMs":1,"elapsedMs":2,"wallMs":-1}})"},
        {R"({"mode":{"kind":"countdown","targetMs":5,"x":1},"state":"running","phase":"work","cycle":1,)"
         R"("accumulatedWorkMs":0,"suspendedMs":0,"clockChanged":false})",
         "unknown field `x`, expected `targetMs`"},
        {R"({"mode":["interval",1,2],"state":"running","phase":"work","cycle":1,"accumulatedWorkMs":0,)"
         R"("suspendedMs":0,"clockChanged":false})",
         "invalid length 2, expected struct variant TimerMode::Interval with 3 elements"},
        {R"({"mode":"stopwatch","state":"running","phase":"work","cycle":1,"accumulatedWorkMs":0,)"
         R"("suspendedMs":0,"clockChanged":false})",
         R"(invalid type: string "stopwatch", expected internally tagged enum TimerMode)"},
        {R"({"mode":{"kind":"lap"},"state":"running","phase":"work","cycle":1,"accumulatedWorkMs":0,)"
         R"("suspendedMs":0,"clockChanged":false})",
         "unknown variant `lap`, expected one of `stopwatch`, `countdown`, `interval`"},
        {R"({"mode":{"kind":"stopwatch"},"state":"running","phase":"work","cycle":1,"accumulatedWorkMs":0,)"
         R"("suspendedMs":0,"clockChanged":false,"startedAt":{"unbiasedMs":1,"elapsedMs":2,"wallMs":3,"x":0}})",
         "unknown field `x`, expected one of `unbiasedMs`, `elapsedMs`, `wallMs`"},
        {R"({"mode":{"kind":"stopwatch"},"state":"running","phase":"work","cycle":1,"accumulatedWorkMs":0,)"
         R"("suspendedMs":0,"clockChanged":false,"startedAt":7})",
         "invalid type: integer `7`, expected struct Instant"},
        {R"({"mode":{"kind":"stopwatch"},"state":"Running","phase":"work","cycle":1,"accumulatedWorkMs":0,)"
         R"("suspendedMs":0,"clockChanged":false})",
         "unknown variant `Running`, expected one of `ready`, `running`, `paused`, `awaiting_resume`, `finished`"},
    };
    // The comparison is of exact text, so the order of the written keys is part of what is
    // checked.
    for (const auto& c : cases) EXPECT_EQ(reading_of_timer(c.text), c.read) << c.text;
}

TEST(FocusTimer, ShowsItsLabelsInTheStatusView) {
    ScriptedClock clock;
    Timer timer = Timer::start(TimerMode{Countdown{1000}}, clock.now());
    // This sleep is just long enough to stop the timer. It takes nothing from the countdown, which
    // still shows its 1000 ms and no time worked.
    clock.asleep(30'000);
    // The labels are put between the quotes as they are, so the comparison holds as long as their
    // texts need no escaping in JSON.
    EXPECT_EQ(json::to_value(timer.observe(clock)).dump(),
              R"({"mode":{"kind":"countdown","targetMs":1000},"state":"awaiting_resume","stateLabel":")" +
                  english_key("backend.focus.timer.awaitingResume") + R"(","explanation":")" +
                  english_key("backend.focus.timer.awaitingResumeExplanation") +
                  R"(","phase":"work","cycle":1,"workedMs":0,"remainingMs":1000,"suspendedMs":30000,)"
                  R"("clockChanged":false})");
}

// Sets TZ for the test's life and restores it.
class ZoneFor {
public:
    // The old value is copied before the change, since setenv may invalidate the pointer that
    // getenv gave. The environment belongs to the whole process, so no other thread should be
    // using it meanwhile.
    explicit ZoneFor(const char* zone) {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        setenv("TZ", zone, 1);
        // The C library may go on with the zone it already knows until it is told to read TZ
        // again.
        tzset();
    }
    // A copy would put the old zone back a second time, perhaps while another one is in use.
    ZoneFor(const ZoneFor&) = delete;
    ZoneFor& operator=(const ZoneFor&) = delete;
    ~ZoneFor() {
        // A variable that was not set is removed again; setting it to an empty text would not be
        // the same thing.
        if (saved_) setenv("TZ", saved_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    // Empty when TZ was not set, which differs from TZ set to an empty text.
    std::optional<std::string> saved_;
};

// A reading taken apart from the class under test, in UTC and cut to whole milliseconds, to
// compare it with.
std::int64_t unix_ms() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

TEST(SystemTimeSource, ReadsTheMachinesClocksAndTheLocalOffset) {
    const SystemTimeSource clock;
    // Repeated because the two clocks are separate: one reading could hide a moment in which the
    // unbiased one runs ahead of the other.
    for (int i = 0; i < 100; ++i) {
        const Instant now = clock.now();
        EXPECT_LE(now.unbiased_ms, now.elapsed_ms);
        EXPECT_GT(now.unbiased_ms, 0U);
    }
    {
        // In POSIX notation the number is counted westward, so minus one lies to the east. The
        // block ends the zone's life before the next one is set.
        const ZoneFor zone("ZLV-1");  // one hour east of UTC, no daylight-saving time
        // Time moves on between the readings, so the exact value cannot be foretold. The wall time
        // must lie between one reading before it and one after, both moved by the hour of the
        // zone.
        const std::int64_t before = unix_ms();
        const Instant now = clock.now();
        const std::int64_t after = unix_ms();
        EXPECT_GE(now.wall_ms, before + 3'600'000);
        EXPECT_LE(now.wall_ms, after + 3'600'000);
    }
    // Without an offset the wall time must agree with the system's UTC time itself, so nothing is
    // added to the bounds here.
    const ZoneFor utc("UTC");
    const std::int64_t before = unix_ms();
    const std::int64_t wall = clock.now().wall_ms;
    EXPECT_GE(wall, before);
    // The upper bound is read at this point, after the wall time, so it cannot lie before it
    // unless the system's clock is set back.
    EXPECT_LE(wall, unix_ms());
}

}  // namespace
}  // namespace zelvo::apps::focus
