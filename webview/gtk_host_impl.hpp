#pragma once
// The inside of GtkHost, shared by gtk_host.cpp (loop, windows, serving the interface) and
// gtk_bridge.cpp (calls from pages, the framework's operations, events). Main thread only,
// apart from the queue and the exit request.
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <webkit2/webkit2.h>

#include "core/json.hpp"
#include "platform/signals.hpp"
#include "webview/bridge.hpp"
#include "webview/gobject_ref.hpp"
#include "webview/gtk_clipboard.hpp"
#include "webview/gtk_dialogs.hpp"
#include "webview/gtk_host.hpp"
#include "webview/gtk_tray.hpp"
#include "webview/main_queue.hpp"

namespace zelvo::webview {

// The last button press on a webview: a window drag the page asks for starts from it.
struct PointerPress {
    guint button = 1;
    gdouble x_root = 0;
    gdouble y_root = 0;
    guint32 time = GDK_CURRENT_TIME;
};

class PendingReply;
class WebKitSurface;  // a page's pending promise (gtk_bridge.cpp)

// One window of the host with its one webview; the webview's label is the window's.
struct AppWindow {
    GtkHost::Impl* host = nullptr;
    std::string label;
    GtkWindow* window = nullptr;                   // owned by GTK as a toplevel
    GObjectRef<WebKitUserContentManager> content;  // the bridge's handler
    GObjectRef<WebKitWebView> view;
    GtkFixed* tab_layer = nullptr;  // the main window's: the browser's tab views, over the page
    GdkWindowState state = GdkWindowState(0);
    PointerPress last_press;
    // Who asked for the close request on its way, for the log; none: the window manager.
    std::string close_asked_by;

    AppWindow() = default;
    AppWindow(const AppWindow&) = delete;
    AppWindow& operator=(const AppWindow&) = delete;
    ~AppWindow();
};

struct GtkHost::Impl {
    GtkHostOptions options;
    std::optional<AppContext> context;
    std::shared_ptr<MainQueue> queue = std::make_shared<MainQueue>();
    std::shared_ptr<GtkDialogs> dialogs;
    std::shared_ptr<platform::Dialogs> answered_dialogs;  // automation's answers, when given
    std::shared_ptr<GtkSystemClipboard> clipboard = std::make_shared<GtkSystemClipboard>(queue);
    Handlers handlers;
    std::weak_ptr<WebKitSurface> browser_tabs;  // the browser's, once handed out

    GObjectRef<WebKitWebContext> web_context;
    GMainLoop* loop = nullptr;
    std::map<std::string, std::unique_ptr<AppWindow>, std::less<>> windows;
    EventListeners listeners;
    std::unique_ptr<GtkTrayIcons> trays;
    std::string bridge_source;
    std::vector<Origin> frame_sources;  // where frames of our pages may navigate, from the policy
    // The signals that end the loop, each with the source that watches it.
    struct StopSignal {
        Impl* host = nullptr;
        int number = 0;
        guint source = 0;
    };
    std::array<StopSignal, platform::stop_signal_numbers.size()> stop_signals{};

    std::atomic<bool> exit_requested = false;
    std::atomic<int> exit_code = 0;
    bool tearing_down = false;

    // gtk_host.cpp
    void start_web_context();
    void open_window(const WindowConfig& config);
    void window_destroyed(AppWindow& window);
    void serve(WebKitURISchemeRequest* request);
    void quit(int code);
    // Asks `window` to close as `who` did (gtk_window_close); the close request's log names them.
    void ask_to_close(AppWindow& window, std::string who);
    void end_loop_on_stop_signals();
    void tear_down();
    [[nodiscard]] AppWindow* find_window(std::string_view label);
    [[nodiscard]] AppWindow* window_of(WebKitWebView* view);

    // gtk_bridge.cpp
    void on_message(AppWindow& window, JSCValue* value, WebKitScriptMessageReply* reply);
    // A message of the window `label`, whose webview showed `page_url` when it came, parsed.
    void on_call(const std::string& label, const std::string& page_url, std::expected<BridgeCall, std::string> call,
                 const std::shared_ptr<PendingReply>& pending);
    void deliver(std::string_view event, const std::string& payload_json, std::optional<std::string_view> target);
    [[nodiscard]] std::expected<json::Value, std::string> framework_operation(AppWindow& window, std::string_view key,
                                                                              const json::Value& args);

    BridgeParser parser;  // last: its thread ends before what its answers reach goes
};

}  // namespace zelvo::webview
