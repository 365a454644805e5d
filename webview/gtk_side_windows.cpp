// Side windows of the GTK host: small windows of one webview beside the configured ones (the
// camera indicator, the companion overlay), built hidden and configured request by request, all
// on the main thread, and cut to what their pages paint where no compositor runs; on Wayland
// each is a layer-shell surface (layer_surface.hpp). And what the overlay reads of the
// desktop: the monitors' work areas, the pointer and the active window.
#include <algorithm>
#include <cstdint>
#include <vector>

#include <fmt/format.h>
#include <gtk/gtk.h>

#include "core/result.hpp"
#include "webview/gtk_clipboard.hpp"
#include "webview/gtk_host.hpp"
#include "webview/gtk_host_impl.hpp"
#include "webview/layer_surface.hpp"

// Last: X11's macros (None, Status, ...) must not reach the headers above.
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

namespace zelvo::webview {
namespace {

std::unexpected<std::string> side_window_missing(std::string_view label) {
    return std::unexpected(fmt::format("window `{}` not found", label));
}

void make_transparent(AppWindow& window) {
    GtkWidget* widget = GTK_WIDGET(window.window);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget)))
        gtk_widget_set_visual(widget, visual);
    gtk_widget_set_app_paintable(widget, TRUE);
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(window.view.get(), &clear);
}

// Without a compositor (nobody owns the screen's _NET_WM_CM_S selection) the X server shows
// a transparent window's clear pixels black. There the window is cut to what its page paints:
// its bounding shape, and with it the input it takes, becomes the pixels at least half opaque
// in a snapshot of the page, taken at most every 100 ms while the page draws. Where a
// compositor runs, or once one starts, the window keeps its full rectangle. The shape is set on
// the X window behind GDK: a shape GDK knew of would clip its drawing, and a page drawing
// outside the shape would never draw again.
constexpr guint shape_interval_ms = 100;
constexpr const char* shape_pending_key = "zelvo-shape-pending";
constexpr const char* shape_region_key = "zelvo-shape-region";
constexpr const char* shape_redrawn_key = "zelvo-shape-redrawn";

bool composited(GtkWidget* widget) { return gdk_screen_is_composited(gtk_widget_get_screen(widget)) != FALSE; }

// The pixels of an ARGB snapshot at least half opaque, in its own pixels.
cairo_region_t* opaque_pixels(cairo_surface_t* snapshot) {
    cairo_region_t* region = cairo_region_create();
    if (cairo_image_surface_get_format(snapshot) != CAIRO_FORMAT_ARGB32) return region;
    cairo_surface_flush(snapshot);
    const unsigned char* data = cairo_image_surface_get_data(snapshot);
    const int stride = cairo_image_surface_get_stride(snapshot);
    const int width = cairo_image_surface_get_width(snapshot);
    for (int y = 0; y < cairo_image_surface_get_height(snapshot); ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::ptrdiff_t{y} * stride);
        for (int x = 0; x < width;) {
            const auto opaque = [&](int at) { return (row[at] >> 24U) >= 128U; };
            if (!opaque(x)) {
                ++x;
                continue;
            }
            const int from = x;
            while (x < width && opaque(x)) ++x;
            const cairo_rectangle_int_t run{from, y, x - from, 1};
            cairo_region_union_rectangle(region, &run);
        }
    }
    return region;
}

