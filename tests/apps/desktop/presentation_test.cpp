// Presentation mode over the simulated desktop: sessions, windows kept above the others and
// put back, and the overlay tools this desktop cannot offer.
#include "apps/desktop/presentation.hpp"

#include <gtest/gtest.h>

#include "apps/desktop/desktop_fixtures.hpp"
#include "apps/desktop/desktop_state.hpp"
#include "apps/desktop/fake_supervisor.hpp"
#include "apps/desktop/layout_operations.hpp"
#include "services/handles/handles.hpp"
#include "support/english_messages.hpp"

namespace zelvo::desktop {
namespace {

// One simulated screen with two windows, 10 and 11, inspected once before the test body runs, so
// tokens[0] stands for window 10 and tokens[1] for window 11.
struct PresentationRig {
    PresentationRig() {
        sim.screens({{"DISPLAY1"}});
        sim.desktop->add_window(fixtures::sim_window(10, {0, 0, 800, 600}, "a.exe", "Main", "a"));
        sim.desktop->add_window(fixtures::sim_window(11, {100, 100, 800, 600}, "b.exe", "Main", "b"));
        inspect_again();
    }
    // The windows' tokens of a new inspection, in window order.
    std::vector<std::string> inspect_again() {
        // An inspection hands out new tokens and the earlier ones stop being accepted, so a test
        // that inspects again has to use the refreshed list.
        const auto view = inspect(state, handles, InspectTrigger::ExplicitAction);
        tokens.clear();
        // After a failed inspection the list stays empty, and indexing it in a test would then be
        // out of range.
        if (view)
            for (const WindowView& window : view->windows) tokens.push_back(window.token);
        return tokens;
    }
    // Sends no overlay configuration; a test that needs one calls use_presentation_tool directly.
    std::expected<PresentationView, DesktopError> tool(PresentationTool tool, std::optional<std::string> token = {}) {
        return use_presentation_tool(state, handles, {tool, std::move(token), std::nullopt});
    }

    // Has to be declared before state, whose initialiser takes the folder path and the adapter
    // from it; members are built in declaration order.
    fixtures::SimDesktopRig sim;
    apps::HandleStore handles;
    DesktopState state{sim.folder.path(), {sim.adapter, nullptr, nullptr}, nullptr, std::make_shared<FakeSupervisor>()};
    std::vector<std::string> tokens;
};

using Windows = std::vector<std::uint64_t>;

// The reasons the page shows for the overlay tools, in the tests' locale.
constexpr std::string_view magnify_unavailable_reason =
    "Magnification needs screen capture and an overlay window that this version of Zelvo does not have yet. It is "
    "not offered rather than pretending to magnify.";
// Compared whole both with the reason listed by a started session and with the text of a refused
// call, so the two places must carry the same wording.
constexpr std::string_view highlight_unavailable_reason =
    "Cursor highlighting needs the same overlay window and does not exist yet in this version of Zelvo.";

// Stopping with no session is a success with two empty lists, not an error.
TEST(Presentation, SessionsAreNumberedFromOneAndAStartDuringOneChangesNothing) {
    PresentationRig rig;
    const auto stopped = stop_presentation(rig.state);
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(stopped->released_windows.empty() && stopped->still_held.empty());
    // The token is a current one on purpose: an outdated token is refused earlier with Kind::Text,
    // and the missing session would never be reported.
    EXPECT_EQ(rig.tool(PresentationTool::KeepWindowVisible, rig.tokens[0]).error(),
              DesktopError::of(DesktopError::Kind::Unsupported,
                               testing::english_key("backend.desktop.presentation.thereIsNoPresentation")));

    const auto first = start_presentation(rig.state);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->session_id, 1U);
    EXPECT_FALSE(first->keeping_window);
    EXPECT_FALSE(first->capture_active);
    EXPECT_EQ(first->tools_available, std::vector<PresentationTool>{PresentationTool::KeepWindowVisible});
    ASSERT_EQ(first->tools_unavailable.size(), 2U);
    EXPECT_EQ(first->tools_unavailable[0].tool, PresentationTool::MagnifyRegion);
    EXPECT_EQ(first->tools_unavailable[0].reason, magnify_unavailable_reason);
    EXPECT_EQ(first->tools_unavailable[1].reason, highlight_unavailable_reason);
    // A start during a session returns the running one, still 1. Only the start after a stop moves
    // on to 2.
    EXPECT_EQ(start_presentation(rig.state)->session_id, 1U);
    ASSERT_TRUE(stop_presentation(rig.state));
    EXPECT_EQ(start_presentation(rig.state)->session_id, 2U);
}

TEST(Presentation, AWindowHeldTwiceIsHeldOnceAndPutBackByStop) {
    PresentationRig rig;
    ASSERT_TRUE(start_presentation(rig.state));
    // Keeping a window visible needs a token even while a session runs; leaving it out gives
    // NotFound.
    EXPECT_EQ(rig.tool(PresentationTool::KeepWindowVisible).error().kind, DesktopError::Kind::NotFound);
    ASSERT_TRUE(rig.tool(PresentationTool::KeepWindowVisible, rig.tokens[1]));
    const auto again = rig.tool(PresentationTool::KeepWindowVisible, rig.tokens[1]);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->keeping_window);
    // Window 11 appears once here and once in released_windows, so the second hold added no second
    // entry that a stop would have to undo.
    EXPECT_EQ(rig.sim.desktop->topmost_windows(), Windows{11});
    const auto stopped = stop_presentation(rig.state);
    EXPECT_EQ(stopped->released_windows, Windows{11});
    EXPECT_TRUE(stopped->still_held.empty());
    EXPECT_TRUE(rig.sim.desktop->topmost_windows().empty());
}

