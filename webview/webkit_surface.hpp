#pragma once
// The browser's tabs on WebKitGTK: one WebKitWebView per tab, a child of the main window
// placed over its page at the browser's logical bounds, hidden unless shown, never taking
// the keyboard focus before the browser gives it.
//
// Normal tabs share one web context whose data lives in the normal profile's folder; each
// private session has an ephemeral context of its own, which writes nothing to the disk.
// Each view's page runs in a web process of its own, which a view hidden for a while gives
// back (TabSurfaceParts::release_hidden_after) while the view keeps its address, title and
// history.
// The tab contexts are not the hub's: they serve no page of the hub's scheme and carry no
// bridge, so no page in a tab reaches a program command. Their web processes run in WebKit's
// sandbox. Only http and https pages load at the top; new windows are refused and
// reported; every permission is denied and reported; the browser's shortcut keys are taken
// before the page sees them.
//
// Callable from any thread: engine work is posted to the GTK main thread in calling order,
// and only create_tab_view waits for it.
#include <chrono>
#include <functional>
#include <memory>

#include "platform/browser_surface.hpp"
#include "platform/process_launcher.hpp"

typedef struct _GtkFixed GtkFixed;

namespace zelvo::webview {

class MainQueue;

// How long a tab view stays hidden before its page's web process is ended.
inline constexpr std::chrono::milliseconds hidden_tab_release_after = std::chrono::minutes(5);

struct TabSurfaceParts {
    std::shared_ptr<MainQueue> queue;
    // Asked on the main thread: where the tab views go, over the main window's page; null
    // once that window is gone.
    std::function<GtkFixed*()> layer;
    std::shared_ptr<platform::BrowserEventSink> sink;
    std::shared_ptr<platform::ProcessLauncher> launcher;  // hands addresses to the desktop
    // A tab view hidden this long, other than the one shown last and one playing sound, gives
    // its web process back; shown again, it loads the page it was on from its own history.
    std::chrono::milliseconds release_hidden_after = hidden_tab_release_after;
};

class WebKitSurface final : public platform::BrowserSurface {
public:
    explicit WebKitSurface(TabSurfaceParts parts);
    ~WebKitSurface() override;
    WebKitSurface(const WebKitSurface&) = delete;
    WebKitSurface& operator=(const WebKitSurface&) = delete;

    // Main thread, before the main window goes: every tab view and web context let go.
    void close_all();

    [[nodiscard]] std::string debug_text() const override { return "WebKitSurface"; }
    [[nodiscard]] bool is_supported() const override { return true; }
    [[nodiscard]] platform::EngineCapabilities capabilities() const override;
    [[nodiscard]] std::expected<std::string, platform::SurfaceError> create_tab_view(
        const platform::SurfaceCreateRequest& request) override;
    std::expected<void, platform::SurfaceError> navigate(std::string_view surface_id,
                                                         std::string_view address) override;
    std::expected<void, platform::SurfaceError> go_back(std::string_view surface_id) override;
    std::expected<void, platform::SurfaceError> go_forward(std::string_view surface_id) override;
    std::expected<void, platform::SurfaceError> stop(std::string_view surface_id) override;
    std::expected<void, platform::SurfaceError> reload(std::string_view surface_id) override;
    std::expected<void, platform::SurfaceError> set_bounds(std::string_view surface_id,
                                                           platform::SurfaceBounds bounds) override;
    std::expected<void, platform::SurfaceError> show(std::string_view surface_id) override;
    std::expected<void, platform::SurfaceError> hide(std::string_view surface_id) override;
    std::expected<void, platform::SurfaceError> focus(std::string_view surface_id) override;
    [[nodiscard]] std::expected<platform::SuspendOutcome, platform::SurfaceError> suspend(
        std::string_view surface_id) override;
    std::expected<void, platform::SurfaceError> resume(std::string_view surface_id) override;
    std::expected<void, platform::SurfaceError> set_zoom(std::string_view surface_id, double factor) override;
    [[nodiscard]] std::expected<platform::FindOutcome, platform::SurfaceError> find_in_page(
        std::string_view surface_id, std::string_view term, platform::FindStep step) override;
    [[nodiscard]] std::expected<platform::PrintOutcome, platform::SurfaceError> print(
        std::string_view surface_id) override;
    std::expected<void, platform::SurfaceError> set_tracking_prevention(std::string_view surface_id,
                                                                        platform::TrackingPrevention level) override;
    std::expected<void, platform::SurfaceError> close(std::string_view surface_id) override;
    std::expected<void, platform::SurfaceError> cancel_download(std::string_view download_id) override;
    std::expected<void, platform::SurfaceError> pause_download(std::string_view download_id) override;
    std::expected<void, platform::SurfaceError> resume_download(std::string_view download_id) override;
    std::expected<void, platform::SurfaceError> open_externally(std::string_view address) override;
    void set_download_directory(const std::filesystem::path& folder) override;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace zelvo::webview