// Takes `region` (none: the full rectangle); a shape equal to the one set is not set again.
void apply_shape(GtkWidget* toplevel, cairo_region_t* region) {
    auto* last = static_cast<cairo_region_t*>(g_object_get_data(G_OBJECT(toplevel), shape_region_key));
    const bool same = region == nullptr ? last == nullptr : last != nullptr && cairo_region_equal(last, region);
    GdkWindow* surface = gtk_widget_get_window(toplevel);
    if (same || surface == nullptr || !GDK_IS_X11_WINDOW(surface)) {
        if (region != nullptr) cairo_region_destroy(region);
        return;
    }
    Display* display = GDK_WINDOW_XDISPLAY(surface);
    const Window xid = gdk_x11_window_get_xid(surface);
    if (region == nullptr) {
        XShapeCombineMask(display, xid, ShapeBounding, 0, 0, None, ShapeSet);
    } else {
        std::vector<XRectangle> rectangles(static_cast<std::size_t>(cairo_region_num_rectangles(region)));
        for (int index = 0; index < cairo_region_num_rectangles(region); ++index) {
            cairo_rectangle_int_t r{};
            cairo_region_get_rectangle(region, index, &r);
            rectangles[static_cast<std::size_t>(index)] = {static_cast<short>(r.x), static_cast<short>(r.y),
                                                           static_cast<unsigned short>(r.width),
                                                           static_cast<unsigned short>(r.height)};
        }
        XShapeCombineRectangles(display, xid, ShapeBounding, 0, 0, rectangles.data(),
                                static_cast<int>(rectangles.size()), ShapeSet, YXBanded);
    }
    g_object_set_data_full(G_OBJECT(toplevel), shape_region_key, region,
                           reinterpret_cast<GDestroyNotify>(cairo_region_destroy));
}

// A snapshot is scheduled or under way.
bool shape_pending(GtkWidget* view) { return g_object_get_data(G_OBJECT(view), shape_pending_key) != nullptr; }

void schedule_shape_snapshot(GtkWidget* view);

void shape_from_snapshot(GObject* source, GAsyncResult* result, gpointer) {
    auto* view = GTK_WIDGET(source);
    GError* error = nullptr;
    cairo_surface_t* snapshot = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
    g_clear_error(&error);  // without a snapshot (the page went or cannot draw) the shape stays
    GtkWidget* toplevel = gtk_widget_get_toplevel(view);
    if (snapshot != nullptr && gtk_widget_is_toplevel(toplevel) && !composited(toplevel))
        apply_shape(toplevel, opaque_pixels(snapshot));
    if (snapshot != nullptr) cairo_surface_destroy(snapshot);
    // What the page drew while the snapshot was taken may be missing from it.
    const bool drawn_since = g_object_get_data(source, shape_redrawn_key) != nullptr;
    g_object_set_data(source, shape_pending_key, nullptr);
    if (drawn_since) schedule_shape_snapshot(view);
}

gboolean take_shape_snapshot(gpointer data) {
    auto* view = WEBKIT_WEB_VIEW(data);
    if (composited(GTK_WIDGET(view)) || !gtk_widget_get_mapped(GTK_WIDGET(view))) {
        g_object_set_data(G_OBJECT(view), shape_pending_key, nullptr);
        return G_SOURCE_REMOVE;
    }
    g_object_set_data(G_OBJECT(view), shape_redrawn_key, nullptr);
    webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND,
                                 nullptr, shape_from_snapshot, nullptr);
    return G_SOURCE_REMOVE;
}

void schedule_shape_snapshot(GtkWidget* view) {
    if (composited(view)) return;
    g_object_set_data(G_OBJECT(view), shape_pending_key, GINT_TO_POINTER(1));
    g_timeout_add_full(G_PRIORITY_DEFAULT, shape_interval_ms, take_shape_snapshot, g_object_ref(view), g_object_unref);
}

gboolean reshape_after_draw(GtkWidget* view, cairo_t*, gpointer) {
    g_object_set_data(G_OBJECT(view), shape_redrawn_key, GINT_TO_POINTER(1));
    if (!shape_pending(view)) schedule_shape_snapshot(view);
    return FALSE;
}

void follow_compositor(GdkScreen* screen, gpointer data) {
    auto* view = GTK_WIDGET(data);
    if (gdk_screen_is_composited(screen) != FALSE) apply_shape(gtk_widget_get_toplevel(view), nullptr);
    else gtk_widget_queue_draw(view);  // its draw takes the next snapshot
}

void shape_without_compositor(AppWindow& window) {
    GtkWidget* view = GTK_WIDGET(window.view.get());
    g_signal_connect(view, "draw", G_CALLBACK(reshape_after_draw), nullptr);
    g_signal_connect_object(gtk_widget_get_screen(view), "composited-changed", G_CALLBACK(follow_compositor), view,
                            GConnectFlags(0));
}

