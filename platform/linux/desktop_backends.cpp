#include "platform/linux/desktop_backends.hpp"

#include "platform/linux/kwin_display_config.hpp"
#include "platform/linux/kwin_outputs.hpp"
#include "platform/linux/kwin_scripting.hpp"
#include "platform/linux/kwin_window_system.hpp"
#include "platform/linux/mutter_display_config.hpp"
#include "platform/linux/portal_hotkeys.hpp"
#include "platform/linux/sway_display_config.hpp"
#include "platform/linux/sway_ipc.hpp"
#include "platform/linux/sway_window_system.hpp"
#include "platform/linux/unoffered_display_config.hpp"
#include "platform/linux/unoffered_hotkeys.hpp"
#include "platform/linux/unoffered_window_system.hpp"
#include "platform/linux/wayland_session.hpp"
#include "platform/linux/x11_connection.hpp"
#include "platform/linux/x11_display_config.hpp"
#include "platform/linux/x11_hotkeys.hpp"
#include "platform/linux/x11_window_system.hpp"
#include "platform/sim/sim_desktop.hpp"
#include "platform/sim/sim_display.hpp"
#include "platform/sim/sim_hotkeys.hpp"

namespace zelvo::platform {
namespace {

// The X server's authority file, as XCB finds it: XAUTHORITY, else ~/.Xauthority. The display
// watchdog is started without this environment, so it is handed the file by name.
std::string x_authority(const EnvironmentLookup& lookup) {
    if (auto named = lookup("XAUTHORITY"); named && !named->empty()) return *named;
    if (auto home = lookup("HOME"); home && !home->empty()) return *home + "/.Xauthority";
    return {};
}

DesktopBackends simulated(const EnvironmentLookup& lookup) {
    auto display = std::make_shared<SimDisplay>(display_state_from_environment(lookup), std::string());
    auto windows = std::make_shared<SimDesktop>(display, SimDesktopState{}, std::string());
    return {std::move(display), std::move(windows), SimHotkeys::machine()};
}

// Global shortcuts come from the desktop portal where it offers them; elsewhere they are refused
// with the session's name: no Wayland session lets a program grab keys.
std::shared_ptr<GlobalHotkeys> wayland_hotkeys(const WaylandSession& session, const std::string& name) {
    if (auto portal = PortalHotkeys::connect(session.session_bus)) return portal;
    return std::make_shared<UnofferedHotkeys>(name);
}

// The session's Wayland display as a whole path, so that the display watchdog, started without
// the session's runtime folder, finds it too.
std::string wayland_display_path(const EnvironmentLookup& lookup) {
    std::string display = lookup("WAYLAND_DISPLAY").value_or("");
    if (display.empty()) display = "wayland-0";
    if (display.starts_with('/')) return display;
    const std::string runtime = lookup("XDG_RUNTIME_DIR").value_or("");
    return runtime.empty() ? display : runtime + "/" + display;
}

// KDE Plasma's displays through KWin's output protocols, where its compositor offers them.
std::shared_ptr<DisplayConfig> plasma_displays(const EnvironmentLookup& lookup, const WaylandSession& session,
                                               const std::string& name) {
    KWinOutputs outputs(wayland_display_path(lookup));
    if (!outputs.offered()) return std::make_shared<UnofferedDisplayConfig>(name);
    return std::make_shared<KWinDisplayConfig>(std::move(outputs), session.session_bus);
}

// The windows of a Wayland session come from its compositor where it offers them. The displays
// come from its compositor where the hub speaks its interface (GNOME's Mutter, sway's IPC,
// KWin's output protocols); elsewhere they answer that the hub cannot reach them. KDE Plasma's
// windows come from KWin's scripting.
DesktopBackends wayland(const EnvironmentLookup& lookup) {
    const WaylandSession session = wayland_session(lookup);
    const std::string name = session_name(session.compositor);
    if (session.compositor == Compositor::Gnome) {
        auto display =
            std::make_shared<MutterDisplayConfig>(session.session_bus, lookup("WAYLAND_DISPLAY").value_or(""));
        auto windows = std::make_shared<UnofferedWindowSystem>(name, [display] { return display->monitors(); });
        return {std::move(display), std::move(windows), wayland_hotkeys(session, name), name};
    }
    if (session.compositor == Compositor::Plasma)
        if (auto kwin = KWinScripting::connect(session.session_bus))
            return {plasma_displays(lookup, session, name), std::make_shared<KWinWindowSystem>(std::move(kwin)),
                    wayland_hotkeys(session, name), name};
    if (session.compositor == Compositor::Sway)
        if (auto connected = SwayIpc::connect(session.sway_socket)) {
            auto ipc = std::make_shared<SwayIpc>(std::move(*connected));
            return {std::make_shared<SwayDisplayConfig>(ipc, lookup("WAYLAND_DISPLAY").value_or("")),
                    std::make_shared<SwayWindowSystem>(ipc), wayland_hotkeys(session, name), name};
        }
    return {std::make_shared<UnofferedDisplayConfig>(name), std::make_shared<UnofferedWindowSystem>(name),
            wayland_hotkeys(session, name), name};
}

}  // namespace

DesktopBackends desktop_backends(const EnvironmentLookup& lookup) {
    // A display model (tests and the headless door) stands for the whole desktop.
    if (!lookup(display_state_variable).value_or("").empty()) return simulated(lookup);
    if (is_wayland_session(lookup)) return wayland(lookup);
    const std::string display_name = lookup("DISPLAY").value_or("");
    // The hotkeys read their connection's events, so they have one of their own.
    auto windows = X11Connection::open(display_name);
    auto hotkeys = windows ? X11Connection::open(display_name) : nullptr;
    if (windows && hotkeys) {
        return {std::make_shared<X11DisplayConfig>(windows, x_authority(lookup)),
                std::make_shared<X11WindowSystem>(windows), std::make_shared<X11Hotkeys>(std::move(hotkeys))};
    }
    return simulated(lookup);
}

}  // namespace zelvo::platform
