// The desktop state's window operations over the simulated desktop, where the commands'
// flows through zelvo-invoke do not reach: the zone presets, the follow-session trigger,
// the reasons of windows left alone, and a remembered layout too large to keep.
#include "apps/desktop/layout_operations.hpp"

#include <gtest/gtest.h>

#include "apps/desktop/desktop_fixtures.hpp"
#include "apps/desktop/desktop_state.hpp"
#include "apps/desktop/fake_supervisor.hpp"
#include "services/handles/handles.hpp"
#include "support/english_messages.hpp"

namespace zelvo::desktop {
namespace {

// Members are built from top to bottom, and the state's initialiser uses the folder and the
// adapter of sim, so sim must stay first. The constructor body runs last: the screen is added
// after the state already exists, but before a test inspects.
struct OperationsRig {
    OperationsRig() { sim.screens({{"DISPLAY1"}}); }
    fixtures::SimDesktopRig sim;
    apps::HandleStore handles;
    DesktopState state{sim.folder.path(), {sim.adapter, nullptr, nullptr}, nullptr, std::make_shared<FakeSupervisor>()};
};

// The presets are compared by position, so their order is part of what is checked. Names go
// through the message keys, which lets the English wording change without touching this test.
TEST(ZoneLayoutViews, FourPresetsWithTheirGridsAndCellIds) {
    struct Expected {
        std::string id;
        std::uint32_t columns;
        std::uint32_t rows;
        std::vector<std::uint32_t> cells;
        std::string name_key;
    };
    // The last preset has a 3 × 2 grid, six squares, but three cells, so cells are not the same as
    // squares. The planner test shows its first cell covering two columns and both rows.
    const Expected expected[] = {{"halves", 2, 1, {1, 2}, "backend.desktop.zones.twoHalves"},
                                 {"thirds", 3, 1, {1, 2, 3}, "backend.desktop.zones.threeColumns"},
                                 {"quarters", 2, 2, {1, 2, 3, 4}, "backend.desktop.zones.fourQuadrants"},
                                 {"main-side", 3, 2, {1, 2, 3}, "backend.desktop.zones.mainAndSide"}};
    const std::vector<ZoneLayoutView> views = zone_layout_views();
    // Must be an ASSERT: the loop below uses one index for both lists and would read past the end
    // of expected if there were more views.
    ASSERT_EQ(views.size(), std::size(expected));
    for (std::size_t at = 0; at < views.size(); ++at) {
        EXPECT_EQ(views[at].id, expected[at].id);
        EXPECT_EQ(views[at].name, testing::english_key(expected[at].name_key));
        EXPECT_EQ(views[at].columns, expected[at].columns) << views[at].id;
        EXPECT_EQ(views[at].rows, expected[at].rows) << views[at].id;
        EXPECT_EQ(views[at].cells, expected[at].cells) << views[at].id;
    }
}

TEST(Inspect, TheFollowSessionTriggerWaitsForTheOption) {
    OperationsRig rig;
    // Following the session is off in a new state, so this trigger is refused until the option is
    // set, whereas an explicit action needs no option.
    const auto refused = inspect(rig.state, rig.handles, InspectTrigger::FollowSession);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              DesktopError::of(DesktopError::Kind::Unsupported,
                               testing::english_key("backend.desktop.inventory.monitoringSessionIsNot")));
    // The refused inspection left no inventory behind, so asking about its windows is an error and
    // not an empty list.
    EXPECT_EQ(unsupported_windows(rig.state).error().kind, DesktopError::Kind::NotInspected);
    EXPECT_TRUE(set_follow_session(rig.state, true)->enabled);
    const auto followed = inspect(rig.state, rig.handles, InspectTrigger::FollowSession);
    ASSERT_TRUE(followed);
    EXPECT_TRUE(followed->follow_session);
    // Still 1, so the refused attempt did not count as an inspection.
    EXPECT_EQ(followed->revision, 1U);
}

TEST(UnsupportedWindows, EachWindowLeftAloneGivesItsReasonRepeatsKept) {
    OperationsRig rig;
    // Windows 1 and 3 belong to one process, 9, that cannot be opened; window 2 has its own
    // process that can. This gives two windows with an identical reason and one with none.
    for (const std::uint64_t handle : {1U, 2U, 3U}) {
        platform::SimWindow window =
            fixtures::sim_window(handle, {0, 0, 400, 300}, handle == 2 ? "free.exe" : "admin.exe");
        window.window.process_id = handle == 2 ? 2 : 9;
        window.process_openable = handle == 2;
        rig.sim.desktop->add_window(window);
    }
    ASSERT_TRUE(inspect(rig.state, rig.handles, InspectTrigger::ExplicitAction));
    const std::string reason = testing::english_key("backend.desktop.windowsAdapter.itBelongsToProcess");
    // The reason appears twice, once for each window, although both belong to the same process.
    // Merging equal texts would lose the number of windows left alone.
    EXPECT_EQ(unsupported_windows(rig.state), (std::vector<std::string>{reason, reason}));
}

TEST(ApplyLayout, RememberingMoreThan64WindowsRefusesBeforeAnyWindowMoves) {
    OperationsRig rig;
    // At left 50000 the windows are far off the single screen, so each one needs a rescue step.
    // Sixty-five is one more than can be remembered.
    for (std::uint64_t handle = 1; handle <= 65; ++handle)
        rig.sim.desktop->add_window(
            fixtures::sim_window(handle, {50000, 0, 400, 300}, "app.exe", "Main", "lost " + std::to_string(handle)));
    const auto inspected = inspect(rig.state, rig.handles, InspectTrigger::ExplicitAction);
    ASSERT_TRUE(inspected);
    const auto plan = plan_rescue(rig.state, rig.handles, inspected->revision);
    ASSERT_TRUE(plan);
    // The rescue plan itself takes more than the 32 windows that the plans made from a list of
    // windows allow, so the refusal below comes from remembering and not from planning.
    ASSERT_EQ(plan->steps.size(), 65U);
    // The fields are the plan id, the plan revision, the inspection revision and whether to
    // remember the previous layout.
    const auto refused = apply_layout(rig.state, {plan->plan_id, 1, inspected->revision, true});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, DesktopError::Kind::TooMany);
    // The second number of the error is the limit, 64.
    EXPECT_EQ(refused.error().second, 64U);
    // The first window has not moved and no partial layout was stored: the count is checked before
    // either is touched.
    EXPECT_EQ(rig.sim.desktop->window(1)->window.rect.left, 50000);
    EXPECT_FALSE(rig.state.previous_layout());
    // The refused plan stays stored and applies without remembering.
    const auto applied = apply_layout(rig.state, {plan->plan_id, 1, inspected->revision, false});
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->lines.size(), 65U);
    // Checks just that the window has left its old place; where a rescued window lands is covered
    // by the planner tests.
    EXPECT_NE(rig.sim.desktop->window(1)->window.rect.left, 50000);
}

}  // namespace
}  // namespace zelvo::desktop