// Pointer events pass through the whole window (an empty input shape), or none of it. A
// Wayland surface's input region reaches the compositor with its next commit, which GTK makes
// when it draws the window.
void set_input_shape(AppWindow& window, bool pass) {
    cairo_region_t* nothing = pass ? cairo_region_create() : nullptr;
    gtk_widget_input_shape_combine_region(GTK_WIDGET(window.window), nothing);
    if (nothing != nullptr) cairo_region_destroy(nothing);
    if (is_layer_surface(window.window)) gtk_widget_queue_draw(GTK_WIDGET(window.window));
}

// Exactly this size in logical pixels: the webview asks for no size of its own, and the window
// neither grows nor shrinks from it.
void fix_size(AppWindow& window, int width, int height) {
    GdkGeometry limits{};
    limits.min_width = limits.max_width = width;
    limits.min_height = limits.max_height = height;
    gtk_window_set_geometry_hints(window.window, nullptr, &limits,
                                  GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    gtk_widget_set_size_request(GTK_WIDGET(window.view.get()), width, height);
    gtk_window_resize(window.window, width, height);
}

// Physical pixels in the window's logical ones.
int logical(AppWindow& window, std::int64_t physical) {
    const int scale = std::max(gtk_widget_get_scale_factor(GTK_WIDGET(window.window)), 1);
    return static_cast<int>(physical / scale);
}

// Every side window stays above the others: on Wayland it is a layer surface, made so before
// it is realized.
std::expected<void, std::string> layer_on_wayland(AppWindow& window, std::string_view label) {
    if (!on_wayland()) return {};
    return make_layer_surface(window.window, label);
}

// The window's handle: its X window, or a layer surface's Wayland surface.
std::expected<std::uint64_t, std::string> native_handle(AppWindow& window) {
    if (is_layer_surface(window.window)) return wayland_surface_id(window.window);
    gtk_widget_realize(GTK_WIDGET(window.window));
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window.window));
    if (surface == nullptr || !GDK_IS_X11_WINDOW(surface))
        return std::unexpected(std::string("the window has no X11 handle"));
    return static_cast<std::uint64_t>(gdk_x11_window_get_xid(surface));
}

// Logical pixels of the desktop.
void move_to(AppWindow& window, int x, int y) {
    if (is_layer_surface(window.window)) place_layer_surface(window.window, x, y);
    else gtk_window_move(window.window, x, y);
}

void set_focusable(AppWindow& window, bool focusable) {
    gtk_window_set_accept_focus(window.window, focusable ? TRUE : FALSE);
    if (is_layer_surface(window.window)) set_layer_keyboard(window.window, focusable);
}

int root_scale() {
    GdkWindow* root = gdk_get_default_root_window();
    return root == nullptr ? 1 : std::max(gdk_window_get_scale_factor(root), 1);
}

}  // namespace

std::optional<hub::MonitorArea> GtkHost::window_monitor(std::string_view label) {
    auto area = impl_->queue->call([&]() -> std::expected<std::optional<hub::MonitorArea>, std::string> {
        auto* window = impl_->find_window(label);
        if (window == nullptr) return std::nullopt;
        GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window->window));
        if (surface == nullptr) return std::nullopt;
        GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(surface), surface);
        if (monitor == nullptr) return std::nullopt;
        GdkRectangle geometry{};
        gdk_monitor_get_geometry(monitor, &geometry);  // application pixels
        const int scale = gdk_monitor_get_scale_factor(monitor);
        return hub::MonitorArea{geometry.x * scale, geometry.y * scale,
                                static_cast<std::uint32_t>(geometry.width * scale),
                                static_cast<std::uint32_t>(geometry.height * scale), static_cast<double>(scale)};
    });
    return area.value_or(std::nullopt);
}

