/*
 * Works out which compositor serves the session by combining environment variables with live
 * answers from sockets. Detection goes from the most specific evidence to the least: sway's
 * socket, then Hyprland's variable, then the names owned on the session bus. Nothing is kept
 * between calls, and the bus and Wayland connections opened here are closed before the answer is
 * returned. A bus or display that cannot be reached yields an unknown compositor or an empty set,
 * not an error.
 */
#include "platform/linux/wayland_session.hpp"

#include <wayland-client.h>

#include <filesystem>
#include <set>

#include "platform/linux/sway_ipc.hpp"
#include "platform/linux/system_bus.hpp"

namespace zelvo::platform {
namespace {

std::string variable(const EnvironmentLookup& lookup, std::string_view name) { return lookup(name).value_or(""); }

// The session's bus as the session names it: its address, or the user's bus socket.
std::string session_bus_address(const EnvironmentLookup& lookup) {
    if (std::string named = variable(lookup, "DBUS_SESSION_BUS_ADDRESS"); !named.empty()) return named;
    const std::string runtime = variable(lookup, "XDG_RUNTIME_DIR");
    // The error_code overload keeps exists() from throwing; a folder that cannot be examined
    // counts as having no bus.
    std::error_code error;
    if (!runtime.empty() && std::filesystem::exists(runtime + "/bus", error)) return "unix:path=" + runtime + "/bus";
    return {};
}

// GNOME's Shell and KDE Plasma's KWin each own a name of their own on the session bus.
Compositor compositor_on_session_bus(const std::string& address) {
    if (address.empty()) return Compositor::Unknown;
    GError* error = nullptr;
    GDBusConnection* bus = open_bus_at(address.c_str(), &error);
    if (bus == nullptr) {
        g_clear_error(&error);
        return Compositor::Unknown;
    }
    Compositor found = Compositor::Unknown;
    if (name_has_owner(bus, "org.gnome.Mutter.DisplayConfig")) found = Compositor::Gnome;
    else if (name_has_owner(bus, "org.kde.KWin")) found = Compositor::Plasma;
    (void)g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return found;
}

// Runs inside the roundtrip of announced_interfaces, whose set arrives as data. The name is copied
// because libwayland owns it only for this call; an interface announced twice, such as one output
// per monitor, is kept once.
void note_global(void* data, wl_registry*, std::uint32_t, const char* interface, std::uint32_t) {
    static_cast<std::set<std::string>*>(data)->insert(interface);
}
// Does nothing, but must exist: libwayland aborts when an event has no handler.
void forget_global(void*, wl_registry*, std::uint32_t) {}

// The interfaces the compositor announces; none when it does not answer.
std::set<std::string> announced_interfaces(const std::string& display_name) {
    std::set<std::string> interfaces;
    wl_display* display = wl_display_connect(display_name.empty() ? nullptr : display_name.c_str());
    if (display == nullptr) return interfaces;
    static const wl_registry_listener listener{.global = note_global, .global_remove = forget_global};
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, &interfaces);
    // The announcements arrive during this blocking roundtrip. A failed one may have delivered
    // some of them, so the partial set is dropped.
    if (wl_display_roundtrip(display) < 0) interfaces.clear();
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return interfaces;
}

}  // namespace

bool offers_data_control(const EnvironmentLookup& lookup) {
    // Without this check an empty name would become a null one, and libwayland would pick a
    // display by its own defaults.
    if (variable(lookup, "WAYLAND_DISPLAY").empty()) return false;
    return announced_interfaces(variable(lookup, "WAYLAND_DISPLAY")).contains("zwlr_data_control_manager_v1");
}

bool is_wayland_session(const EnvironmentLookup& lookup) {
    return !variable(lookup, "WAYLAND_DISPLAY").empty() || variable(lookup, "XDG_SESSION_TYPE") == "wayland";
}

WaylandSession wayland_session(const EnvironmentLookup& lookup) {
    std::string bus = session_bus_address(lookup);
    // The variable alone does not decide: a SWAYSOCK left over from a sway that has ended fails to
    // connect, and the search goes on.
    if (const std::string sway = variable(lookup, "SWAYSOCK"); SwayIpc::connect(sway))
        return {Compositor::Sway, sway, std::move(bus)};
    if (!variable(lookup, "HYPRLAND_INSTANCE_SIGNATURE").empty()) return {Compositor::Hyprland, {}, std::move(bus)};
    const Compositor compositor = compositor_on_session_bus(bus);
    return {compositor, {}, std::move(bus)};
}

std::string session_name(Compositor compositor) {
    switch (compositor) {
        case Compositor::Sway: return "sway";
        case Compositor::Hyprland: return "Hyprland";
        case Compositor::Gnome: return "GNOME";
        case Compositor::Plasma: return "KDE Plasma";
        case Compositor::Unknown: break;
    }
    return {};
}

}  // namespace zelvo::platform
