#pragma once
// The window host on GTK 3 and WebKitGTK: the windows of the application context, each
// showing a page of the embedded interface in a webview, served on the application's own
// origin (zelvo://localhost) from the compiled-in asset table; the bridge between those
// pages and the backend; the tray icons; the file and folder dialogs.
//
// Calls from pages arrive on the main thread. The program's commands go to
// Handlers::command, with an answer channel that settles the calling page's promise on the
// main thread from whichever thread answers; they are accepted only from the top frame of
// a page of our own origin in the windows "main" and "companion-overlay". The framework's
// own operations ("plugin:window|close") are admitted per window by the access table and
// carried out here. Events go to every page that listens to them.
//
// A close request of a window goes to Handlers::window_event, which may refuse it; when
// the last window is gone the loop ends with 0.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "hub/host.hpp"
#include "platform/dialogs.hpp"
#include "webview/app_context.hpp"

namespace zelvo::webview {

struct GtkHostOptions {
    // Lets one WebDriver session drive the window "main" (WebKitWebDriver --target, the
    // program started with WEBKIT_INSPECTOR_SERVER), and through it every command. Only a
    // build with the CMake option ZELVO_WEBVIEW_AUTOMATION (the test tree) has it; off
    // unless asked for.
    bool automation = false;
    // With automation: the file whose lines answer the open dialogs in turn instead of the
    // user (one line per dialog, its chosen paths separated by tabs; an empty line cancels).
    std::optional<std::filesystem::path> dialog_answers;
};

// Automation only in a build that has it, and there only when the environment variable
// ZELVO_WEBVIEW_AUTOMATION is exactly "1"; the dialogs' answers then come from the file
// ZELVO_WEBVIEW_AUTOMATION_DIALOGS names, when it names one.
[[nodiscard]] GtkHostOptions gtk_host_options_from_environment();

class GtkHost final : public hub::Host {
public:
    // The context is built by build_context() from the embedded interface.
    explicit GtkHost(GtkHostOptions options = {});
    // With a context of the caller's: a test's own pages and windows.
    GtkHost(AppContext context, GtkHostOptions options);
    ~GtkHost() override;
    GtkHost(const GtkHost&) = delete;
    GtkHost& operator=(const GtkHost&) = delete;

    [[nodiscard]] std::expected<void, std::string> build_context() override;
    [[nodiscard]] std::optional<hub::RgbaImage> default_window_icon() override;

    // Fails with 101, on the error stream, when the display cannot be opened, the context
    // was not built or the set-up handler fails.
    int run(Handlers handlers) override;
    void request_exit(int code) override;
    void run_on_main(MainWork work) override;

    [[nodiscard]] bool has_window(std::string_view label) override;
    [[nodiscard]] std::expected<void, std::string> set_window_visible(std::string_view label, bool visible) override;
    [[nodiscard]] std::expected<void, std::string> unminimize_window(std::string_view label) override;
    [[nodiscard]] std::expected<void, std::string> focus_window(std::string_view label) override;

    // Side windows (gtk_side_windows.cpp).
    [[nodiscard]] std::optional<hub::MonitorArea> window_monitor(std::string_view label) override;
    [[nodiscard]] std::expected<std::uint64_t, std::string> build_side_window(const hub::SideWindowSpec& spec) override;
    [[nodiscard]] std::expected<void, std::string> side_window_request(std::string_view label,
                                                                       hub::SideWindowRequest request) override;
    [[nodiscard]] std::expected<bool, std::string> window_visible(std::string_view label) override;
    [[nodiscard]] bool close_window(std::string_view label) override;
    void destroy_window(std::string_view label) override;
    [[nodiscard]] std::vector<hub::MonitorArea> window_work_areas(std::string_view label) override;
    [[nodiscard]] std::expected<void, std::string> resize_side_window(std::string_view label, std::uint32_t width,
                                                                      std::uint32_t height) override;
    [[nodiscard]] std::expected<void, std::string> move_side_window(std::string_view label, std::int32_t x,
                                                                    std::int32_t y) override;
    [[nodiscard]] std::expected<std::uint64_t, std::string> native_window(std::string_view label) override;
    [[nodiscard]] std::optional<hub::ScreenPoint> pointer_position() override;
    [[nodiscard]] std::optional<std::uint64_t> active_window() override;
    [[nodiscard]] bool offers_overlays() override;
    void activate_window(std::uint64_t window) override;

    [[nodiscard]] std::expected<void, std::string> create_tray_icon(const hub::TrayIconSpec& spec,
                                                                    std::function<void()> on_left_click) override;
    [[nodiscard]] bool has_tray_icon(std::string_view id) override;
    [[nodiscard]] std::expected<void, std::string> set_tray_icon_visible(std::string_view id, bool visible) override;

    // From any thread; dropped once the loop has ended.
    void emit(std::string_view event, const json::Value& payload) override;

    // The system's file and folder dialogs, placed over the window "main". Usable from any
    // thread but the main one while the loop runs; they fail once it has ended.
    [[nodiscard]] std::shared_ptr<platform::Dialogs> dialogs() override;
    // The display's clipboard and foreground window (webview/gtk_clipboard.hpp).
    [[nodiscard]] std::shared_ptr<platform::SystemClipboard> clipboard() override;

    // The browser's tabs as WebKitGTK views over the main window's page; null without that
    // window. The host lets them go before its windows when the loop ends.
    [[nodiscard]] std::shared_ptr<platform::BrowserSurface> browser_surface(
        std::shared_ptr<platform::BrowserEventSink> sink, std::shared_ptr<platform::ProcessLauncher> launcher) override;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace zelvo::webview
