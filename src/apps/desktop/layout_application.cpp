/*
 * Moves the windows of a planned layout one after another and turns each result into a line of the
 * report. Entries the plan could not place are listed first without touching a window. For each
 * step the adapter answers with the rectangle the window really got or with an error, and one of
 * two helpers translates that into an outcome.
 */
#include "apps/desktop/layout_application.hpp"

#include <cstdlib>

#include "core/message.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::desktop {
namespace {

bool within_tolerance(const Rect& observed, const Rect& target) {
    // Widened to 64 bits before subtracting, so distant coordinates cannot overflow. For a target
    // of 100, 108 is close and 109 is not.
    auto close = [](std::int32_t a, std::int32_t b) { return std::llabs(std::int64_t{a} - b) <= placement_tolerance; };
    return close(observed.left, target.left) && close(observed.top, target.top) &&
           close(observed.width, target.width) && close(observed.height, target.height);
}

// Two kinds have outcomes of their own; the rest become Unsupported with the error's rendered
// message.
LayoutLineOutcome outcome_of_refusal(const DesktopError& error) {
    switch (error.kind) {
        case DesktopError::Kind::WindowsRefused: return Protected{error.text};
        case DesktopError::Kind::NotFound: return WindowMissing{};
        default: return Unsupported{render(error.message())};
    }
}

// The position is checked first: a window that landed elsewhere is reported as such even if its
// monitor was missing and the target only an approximation.
LayoutLineOutcome outcome_of_move(const LayoutStep& step, const Rect& observed) {
    if (!within_tolerance(observed, step.target))
        return AppliedDifferently{i18n::translate_with("backend.desktop.apply.windowsPlacedWindowAt",
                                                       {{"width", std::to_string(observed.width)},
                                                        {"height", std::to_string(observed.height)},
                                                        {"left", std::to_string(observed.left)},
                                                        {"top", std::to_string(observed.top)}})};
    if (step.approximation && step.missing_monitor) return MonitorMissing{*step.missing_monitor, *step.approximation};
    return Applied{};
}

}  // namespace

LayoutApplication apply_layout_steps(DesktopAdapter& adapter, const LayoutDraft& draft, const std::atomic<bool>& stop) {
    LayoutApplication application;
    for (const Ambiguity& ambiguity : draft.ambiguities)
        application.lines.push_back(
            {ambiguity.entry_id, {}, Unsupported{i18n::translate("backend.desktop.apply.thereIsMoreThan")}});
    for (const std::uint64_t id : draft.missing_entries) application.lines.push_back({id, {}, WindowMissing{}});
    for (const ProtectedEntry& entry : draft.protected_entries)
        application.lines.push_back({entry.id, {}, Protected{entry.reason}});
    for (const LayoutStep& step : draft.steps) {
        if (stop.load()) {
            application.lines.push_back(
                {step.entry_id, step.label, Unsupported{i18n::translate("backend.desktop.apply.itWasNotMoved")}});
            application.cancelled = true;
            // Going on instead of leaving the loop gives each remaining step its own line.
            continue;
        }
        auto moved = adapter.set_window_rect(step.window, step.target);
        application.lines.push_back(
            {step.entry_id, step.label, moved ? outcome_of_move(step, *moved) : outcome_of_refusal(moved.error())});
    }
    return application;
}

}  // namespace zelvo::desktop
