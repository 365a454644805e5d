/*
 * Runs presentation mode on the session kept in DesktopState, with topmost windows and overlays
 * going through the window adapter. Starting takes the session lock twice and asks for the screen
 * hold in between; stopping does the same around its adapter calls. Using a tool resolves the
 * window, checks that a session is on, then either raises the window or shows an overlay, and
 * records the outcome after the adapter has accepted it. Views are built by view_of while the
 * caller still holds the lock.
 */
#include "apps/desktop/presentation.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "apps/desktop/desktop_state.hpp"
#include "core/logging.hpp"
#include "core/result.hpp"
#include "platform/screen_awake.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::desktop {
namespace {

DesktopError internal_state() { return DesktopError::of(DesktopError::Kind::InternalState); }

DesktopError unsupported(std::string reason) {
    return DesktopError::of(DesktopError::Kind::Unsupported, std::move(reason));
}

// Any tool but MagnifyRegion gets the highlight text, so callers pass just the two overlay tools.
std::string unavailable_reason(PresentationTool tool) {
    return tool == PresentationTool::MagnifyRegion
               ? i18n::translate("backend.desktop.presentation.magnifierUnavailable")
               : i18n::translate("backend.desktop.presentation.highlightUnavailable");
}

// Reads the session by reference, so the caller must hold its lock. Keeping a window visible needs
// no overlay and is listed as available from the start. Without overlay support tools_available
// stays at that one entry, and tools_unavailable gets the other two with their reasons.
PresentationView view_of(const PresentationSession& session, DesktopAdapter& adapter) {
    PresentationView view{session.session_id,
                          !session.held_windows.empty(),
                          session.capture_active,
                          {PresentationTool::KeepWindowVisible},
                          {}};
    if (!session.screen_hold) view.screen_may_sleep = i18n::translate("backend.desktop.presentation.screenMaySleep");
    for (const PresentationTool tool : {PresentationTool::MagnifyRegion, PresentationTool::HighlightCursor}) {
        if (adapter.overlay_supported()) view.tools_available.push_back(tool);
        else view.tools_unavailable.push_back({tool, unavailable_reason(tool)});
    }
    return view;
}

// The lock is let go on return, so the answer is a snapshot; the tool functions lock again to
// record their result.
bool session_active(DesktopState& state) {
    auto session = state.presentation_session().lock();
    return session && (*session)->active;  // a poisoned lock counts as no session
}

PresentationOverlayConfig default_overlay(PresentationTool tool) {
    const bool magnify = tool == PresentationTool::MagnifyRegion;
    return {tool, std::nullopt, magnify ? 200U : 100U, std::nullopt, magnify, false};
}

std::expected<PresentationView, DesktopError> keep_window_visible(DesktopState& state,
                                                                  std::optional<std::uint64_t> window) {
    if (!window) return std::unexpected(DesktopError::of(DesktopError::Kind::NotFound));
    // The adapter goes first: a window it refuses returns here and does not enter held_windows, so
    // a later stop has nothing to undo for it.
    TRY(state.window_adapter().set_topmost(*window, true));
    auto session = state.presentation_session().lock();
    if (!session) return std::unexpected(internal_state());
    std::vector<std::uint64_t>& held = (*session)->held_windows;
    // With 7 already held, a second request for 7 leaves the list at {7}, and stopping releases it
    // once.
    if (std::ranges::find(held, *window) == held.end()) held.push_back(*window);
    return view_of(**session, state.window_adapter());
}

std::expected<PresentationView, DesktopError> show_overlay_tool(
    DesktopState& state, PresentationTool tool, const std::optional<PresentationOverlayConfig>& config) {
    DesktopAdapter& adapter = state.window_adapter();
    if (!adapter.overlay_supported()) return std::unexpected(unsupported(unavailable_reason(tool)));
    PresentationOverlayConfig shown = config.value_or(default_overlay(tool));
    TRY(adapter.show_overlay(shown));
    // A successful call is not enough: the overlay must also report itself visible. Otherwise it
    // is taken down again and the session keeps its earlier overlay_config.
    if (!adapter.overlay_visible()) {
        (void)adapter.show_overlay(std::nullopt);
        return std::unexpected(
            DesktopError::of(DesktopError::Kind::WindowsRefused,
                             i18n::translate("backend.desktop.presentation.presentationOverlayDidNot")));
    }
    auto session = state.presentation_session().lock();
    if (!session) return std::unexpected(internal_state());
    // Set for the magnifier and not cleared for the highlight, so showing one after the other
    // leaves it true until the session stops.
    if (tool == PresentationTool::MagnifyRegion) (*session)->capture_active = true;
    (*session)->overlay_config = std::move(shown);
    return view_of(**session, adapter);
}

// The screen kept awake for the session, asked of the session's screen saver outside the
// session's lock; none when it keeps none (the reason goes to the log).
std::shared_ptr<platform::ScreenAwakeHold> hold_screen(DesktopState& state) {
    platform::ScreenAwake* screen = state.screen_awake();
    if (screen == nullptr) return nullptr;
    auto held = screen->hold(i18n::translate("backend.desktop.presentation.keepsTheScreenAwake"));
    if (held) return std::move(*held);
    // A refused hold is no error for the caller: the session runs on without it, and view_of then
    // fills screen_may_sleep.
    log_warn("presentation: the screen is not kept awake: {}", held.error());
    return nullptr;
}

// Starts a session when none is on; whether the running session still wants a screen hold.
std::expected<bool, DesktopError> begin_session(DesktopState& state) {
    auto session = state.presentation_session().lock();
    if (!session) return std::unexpected(internal_state());
    PresentationSession& current = **session;
    // A running session skips this block, so starting twice keeps its id, held windows and
    // overlay.
    if (!current.active) {
        // At the largest value the id stays put instead of wrapping to 0.
        if (current.session_id < std::numeric_limits<std::uint64_t>::max()) ++current.session_id;
        current.active = true;
        current.capture_active = false;
        current.held_windows.clear();
        current.overlay_config.reset();
    }
    // Also true for a running session that got no hold earlier, so starting again retries it.
    return !current.screen_hold;
}

}  // namespace