// Both tools are tried with an outdated token, first without a session and then inside one. The
// answer is Kind::Text in all four cases, so neither the missing session nor the unavailable
// overlay hides the token error.
TEST(Presentation, ATokenIsRefusedBeforeTheSessionIsLookedAt) {
    PresentationRig rig;
    const std::string earlier = rig.tokens[0];
    rig.inspect_again();
    for (const PresentationTool tool : {PresentationTool::KeepWindowVisible, PresentationTool::MagnifyRegion}) {
        EXPECT_EQ(rig.tool(tool, earlier).error().kind, DesktopError::Kind::Text);
        ASSERT_TRUE(start_presentation(rig.state));
        EXPECT_EQ(rig.tool(tool, earlier).error().kind, DesktopError::Kind::Text);
        // Ends the session so that the next tool in the loop also starts without one.
        ASSERT_TRUE(stop_presentation(rig.state));
    }
}

TEST(Presentation, TheOverlayToolsAreRefusedAndLeaveTheSessionAsItWas) {
    PresentationRig rig;
    ASSERT_TRUE(start_presentation(rig.state));
    // No token is passed, so the call gets past the token check and the refusal carries the same
    // reason the session lists for this tool.
    EXPECT_EQ(rig.tool(PresentationTool::MagnifyRegion).error(),
              DesktopError::of(DesktopError::Kind::Unsupported, std::string(magnify_unavailable_reason)));
    // A configuration that names the tool is supplied, which shows that the refusal does not come
    // from its absence.
    PresentationOverlayConfig config;
    config.tool = PresentationTool::HighlightCursor;
    EXPECT_EQ(use_presentation_tool(rig.state, rig.handles, {PresentationTool::HighlightCursor, std::nullopt, config})
                  .error()
                  .text,
              highlight_unavailable_reason);
    // Starting again serves to read the running session: id 1 means that the refusals did not end
    // it.
    const auto view = start_presentation(rig.state);
    EXPECT_EQ(view->session_id, 1U);
    EXPECT_FALSE(view->capture_active);
}

TEST(Presentation, AWindowThatCannotBePutBackStaysHeldForTheNextStopUntilAStartForgetsIt) {
    PresentationRig rig;
    ASSERT_TRUE(start_presentation(rig.state));
    ASSERT_TRUE(rig.tool(PresentationTool::KeepWindowVisible, rig.tokens[0]));
    ASSERT_TRUE(rig.tool(PresentationTool::KeepWindowVisible, rig.tokens[1]));
    // Makes putting back window 10 fail for the coming stop; the stop after that succeeds.
    rig.sim.desktop->fail_next_topmost(10, 5);
    auto stopped = stop_presentation(rig.state);
    EXPECT_EQ(stopped->released_windows, Windows{11});
    EXPECT_EQ(stopped->still_held, Windows{10});
    // No session is running by now, yet stop tries the leftover window again and reports only 10,
    // because 11 was already released.
    stopped = stop_presentation(rig.state);
    EXPECT_EQ(stopped->released_windows, Windows{10});
    EXPECT_TRUE(stopped->still_held.empty());

    ASSERT_TRUE(start_presentation(rig.state));
    // The token from the first inspection still works in a new session; starting and stopping do
    // not replace tokens.
    ASSERT_TRUE(rig.tool(PresentationTool::KeepWindowVisible, rig.tokens[0]));
    rig.sim.desktop->fail_next_topmost(10, 5);
    EXPECT_EQ(stop_presentation(rig.state)->still_held, Windows{10});
    // The start drops window 10 from the held list, so the stop that follows has nothing to
    // release.
    EXPECT_FALSE(start_presentation(rig.state)->keeping_window);
    EXPECT_TRUE(stop_presentation(rig.state)->released_windows.empty());
}

}  // namespace
}  // namespace zelvo::desktop
