#pragma once
// What the hub needs of the desktop framework that shows its interface: the event loop
// and the main thread, windows, the tray icon, and events to every page. The GTK and
// WebKitGTK host implements it on the desktop; HeadlessHost serves zelvo-invoke and tests.
//
// Threads: run() owns the main thread. Window and tray operations may be called from any
// thread; a host carries them out on the main thread and waits for the outcome (inline
// when the caller is already there, so a synchronous command cannot deadlock).
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hub/app_handle.hpp"
#include "hub/invocation.hpp"

namespace zelvo::platform {
class BrowserEventSink;
class BrowserSurface;
class Dialogs;
class ProcessLauncher;
class SystemClipboard;
}  // namespace zelvo::platform

namespace zelvo::hub {

// Events of the event loop, delivered on the main thread.
enum class RunEvent {
    Ready,  // the windows of the configuration are open and the set-up step has run
    Exit,   // the loop is ending; delivered exactly once
};

struct WindowEvent {
    enum class Kind { CloseRequested, Destroyed, Focused, Unfocused };
    Kind kind;
    std::string window;  // the window's label, "main" for the main window
};

// Lets a window-event handler refuse a close request.
class CloseControl {
public:
    void prevent_close() { prevented_ = true; }
    [[nodiscard]] bool close_prevented() const { return prevented_; }

private:
    bool prevented_ = false;
};

struct RgbaImage {
    std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct TrayIconSpec {
    std::string id;
    std::string tooltip;
    RgbaImage image;
    bool visible = false;
};

// A small window of the host's own beside the configured ones (the camera indicator): one
// webview on an application page, created hidden, undecorated, not resizable and transparent.
struct SideWindowSpec {
    std::string label;
    std::string page;
    std::string title;
    std::uint32_t width = 0;  // logical pixels; also the minimum and maximum size
    std::uint32_t height = 0;
    std::optional<std::pair<double, double>> position;  // logical pixels; centred when absent
    bool closable = false;
};

// A monitor's area in physical pixels (its whole area, or its work area where a call says
// so), its scale factor and its name (empty when the system gives none).
struct MonitorArea {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double scale = 1.0;
    std::string name{};
};

// What a side window is asked after it is built, each carried out on the main thread.
// IgnoreCursor lets every click through; AcceptCursor takes them again.
enum class SideWindowRequest {
    IgnoreCursor,
    AcceptCursor,
    NotFocusable,
    Focusable,
    NotClosable,
    SkipTaskbar,
    AlwaysOnTop,
    Show,
};

// A point on the screen in physical pixels.
struct ScreenPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

class Host : public EventSink {
public:
    struct Handlers {
        // Every call from a page, on the main thread; the hub routes it.
        std::function<void(Invocation)> command;
        // Once, when the loop is ready and the configured windows are open. A failure
        // ends the process (the host reports it and exits with 101).
        std::function<std::expected<void, std::string>()> setup;
        std::function<void(const WindowEvent&, CloseControl&)> window_event;
        std::function<void(RunEvent)> run_event;
        // A later start of the program handed over its arguments and working folder.
        std::function<void(std::vector<std::string> arguments, std::string working_folder)> second_instance;
    };

    // Runs the event loop on the calling (main) thread until an exit is requested; returns
    // the exit code. Calls the handlers as described above.
    virtual int run(Handlers handlers) = 0;
    // Ends the loop with `code` (from any thread).
    virtual void request_exit(int code) = 0;
    // A job for the main thread; it may own what it moves there (a call to settle, say).
    using MainWork = std::move_only_function<void()>;
    // Runs `work` on the main thread: inline when already there, else posted.
    virtual void run_on_main(MainWork work) = 0;

    [[nodiscard]] virtual bool has_window(std::string_view label) = 0;
    [[nodiscard]] virtual std::expected<void, std::string> set_window_visible(std::string_view label, bool visible) = 0;
    [[nodiscard]] virtual std::expected<void, std::string> unminimize_window(std::string_view label) = 0;
    [[nodiscard]] virtual std::expected<void, std::string> focus_window(std::string_view label) = 0;