std::expected<std::uint64_t, std::string> GtkHost::build_side_window(const hub::SideWindowSpec& spec) {
    return impl_->queue->call([&]() -> std::expected<std::uint64_t, std::string> {
        if (impl_->find_window(spec.label) != nullptr)
            return std::unexpected(fmt::format("window `{}` already exists", spec.label));
        WindowConfig config;
        config.label = spec.label;
        config.page = spec.page;
        config.title = spec.title;
        const LogicalSize size{static_cast<int>(spec.width), static_cast<int>(spec.height)};
        config.inner_size = size;
        config.min_inner_size = size;
        config.max_inner_size = size;
        config.center = !spec.position.has_value();
        config.resizable = false;
        config.closable = spec.closable;
        config.decorations = false;
        config.shadow = false;
        config.visible = false;
        config.focus = false;
        config.focusable = false;
        config.transparent = true;
        config.always_on_top = true;
        config.skip_taskbar = true;
        config.content_protected = true;
        impl_->open_window(config);
        AppWindow* window = impl_->find_window(spec.label);
        if (window == nullptr) return std::unexpected(fmt::format("window `{}` was not built", spec.label));
        auto handle = [&]() -> std::expected<std::uint64_t, std::string> {
            TRY_VOID(layer_on_wayland(*window, spec.label));
            make_transparent(*window);
            shape_without_compositor(*window);
            fix_size(*window, size.width, size.height);
            if (spec.position)
                move_to(*window, static_cast<int>(spec.position->first), static_cast<int>(spec.position->second));
            return native_handle(*window);
        }();
        // A window without a handle is not built: the next build under its label starts afresh.
        if (!handle) gtk_widget_destroy(GTK_WIDGET(window->window));
        return handle;
    });
}

std::expected<void, std::string> GtkHost::side_window_request(std::string_view label, hub::SideWindowRequest request) {
    return impl_->queue->call([&]() -> std::expected<void, std::string> {
        auto* window = impl_->find_window(label);
        if (window == nullptr) return side_window_missing(label);
        switch (request) {
            case hub::SideWindowRequest::IgnoreCursor: set_input_shape(*window, true); break;
            case hub::SideWindowRequest::AcceptCursor: set_input_shape(*window, false); break;
            case hub::SideWindowRequest::NotFocusable: set_focusable(*window, false); break;
            case hub::SideWindowRequest::Focusable: set_focusable(*window, true); break;
            case hub::SideWindowRequest::NotClosable: gtk_window_set_deletable(window->window, FALSE); break;
            case hub::SideWindowRequest::SkipTaskbar:
                gtk_window_set_skip_taskbar_hint(window->window, TRUE);
                gtk_window_set_skip_pager_hint(window->window, TRUE);
                break;
            case hub::SideWindowRequest::AlwaysOnTop: gtk_window_set_keep_above(window->window, TRUE); break;
            case hub::SideWindowRequest::Show: gtk_widget_show(GTK_WIDGET(window->window)); break;
        }
        return {};
    });
}

std::expected<bool, std::string> GtkHost::window_visible(std::string_view label) {
    return impl_->queue->call([&]() -> std::expected<bool, std::string> {
        auto* window = impl_->find_window(label);
        if (window == nullptr) return side_window_missing(label);
        return gtk_widget_get_visible(GTK_WIDGET(window->window)) != FALSE;
    });
}

bool GtkHost::close_window(std::string_view label) {
    auto closed = impl_->queue->call([&]() -> std::expected<bool, std::string> {
        auto* window = impl_->find_window(label);
        if (window == nullptr) return false;
        impl_->ask_to_close(*window, "the hub");
        return true;
    });
    return closed.value_or(false);
}

void GtkHost::destroy_window(std::string_view label) {
    (void)impl_->queue->call([&]() -> std::expected<void, std::string> {
        if (auto* window = impl_->find_window(label)) gtk_widget_destroy(GTK_WIDGET(window->window));
        return {};
    });
}

