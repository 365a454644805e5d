// The window adapter over the simulated desktop, and the inspection that keeps its inventory.
#include <limits>

#include <gtest/gtest.h>

#include "apps/desktop/desktop_fixtures.hpp"
#include "apps/desktop/desktop_state.hpp"
#include "apps/desktop/fake_supervisor.hpp"
#include "support/english_messages.hpp"

namespace zelvo::desktop {
namespace {

using fixtures::sim_window;

// Adds a DesktopState to the simulated rig for tests that need revisions, the kept inventory or
// the follow session; tests of the adapter alone use the plain rig. The order of members matters:
// the base is built first, so folder and adapter exist, and supervisor comes before state because
// the initialiser of state takes it.
struct Inspector : fixtures::SimDesktopRig {
    std::shared_ptr<FakeSupervisor> supervisor = std::make_shared<FakeSupervisor>();
    DesktopState state{folder.path(), {adapter, nullptr, nullptr}, nullptr, supervisor};
};

// Each case starts from one ordinary window, changes facts in it and reads back what the adapter
// lists. Hidden and owned windows are left out of the list; the others stay in it with an access
// level and, unless they are manageable, a notice saying why.
TEST(WindowInventory, AccessAndNoticeFollowTheWindowsFacts) {
    const std::string no_area = "this window has no usable area and is not a candidate for arranging";
    const std::string tool = "it is a system tool window and Zelvo does not arrange it";
    const std::string elevated = "it belongs to a program with more permissions than Zelvo";
    const struct {
        const char* what;
        void (*shape)(platform::SimWindow&);
        std::optional<WindowAccess> access;  // none: not listed
        std::optional<std::string> notice;
    } cases[] = {
        {"an ordinary window", [](platform::SimWindow&) {}, WindowAccess::Manageable, std::nullopt},
        {"no title, though its process opens", [](platform::SimWindow& w) { w.window.title.clear(); },
         WindowAccess::NotCandidate, no_area},
        {"no width", [](platform::SimWindow& w) { w.window.rect.width = 0; }, WindowAccess::NotCandidate, no_area},
        {"a tool window", [](platform::SimWindow& w) { w.window.tool_window = true; }, WindowAccess::NotCandidate,
         tool},
        {"a window not to activate", [](platform::SimWindow& w) { w.window.no_activate = true; },
         WindowAccess::NotCandidate, tool},
        {"a process that cannot be opened", [](platform::SimWindow& w) { w.process_openable = false; },
         WindowAccess::Elevated, elevated},
        {"no process named, as many X programs leave it",
         [](platform::SimWindow& w) {
             // The id makes the difference: with id 0 and no name the window stays manageable,
             // while the next case clears the name alone and expects Elevated.
             w.window.process_id = 0;
             w.process_name.clear();
         },
         WindowAccess::Manageable, std::nullopt},
        {"a process that is gone", [](platform::SimWindow& w) { w.process_name.clear(); }, WindowAccess::Elevated,
         elevated},
        {"hidden", [](platform::SimWindow& w) { w.window.visible = false; }, std::nullopt, std::nullopt},
        {"owned", [](platform::SimWindow& w) { w.window.owner = 7; }, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new desktop per case keeps windows from piling up, so the list holds one window or
        // none.
        fixtures::SimDesktopRig rig;
        rig.screens({{"A"}});
        platform::SimWindow window = sim_window(1, {10, 10, 800, 600});
        c.shape(window);
        rig.desktop->add_window(window);
        auto listed = rig.adapter->list_windows();
        ASSERT_TRUE(listed);
        // Leaves before the checks below, because front() on an empty list is undefined.
        if (!c.access) {
            EXPECT_TRUE(listed->empty());
            continue;
        }
        ASSERT_EQ(listed->size(), 1U);
        EXPECT_EQ(listed->front().access, *c.access);
        EXPECT_EQ(listed->front().notice, c.notice);
    }
}

// Ordinals are given per program and class before hidden windows are dropped from the list. In the
// order added, hidden takes Doc 0, first Doc 1 and second Doc 2, while other_class starts its own
// count at Palette 0. Counting listed windows alone would make first 0, so hiding or showing one
// window would renumber the others.
TEST(WindowInventory, HiddenWindowsUseUpInstanceOrdinalsOfTheirProgramAndClass) {
    fixtures::SimDesktopRig rig;
    rig.screens({{"A"}});
    platform::SimWindow hidden = sim_window(1, {0, 0, 100, 100}, "Editor.EXE", "Doc");
    hidden.window.visible = false;
    hidden.window.process_id = 50;
    platform::SimWindow first = sim_window(2, {0, 0, 100, 100}, "Editor.EXE", "Doc");
    first.window.process_id = 50;
    platform::SimWindow other_class = sim_window(3, {0, 0, 100, 100}, "Editor.EXE", "Palette");
    other_class.window.process_id = 50;
    platform::SimWindow second = sim_window(4, {0, 0, 100, 100}, "Editor.EXE", "Doc");
    second.window.process_id = 50;
    for (const auto& window : {hidden, first, other_class, second}) rig.desktop->add_window(window);

    auto listed = rig.adapter->list_windows();
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 3U);
    // The adapter lowers the case of the program's name, here from Editor.EXE.
    EXPECT_EQ(listed->at(0).application, "editor.exe");
    EXPECT_EQ(listed->at(0).instance_ordinal, 1U);
    EXPECT_EQ(listed->at(1).instance_ordinal, 0U);
    EXPECT_EQ(listed->at(2).instance_ordinal, 2U);
}

// With the border between the screens at x = 1920, the first window spans 1000 to 2000 and has 920
// columns on A against 80 on B. The second spans 1420 to 2420, 500 on each side, and the tie goes
// to B. A window that overlaps no screen gets an empty monitor name, not an error.
TEST(WindowInventory, AWindowBelongsToTheMonitorItOverlapsMost) {
    const struct {
        const char* what;
        platform::ScreenRect rect;
        std::string monitor;
    } cases[] = {
        {"mostly on the left screen", {1000, 0, 1000, 500}, "A"},
        {"exactly on the border: the later screen", {1420, 0, 1000, 500}, "B"},
        {"outside every screen", {5000, 5000, 100, 100}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Inspector rig;
        rig.screens({{"A", 0, 0}, {"B", 1920, 0}});
        rig.desktop->add_window(sim_window(1, c.rect));
        auto inventory = rig.state.inspect_windows(InspectTrigger::ExplicitAction);
        ASSERT_TRUE(inventory);
        EXPECT_EQ(inventory->windows.at(0).monitor, c.monitor);
    }
}

// The work area of A is its height less the 40 given to lay_out_monitor: 1080 - 40 = 1040. Labels
// give the size after scaling, so B at 200 percent reads 3840 / 2 by 2160 / 2, that is 1920×1080,
// and only the primary screen is labelled as such instead of by its name.
TEST(WindowInventory, MonitorsCarryTheirScaleLabelAndWorkArea) {
    fixtures::SimDesktopRig rig;
    rig.screens({{"A", 0, 0, 1920, 1080}, {"B", 1920, 0, 3840, 2160}, {"C", 3840, 0, 1280, 1024}});
    rig.desktop->lay_out_monitor("A", {100, 40, false});
    rig.desktop->lay_out_monitor("B", {200, 0, false});
    rig.desktop->lay_out_monitor("C", {100, 0, true});

    auto monitors = rig.adapter->list_monitors();
    ASSERT_TRUE(monitors);
    ASSERT_EQ(monitors->size(), 3U);
    EXPECT_EQ(
        monitors->at(0),
        (ObservedMonitor{"A", "Primary screen (1920×1080)", true, 100, {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true}));
    EXPECT_EQ(monitors->at(1).label, "B (1920×1080)");
    EXPECT_TRUE(monitors->at(1).scale_observed);
    EXPECT_EQ(monitors->at(1).scale_percent, 200U);
    EXPECT_FALSE(monitors->at(2).scale_observed);
    // One monitor without an observed scale is enough to clear the flag for the whole session,
    // though A and B have theirs.
    EXPECT_FALSE(rig.adapter->session_flags().scale_observed);

    rig.desktop->lay_out_monitor("C", {100, 0, false});
    rig.desktop->set_remote_session(true);
    const SessionFlags flags = rig.adapter->session_flags();
    EXPECT_TRUE(flags.scale_observed);
    EXPECT_TRUE(flags.remote_session);
}

// Only a successful inspection takes a revision number and replaces the kept inventory. The steps
// build on each other: succeed, fail on too many windows, forget, then succeed again.
TEST(WindowInventory, RevisionsCountInspectionsAndAFailedOneKeepsTheLastInventory) {
    Inspector rig;
    rig.screens({{"A"}});
    rig.desktop->add_window(sim_window(1, {0, 0, 800, 600}));
    auto first = rig.state.inspect_windows(InspectTrigger::ExplicitAction);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->revision, 1U);

    // Handles 2 to 257 join handle 1, which makes 257 windows, one over the limit of 256.
    for (std::uint64_t handle = 2; handle <= 257; ++handle)
        rig.desktop->add_window(sim_window(handle, {0, 0, 800, 600}));
    EXPECT_EQ(rig.state.inspect_windows(InspectTrigger::ExplicitAction),
              std::unexpected(DesktopError::too_many(257, 256)));
    EXPECT_EQ(rig.state.inventory_snapshot(), *first);

    // Back to exactly 256 windows, which is still accepted.
    rig.desktop->remove_window(257);
    // Forgetting drops the inventory but not the counter. The next success is therefore revision
    // 2, and a caller still holding revision 1 is told that it changed instead of being given
    // other windows under the same number.
    ASSERT_TRUE(rig.state.forget_inspection());
    EXPECT_EQ(rig.state.inventory_snapshot(), std::unexpected(DesktopError::of(DesktopError::Kind::NotInspected)));
    auto second = rig.state.inspect_windows(InspectTrigger::ExplicitAction);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->revision, 2U);
    EXPECT_EQ(second->windows.size(), 256U);
    EXPECT_EQ(rig.state.inventory_at_revision(1), std::unexpected(DesktopError::changed(1, 2)));
}

// The same call fails and then succeeds with nothing but the follow session switched on in
// between, so the refusal depends on that switch and not on the state of the desktop.
TEST(WindowInventory, TheFollowTriggerNeedsTheFollowSession) {
    Inspector rig;
    rig.screens({{"A"}});
    auto refused = rig.state.inspect_windows(InspectTrigger::FollowSession);
    ASSERT_FALSE(refused);
    EXPECT_EQ(testing::english(refused.error().message()),
              "This operation is not supported in this session: the follow session is not on");
    ASSERT_TRUE(rig.state.set_follow_session(true));
    EXPECT_TRUE(rig.state.inspect_windows(InspectTrigger::FollowSession));
}

TEST(WindowInventory, MovesReportWhereTheWindowLandedOrWhyItDidNot) {
    fixtures::SimDesktopRig rig;
    rig.screens({{"A"}});
    for (std::uint64_t handle = 1; handle <= 4; ++handle) rig.desktop->add_window(sim_window(handle, {0, 0, 100, 100}));
    // Each fault is tied to one handle, so window 1 moves normally and the other three each show
    // one way to miss the target.
    rig.desktop->fail_next_move(2, {platform::SimMoveFault::Kind::Refuse, 5, {}});
    rig.desktop->fail_next_move(3, {platform::SimMoveFault::Kind::LandElsewhere, 0, {-7, 0, 974, 1047}});
    rig.desktop->fail_next_move(4, {platform::SimMoveFault::Kind::Vanish, 0, {}});
    const Rect target{0, 0, 960, 1040};

    EXPECT_EQ(rig.adapter->set_window_rect(1, target), target);
    EXPECT_EQ(
        rig.adapter->set_window_rect(2, target),
        std::unexpected(DesktopError::of(DesktopError::Kind::WindowsRefused, "The window system did not allow it.")));
    // Landing elsewhere counts as success: the caller gets the rectangle the window really took
    // and has to compare it with the target itself.
    EXPECT_EQ(rig.adapter->set_window_rect(3, target), (Rect{-7, 0, 974, 1047}));
    EXPECT_EQ(rig.adapter->set_window_rect(4, target), std::unexpected(DesktopError::of(DesktopError::Kind::NotFound)));
}

// A refusal reads as what it means, never as a status number of another system.
TEST(WindowInventory, SaysWhyTheWindowSystemRefusedInPlainWords) {
    // Code 0 has a sentence of its own, and a code without one, such as 87, is quoted by number so
    // that the reason is not lost.
    const struct {
        std::uint32_t code;
        std::string reason;
    } cases[] = {
        {platform::access_denied, "The window system did not allow it."},
        {platform::no_answer, "The window system did not answer."},
        {platform::invalid_window_handle, "The window no longer exists."},
        {0, "The window system gave no reason."},
        {87, "The window system answered with error 87."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(window_system_reason(c.code), c.reason);
    }
    // Keeping a window on top that has gone since it was listed.
    fixtures::SimDesktopRig rig;
    rig.screens({{"A"}});
    // Handle 404 was not added to this desktop. Here a missing window comes back as WindowsRefused
    // with a reason, unlike set_window_rect above, where a window that vanishes gives NotFound.
    EXPECT_EQ(rig.adapter->set_topmost(404, true),
              std::unexpected(DesktopError::of(DesktopError::Kind::WindowsRefused, "The window no longer exists.")));
}

}  // namespace
}  // namespace zelvo::desktop
