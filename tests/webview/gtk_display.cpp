/*
 * Starts a private X server before the tests and points the process environment at it, then lets
 * the process outlive the loss of its session bus once they are over. The environment has to be in
 * place before GTK opens a display, because GTK and its libraries look up display and folders
 * there. The suppressions matter in builds with LeakSanitizer, which calls the hook by its name.
 */
#include "webview/gtk_display.hpp"

#include <cstdlib>

#include <gio/gio.h>

// GTK, WebKit and their libraries keep some memory for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libgtk-3\nleak:libgdk-3\nleak:libwebkit2gtk\nleak:libjavascriptcoregtk\nleak:libfontconfig\n"
           "leak:libgobject-2.0\nleak:libglib-2.0\nleak:libgio-2.0\nleak:libdbus-1\nleak:libayatana\n"
           "leak:libdbusmenu\nleak:libpango\nleak:libcairo\nleak:libgdk_pixbuf\nleak:libX11\nleak:libEGL\n"
           "leak:libepoxy\nleak:libharfbuzz\nleak:libsoup\n";
}

namespace zelvo::testing {

void GtkDisplay::SetUp() {
    auto display = XvfbDisplay::start();
    ASSERT_TRUE(display.has_value()) << display.error();
    display_.emplace(std::move(*display));
    setenv("DISPLAY", display_->display().c_str(), 1);
    // GTK 3 tries Wayland before X11, so a session inherited from the desktop would win over the
    // Xvfb display.
    unsetenv("WAYLAND_DISPLAY");
    setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    setenv("XDG_DATA_HOME", (runtime_ / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (runtime_ / "cache").c_str(), 1);
    std::filesystem::permissions(runtime_.path(), std::filesystem::perms::owner_all);
}

void GtkDisplay::TearDown() {
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        g_dbus_connection_set_exit_on_close(bus, FALSE);
        g_object_unref(bus);
    }
}

}  // namespace zelvo::testing
