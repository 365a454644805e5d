#pragma once
// The desktop's back-ends, chosen together: the X11 session's when DISPLAY names an X server
// that answers and no display model is named (ZELVO_DISPLAY_STATE, which tests and the
// headless door give), the simulated ones otherwise (which say so under Wayland without X11).
#include <memory>

#include "platform/registry.hpp"

namespace zelvo::platform {

class DisplayConfig;
class GlobalHotkeys;
class WindowSystem;

struct DesktopBackends {
    std::shared_ptr<DisplayConfig> display;
    std::shared_ptr<WindowSystem> windows;
    std::shared_ptr<GlobalHotkeys> hotkeys;
};

[[nodiscard]] DesktopBackends desktop_backends(const EnvironmentLookup& lookup);

}  // namespace zelvo::platform