    // Side windows. A host without windows of its own refuses to build one. `build_side_window`
    // answers the window's native handle (an X11 window id, or a Wayland surface's id).
    [[nodiscard]] virtual std::optional<MonitorArea> window_monitor(std::string_view /*label*/) { return std::nullopt; }
    // Whether the desktop lets a side window stay over the others, clicks passing through it
    // (an X11 session, a Wayland compositor offering layer-shell).
    [[nodiscard]] virtual bool offers_overlays() { return true; }
    [[nodiscard]] virtual std::expected<std::uint64_t, std::string> build_side_window(const SideWindowSpec& /*spec*/) {
        return std::unexpected(std::string("this host has no windows of its own"));
    }
    [[nodiscard]] virtual std::expected<void, std::string> side_window_request(std::string_view label,
                                                                               SideWindowRequest /*request*/) {
        return std::unexpected("window `" + std::string(label) + "` not found");
    }
    [[nodiscard]] virtual std::expected<bool, std::string> window_visible(std::string_view label) {
        return std::unexpected("window `" + std::string(label) + "` not found");
    }
    // The monitors available to a window, in the system's order, with their work areas; none
    // when the window does not exist.
    [[nodiscard]] virtual std::vector<MonitorArea> window_work_areas(std::string_view /*label*/) { return {}; }
    // A side window's size and place in physical pixels.
    [[nodiscard]] virtual std::expected<void, std::string> resize_side_window(std::string_view label,
                                                                              std::uint32_t /*width*/,
                                                                              std::uint32_t /*height*/) {
        return std::unexpected("window `" + std::string(label) + "` not found");
    }
    [[nodiscard]] virtual std::expected<void, std::string> move_side_window(std::string_view label, std::int32_t /*x*/,
                                                                            std::int32_t /*y*/) {
        return std::unexpected("window `" + std::string(label) + "` not found");
    }
    // A window's native handle (an X11 window id on Linux).
    [[nodiscard]] virtual std::expected<std::uint64_t, std::string> native_window(std::string_view label) {
        return std::unexpected("window `" + std::string(label) + "` not found");
    }
    // The pointer, and the window that has the focus (by native handle), of the whole desktop;
    // nothing when the host cannot tell.
    [[nodiscard]] virtual std::optional<ScreenPoint> pointer_position() { return std::nullopt; }
    [[nodiscard]] virtual std::optional<std::uint64_t> active_window() { return std::nullopt; }
    // Gives the focus to a window by native handle, when it still exists.
    virtual void activate_window(std::uint64_t /*window*/) {}
    // Asks the window to close; false when the request could not be delivered.
    [[nodiscard]] virtual bool close_window(std::string_view /*label*/) { return false; }
    virtual void destroy_window(std::string_view /*label*/) {}

    [[nodiscard]] virtual std::expected<void, std::string> create_tray_icon(const TrayIconSpec& spec,
                                                                            std::function<void()> on_left_click) = 0;
    [[nodiscard]] virtual bool has_tray_icon(std::string_view id) = 0;
    [[nodiscard]] virtual std::expected<void, std::string> set_tray_icon_visible(std::string_view id, bool visible) = 0;

    // Builds what the host needs before its loop runs (a window host: the application
    // context, its configuration and embedded assets). Called once, before run(), on a
    // thread of its own with an 8 MiB stack while the main thread waits; a failure is
    // reported on the error stream and ends start-up with 101.
    [[nodiscard]] virtual std::expected<void, std::string> build_context() { return {}; }
    // The application's default window icon, which the background tray icon shows; nothing
    // when the configuration has none (the set-up step then fails).
    [[nodiscard]] virtual std::optional<RgbaImage> default_window_icon() { return std::nullopt; }
    // The file and folder dialogs the pickers show, from any thread but the main one; null
    // where the host has none to show (the pickers then answer that the dialog failed).
    [[nodiscard]] virtual std::shared_ptr<platform::Dialogs> dialogs() { return nullptr; }
    // The desktop's clipboard and foreground window, from any thread; null where the host has
    // no display of its own.
    [[nodiscard]] virtual std::shared_ptr<platform::SystemClipboard> clipboard() { return nullptr; }
    // The page engine's surface for the browser's tabs on the main window, reporting what
    // its web views do to `sink` and handing addresses to the desktop through `launcher`;
    // null where the host has no engine (the browser then runs on the unsupported surface).
    [[nodiscard]] virtual std::shared_ptr<platform::BrowserSurface> browser_surface(
        std::shared_ptr<platform::BrowserEventSink> /*sink*/, std::shared_ptr<platform::ProcessLauncher> /*launcher*/) {
        return nullptr;
    }
};

// The host zelvo shows its interface with when a display is there: the one place that
// chooses it. Until the window host is built it is a HeadlessHost.
[[nodiscard]] std::unique_ptr<Host> make_window_host();

}  // namespace zelvo::hub
