#pragma once
// A side window (the companion overlay, the camera indicator) on a Wayland compositor that
// offers layer-shell: a surface of the overlay layer, above every window, anchored at its monitor's top-left corner and
// placed by its margins from there, sized as the window asks, taking the keyboard only while it is made focusable, and
// reserving no room, so no other window moves for it. Every call on the main thread.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <gtk/gtk.h>

namespace zelvo::webview {

// Whether GTK's default display is a Wayland one.
[[nodiscard]] bool on_wayland();
// Whether the compositor of GTK's default display offers layer-shell (sway and the other
// wlroots compositors and KDE Plasma do; GNOME's does not). False off Wayland.
[[nodiscard]] bool compositor_offers_layer_shell();

// Makes `window` a layer surface of the namespace "zelvo-<label>"; before it is realized.
[[nodiscard]] std::expected<void, std::string> make_layer_surface(GtkWindow* window, std::string_view label);
[[nodiscard]] bool is_layer_surface(GtkWindow* window);

// Puts the surface's top-left corner at `x`, `y` in the desktop's logical pixels: on the
// monitor holding that point (the nearest one when none does), at that distance from its corner.
void place_layer_surface(GtkWindow* window, int x, int y);
void set_layer_keyboard(GtkWindow* window, bool take);

// The protocol's id of the window's surface, its handle on Wayland; realizes the window.
[[nodiscard]] std::expected<std::uint64_t, std::string> wayland_surface_id(GtkWindow* window);

}  // namespace zelvo::webview
