// The zone, align, distribute and rescue planners on hand-made inventories.
#include "apps/desktop/layout_planners.hpp"

#include <limits>

#include <gtest/gtest.h>

#include "apps/desktop/desktop_fixtures.hpp"

namespace zelvo::desktop {
namespace {

using fixtures::monitor;
using fixtures::one_screen;
using fixtures::protected_window;
using fixtures::window;

// Used for work areas whose right edge, left plus width, no longer fits in 32 bits, so a plain
// int32 sum in a planner would overflow.
constexpr std::int32_t max_i32 = std::numeric_limits<std::int32_t>::max();

// An unknown id is recorded as a failure and gives an empty layout, so the test goes on and may
// report further mismatches caused by it.
ZoneLayout layout(std::string_view id) {
    for (ZoneLayout candidate : builtin_zone_layouts())
        if (candidate.id == id) return candidate;
    ADD_FAILURE() << "no layout " << id;
    return {};
}

std::vector<Rect> targets(const LayoutDraft& draft) {
    std::vector<Rect> rects;
    for (const LayoutStep& step : draft.steps) rects.push_back(step.target);
    return rects;
}

// One primary screen whose bounds equal its work area, so the cases give a single rectangle and no
// taskbar comes into the sums.
WindowInventory on_work_area(Rect work, std::vector<ObservedWindow> windows) {
    return {{monitor("A", work, work, true)}, std::move(windows), 1, false, false};
}

TEST(ZonePlans, CellsShareTheWorkAreaOfTheWindowsScreen) {
    // In "main and side" a column is 1920 / 3 = 640 wide and a row 520 high: cell 1 covers two
    // columns and both rows, cell 3 starts at 1280, 520. For 1921 pixels a column is still 640,
    // and the one left over stays unused at the right. At the 32-bit edge the second half would
    // start at max - 500 and end beyond the range, so it is pushed left to max - 1000 and keeps
    // its width of 1000.
    const struct {
        const char* what;
        const char* layout;
        Rect work;
        std::vector<std::uint32_t> cells;
        std::vector<Rect> targets;
    } cases[] = {
        {"halves", "halves", {0, 0, 1920, 1040}, {1, 2}, {{0, 0, 960, 1040}, {960, 0, 960, 1040}}},
        {"main and side", "main-side", {0, 0, 1920, 1040}, {1, 3}, {{0, 0, 1280, 1040}, {1280, 520, 640, 520}}},
        {"a quarter left of the origin", "quarters", {-1920, 0, 1920, 1080}, {4}, {{-960, 540, 960, 540}}},
        {"thirds of 1921 pixels leave the last column free",
         "thirds",
         {0, 0, 1921, 1080},
         {1, 2, 3},
         {{0, 0, 640, 1080}, {640, 0, 640, 1080}, {1280, 0, 640, 1080}}},
        {"a work area at the 32-bit edge",
         "halves",
         {max_i32 - 1500, 0, 2000, 1000},
         {2},
         {{max_i32 - 1000, 0, 1000, 1000}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ObservedWindow> windows;
        std::vector<ZoneAssignment> assignments;
        // The cell number also serves as the window's handle, so window 3 goes to cell 3. The
        // windows start in the corner of the work area, which makes its screen their home.
        for (std::uint32_t cell : c.cells) {
            windows.push_back(window(cell, {c.work.left, c.work.top, 100, 100}));
            assignments.push_back({cell, cell});
        }
        auto draft = plan_zone_assignments(on_work_area(c.work, windows), layout(c.layout), assignments);
        ASSERT_TRUE(draft);
        EXPECT_EQ(targets(*draft), c.targets);
    }
}

TEST(ZonePlans, WindowsThatCannotBePlacedAreReportedNotRefused) {
    const WindowInventory inventory =
        one_screen({window(1, {0, 0, 100, 100}), protected_window(2, {0, 0, 100, 100}, "too powerful"),
                    window(3, {0, 0, 100, 100})});
    // Window 1 asks for cell 4, which "thirds" does not have, and window 2 is protected; both are
    // reported while window 3 is still planned. Window 3 is named twice and gets two steps, the
    // second for column three at 2 × 640 = 1280.
    auto draft = plan_zone_assignments(inventory, layout("thirds"), {{1, 4}, {2, 1}, {3, 2}, {3, 3}});
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->missing_entries, (std::vector<std::uint64_t>{1}));
    EXPECT_EQ(draft->protected_entries, (std::vector<ProtectedEntry>{{2, "too powerful"}}));
    ASSERT_EQ(draft->steps.size(), 2U);
    EXPECT_EQ(draft->steps[0].entry_id, 3U);
    EXPECT_EQ(draft->steps[1].target, (Rect{1280, 0, 640, 1040}));
    EXPECT_EQ(draft->steps[0].label, "window 3");

    // Without a screen there is no work area to divide, and the window is again listed as missing,
    // with no error.
    const WindowInventory no_screens{{}, {window(1, {0, 0, 100, 100})}, 1, false, false};
    EXPECT_EQ(plan_zone_assignments(no_screens, layout("halves"), {{1, 1}})->missing_entries,
              (std::vector<std::uint64_t>{1}));
}

TEST(ZonePlans, TheWholePlanIsRefusedForTooManyOrUnknownWindows) {
    std::vector<ObservedWindow> windows;
    std::vector<ZoneAssignment> assignments;
    // All the windows are protected and share cell 1. Neither matters to the limit, which counts
    // assignments: 33 are refused, while 32 give a valid draft.
    for (std::uint64_t handle = 1; handle <= 33; ++handle) {
        windows.push_back(protected_window(handle, {0, 0, 10, 10}, "no"));
        assignments.push_back({handle, 1});
    }
    EXPECT_EQ(plan_zone_assignments(one_screen(windows), layout("halves"), assignments),
              std::unexpected(DesktopError::too_many(33, 32)));
    assignments.pop_back();
    EXPECT_TRUE(plan_zone_assignments(one_screen(windows), layout("halves"), assignments));
    // A handle that is not in the inventory refuses the whole plan, window 1 included. This
    // differs from an unknown cell, which is just reported.
    EXPECT_EQ(plan_zone_assignments(one_screen(windows), layout("halves"), {{1, 1}, {99, 1}}),
              std::unexpected(DesktopError::of(DesktopError::Kind::NotFound)));
}

TEST(HomeMonitor, OverlapDecidesThenThePrimaryThenTheFirst) {
    // The primary screen is the second one, so falling back to the primary and falling back to the
    // first give different results.
    const WindowInventory two{{monitor("A", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}),
                               monitor("B", {1920, 0, 1920, 1080}, {1920, 0, 1920, 1040}, true)},
                              {},
                              1,
                              false,
                              false};
    EXPECT_EQ(home_monitor(two, {100, 100, 500, 500})->key, "A");
    // The window spans 1420 to 2420 and the screens meet at 1920, so 500 of its pixels lie on each
    // side.
    EXPECT_EQ(home_monitor(two, {1420, 0, 1000, 500})->key, "B");  // equal halves: the later screen
    EXPECT_EQ(home_monitor(two, {9000, 9000, 10, 10})->key, "B");  // none: the primary
    WindowInventory no_primary = two;
    no_primary.monitors[1].primary = false;
    EXPECT_EQ(home_monitor(no_primary, {9000, 9000, 10, 10})->key, "A");
    // With no screens the result is a null pointer, which callers must check before using it.
    EXPECT_EQ(home_monitor(WindowInventory{}, {0, 0, 10, 10}), nullptr);
}

TEST(AlignPlans, WindowsKeepTheirSizeWithinTheWorkArea) {
    // Right: 1920 - 800 = 1120, and since 700 + 600 passes 1040, the top also moves up to 440. A
    // window 2000 wide does not fit and is cut to 1920. Centred vertically, the top is (1040 -
    // 240) / 2 = 400. In the last case the work area's right edge lies beyond the 32-bit range,
    // and the window ends at the largest value instead.
    const struct {
        const char* what;
        Alignment alignment;
        Rect window;
        Rect work;
        Rect target;
    } cases[] = {
        {"right", Alignment::Right, {10, 700, 800, 600}, {0, 0, 1920, 1040}, {1120, 440, 800, 600}},
        {"left", Alignment::Left, {500, 100, 800, 600}, {0, 0, 1920, 1040}, {0, 100, 800, 600}},
        {"bottom", Alignment::Bottom, {500, 100, 800, 600}, {0, 0, 1920, 1040}, {500, 440, 800, 600}},
        {"centre of a wider window",
         Alignment::CentreHorizontally,
         {300, 10, 2000, 500},
         {0, 0, 1920, 1040},
         {0, 10, 1920, 500}},
        {"centre vertically",
         Alignment::CentreVertically,
         {300, 0, 400, 240},
         {0, 0, 1920, 1040},
         {300, 400, 400, 240}},
        {"right at the 32-bit edge",
         Alignment::Right,
         {max_i32 - 900, 0, 100, 100},
         {max_i32 - 1000, 0, 2000, 1000},
         {max_i32 - 100, 0, 100, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto draft = plan_alignment(on_work_area(c.work, {window(1, c.window)}), {1}, c.alignment);
        ASSERT_TRUE(draft);
        EXPECT_EQ(targets(*draft), std::vector<Rect>{c.target});
    }
}

TEST(DistributePlans, WindowsShareOneScreenInTheirOrderAlongTheAxis) {
    const WindowInventory two{{monitor("A", {0, 0, 1000, 800}, {0, 0, 1000, 800}, true),
                               monitor("B", {1000, 0, 1000, 800}, {1000, 0, 1000, 800})},
                              {window(1, {500, 0, 10, 10}), window(2, {100, 0, 10, 10}), window(3, {100, 50, 10, 10}),
                               window(4, {1200, 0, 10, 10}), protected_window(5, {0, 0, 10, 10}, "no")},
                              1,
                              false,
                              false};
    // The protected window 5 is reported and takes no share, so the width is divided by three:
    // 1000 / 3 = 333, with one pixel left over. The order follows the left edges, 100, 100 and
    // 500, which puts window 1 last although it was named first.
    auto across = plan_distribution(two, {1, 2, 3, 5}, DistributeAxis::Horizontal);
    ASSERT_TRUE(across);
    EXPECT_EQ(targets(*across), (std::vector<Rect>{{0, 0, 333, 800}, {333, 0, 333, 800}, {666, 0, 333, 800}}));
    EXPECT_EQ(across->steps[0].entry_id, 2U);  // same left edge: request order
    EXPECT_EQ(across->steps[1].entry_id, 3U);
    EXPECT_EQ(across->protected_entries.size(), 1U);

    // Both windows have top 0, so the request order stands and window 4 comes first. Its screen B
    // takes them both, even window 1, which was on A, and the height is split into 800 / 2 = 400.
    auto second_screen = plan_distribution(two, {4, 1}, DistributeAxis::Vertical);
    ASSERT_TRUE(second_screen);
    EXPECT_EQ(targets(*second_screen), (std::vector<Rect>{{1000, 0, 1000, 400}, {1000, 400, 1000, 400}}));

    // The same handle 33 times over: repeats count towards the limit of 32 here too.
    std::vector<std::uint64_t> too_many(33, 1);
    EXPECT_EQ(plan_distribution(two, too_many, DistributeAxis::Horizontal),
              std::unexpected(DesktopError::too_many(33, 32)));
}

TEST(RescuePlans, LostWindowsComeBackToThePrimaryScreen) {
    // First case: the left edge is pulled back to 1920 - 1000 = 920 and the top of 100 is kept.
    // Second: the window reaches down to row 20 of screen B, above its work area at 100, so it is
    // lost; going from 150 % to 100 % it shrinks to 1000 / 1.5 = 666 by 466. In the last two, -936
    // + 1000 leaves 64 visible rows and -937 leaves 63, which decides between staying and moving.
    const struct {
        const char* what;
        std::vector<ObservedMonitor> monitors;
        ObservedWindow window;
        std::vector<Rect> targets;
        std::vector<std::string> missing_monitors;
    } cases[] = {
        {"far to the right",
         {monitor("A", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true)},
         window(1, {5000, 100, 1000, 700}),
         {{920, 100, 1000, 700}},
         {""}},
        {"from a 150 % screen whose work area it misses",
         {monitor("A", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true, 100),
          monitor("B", {1920, 0, 1280, 720}, {1920, 100, 1280, 620}, false, 150)},
         window(1, {2000, -680, 1000, 700}, "B"),
         {{1920 - 666, 0, 666, 466}},
         {}},
        {"overlapping a work area by 60 × 64 is visible",
         {monitor("A", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true)},
         window(1, {-940, -936, 1000, 1000}),
         {},
         {}},
        {"by 60 × 63 it is lost",
         {monitor("A", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true)},
         window(1, {-940, -937, 1000, 1000}, "A"),
         {{0, 0, 1000, 1000}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Unlike the other planners this one returns a plain draft: it picks the windows itself,
        // so there is no request that could be refused.
        const LayoutDraft draft = plan_rescue({c.monitors, {c.window}, 1, false, false});
        EXPECT_EQ(targets(draft), c.targets);
        EXPECT_EQ(draft.missing_monitors, c.missing_monitors);
        // The step's note names the screen the window goes to by its label, not its key. The loop
        // does nothing for the case without steps.
        for (const LayoutStep& step : draft.steps)
            EXPECT_EQ(step.approximation, "The window was outside the visible area. It goes to «A label».");
    }
}

TEST(RescuePlans, ProtectedWindowsAreListedAndAnEmptyDesktopGivesNothing) {
    // Window 4 lies far outside and would need rescuing, but being protected it is listed with its
    // reason and gets no step. Window 5 is visible and appears in neither list.
    const LayoutDraft draft = plan_rescue(
        one_screen({protected_window(4, {9000, 0, 100, 100}, "elevated"), window(5, {100, 100, 100, 100})}));
    EXPECT_TRUE(draft.steps.empty());
    EXPECT_EQ(draft.protected_entries, (std::vector<ProtectedEntry>{{4, "elevated"}}));
    // The window counts as lost, but with no screen to bring it to the draft stays wholly empty,
    // without even a missing entry. The zone planner does report the window in that situation.
    EXPECT_EQ(plan_rescue(WindowInventory{{}, {window(1, {9000, 0, 10, 10})}, 1, false, false}), LayoutDraft{});
}

}  // namespace
}  // namespace zelvo::desktop
