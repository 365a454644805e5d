#pragma once
// The screen kept awake by the session's screen saver service (org.freedesktop.ScreenSaver
// on the session bus: Inhibit gives a cookie, UnInhibit with it lets go), or, where no
// program offers that service, by the desktop portal's Inhibit (its request object is the
// inhibition, closed to let go). Each hold has a bus connection of its own, open while it
// lasts: the services also let go of a client whose connection ends.
#include <memory>

#include "platform/screen_awake.hpp"

namespace zelvo::platform {

[[nodiscard]] std::shared_ptr<ScreenAwake> make_session_screen_awake();

}  // namespace zelvo::platform
