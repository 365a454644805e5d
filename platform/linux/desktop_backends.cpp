#include "platform/linux/desktop_backends.hpp"

#include "platform/linux/x11_connection.hpp"
#include "platform/linux/x11_hotkeys.hpp"
#include "platform/linux/x11_window_system.hpp"
#include "platform/sim/sim_desktop.hpp"
#include "platform/sim/sim_display.hpp"
#include "platform/sim/sim_hotkeys.hpp"

namespace zelvo::platform {
namespace {

DesktopBackends simulated(const EnvironmentLookup& lookup) {
    auto display = std::make_shared<SimDisplay>(display_state_from_environment(lookup));
    auto windows = std::make_shared<SimDesktop>(display);
    return {std::move(display), std::move(windows), SimHotkeys::machine()};
}

}  // namespace

DesktopBackends desktop_backends(const EnvironmentLookup& lookup) {
    const std::string display_name = lookup("DISPLAY").value_or("");
    if (lookup(display_state_variable).value_or("").empty()) {
        // The hotkeys read their connection's events, so they have one of their own.
        auto windows = X11Connection::open(display_name);
        auto hotkeys = windows ? X11Connection::open(display_name) : nullptr;
        if (windows && hotkeys) {
            DesktopBackends chosen = simulated(lookup);
            chosen.windows = std::make_shared<X11WindowSystem>(std::move(windows));
            chosen.hotkeys = std::make_shared<X11Hotkeys>(std::move(hotkeys));
            return chosen;
        }
    }
    return simulated(lookup);
}

}  // namespace zelvo::platform
