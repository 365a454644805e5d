// A live session observed by the backend: its end reaches the person as one notice from the
// desktop's notification service (simulated), with the desktop's sound when the policy asks for
// sound, and reaches the page where no service answers or the alert is only a sound.
#include <gtest/gtest.h>

#include "apps/focus/focus_attention.hpp"
#include "apps/focus/focus_sessions.hpp"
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

}  // namespace
}  // namespace zelvo::apps::focus
