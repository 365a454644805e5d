// Side windows of the GTK host: small windows of one webview beside the configured ones (the
// camera indicator, the companion overlay), built hidden and configured request by request, all
// on the main thread; and what the overlay reads of the desktop: the monitors' work areas, the
// pointer and the active window.
#include <algorithm>

#include <fmt/format.h>
#include <gtk/gtk.h>

#include "webview/gtk_clipboard.hpp"
#include "webview/gtk_host.hpp"
#include "webview/gtk_host_impl.hpp"

// Last: X11's macros (None, Status, ...) must not reach the headers above.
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

// Pointer events pass through: an empty input shape.
void ignore_cursor(AppWindow& window) {
    cairo_region_t* nothing = cairo_region_create();
    gtk_widget_input_shape_combine_region(GTK_WIDGET(window.window), nothing);
    cairo_region_destroy(nothing);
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

std::expected<std::uint64_t, std::string> x11_handle(AppWindow& window) {
    gtk_widget_realize(GTK_WIDGET(window.window));
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window.window));
    if (surface == nullptr || !GDK_IS_X11_WINDOW(surface))
        return std::unexpected(std::string("the window has no X11 handle"));
    return static_cast<std::uint64_t>(gdk_x11_window_get_xid(surface));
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
        make_transparent(*window);
        fix_size(*window, size.width, size.height);
        if (spec.position)
            gtk_window_move(window->window, static_cast<int>(spec.position->first),
                            static_cast<int>(spec.position->second));
        return x11_handle(*window);
    });
}

std::expected<void, std::string> GtkHost::side_window_request(std::string_view label, hub::SideWindowRequest request) {
    return impl_->queue->call([&]() -> std::expected<void, std::string> {
        auto* window = impl_->find_window(label);
        if (window == nullptr) return side_window_missing(label);
        switch (request) {
            case hub::SideWindowRequest::IgnoreCursor: ignore_cursor(*window); break;
            case hub::SideWindowRequest::AcceptCursor:
                gtk_widget_input_shape_combine_region(GTK_WIDGET(window->window), nullptr);
                break;
            case hub::SideWindowRequest::NotFocusable: gtk_window_set_accept_focus(window->window, FALSE); break;
            case hub::SideWindowRequest::Focusable: gtk_window_set_accept_focus(window->window, TRUE); break;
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
        gtk_window_close(window->window);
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
        gtk_window_move(window->window, logical(*window, x), logical(*window, y));
        return {};
    });
}

std::expected<std::uint64_t, std::string> GtkHost::native_window(std::string_view label) {
    return impl_->queue->call([&]() -> std::expected<std::uint64_t, std::string> {
        auto* window = impl_->find_window(label);
        if (window == nullptr) return side_window_missing(label);
        return x11_handle(*window);
    });
}

std::optional<hub::ScreenPoint> GtkHost::pointer_position() {
    auto point = impl_->queue->call([&]() -> std::expected<std::optional<hub::ScreenPoint>, std::string> {
        GdkDisplay* display = gdk_display_get_default();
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
