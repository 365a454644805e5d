#pragma once
// A host without a display: zelvo without one, zelvo-invoke and the tests run the hub on it.
// Its windows and tray icons are state only (the window "main" opens, shown and focused,
// when the loop starts), its events go to the sink it was given, and its loop runs the work posted to the
// main thread until an exit is requested. Its dialogs are the ones it was given, or none.
//
// Besides the Host interface it offers what a user or a page would do: call a command, ask
// to close a window, click a tray icon, minimise a window. Each is carried out on the loop
// thread, in order with other posted work; posted before run(), it waits for the loop.
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "hub/host.hpp"

namespace zelvo::shell {

class HeadlessHost final : public hub::Host {
public:
    struct WindowState {
        bool visible = true;
        bool minimized = false;
        bool focused = false;
        friend bool operator==(const WindowState&, const WindowState&) = default;
    };
    struct TrayState {
        std::string tooltip;
        hub::RgbaImage image;
        bool visible = false;
    };

    // Events go to `events` when given (it must outlive the host and take calls from any
    // thread), else to the debug log. The default window icon is a small plain square.
    explicit HeadlessHost(hub::EventSink* events = nullptr);
    HeadlessHost(hub::EventSink* events, std::optional<hub::RgbaImage> window_icon);
    // With the dialogs the pickers show (zelvo-invoke answers them from its input).
    HeadlessHost(hub::EventSink* events, std::shared_ptr<platform::Dialogs> dialogs);

    int run(Handlers handlers) override;
    void request_exit(int code) override;
    void run_on_main(MainWork work) override;

    [[nodiscard]] bool has_window(std::string_view label) override;
    [[nodiscard]] std::expected<void, std::string> set_window_visible(std::string_view label, bool visible) override;
    [[nodiscard]] std::expected<void, std::string> unminimize_window(std::string_view label) override;
    [[nodiscard]] std::expected<void, std::string> focus_window(std::string_view label) override;

    [[nodiscard]] std::expected<void, std::string> create_tray_icon(const hub::TrayIconSpec& spec,
                                                                    std::function<void()> on_left_click) override;
    [[nodiscard]] bool has_tray_icon(std::string_view id) override;
    [[nodiscard]] std::expected<void, std::string> set_tray_icon_visible(std::string_view id, bool visible) override;

    [[nodiscard]] std::optional<hub::RgbaImage> default_window_icon() override { return window_icon_; }
    [[nodiscard]] std::shared_ptr<platform::Dialogs> dialogs() override { return dialogs_; }

    // The page engine's surface the browser gets; none unless set (before the hub starts).
    using BrowserSurfaceMaker =
        std::function<std::shared_ptr<platform::BrowserSurface>(std::shared_ptr<platform::BrowserEventSink>)>;
    void use_browser_surface(BrowserSurfaceMaker make) { browser_surface_maker_ = std::move(make); }
    [[nodiscard]] std::shared_ptr<platform::BrowserSurface> browser_surface(
        std::shared_ptr<platform::BrowserEventSink> sink, std::shared_ptr<platform::ProcessLauncher>) override {
        return browser_surface_maker_ ? browser_surface_maker_(std::move(sink)) : nullptr;
    }

    void emit(std::string_view event, const json::Value& payload) override;

    // ---- What a page or the user does ----

    // A call from the page of window "main": to the command handler, on the loop thread.
    void call(hub::Invocation invocation);
    // The user asks to close the window: a close request the window-event handler may
    // refuse; otherwise the window goes, and with the last window the loop ends with 0.
    void request_close(std::string label);
    // A left click on the tray icon.
    void click_tray_icon(std::string id);
    // The user minimises the window (it loses the focus).
    void minimize_window(std::string label);

    // ---- What a test reads back ----

    [[nodiscard]] std::optional<WindowState> window(std::string_view label);
    [[nodiscard]] std::optional<TrayState> tray_icon(std::string_view id);

private:
    struct Tray {
        TrayState state;
        std::function<void()> on_left_click;
    };
    [[nodiscard]] bool on_loop_thread() const;
    // Runs `change` on the window under the lock; the text when there is no such window.
    std::expected<void, std::string> change_window(std::string_view label,
                                                   const std::function<void(WindowState&)>& change);
    void close_window(const std::string& label);

    hub::EventSink* events_;
    std::optional<hub::RgbaImage> window_icon_;
    std::shared_ptr<platform::Dialogs> dialogs_;
    BrowserSurfaceMaker browser_surface_maker_;
    Handlers handlers_;  // set by run(), read on the loop thread only

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<MainWork> work_;
    std::optional<int> exit_code_;
    bool ended_ = false;
    std::thread::id loop_thread_;
    std::map<std::string, WindowState, std::less<>> windows_;
    std::map<std::string, Tray, std::less<>> trays_;
};

}  // namespace zelvo::shell
