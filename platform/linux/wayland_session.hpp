#pragma once
// Which desktop session the hub runs in. A Wayland session is known by WAYLAND_DISPLAY (or
// XDG_SESSION_TYPE=wayland), whether or not an X server (XWayland) also answers on DISPLAY:
// there the X server sees only the X programs and stand-in outputs, so the desktop is asked
// of the compositor. The compositor is known by what answers on the session: sway's socket,
// Hyprland's instance, GNOME's and KDE Plasma's names on the session bus.
#include <string>

#include "platform/registry.hpp"

namespace zelvo::platform {

enum class Compositor : std::uint8_t { Sway, Hyprland, Gnome, Plasma, Unknown };

struct WaylandSession {
    Compositor compositor = Compositor::Unknown;
    std::string sway_socket;  // sway's IPC socket, for Compositor::Sway
    std::string session_bus;  // the session bus's address; empty when the session names none
};

[[nodiscard]] bool is_wayland_session(const EnvironmentLookup& lookup);

// The compositor of a Wayland session.
[[nodiscard]] WaylandSession wayland_session(const EnvironmentLookup& lookup);

// Whether the session's compositor (WAYLAND_DISPLAY, a name in XDG_RUNTIME_DIR or a whole
// path) offers the data-control protocol, by which a program that has no window reads and
// watches the clipboard (sway and the other wlroots compositors do; GNOME's does not).
[[nodiscard]] bool offers_data_control(const EnvironmentLookup& lookup);

// The session's name as people know it ("GNOME", "KDE Plasma", "sway"), in no language;
// empty for a compositor the hub does not know.
[[nodiscard]] std::string session_name(Compositor compositor);

}  // namespace zelvo::platform
