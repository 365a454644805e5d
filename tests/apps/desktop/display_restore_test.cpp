/*
 * Runs the restore loop and its single-attempt function against a display that refuses chosen
 * configurations, then runs the loop through the adapter that keeps configurations in a text file.
 * Time is simulated: the loop's sleep hook advances a counter, its clock hook reads that counter,
 * and the scripted display stamps applies with it, so the expected times are exact. The counter
 * lives in Surroundings, which therefore has to be built before the display that refers to it.
 */
#include "apps/desktop/display_restore.hpp"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apps/desktop/test_display_adapter.hpp"
#include "core/json_read.hpp"
#include "support/test_support.hpp"

namespace zelvo::desktop {
namespace {

// Two screens and a primary set this apart from the fallback below, which has neither, so the
// recorded value alone tells which form was applied.
const Topology previous{TopologyMode::Extend, {{"A", 1920, 1080, 59940, 0}, {"B", 1280, 1024, 75000, 0}}, "A"};
const Topology single_screen{TopologyMode::Internal, {}, std::nullopt};

// A display whose applies fail for the configurations it is told to refuse; it records
// every apply it is asked for, with the clock at that moment.
class ScriptedDisplay final : public DisplayAdapter {
public:
    explicit ScriptedDisplay(const std::uint64_t& clock) : clock_(clock) {}

    std::vector<Topology> refused;
    std::vector<std::pair<std::uint64_t, Topology>> applies;

    std::string describe() const override { return "ScriptedDisplay"; }
    std::expected<Topology, DisplayError> query_topology() override { return single_screen; }
    std::expected<std::vector<DisplayMode>, DisplayError> list_modes(std::string_view) override { return {}; }
    std::expected<DisplayMode, DisplayError> current_mode(std::string_view) override { return unread(); }
    std::expected<DisplayMode, DisplayError> registry_mode(std::string_view) override { return unread(); }
    std::expected<void, DisplayError> validate_topology(const Topology&) override { return {}; }
    // The apply is recorded before the refusal is decided, so refused applies count too. A refusal
    // needs the whole configuration to equal a listed one.
    std::expected<void, DisplayError> apply_topology(const Topology& topology) override {
        applies.emplace_back(clock_, topology);
        if (std::ranges::find(refused, topology) != refused.end())
            return std::unexpected(DisplayError{DisplayError::Kind::ConfigurationWasNotApplied, "refused"});
        return {};
    }

private:
    static std::unexpected<DisplayError> unread() {
        return std::unexpected(DisplayError{DisplayError::Kind::CouldNotRead, "x"});
    }
    // A reference, not a copy: a copied value would stamp every apply with the starting time. The
    // clock has to outlive the display.
    const std::uint64_t& clock_;
};

// A manual clock that the sleeper advances, the parent's presence and queued commands.
struct Surroundings {
    // Starts far from zero, so a deadline mistaken for an absolute time would show: 15000 is
    // already past here, while start plus 15000 is 1'015'000.
    std::uint64_t clock = 1'000'000;
    bool parent = true;
    std::deque<std::optional<WatchdogMessage>> commands;  // one per turn; empty: nothing more
    std::vector<std::uint64_t> sleeps;

