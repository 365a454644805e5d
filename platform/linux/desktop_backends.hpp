#pragma once
// The desktop's back-ends, chosen together. A display model (ZELVO_DISPLAY_STATE, which tests
// and the headless door give) means the simulated ones. A Wayland session (WAYLAND_DISPLAY or
// XDG_SESSION_TYPE=wayland, whatever DISPLAY says) has the compositor's: sway's windows over
// its IPC, KDE Plasma's windows through KWin's scripting and its displays through KWin's output
// protocols, GNOME's displays from Mutter over the session bus, global shortcuts through the
// desktop portal, and for what the session does not offer, back-ends that refuse with the
// session's name (platform/linux/wayland_session.hpp).
// Otherwise the X11 session's when DISPLAY names an X server that answers, else the simulated
// ones.
#include <memory>
#include <optional>
#include <string>

#include "platform/registry.hpp"

namespace zelvo::platform {

class DisplayConfig;
class GlobalHotkeys;
class WindowSystem;

struct DesktopBackends {
    std::shared_ptr<DisplayConfig> display;
    std::shared_ptr<WindowSystem> windows;
    std::shared_ptr<GlobalHotkeys> hotkeys;
    std::optional<std::string> wayland_session{};  // the session's name on a Wayland session
};

[[nodiscard]] DesktopBackends desktop_backends(const EnvironmentLookup& lookup);

}  // namespace zelvo::platform