std::vector<hub::MonitorArea> GtkHost::window_work_areas(std::string_view label) {
    auto areas = impl_->queue->call([&]() -> std::expected<std::vector<hub::MonitorArea>, std::string> {
        auto* window = impl_->find_window(label);
        if (window == nullptr) return std::vector<hub::MonitorArea>{};
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window->window));
        std::vector<hub::MonitorArea> out;
        for (int index = 0; index < gdk_display_get_n_monitors(display); ++index) {
            GdkMonitor* monitor = gdk_display_get_monitor(display, index);
            GdkRectangle area{};
            gdk_monitor_get_workarea(monitor, &area);  // application pixels
            const int scale = gdk_monitor_get_scale_factor(monitor);
            const char* model = gdk_monitor_get_model(monitor);
            out.push_back({area.x * scale, area.y * scale, static_cast<std::uint32_t>(area.width * scale),
                           static_cast<std::uint32_t>(area.height * scale), static_cast<double>(scale),
                           model != nullptr ? model : ""});
        }
        return out;
    });
    return areas.value_or(std::vector<hub::MonitorArea>{});
}

std::expected<void, std::string> GtkHost::resize_side_window(std::string_view label, std::uint32_t width,
                                                             std::uint32_t height) {
    return impl_->queue->call([&]() -> std::expected<void, std::string> {
        auto* window = impl_->find_window(label);
        if (window == nullptr) return side_window_missing(label);
        fix_size(*window, std::max(logical(*window, width), 1), std::max(logical(*window, height), 1));
        return {};
    });
}

std::expected<void, std::string> GtkHost::move_side_window(std::string_view label, std::int32_t x, std::int32_t y) {
    return impl_->queue->call([&]() -> std::expected<void, std::string> {
        auto* window = impl_->find_window(label);
        if (window == nullptr) return side_window_missing(label);
        move_to(*window, logical(*window, x), logical(*window, y));
        return {};
    });
}

std::expected<std::uint64_t, std::string> GtkHost::native_window(std::string_view label) {
    return impl_->queue->call([&]() -> std::expected<std::uint64_t, std::string> {
        auto* window = impl_->find_window(label);
        if (window == nullptr) return side_window_missing(label);
        return native_handle(*window);
    });
}

std::optional<hub::ScreenPoint> GtkHost::pointer_position() {
    auto point = impl_->queue->call([&]() -> std::expected<std::optional<hub::ScreenPoint>, std::string> {
        // A Wayland client learns of the pointer only over its own surfaces: the desktop's
        // pointer is not known there.
        GdkDisplay* display = gdk_display_get_default();
        if (display != nullptr && !GDK_IS_X11_DISPLAY(display)) return std::nullopt;
        GdkSeat* seat = display == nullptr ? nullptr : gdk_display_get_default_seat(display);
        GdkDevice* pointer = seat == nullptr ? nullptr : gdk_seat_get_pointer(seat);
        if (pointer == nullptr) return std::nullopt;
        int x = 0;
        int y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);  // application pixels
        const int scale = root_scale();
        return hub::ScreenPoint{x * scale, y * scale};
    });
    return point.value_or(std::nullopt);
}

// On X11 a window is kept above the others; on Wayland only where the compositor offers
// layer-shell, asked of the compositor GTK's display is on.
bool GtkHost::offers_overlays() {
    const auto offered = impl_->queue->call([]() -> std::expected<bool, std::string> {
        GdkDisplay* display = gdk_display_get_default();
        if (display == nullptr || GDK_IS_X11_DISPLAY(display)) return true;
        return compositor_offers_layer_shell();
    });
    return offered.value_or(true);
}

std::optional<std::uint64_t> GtkHost::active_window() {
    auto active = impl_->queue->call(
        [&]() -> std::expected<std::optional<std::uint64_t>, std::string> { return x11_active_window(); });
    return active.value_or(std::nullopt);
}

void GtkHost::activate_window(std::uint64_t window) {
    (void)impl_->queue->call([&]() -> std::expected<void, std::string> {
        GdkDisplay* display = gdk_display_get_default();
        if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return {};
        // Nothing when the window has gone.
        GdkWindow* foreign = gdk_x11_window_foreign_new_for_display(display, static_cast<Window>(window));
        if (foreign == nullptr) return {};
        gdk_window_focus(foreign, GDK_CURRENT_TIME);
        g_object_unref(foreign);
        return {};
    });
}

}  // namespace zelvo::webview
