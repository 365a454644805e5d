// A live session observed by the backend: its end reaches the person as one notice from the
// desktop's notification service (simulated), with the desktop's sound when the policy asks for
// sound, and reaches the page where no service answers or the alert is only a sound.
#include <filesystem>

#include <gtest/gtest.h>

#include "apps/focus/focus_attention.hpp"
#include "apps/focus/focus_sessions.hpp"
#include "core/faults.hpp"
#include "focus_fixture.hpp"
#include "platform/sim/sim_notifications.hpp"
#include "support/windowless_app.hpp"

namespace zelvo::apps::focus {
namespace {

// A hub's backend without a window, on a focus state of its own.
struct ObservedFocus : testing::FocusFixture, zelvo::testing::WindowlessApp {
    // A countdown of a minute started, then its end observed by the backend alone.
    void end_a_countdown(AlertPolicy policy) {
        ASSERT_TRUE(save_alert_policy(state->store(), policy));
        ASSERT_TRUE(start_session(*state, StartSessionRequest{.goal = "Ler", .mode = TimerMode{Countdown{60'000}}}));
        attention.observe(app);  // the first reading: nothing raised yet
        clock->awake(61'000);
        attention.observe(app);
        attention.observe(app);  // nothing is raised twice
    }

    std::shared_ptr<platform::SimNotifications> desktop = std::make_shared<platform::SimNotifications>();
    FocusAttention attention{state, desktop};
};

TEST(FocusAttention, TheEndOfASessionBecomesOneNoticeWithTheDesktopsSoundWhenAsked) {
    for (const bool sound : {true, false}) {
        SCOPED_TRACE(sound);
        ObservedFocus focus;
        focus.end_a_countdown({.sound = sound, .visual = true});
        const auto shown = focus.desktop->shown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].title, "Focus session");
        EXPECT_EQ(shown[0].body, alert_message(AlertKind::SessionEnded));
        EXPECT_EQ(shown[0].sound_name, sound ? "complete" : "");
        EXPECT_TRUE(focus.page.seen.empty());
    }
}

TEST(FocusAttention, WithoutAServiceOrForASoundAloneThePageGetsTheAlert) {
    for (const bool service : {false, true}) {
        SCOPED_TRACE(service);
        ObservedFocus focus;
        if (!service) focus.desktop->offer(std::nullopt);
        focus.end_a_countdown(service ? AlertPolicy{.sound = true, .visual = false}
                                      : AlertPolicy{.sound = false, .visual = true});
        EXPECT_TRUE(focus.desktop->shown().empty());
        ASSERT_EQ(focus.page.seen.size(), 1u);
        EXPECT_EQ(focus.page.seen[0].first, focus_alerts_event);
        ASSERT_EQ(focus.page.seen[0].second.size(), 1u);
        EXPECT_EQ(focus.page.seen[0].second.at(0).at("kind"), "session_ended");
    }
}

TEST(FocusAttention, NoLiveSessionRaisesNothing) {
    ObservedFocus focus;
    focus.attention.observe(focus.app);
    EXPECT_TRUE(focus.desktop->shown().empty());
    EXPECT_TRUE(focus.page.seen.empty());
}

// The person finishes the session while the backend's observation holds its copy of the live
// session and has not written it yet: the finish stays stored, and the next run finds it.
TEST(FocusAttention, AFinishBetweenAnObservationsCopyAndItsWriteStaysStored) {
    const faults::Scope faults;
    ObservedFocus focus;
    ASSERT_TRUE(start_session(*focus.state, StartSessionRequest{.goal = "Rever", .mode = TimerMode{Stopwatch{}}}));
    focus.clock->awake(90'000);
    bool finished = false;
    faults::run_before_call(storing_session_copy_point, 1, [&] {
        const auto finish = finish_session(*focus.state, {.revision = 1, .notes = "feito", .next_step = "enviar"});
        finished = finish.has_value();
    });
    focus.attention.observe(focus.app);
    ASSERT_TRUE(finished);

    const auto read = focus.fresh_state()->read_sessions();
    ASSERT_TRUE(read);
    ASSERT_EQ(read->records.size(), 1u);
    const SessionRecord& stored = read->records[0];
    EXPECT_EQ(stored.state, SessionState::Finished);
    EXPECT_EQ(stored.worked_ms, 90'000U);
    EXPECT_EQ(stored.notes, "feito");
    EXPECT_EQ(stored.next_step, "enviar");
}

// The alert settings damaged while a session runs and put in quarantine by the backend's
// observation: the page's next observation explains it, the one after goes on as before.
TEST(FocusAttention, ADamagedFileTheObservationQuarantinedIsExplainedToThePage) {
    ObservedFocus focus;
    ASSERT_TRUE(start_session(*focus.state, StartSessionRequest{.goal = "Rever", .mode = TimerMode{Stopwatch{}}}));
    zelvo::testing::write_text(focus.state->store().collection_path("alerts"), "{\"schemaVersion\":");
    focus.attention.observe(focus.app);
    ASSERT_FALSE(std::filesystem::exists(focus.state->store().collection_path("alerts")));
    const auto explained = observe_session(*focus.state);
    ASSERT_FALSE(explained);
    EXPECT_EQ(render(explained.error()),
              "The records file was damaged. It was kept in “quarantine” and the app opened "
              "empty; nothing was deleted.");
    const auto next = observe_session(*focus.state);
    ASSERT_TRUE(next && *next);
}

}  // namespace
}  // namespace zelvo::apps::focus