    // The closures capture `this`, so the object must stay alive and in place while the hooks are
    // in use.
    WatchHooks hooks() {
        return {
            .now_ms = [this] { return clock; },
            .next_command = [this]() -> std::optional<WatchdogMessage> {
                // A queued nullopt and an exhausted queue look the same to the loop. Queued
                // nullopts delay the command behind them by one turn.
                if (commands.empty()) return std::nullopt;
                auto next = commands.front();
                commands.pop_front();
                return next;
            },
            .parent_present = [this] { return parent; },
            .sleep_ms =
                [this](std::uint64_t ms) {
                    sleeps.push_back(ms);
                    clock += ms;
                },
        };
    }
};

// Version 1 is the one the loop accepts. The deadline counts from the start of the watch, not from
// the clock's zero.
WatchdogHello hello_with(std::uint64_t deadline_ms) { return WatchdogHello{1, deadline_ms, previous}; }

// With the parent absent the first attempt comes at once, at 1'000'000, instead of at the 15000 ms
// deadline.
TEST(WatchAndRestore, ParentGoneWithEveryFormRefused) {
    Surroundings around;
    around.parent = false;
    ScriptedDisplay display(around.clock);
    display.refused = {previous, single_screen};
    const auto report = watch_and_restore(hello_with(15000), display, around.hooks());
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(*report, WatchdogReport(ReportRestoreFailed{std::string(restore_refused_text)}));
    // Three attempts, 200 ms apart, each the previous configuration then the single screen.
    ASSERT_EQ(display.applies.size(), 6u);
    EXPECT_EQ(display.applies[0], std::make_pair(std::uint64_t{1'000'000}, previous));
    EXPECT_EQ(display.applies[1], std::make_pair(std::uint64_t{1'000'000}, single_screen));
    // Index 4 opens the third attempt, at two applies each, and two sleeps have passed by then:
    // 1'000'000 + 2 × 200.
    EXPECT_EQ(display.applies[4].first, 1'000'400u);
    // Two sleeps for three attempts: the last failure is reported without another wait.
    EXPECT_EQ(around.sleeps, (std::vector<std::uint64_t>{200, 200}));
}

// The parent is there but sends nothing, so the waits have to end exactly at 1'000'000 + 15'000.
// The first apply succeeds, and neither the single screen nor a retry follows.
TEST(WatchAndRestore, SilentParentWaitsForTheDeadline) {
    Surroundings around;
    ScriptedDisplay display(around.clock);
    const auto report = watch_and_restore(hello_with(15000), display, around.hooks());
    EXPECT_EQ(report, WatchdogReport(ReportRestored{}));
    ASSERT_EQ(display.applies.size(), 1u);
    EXPECT_EQ(display.applies[0], std::make_pair(std::uint64_t{1'015'000}, previous));
}

// The apply count shows how far the loop went: one attempt with both forms refused costs 2. In the
// last row the parent is gone and the first turn is silent, so one attempt fails; the keep read on
// the next turn then ends the watch before a second attempt.
TEST(WatchAndRestore, CommandsDecide) {
    const struct {
        std::string name;
        std::vector<std::optional<WatchdogMessage>> commands;
        bool parent;
        std::vector<Topology> refused;
        WatchdogReport report;
        std::size_t applies;
    } cases[] = {
        {"keep before the deadline", {std::nullopt, KeepDisplays{}}, true, {}, ReportKept{}, 0},
        {"revert-now makes one attempt, without grace",
         {RevertNow{}},
         true,
         {previous, single_screen},
         ReportRestoreFailed{std::string(restore_refused_text)},
         2},
        {"revert-now restores", {RevertNow{}}, true, {}, ReportRestored{}, 1},
        {"the single screen when the previous one is refused",
         {RevertNow{}},
         true,
         {previous},
         ReportRestoredSingleScreen{},
         2},
        {"keep obeyed between retries",
         {std::nullopt, KeepDisplays{}},
         false,
         {previous, single_screen},
         ReportKept{},
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Surroundings around;
        around.parent = c.parent;
        around.commands.assign(c.commands.begin(), c.commands.end());
        ScriptedDisplay display(around.clock);
        display.refused = c.refused;
        EXPECT_EQ(watch_and_restore(hello_with(15000), display, around.hooks()), c.report);
        EXPECT_EQ(display.applies.size(), c.applies);
    }
}

// The state starts at 500 with a deadline of 1000 and a grace of 10'000, so time runs out at
// 11'500. A failed attempt at that very moment is final; at 11'499 it is still pending, and the
// third attempt ends the retries.
TEST(AttemptDisplayRestore, RetriesStopAtThreeAttemptsOrPastTheGrace) {
    const std::uint64_t unused_clock = 0;
    ScriptedDisplay display(unused_clock);
    display.refused = {previous, single_screen};
    const ReportRestoreFailed failed{std::string(restore_refused_text)};
    const struct {
        std::string name;
        std::vector<std::uint64_t> attempt_times;
        std::vector<RestoreOutcome> outcomes;
    } cases[] = {
        {"three attempts", {0, 200, 400}, {RestorePending{}, RestorePending{}, failed}},
        {"past the deadline and its grace", {1000, 11'500}, {RestorePending{}, failed}},
        {"just before it", {1000, 11'499, 11'499}, {RestorePending{}, RestorePending{}, failed}},
        {"a clock before the start counts as no time", {0, 0, 0}, {RestorePending{}, RestorePending{}, failed}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // For times below 500, a plain unsigned subtraction of the start would wrap to a huge
        // elapsed time and make the first failure final. The rows that begin at 0 expect a pending
        // outcome instead.
        RestoreState state{previous, 500, 1000, 10'000};
        std::vector<RestoreOutcome> outcomes;
        for (const std::uint64_t now : c.attempt_times)
            outcomes.push_back(attempt_display_restore(state, display, now));
        EXPECT_EQ(outcomes, c.outcomes);
        EXPECT_TRUE(state.finished);
    }
    // The counter goes from UINT32_MAX - 1 to UINT32_MAX on the first call and must not wrap to 0
    // on the second. The attempt count makes these calls final, since only 5 ms have passed.
    RestoreState saturating{previous, 0, UINT64_MAX, 10'000, UINT32_MAX - 1};
    EXPECT_EQ(attempt_display_restore(saturating, display, 5), RestoreOutcome(failed));
    EXPECT_EQ(attempt_display_restore(saturating, display, 5), RestoreOutcome(failed));
    EXPECT_EQ(saturating.attempts, UINT32_MAX);
}

TEST(WatchAndRestore, RefusesAnotherContractVersion) {
    Surroundings around;
    ScriptedDisplay display(around.clock);
    const auto report = watch_and_restore(WatchdogHello{2, 15000, previous}, display, around.hooks());
    ASSERT_FALSE(report.has_value());
    EXPECT_EQ(report.error(), (DisplayError{DisplayError::Kind::WindowsDoesNotAllow,
                                            "the automatic display restore is not compatible (version 2)"}));
    // The version is checked before the display is touched.
    EXPECT_TRUE(display.applies.empty());
}

TEST(TestFileDisplayAdapter, ReportsItsFirstLineAndAppendsEachApply) {
    testing::TempDir folder;
    const auto path = folder / "display.txt";
    TestFileDisplayAdapter display(path);
    EXPECT_EQ(display.query_topology(), single_screen);  // no file yet
    ASSERT_TRUE(display.apply_topology(previous).has_value());
    EXPECT_EQ(
        testing::read_text(path),
        R"({"mode":"extend","modes":[{"monitor":"A","width":1920,"height":1080,"refreshMhz":59940,"orientationDegrees":0},)"
        R"({"monitor":"B","width":1280,"height":1024,"refreshMhz":75000,"orientationDegrees":0}],"primary":"A"})"
        "\n");
    // The apply above wrote the file's first line, which is the one read back; later applies
    // append behind it.
    EXPECT_EQ(display.query_topology(), previous);

    // Blank lines before the first entry and whitespace around it are skipped, and the `extend`
    // line after it is ignored. The mode may also be an object with one key.
    testing::write_text(path,
                        "\n \t\r\n{\"mode\":{\"clone\":null},\"modes\":[]} \r\n{\"mode\":\"extend\",\"modes\":[]}\n");
    EXPECT_EQ(display.query_topology(), (Topology{TopologyMode::Clone, {}, std::nullopt}));
    // `Clone` with a capital is not a known mode. An unreadable first entry gives the single
    // screen; the valid second line is not tried.
    testing::write_text(path, "\n{\"mode\":\"Clone\",\"modes\":[]}\n{\"mode\":\"extend\",\"modes\":[]}\n");
    EXPECT_EQ(display.query_topology(), single_screen);

    EXPECT_TRUE(display.list_modes("A")->empty());
    EXPECT_EQ(display.current_mode("A").error(),
              (DisplayError{DisplayError::Kind::CouldNotRead, "the screen «A» is not in the current configuration"}));
    EXPECT_EQ(display.describe(), "TestFileDisplayAdapter { path: \"" + path.string() + "\" }");
}

TEST(TestFileDisplayAdapter, RestoringThroughItAddsOneLine) {
    testing::TempDir folder;
    const auto path = folder / "display.txt";
    const std::string current = R"({"mode":"internal","modes":[],"primary":null})";
    testing::write_text(path, current + "\n");
    TestFileDisplayAdapter display(path);
    Surroundings around;
    around.commands = {RevertNow{}};
    EXPECT_EQ(watch_and_restore(hello_with(15000), display, around.hooks()), WatchdogReport(ReportRestored{}));
    // The seeded line must survive, and everything after it has to parse as one configuration.
    const std::string text = testing::read_text(path);
    ASSERT_TRUE(text.starts_with(current + "\n"));
    EXPECT_EQ(json::read_text<Topology>(text.substr(current.size() + 1)), previous);

    // A folder that does not exist: every attempt fails, and the third is final.
    TestFileDisplayAdapter nowhere(folder / "missing" / "display.txt");
    // Without a parent the attempts begin at once, so the two sleeps counted below are retry gaps
    // and not waits for the deadline.
    Surroundings orphan;
    orphan.parent = false;
    EXPECT_EQ(watch_and_restore(hello_with(15000), nowhere, orphan.hooks()),
              WatchdogReport(ReportRestoreFailed{std::string(restore_refused_text)}));
    EXPECT_EQ(orphan.sleeps.size(), 2u);
    EXPECT_EQ(nowhere.apply_topology(previous).error().kind, DisplayError::Kind::ConfigurationWasNotApplied);
}

}  // namespace
}  // namespace zelvo::desktop
