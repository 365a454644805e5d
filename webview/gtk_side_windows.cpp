// Side windows of the GTK host: small windows of one webview beside the configured ones (the
// camera indicator), built hidden and configured request by request, all on the main thread.
#include <fmt/format.h>
#include <gtk/gtk.h>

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
        // The webview asks for no fixed size of its own; the window keeps exactly the size asked for.
        gtk_widget_set_size_request(GTK_WIDGET(window->view.get()), size.width, size.height);
        gtk_window_resize(window->window, size.width, size.height);
        if (spec.position)
            gtk_window_move(window->window, static_cast<int>(spec.position->first),
                            static_cast<int>(spec.position->second));
        gtk_widget_realize(GTK_WIDGET(window->window));
        GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window->window));
        if (surface == nullptr || !GDK_IS_X11_WINDOW(surface))
            return std::unexpected(std::string("the window has no X11 handle"));
        return static_cast<std::uint64_t>(gdk_x11_window_get_xid(surface));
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

}  // namespace zelvo::webview
