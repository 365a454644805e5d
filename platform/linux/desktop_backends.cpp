#include "platform/linux/desktop_backends.hpp"

#include "platform/linux/x11_connection.hpp"
#include "platform/linux/x11_display_config.hpp"
#include "platform/linux/x11_hotkeys.hpp"
#include "platform/linux/x11_window_system.hpp"
#include "platform/sim/sim_desktop.hpp"
#include "platform/sim/sim_display.hpp"
#include "platform/sim/sim_hotkeys.hpp"

namespace zelvo::platform {
namespace {

// A Wayland session without an X server gives no program another one's windows or the
// displays: the desktop then works on the simulated machine, and says so.
constexpr std::string_view wayland_note =
    "a Wayland session without X11: the desktop acts on the simulated display, windows and hotkeys";

// The X server's authority file, as XCB finds it: XAUTHORITY, else ~/.Xauthority. The display
// watchdog is started without this environment, so it is handed the file by name.
std::string x_authority(const EnvironmentLookup& lookup) {
    if (auto named = lookup("XAUTHORITY"); named && !named->empty()) return *named;
    if (auto home = lookup("HOME"); home && !home->empty()) return *home + "/.Xauthority";
    return {};
}

DesktopBackends simulated(const EnvironmentLookup& lookup) {
    const bool wayland = !lookup("WAYLAND_DISPLAY").value_or("").empty();
    const std::string note = wayland ? std::string(wayland_note) : std::string();
    auto display = std::make_shared<SimDisplay>(display_state_from_environment(lookup), note);
    auto windows = std::make_shared<SimDesktop>(display, SimDesktopState{}, note);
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
            return {std::make_shared<X11DisplayConfig>(windows, x_authority(lookup)),
                    std::make_shared<X11WindowSystem>(windows), std::make_shared<X11Hotkeys>(std::move(hotkeys))};
        }
    }
    return simulated(lookup);
}

}  // namespace zelvo::platform
