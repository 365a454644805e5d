/*
 * Turns GTK windows into layer-shell surfaces, places them, and answers questions about the
 * Wayland session. Setup anchors a window to the left and top edges, and placing it then means
 * converting desktop coordinates into margins from those two edges. The keyboard mode starts as
 * none and can be switched afterwards. Asking for the surface id realizes the window, so a window
 * meant for the overlay layer must be set up before that.
 */
#include "webview/layer_surface.hpp"

#include <gdk/gdkwayland.h>
#include <gtk-layer-shell.h>

namespace zelvo::webview {
namespace {

// The monitor holding the point, in logical pixels; GDK answers the nearest one otherwise.
GdkMonitor* monitor_at(GtkWindow* window, int x, int y) {
    return gdk_display_get_monitor_at_point(gtk_widget_get_display(GTK_WIDGET(window)), x, y);
}

}  // namespace

bool on_wayland() {
    GdkDisplay* display = gdk_display_get_default();
    return display != nullptr && GDK_IS_WAYLAND_DISPLAY(display);
}

bool compositor_offers_layer_shell() { return gtk_layer_is_supported() != FALSE; }

std::expected<void, std::string> make_layer_surface(GtkWindow* window, std::string_view label) {
    if (gtk_layer_is_supported() == FALSE)
        return std::unexpected(std::string("the compositor offers no layer-shell surfaces"));
    // Comes before the other layer settings, which apply to a window already initialized for the
    // layer shell.
    gtk_layer_init_for_window(window);
    gtk_layer_set_namespace(window, ("zelvo-" + std::string(label)).c_str());
    gtk_layer_set_layer(window, GTK_LAYER_SHELL_LAYER_OVERLAY);
    gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_LEFT, TRUE);
    gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_TOP, TRUE);
    // Placed from the monitor's own corner, whatever room panels reserve.
    gtk_layer_set_exclusive_zone(window, -1);
    set_layer_keyboard(window, false);
    return {};
}

bool is_layer_surface(GtkWindow* window) { return gtk_layer_is_layer_window(window) != FALSE; }

void place_layer_surface(GtkWindow* window, int x, int y) {
    GdkMonitor* monitor = monitor_at(window, x, y);
    GdkRectangle geometry{};
    // Without a monitor the geometry stays zero, and the margins are then simply `x` and `y`.
    if (monitor != nullptr) gdk_monitor_get_geometry(monitor, &geometry);
    gtk_layer_set_monitor(window, monitor);
    // Margins count from the monitor's corner, not the desktop's: on a monitor starting at x 1920,
    // a point at x 2000 gives a left margin of 80.
    gtk_layer_set_margin(window, GTK_LAYER_SHELL_EDGE_LEFT, x - geometry.x);
    gtk_layer_set_margin(window, GTK_LAYER_SHELL_EDGE_TOP, y - geometry.y);
}

void set_layer_keyboard(GtkWindow* window, bool take) {
    gtk_layer_set_keyboard_mode(window,
                                take ? GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND : GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
}

std::expected<std::uint64_t, std::string> wayland_surface_id(GtkWindow* window) {
    // A GTK widget has no GdkWindow until it is realized, so this must precede the lookup.
    gtk_widget_realize(GTK_WIDGET(window));
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    wl_surface* native =
        surface != nullptr && GDK_IS_WAYLAND_WINDOW(surface) ? gdk_wayland_window_get_wl_surface(surface) : nullptr;
    if (native == nullptr) return std::unexpected(std::string("the window has no Wayland surface"));
    return std::uint64_t{wl_proxy_get_id(reinterpret_cast<wl_proxy*>(native))};
}

}  // namespace zelvo::webview