std::expected<PresentationView, DesktopError> start_presentation(DesktopState& state) {
    // Declared before the lock and therefore destroyed after it, as locals go in reverse order.
    std::shared_ptr<platform::ScreenAwakeHold> hold;
    if (TRY(begin_session(state))) hold = hold_screen(state);
    auto session = state.presentation_session().lock();
    if (!session) return std::unexpected(internal_state());
    PresentationSession& current = **session;
    // A stop in between ended the session: its hold goes with `hold` once unlocked.
    if (current.active && !current.screen_hold) current.screen_hold = std::move(hold);
    return view_of(current, state.window_adapter());
}

void release_presentation_screen(DesktopState& state) {
    std::shared_ptr<platform::ScreenAwakeHold> hold;
    // Poison is ignored here so that the hold is let go even after a failure under the lock.
    auto session = state.presentation_session().lock_ignoring_poison();
    hold = std::move(session->screen_hold);
}

std::expected<PresentationStopReport, DesktopError> stop_presentation(DesktopState& state) {
    std::shared_ptr<platform::ScreenAwakeHold> screen;  // let go of once the session is unlocked
    std::vector<std::uint64_t> held;
    {
        auto session = state.presentation_session().lock();
        if (!session) return std::unexpected(internal_state());
        // Copied so that the adapter calls below run without the lock.
        held = (*session)->held_windows;
    }
    PresentationStopReport report;
    for (const std::uint64_t window : held) {
        // With {5, 9} held and 9 refused, released_windows is {5} and still_held is {9}; the
        // session then keeps {9}, and the next stop tries that one alone.
        if (state.window_adapter().set_topmost(window, false)) report.released_windows.push_back(window);
        else report.still_held.push_back(window);
    }
    (void)state.window_adapter().show_overlay(std::nullopt);
    auto session = state.presentation_session().lock();
    if (!session) return std::unexpected(internal_state());
    (*session)->active = false;
    (*session)->capture_active = false;
    (*session)->overlay_config.reset();
    (*session)->held_windows = report.still_held;
    screen = std::move((*session)->screen_hold);
    return report;
}

std::expected<PresentationView, DesktopError> use_presentation_tool(DesktopState& state,
                                                                    const apps::HandleStore& handles,
                                                                    const PresentationToolRequest& request) {
    std::optional<std::uint64_t> window;
    // The resolver takes a span of tokens, so the single token is passed as a span of one and the
    // first id is taken. A token that does not resolve ends the call here, even for an overlay
    // tool, which does not use the window.
    if (request.window_token) window = TRY(resolve_window_ids(handles, std::span(&*request.window_token, 1))).front();
    if (!session_active(state))
        return std::unexpected(unsupported(i18n::translate("backend.desktop.presentation.thereIsNoPresentation")));
    if (request.tool == PresentationTool::KeepWindowVisible) return keep_window_visible(state, window);
    return show_overlay_tool(state, request.tool, request.config);
}

}  // namespace zelvo::desktop
