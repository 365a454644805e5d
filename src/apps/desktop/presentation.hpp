#pragma once
// Presentation mode: while a session is on, chosen windows are kept above all others, and
// stopping the session puts them back. The region magnifier and the cursor highlight need an
// overlay window; an adapter without one lists them as unavailable and refuses them.
//
// The session sits in the desktop state behind its own lock, held only for short sections:
// the window adapter is called between them, never under the lock (except overlay_supported,
// asked while a view is built).
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "apps/desktop/desktop_error.hpp"
#include "apps/desktop/desktop_requests.hpp"
#include "apps/desktop/desktop_views.hpp"

namespace zelvo::apps {
class HandleStore;
}

namespace zelvo::platform {
class ScreenAwakeHold;
}

namespace zelvo::desktop {

class DesktopState;

struct PresentationSession {
    std::uint64_t session_id = 0;  // of the current or last session
    bool active = false;
    bool capture_active = false;              // the region magnifier was shown in this session
    std::vector<std::uint64_t> held_windows;  // put above all others by this mode, in order, each once
    std::optional<PresentationOverlayConfig> overlay_config;
    // The session's screen saver kept from blanking the screen while the session is on; none
    // when the session keeps no such hold.
    std::shared_ptr<platform::ScreenAwakeHold> screen_hold;
};

// A new session when none is on (the next session id; windows an earlier stop could not put
// back are forgotten); the running one otherwise. The screen is kept awake while a session is
// on, where the session's screen saver lets it; the view says when it may sleep.
[[nodiscard]] std::expected<PresentationView, DesktopError> start_presentation(DesktopState& state);
// Puts every held window back; those the adapter refuses stay held for the next stop. Lets
// the screen sleep again. Works whether or not a session is on.
[[nodiscard]] std::expected<PresentationStopReport, DesktopError> stop_presentation(DesktopState& state);
// Lets the screen sleep again, as the hub ends; the session is otherwise left as it is.
void release_presentation_screen(DesktopState& state);
// The window token is resolved first, before the session is looked at.
[[nodiscard]] std::expected<PresentationView, DesktopError> use_presentation_tool(
    DesktopState& state, const apps::HandleStore& handles, const PresentationToolRequest& request);

}  // namespace zelvo::desktop
