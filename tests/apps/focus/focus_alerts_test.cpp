// Focus alerts: the events derived from two consecutive views as one table, their written
// form, and the policy kept as the first record of "alerts".
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "apps/focus/focus_alerts.hpp"
#include "apps/focus/focus_state.hpp"
#include "core/json_write.hpp"
#include "platform/sim/fake_environment.hpp"
#include "support/english_messages.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::focus {
namespace {

using zelvo::testing::english_key;
using zelvo::testing::TempDir;
using K = AlertKind;

// Pairs of timer views go through alert_events_between, and the tests check which alerts come out,
// in what order and with what text. The helper fixes one interval mode of two cycles, so two views
// differ only in phase, cycle, state, suspended time and clock flag. The policy plays two parts:
// its sound and visual flags are copied into each derived event, and it is itself saved and loaded
// through the "alerts" collection. The storage test is one sequence, in which each save raises the
// revision that later steps rely on.
TimerStatusView view(Phase phase, std::uint32_t cycle, TimerState state = TimerState::Running,
                     std::uint64_t suspended = 0, bool clock_changed = false) {
    return TimerStatusView{.mode = TimerMode{Interval{1000, 500, 2}},
                           .state = state,
                           .phase = phase,
                           .cycle = cycle,
                           .suspended_ms = suspended,
                           .clock_changed = clock_changed};
}

// Order and repeats are kept, so comparing with the expected list checks the sequence and number
// of events as well as their kinds.
std::vector<AlertKind> kinds_of(const std::vector<AlertEvent>& events) {
    std::vector<AlertKind> kinds;
    for (const AlertEvent& event : events) kinds.push_back(event.kind);
    return kinds;
}

TEST(FocusAlerts, DeriveEventsFromTwoConsecutiveViews) {
    using P = Phase;
    using S = TimerState;
    // An empty `before` means there is no earlier reading, which raises nothing even if the
    // session is already finished. A phase change is named after the span being left, and spans
    // skipped between readings add nothing: work 1 to break 2 passes over break 1 and work 2 yet
    // gives one WorkSpanEnded. Suspension needs the total to grow, as from 0 to 3, and the clock
    // alert needs its flag to go from false to true.
    const struct {
        const char* name;
        std::optional<TimerStatusView> before;
        TimerStatusView after;
        std::vector<AlertKind> raised;
    } cases[] = {
        {"the first view after a start, even a finished one", std::nullopt, view(P::Break, 2, S::Finished), {}},
        {"nothing changed", view(P::Work, 1), view(P::Work, 1), {}},
        {"work 1 to work 2", view(P::Work, 1), view(P::Work, 2), {K::BreakEnded}},
        {"work 1 to break 2", view(P::Work, 1), view(P::Break, 2), {K::WorkSpanEnded}},
        {"break 1 to break 2", view(P::Break, 1), view(P::Break, 2), {K::BreakEnded}},
        {"break 1 to work 2", view(P::Break, 1), view(P::Work, 2), {K::BreakEnded}},
        {"the last break ending", view(P::Break, 2), view(P::Break, 2, S::Finished), {K::SessionEnded}},
        {"the last work span, then the end",
         view(P::Work, 2),
         view(P::Break, 2, S::Finished),
         {K::WorkSpanEnded, K::SessionEnded}},
        {"finished and finished again", view(P::Break, 2, S::Finished), view(P::Break, 2, S::Finished), {}},
        {"a suspension of a few milliseconds",
         view(P::Work, 1),
         view(P::Work, 1, S::Running, 3),
         {K::SuspensionDetected}},
        {"a clock already changed", view(P::Work, 1, S::Running, 0, true), view(P::Work, 1, S::Running, 0, true), {}},
        {"in order: suspension, clock, phase, end",
         view(P::Work, 1, S::Running, 10),
         view(P::Break, 2, S::Finished, 20, true),
         {K::SuspensionDetected, K::ClockChanged, K::WorkSpanEnded, K::SessionEnded}},
    };
    // Both flags are the reverse of the default policy, so events built without the caller's
    // policy would fail the loop below.
    const AlertPolicy policy{.sound = true, .visual = false};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<AlertEvent> events = alert_events_between(c.before, c.after, policy, 1234);
        EXPECT_EQ(kinds_of(events), c.raised);
        for (const AlertEvent& event : events) {
            EXPECT_EQ(event.at_wall_ms, 1234);
            EXPECT_TRUE(event.sound);
            EXPECT_FALSE(event.visual);
        }
    }
}

TEST(FocusAlerts, WriteEachEventWithTheTextOfItsKind) {
    // One step raises four kinds: suspended time grows from 0 to 1, the clock flag turns on, work
    // 1 is left and the session finishes. The indexes below rely on that order. The empty policy
    // is the default, hence sound false and visual true in the text, and -5 shows that a negative
    // wall time is written unchanged.
    const auto events =
        alert_events_between(view(Phase::Work, 1), view(Phase::Break, 2, TimerState::Finished, 1, true), {}, -5);
    json::Value written = json::to_value(events);
    EXPECT_EQ(written[0].dump(), R"({"kind":"suspension_detected","atWallMs":-5,"message":")" +
                                     english_key("backend.focus.alert.suspensionDetected") +
                                     R"(","sound":false,"visual":true})");
    EXPECT_EQ(written[1]["message"], english_key("backend.focus.alert.clockChanged"));
    EXPECT_EQ(written[2]["message"], english_key("backend.focus.alert.workSpanEnded"));
    EXPECT_EQ(written[3]["message"], english_key("backend.focus.alert.sessionEnded"));
    // Leaving a work span raises no BreakEnded, so its text is asked for directly.
    EXPECT_EQ(alert_message(AlertKind::BreakEnded), english_key("backend.focus.alert.breakEnded"));
}

TEST(FocusAlerts, KeepThePolicyAsTheOneRecordOfAlerts) {
    TempDir data;
    const FocusState state(data.path(), nullptr, std::make_shared<platform::FakeEnvironment>());
    // With nothing stored yet, loading gives the default instead of an error.
    EXPECT_EQ(load_alert_policy(state.store()), (AlertPolicy{.sound = false, .visual = true}));

    const auto saved = save_alert_policy(state.store(), AlertPolicy{.sound = true, .visual = false});
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, (AlertPolicyView{.sound = true, .visual = false}));
    auto stored = state.store().load_collection("alerts");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->revision, 1U);
    ASSERT_EQ(stored->records.size(), 1U);
    EXPECT_EQ(stored->records[0].dump(), R"({"sound":true,"visual":false})");
    EXPECT_EQ(load_alert_policy(state.store()), (AlertPolicy{.sound = true, .visual = false}));

    // A first record of another shape means the default; the next save replaces every record.
    ASSERT_TRUE(state.store().save_collection(
        "alerts", 1,
        {json::Value::object({{"sound", true}}), json::Value::object({{"sound", true}, {"visual", true}})}));
    // The first record lacks "visual", so the default is used; the second is complete but is not
    // tried, or sound would be true.
    EXPECT_EQ(load_alert_policy(state.store()), AlertPolicy{});
    ASSERT_TRUE(save_alert_policy(state.store(), AlertPolicy{.sound = true, .visual = true}));
    stored = state.store().load_collection("alerts");
    // The first save made revision 1, the direct write over it 2, and this save 3, without the
    // caller passing a revision.
    EXPECT_EQ(stored->revision, 3U);
    EXPECT_EQ(stored->records.size(), 1U);
}

}  // namespace
}  // namespace zelvo::apps::focus
