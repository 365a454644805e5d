// Window profiles: capturing where windows stand in thousandths of their monitor's work area,
// and matching a saved profile against the windows open now.
#include "apps/desktop/window_profiles.hpp"

#include <gtest/gtest.h>

#include "apps/desktop/desktop_fixtures.hpp"
#include "support/english_messages.hpp"

namespace zelvo::desktop {
namespace {

using fixtures::monitor;
using fixtures::one_screen;

// The default process and class equal those of entry() below, so a test that leaves them out gets
// windows and entries of one identity, told apart by title and ordinal alone.
ObservedWindow app_window(std::uint64_t handle, std::string title, std::uint32_t ordinal,
                          std::string process = "notes.exe", std::string window_class = "Doc") {
    ObservedWindow window = fixtures::window(handle, {100, 50, 960, 540}, "A");
    window.title = std::move(title);
    window.instance_ordinal = ordinal;
    window.application = std::move(process);
    window.window_class = std::move(window_class);
    return window;
}

// The fixed place is the rectangle of app_window in thousandths of a 1920 by 1040 work area: 100 /
// 1920 gives 52, 50 / 1040 gives 48, 960 / 1920 gives 500 and 540 / 1040 gives 519. No scale is
// saved, so a plan does not resize unless the test sets one.
ProfileEntry entry(std::uint64_t id, std::string title, std::uint32_t ordinal, std::string process = "notes.exe",
                   std::string window_class = "Doc", std::string on = "A") {
    return {id,
            {std::move(process), std::move(window_class), ordinal},
            std::move(title),
            std::move(on),
            {52, 48, 500, 519},
            WindowState::Normal,
            std::nullopt};
}

WindowProfile profile_of(std::vector<ProfileEntry> entries) { return {"p", "Trabalho", std::move(entries)}; }

// Keeps the order of the steps, so comparing the result also checks that steps follow the order of
// the entries.
std::vector<std::uint64_t> step_windows(const LayoutDraft& draft) {
    std::vector<std::uint64_t> windows;
    for (const LayoutStep& step : draft.steps) windows.push_back(step.window);
    return windows;
}

// Fractions are cut toward zero, not rounded: 1000 of 1920 is 520.8 and is saved as 520, and -3000
// is -1562.5 and is saved as -1562. Positions may be negative, while sizes are held between 1 and
// 100000: 300000 of 1920 would be 156250 and is cut to 100000.
TEST(CaptureWindowProfile, ThousandthsOfTheWorkAreaWithWrapAndClamps) {
    struct Case {
        Rect window;
        RelativeRect saved;
    };
    const Case cases[] = {
        {{100, 50, 960, 540}, {52, 48, 500, 519}},
        {{-3000, 0, 960, 540}, {-1562, 0, 500, 519}},
        // A size below one thousandth is raised to 1; one beyond a hundred work areas is clamped.
        {{1000, 0, 1, 1}, {520, 0, 1, 1}},
        {{1919, 1039, 300000, 300000}, {999, 999, 100000, 100000}},
    };
    for (const Case& c : cases) {
        ObservedWindow window = fixtures::window(7, c.window);
        // Only the bounds are widened. The work area stays as it was, so the thousandths are still
        // measured against 1920 by 1040.
        WindowInventory inventory = one_screen({window});
        // The monitor is found by overlap, so a window outside every monitor is placed on one here.
        inventory.monitors.front().bounds = {-100000, -100000, 400000, 400000};
        const auto profile = capture_window_profile("p", "P", inventory, std::vector<std::uint64_t>{7});
        ASSERT_TRUE(profile) << c.window.left;
        EXPECT_EQ(profile->entries.front().relative, c.saved) << c.window.left;
    }
}

// Entries follow the order of the handles asked for, {2, 1}, and not that of the inventory, and
// their ids count from 1 in that same order. Window 2 therefore becomes entry 1.
TEST(CaptureWindowProfile, EntriesKeepIdentityMonitorStateAndKnownScale) {
    WindowInventory inventory{{monitor("A", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true),
                               monitor("B", {1920, 0, 1920, 1080}, {1920, 0, 1920, 1080}, false, 150)},
                              {app_window(1, "left", 0), app_window(2, "right", 1)},
                              1,
                              false,
                              false};
    inventory.windows[1].rect = {2000, 100, 800, 600};  // mostly on B
    inventory.windows[1].state = WindowState::Maximised;
    const auto profile = capture_window_profile("p", "P", inventory, std::vector<std::uint64_t>{2, 1});
    ASSERT_TRUE(profile);
    ASSERT_EQ(profile->entries.size(), 2U);
    const ProfileEntry& first = profile->entries[0];
    EXPECT_EQ(first.entry_id, 1U);
    EXPECT_EQ(first.identity, (WindowIdentity{"notes.exe", "Doc", 1}));
    EXPECT_EQ(first.title_hint, "right");
    EXPECT_EQ(first.monitor, "B");
    EXPECT_EQ(first.state, WindowState::Maximised);
    EXPECT_EQ(first.scale_percent, 150U);
    EXPECT_EQ(profile->entries[1].entry_id, 2U);
    EXPECT_EQ(profile->entries[1].scale_percent, std::nullopt);  // A's scale was not observed
}

// One unusable window refuses the whole capture, even next to a good one as in {1, 9} and {1, 2};
// no partial profile is returned. An empty request is refused as well.
TEST(CaptureWindowProfile, RefusalsOfTheWholeProfile) {
    WindowInventory inventory =
        one_screen({fixtures::window(1, {0, 0, 100, 100}), fixtures::protected_window(2, {0, 0, 100, 100}, "admin"),
                    fixtures::window(3, {5000, 5000, 100, 100})});
    // The same valid handle 65 times, so the number of handles is the only thing wrong with it.
    std::vector<std::uint64_t> sixty_five(65, 1);
    struct Case {
        std::vector<std::uint64_t> windows;
        DesktopError::Kind kind;
    };
    const Case cases[] = {
        {sixty_five, DesktopError::Kind::TooMany}, {{1, 9}, DesktopError::Kind::NotFound},
        {{1, 2}, DesktopError::Kind::Protected},   {{3}, DesktopError::Kind::ScreenNotObserved},
        {{}, DesktopError::Kind::NotInspected},
    };
    for (const Case& c : cases) {
        const auto profile = capture_window_profile("p", "P", inventory, c.windows);
        ASSERT_FALSE(profile) << c.windows.size();
        EXPECT_EQ(profile.error().kind, c.kind) << c.windows.size();
    }
    // The error carries the limit, 64, in second, and for a protected window its notice in text.
    EXPECT_EQ(capture_window_profile("p", "P", inventory, sixty_five).error().second, 64U);
    EXPECT_EQ(capture_window_profile("p", "P", inventory, std::vector<std::uint64_t>{2}).error().text, "admin");
    // Exactly 64 handles pass, and repeated handles are not refused.
    EXPECT_TRUE(capture_window_profile("p", "P", inventory, std::vector<std::uint64_t>(64, 1)));
}

// Planning cuts fractions too: 52 thousandths of 1920 is 99.84 and becomes 99, 48 of 1040 becomes
// 49 and 519 of 1040 becomes 539. A window captured at {100, 50, 960, 540} can so come back one
// pixel off, which is expected here.
TEST(PlanWindowProfile, ASavedPlaceComesBackOnTheSameWorkArea) {
    const LayoutDraft draft =
        plan_window_profile(profile_of({entry(1, "notes", 0)}), one_screen({app_window(5, "notes", 0)}), {});
    ASSERT_EQ(draft.steps.size(), 1U);
    EXPECT_EQ(draft.steps[0].target, (Rect{99, 49, 960, 539}));
    EXPECT_EQ(draft.steps[0].window, 5U);
    EXPECT_EQ(draft.steps[0].entry_id, 1U);
    EXPECT_EQ(draft.steps[0].label, "notes");
    EXPECT_EQ(draft.steps[0].approximation, std::nullopt);
}

// The user's choice decides first, then a title, then the ordinal, and last a single window left
// over. Process and class must match before any of these count.
TEST(PlanWindowProfile, MatchingByChoiceTitleOrdinalAndWhatRemains) {
    struct Case {
        const char* name;
        std::vector<ProfileEntry> entries;
        std::vector<ObservedWindow> windows;
        // Pairs of entry id and chosen window handle: {1, 11} gives window 11 to entry 1.
        ProfileResolutions resolutions;
        std::vector<std::uint64_t> stepped;  // the windows of the steps, in entry order
        std::vector<std::uint64_t> ambiguous;
        std::vector<std::uint64_t> missing;
    };
    // In the shared title case, "same" belongs to two entries and so settles nothing. Ordinal 3
    // gives window 10 to entry 2, and entry 1 takes window 11 because it is the only one left. In
    // the case of the choice that is gone, window 10 fits entry 1 by title and ordinal, yet the
    // entry is missing: a failed choice does not fall back to matching.
    const Case cases[] = {
        {"titles win over ordinals",
         {entry(1, "alpha", 1), entry(2, "beta", 0)},
         {app_window(10, "beta", 1), app_window(11, "alpha", 0)},
         {},
         {11, 10},
         {},
         {}},
        {"a shared title falls to the ordinal, the other entry to what remains",
         {entry(1, "same", 0), entry(2, "same", 3)},
         {app_window(10, "same", 3), app_window(11, "other", 5)},
         {},
         {11, 10},
         {},
         {}},
        {"one entry, two free windows matching neither: ambiguous",
         {entry(1, "gone", 9)},
         {app_window(10, "a", 0), app_window(11, "b", 1)},
         {},
         {},
         {1},
         {}},
        {"the user's choice resolves it",
         {entry(1, "gone", 9)},
         {app_window(10, "a", 0), app_window(11, "b", 1)},
         {{1, 11}},
         {11},
         {},
         {}},
        {"a choice of a window that is gone makes the entry missing",
         {entry(1, "a", 0)},
         {app_window(10, "a", 0)},
         {{1, 99}},
         {},
         {},
         {1}},
        {"a process name saved in capitals matches; a class in other case does not",
         {entry(1, "x", 0, "NOTES.EXE", "Doc"), entry(2, "y", 0, "notes.exe", "DOC")},
         {app_window(10, "x", 0, "notes.exe", "Doc")},
         {},
         {10},
         {},
         {2}},
        {"no window of the identity: missing",
         {entry(1, "x", 0, "other.exe")},
         {app_window(10, "x", 0)},
         {},
         {},
         {},
         {1}},
    };
    for (const Case& c : cases) {
        const LayoutDraft draft = plan_window_profile(profile_of(c.entries), one_screen(c.windows), c.resolutions);
        EXPECT_EQ(step_windows(draft), c.stepped) << c.name;
        std::vector<std::uint64_t> ambiguous;
        for (const Ambiguity& ambiguity : draft.ambiguities) ambiguous.push_back(ambiguity.entry_id);
        EXPECT_EQ(ambiguous, c.ambiguous) << c.name;
        EXPECT_EQ(draft.missing_entries, c.missing) << c.name;
    }
}

// An ambiguous entry does not reserve its candidates, so both entries offer both windows and the
// choice stays with the user. Each candidate holds title, handle and ordinal.
TEST(PlanWindowProfile, AnAmbiguityListsEveryFreeCandidateInInventoryOrder) {
    const LayoutDraft draft = plan_window_profile(profile_of({entry(1, "gone", 9), entry(2, "gone", 8)}),
                                                  one_screen({app_window(10, "a", 0), app_window(11, "b", 1)}), {});
    ASSERT_EQ(draft.ambiguities.size(), 2U);
    const std::vector<ProfileCandidate> both{{"a", 10, 0}, {"b", 11, 1}};
    EXPECT_EQ(draft.ambiguities[0].candidates, both);
    EXPECT_EQ(draft.ambiguities[1].candidates, both);
    EXPECT_TRUE(draft.steps.empty());
}

// A protected window still takes part in matching. The entry is then reported with the window's
// notice, and gets no step.
TEST(PlanWindowProfile, AProtectedMatchIsReportedWithItsReason) {
    ObservedWindow admin = app_window(10, "a", 0);
    admin.access = WindowAccess::Elevated;
    admin.notice = "admin";
    const LayoutDraft draft = plan_window_profile(profile_of({entry(1, "a", 0)}), one_screen({admin}), {});
    EXPECT_EQ(draft.protected_entries, (std::vector<ProtectedEntry>{{1, "admin"}}));
    EXPECT_TRUE(draft.steps.empty());
}

// Both entries name GONE, but it is listed once. The fallback is C, the second monitor in the
// list, so the primary flag decides and not the position. On C, 52 thousandths of 1920 gives left
// 99; on B it would be 1920 + 99 = 2019.
TEST(PlanWindowProfile, AMissingMonitorIsListedOnceAndEachStepFallsBackWithANote) {
    WindowInventory inventory{{monitor("B", {1920, 0, 1920, 1080}, {1920, 0, 1920, 1040}),
                               monitor("C", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true)},
                              {app_window(10, "a", 0), app_window(11, "b", 1)},
                              1,
                              false,
                              false};
    const LayoutDraft draft = plan_window_profile(
        profile_of({entry(1, "a", 0, "notes.exe", "Doc", "GONE"), entry(2, "b", 1, "notes.exe", "Doc", "GONE")}),
        inventory, {});
    EXPECT_EQ(draft.missing_monitors, std::vector<std::string>{"GONE"});
    ASSERT_EQ(draft.steps.size(), 2U);
    for (const LayoutStep& step : draft.steps) {
        EXPECT_EQ(step.missing_monitor, "GONE");
        EXPECT_EQ(step.approximation,
                  testing::english(Message::key("backend.desktop.profiles.screenNotConnectedFallback",
                                                {{"missing", "GONE"}, {"fallback", "C label"}})));
        EXPECT_EQ(step.target.left, 99);  // on C, the primary
    }
    // With no monitor left to fall back on, the entry counts as missing although its window is
    // open.
    inventory.monitors.clear();
    EXPECT_EQ(
        plan_window_profile(profile_of({entry(1, "a", 0, "notes.exe", "Doc", "GONE")}), inventory, {}).missing_entries,
        std::vector<std::uint64_t>{1});
}

// The size is multiplied by the scale now over the saved scale, while the position is left alone.
// From 100 to 150 percent, 400 thousandths is 768 by 416 and grows to 1152 by 624, still at 192,
// 104. If either scale is unknown, the size stays at 768 by 416.
TEST(PlanWindowProfile, TheScaleOfTheMonitorNowResizesWithinTheWorkArea) {
    struct Case {
        std::optional<std::uint32_t> saved;
        std::optional<std::uint32_t> now;
        RelativeRect relative;
        Rect target;
    };
    // In the last case 960 by 520 grows three times to 2880 by 1560 and is limited to 1920 by
    // 1040. Left 960 and top 520 would then put it outside, so both go to 0.
    const Case cases[] = {
        {100, 150, {100, 100, 400, 400}, {192, 104, 1152, 624}},
        {100, std::nullopt, {100, 100, 400, 400}, {192, 104, 768, 416}},
        {std::nullopt, 150, {100, 100, 400, 400}, {192, 104, 768, 416}},
        // Grown past the work area: limited to it, then pushed back inside.
        {100, 300, {500, 500, 500, 500}, {0, 0, 1920, 1040}},
    };
    for (const Case& c : cases) {
        WindowInventory inventory{{monitor("A", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true, c.now)},
                                  {app_window(10, "a", 0)},
                                  1,
                                  false,
                                  false};
        ProfileEntry saved = entry(1, "a", 0);
        saved.scale_percent = c.saved;
        saved.relative = c.relative;
        const LayoutDraft draft = plan_window_profile(profile_of({saved}), inventory, {});
        ASSERT_EQ(draft.steps.size(), 1U);
        EXPECT_EQ(draft.steps[0].target, c.target) << c.saved.value_or(0) << " " << c.now.value_or(0);
    }
}

}  // namespace
}  // namespace zelvo::desktop
