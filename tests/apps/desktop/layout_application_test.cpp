// Applying drafts to the simulated desktop through the module's window adapter.
#include "apps/desktop/layout_application.hpp"

#include <gtest/gtest.h>

#include "apps/desktop/desktop_fixtures.hpp"

namespace zelvo::desktop {
namespace {

using fixtures::sim_window;

// The same number fills both id fields, and the label is built from it, so a line can be traced
// back to its window.
LayoutStep step(std::uint64_t window, Rect target) {
    return {
        "window " + std::to_string(window), std::nullopt, std::nullopt, window, window, target, WindowState::Normal};
}

std::vector<std::string> kinds(const LayoutApplication& application) {
    // Indexed by the variant's position, so the names must stay in the order of the outcome's
    // alternatives. A new alternative needs its name at the same position, or index() would pick a
    // wrong one or run past the end.
    static constexpr std::array<const char*, 6> names{"applied",       "appliedDifferently", "monitorMissing",
                                                      "windowMissing", "unsupported",        "protected"};
    std::vector<std::string> out;
    for (const LayoutLine& line : application.lines) out.emplace_back(names[line.outcome.index()]);
    return out;
}

// Sets the stop flag once the wrapped adapter has moved `after` windows.
class StoppingAdapter final : public DesktopAdapter {
public:
    // Keeps references only. The flag must be the same one that apply_layout_steps is given, or
    // the stop goes unnoticed.
    StoppingAdapter(DesktopAdapter& inner, std::atomic<bool>& stop, int after)
        : inner_(inner), stop_(stop), left_(after) {}
    std::string describe() const override { return "StoppingAdapter"; }
    std::expected<std::vector<ObservedMonitor>, DesktopError> list_monitors() override {
        return inner_.list_monitors();
    }
    std::expected<std::vector<ObservedWindow>, DesktopError> list_windows() override { return inner_.list_windows(); }
    std::expected<Rect, DesktopError> set_window_rect(std::uint64_t window, const Rect& rect) override {
        // The move is passed on before it is counted, so the window that triggers the stop has
        // already been moved. Moves that fail count as well.
        auto moved = inner_.set_window_rect(window, rect);
        // Equality makes this fire once; further moves take the count below zero.
        if (--left_ == 0) stop_.store(true);
        return moved;
    }
    std::expected<void, DesktopError> set_topmost(std::uint64_t window, bool on) override {
        return inner_.set_topmost(window, on);
    }
    bool overlay_supported() override { return false; }
    bool overlay_visible() override { return false; }
    std::expected<void, DesktopError> show_overlay(const std::optional<PresentationOverlayConfig>&) override {
        return {};
    }
    std::optional<ObservedWindow> foreground_window() override { return std::nullopt; }
    SessionFlags session_flags() override { return {}; }

private:
    DesktopAdapter& inner_;
    std::atomic<bool>& stop_;
    int left_;
};

// One screen and four windows, all at 0, 0 with a size of 100×100, so a window that was never
// moved is easy to recognise.
struct Application : fixtures::SimDesktopRig {
    Application() {
        screens({{"A"}});
        for (std::uint64_t handle = 1; handle <= 4; ++handle) desktop->add_window(sim_window(handle, {0, 0, 100, 100}));
    }
    std::atomic<bool> stop{false};
};

// Entries that cannot be moved are reported first: ambiguous, missing, protected. The draft is
// filled in that same order here, but its steps still come last, at indexes 3 and 4.
TEST(LayoutApplication, TheDraftsListsComeFirstThenTheStepsInOrder) {
    Application rig;
    LayoutDraft draft;
    draft.ambiguities = {{7, {}}};
    draft.missing_entries = {8};
    draft.protected_entries = {{9, "elevated"}};
    draft.steps = {step(1, {0, 0, 960, 1040}), step(2, {960, 0, 960, 1040})};
    const LayoutApplication application = apply_layout_steps(*rig.adapter, draft, rig.stop);
    EXPECT_EQ(kinds(application),
              (std::vector<std::string>{"unsupported", "windowMissing", "protected", "applied", "applied"}));
    EXPECT_EQ(application.lines[0].entry_id, 7U);
    // Lines from the three lists carry the entry's id but no label.
    EXPECT_EQ(application.lines[0].label, "");
    EXPECT_EQ(std::get<Unsupported>(application.lines[0].outcome).reason,
              "There is more than one possible window and you have not chosen which one yet.");
    EXPECT_EQ(std::get<Protected>(application.lines[2].outcome).reason, "elevated");
    EXPECT_EQ(application.lines[4].label, "window 2");
    // Asks the simulated desktop itself, since the reported outcome alone would not prove that the
    // window moved.
    EXPECT_EQ(rig.desktop->window(2)->window.rect, (platform::ScreenRect{960, 0, 960, 1040}));
    EXPECT_FALSE(application.cancelled);
    // An empty draft is not an error; it gives an application without lines.
    EXPECT_EQ(apply_layout_steps(*rig.adapter, {}, rig.stop).lines.size(), 0U);
}

// The target is 0, 0 with 960×1040. Landing at -7, 0 with 974×1047 is off by 7 in position and
// height, which is tolerated, but by 14 in width, which is not. Landing at 8, -8 with 968×1032 is
// off by 8 in all four values and still counts as applied.
TEST(LayoutApplication, EachMoveIsJudgedByWhereTheWindowLanded) {
    const struct {
        const char* what;
        std::optional<platform::SimMoveFault> fault;
        bool fell_back;  // the step stands in for a screen that is not connected
        LayoutLineOutcome outcome;
    } cases[] = {
        {"exact", std::nullopt, false, Applied{}},
        {"off by 14 in width",
         platform::SimMoveFault{platform::SimMoveFault::Kind::LandElsewhere, 0, {-7, 0, 974, 1047}}, false,
         AppliedDifferently{"The system placed the window at 974×1047 in position -7, 0."}},
        {"off by 8 at most", platform::SimMoveFault{platform::SimMoveFault::Kind::LandElsewhere, 0, {8, -8, 968, 1032}},
         false, Applied{}},
        {"on a fallback screen", std::nullopt, true, MonitorMissing{"\\\\.\\DISPLAY9", "fell back"}},
        {"refused by the system", platform::SimMoveFault{platform::SimMoveFault::Kind::Refuse, 5, {}}, false,
         Protected{"The window system did not allow it."}},
        {"gone", platform::SimMoveFault{platform::SimMoveFault::Kind::Vanish, 0, {}}, false, WindowMissing{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Application rig;
        // The fault is tied to window 1, the only one this plan moves, and is set before the move
        // it affects.
        if (c.fault) rig.desktop->fail_next_move(1, *c.fault);
        LayoutStep planned = step(1, {0, 0, 960, 1040});
        // This move lands exactly on its target, yet the outcome must still name the missing
        // screen instead of reporting a plain success.
        if (c.fell_back) {
            planned.approximation = "fell back";
            planned.missing_monitor = "\\\\.\\DISPLAY9";
        }
        const LayoutApplication application = apply_layout_steps(*rig.adapter, {{planned}, {}, {}, {}, {}}, rig.stop);
        ASSERT_EQ(application.lines.size(), 1U);
        EXPECT_EQ(application.lines[0].outcome, c.outcome);
    }
}

// The flag is set during the second move, so the loop has to look at it before each further step.
// Steps 3 and 4 still get a line each, with the reason, rather than being left out.
TEST(LayoutApplication, AStopLeavesTheRemainingWindowsWhereTheyAre) {
    Application rig;
    StoppingAdapter stopping(*rig.adapter, rig.stop, 2);
    LayoutDraft draft;
    for (std::uint64_t handle = 1; handle <= 4; ++handle) draft.steps.push_back(step(handle, {500, 500, 300, 300}));
    const LayoutApplication application = apply_layout_steps(stopping, draft, rig.stop);
    EXPECT_EQ(kinds(application), (std::vector<std::string>{"applied", "applied", "unsupported", "unsupported"}));
    EXPECT_EQ(std::get<Unsupported>(application.lines[3].outcome).reason,
              "It was not moved because you stopped the operation.");
    EXPECT_TRUE(application.cancelled);
    EXPECT_EQ(rig.desktop->window(2)->window.rect, (platform::ScreenRect{500, 500, 300, 300}));
    // Window 3 is the first one after the stop and keeps its starting rectangle.
    EXPECT_EQ(rig.desktop->window(3)->window.rect, (platform::ScreenRect{0, 0, 100, 100}));
}

}  // namespace
}  // namespace zelvo::desktop
