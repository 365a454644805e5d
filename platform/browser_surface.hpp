#pragma once
// The browser's port to the page engine: one web view per tab, each a child of the main
// window, named by a surface id the runtime chooses ("browser-tab-" or "browser-private-"
// and 16 hexadecimal digits, new for every web view). The runtime never touches the engine
// itself; it asks through BrowserSurface, and hears back through BrowserEventSink.
//
// The window host hands out the engine's surface for its main window (hub::Host); where
// there is none (a headless hub) the browser runs on UnsupportedSurface, which refuses or
// ignores every operation.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace zelvo::platform {

enum class TrackingPrevention { Off, Basic, Balanced, Strict };

// What the engine offers on this system; all false without one.
struct EngineCapabilities {
    bool native_find = false;
    bool native_print = false;
    bool native_suspend = false;
    bool tracking_prevention = false;
    bool download_progress = false;
    bool download_pause_resume = false;
    friend bool operator==(const EngineCapabilities&, const EngineCapabilities&) = default;
};

struct SurfaceError {
    enum class Kind : std::uint8_t { NotWindows, WebView2Missing, SurfaceCreation, TabGone, NavigationFailed };
    Kind kind = Kind::NavigationFailed;
    std::string detail{};  // SurfaceCreation, NavigationFailed: why, for logs ("pause unsupported")

    friend bool operator==(const SurfaceError&, const SurfaceError&) = default;
};

// In logical pixels of the main window's client area.
struct SurfaceBounds {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const SurfaceBounds&, const SurfaceBounds&) = default;
};

struct SurfaceCreateRequest {
    std::string tab_id;                 // named in every event of the web view
    std::string surface_id;             // the new web view's label
    std::string address;                // the first page
    std::filesystem::path data_folder;  // the engine's user data for the tab's profile
    SurfaceBounds bounds;
    bool is_private = false;
    bool visible = false;  // shown at once
    bool general_autofill = false;
    TrackingPrevention tracking_prevention = TrackingPrevention::Balanced;
    friend bool operator==(const SurfaceCreateRequest&, const SurfaceCreateRequest&) = default;
};

// Which match of the term a find shows: the first, or the one after or before the match shown.
enum class FindStep : std::uint8_t { First, Next, Previous };

struct FindOutcome {
    enum class Kind { Native, Script, Unsupported };
    Kind kind = Kind::Unsupported;
    std::optional<std::uint32_t> matches{};  // Native: when the engine knows them
    bool found = false;                      // Script
};
enum class PrintOutcome { NativeDialog, Script, Unsupported };
// NotSuspended: the engine was not asked, and the web view is to be discarded instead.
enum class SuspendOutcome { Requested, NotSuspended };

// The permissions a page asks for; the engine refuses them all and reports which.
enum class PermissionKind {
    Camera,
    Microphone,
    Location,
    Notifications,
    MidiDevices,
    DeviceSensors,
    ClipboardRead,
    LocalFiles,
    WindowManagement,
    Other,
};

// What a web view reports, each naming the tab it was created for.
namespace browser_event {
struct SurfaceReady {
    std::string tab_id;
};
struct SurfaceFailed {
    std::string tab_id;
    std::string message;
};
struct NavigationStarting {
    std::string tab_id;
    std::string address;
};
struct NavigationCompleted {
    std::string tab_id;
    std::string address;
    bool success = false;
};
struct TitleChanged {
    std::string tab_id;
    std::string title;
};
struct HistoryChanged {
    std::string tab_id;
    bool can_go_back = false;
    bool can_go_forward = false;
};
struct AudioChanged {
    std::string tab_id;
    bool playing = false;
};
struct NewWindowRequested {
    std::string opener_tab_id;
    std::string address;
};
struct PermissionDenied {
    std::string tab_id;
    PermissionKind permission = PermissionKind::Other;
};
struct ProcessFailed {
    std::string tab_id;
};
struct DownloadStarting {
    std::string download_id;
    std::string tab_id;
    std::string suggested_file_name;
    std::optional<std::uint64_t> total_bytes{};
};
struct DownloadProgress {
    std::string download_id;
    std::uint64_t received_bytes = 0;
    std::optional<std::uint64_t> total_bytes{};
};
struct DownloadFinished {
    std::string download_id;
    bool succeeded = false;
};
// The engine cannot or will not suspend the web view: discard it instead.
struct DiscardRequested {
    std::string tab_id;
};
// A browser key pressed inside a page: "reload", "new-tab", "zoom-in", ...
struct Shortcut {
    std::string name;
};
struct FindMatches {
    std::string tab_id;
    std::uint32_t matches = 0;
};
}  // namespace browser_event

using BrowserPlatformEvent =
    std::variant<browser_event::SurfaceReady, browser_event::SurfaceFailed, browser_event::NavigationStarting,
                 browser_event::NavigationCompleted, browser_event::TitleChanged, browser_event::HistoryChanged,
                 browser_event::AudioChanged, browser_event::NewWindowRequested, browser_event::PermissionDenied,
                 browser_event::ProcessFailed, browser_event::DownloadStarting, browser_event::DownloadProgress,
                 browser_event::DownloadFinished, browser_event::DiscardRequested, browser_event::Shortcut,
                 browser_event::FindMatches>;

// Where the surface sends what its web views report, on the thread the report arrives on
// (the window's event loop for the engine).
class BrowserEventSink {
public:
    virtual ~BrowserEventSink() = default;
    virtual void handle_event(BrowserPlatformEvent event) = 0;
};

// Usable from any thread. Every operation but the last five takes the surface id first; an
// operation on a web view the engine does not have answers TabGone.
class BrowserSurface {
public:
    virtual ~BrowserSurface() = default;
    [[nodiscard]] virtual std::string debug_text() const = 0;

    [[nodiscard]] virtual bool is_supported() const = 0;
    [[nodiscard]] virtual EngineCapabilities capabilities() const = 0;
    // Creates the web view, places and shows it as asked and starts loading the address.
    [[nodiscard]] virtual std::expected<std::string, SurfaceError> create_tab_view(
        const SurfaceCreateRequest& request) = 0;

    virtual std::expected<void, SurfaceError> navigate(std::string_view surface_id, std::string_view address) = 0;
    virtual std::expected<void, SurfaceError> go_back(std::string_view surface_id) = 0;
    virtual std::expected<void, SurfaceError> go_forward(std::string_view surface_id) = 0;
    virtual std::expected<void, SurfaceError> stop(std::string_view surface_id) = 0;
    virtual std::expected<void, SurfaceError> reload(std::string_view surface_id) = 0;
    virtual std::expected<void, SurfaceError> set_bounds(std::string_view surface_id, SurfaceBounds bounds) = 0;
    virtual std::expected<void, SurfaceError> show(std::string_view surface_id) = 0;
    virtual std::expected<void, SurfaceError> hide(std::string_view surface_id) = 0;
    virtual std::expected<void, SurfaceError> focus(std::string_view surface_id) = 0;
    [[nodiscard]] virtual std::expected<SuspendOutcome, SurfaceError> suspend(std::string_view surface_id) = 0;
    virtual std::expected<void, SurfaceError> resume(std::string_view surface_id) = 0;
    virtual std::expected<void, SurfaceError> set_zoom(std::string_view surface_id, double factor) = 0;
    [[nodiscard]] virtual std::expected<FindOutcome, SurfaceError> find_in_page(std::string_view surface_id,
                                                                                std::string_view term,
                                                                                FindStep step) = 0;
    [[nodiscard]] virtual std::expected<PrintOutcome, SurfaceError> print(std::string_view surface_id) = 0;
    virtual std::expected<void, SurfaceError> set_tracking_prevention(std::string_view surface_id,
                                                                      TrackingPrevention level) = 0;
    // Destroys the web view; one the engine does not have is success.
    virtual std::expected<void, SurfaceError> close(std::string_view surface_id) = 0;

    virtual std::expected<void, SurfaceError> cancel_download(std::string_view download_id) = 0;
    virtual std::expected<void, SurfaceError> pause_download(std::string_view download_id) = 0;
    virtual std::expected<void, SurfaceError> resume_download(std::string_view download_id) = 0;
    // Hands an address to the system's default browser.
    virtual std::expected<void, SurfaceError> open_externally(std::string_view address) = 0;
    virtual void set_download_directory(const std::filesystem::path& folder) = 0;
};

// Without an engine: not supported, no capabilities; closing a web view and cancelling a
// download succeed, suspending answers NotSuspended, finding and printing Unsupported,
// setting the download folder is ignored, and everything else fails with WebView2Missing.
[[nodiscard]] std::shared_ptr<BrowserSurface> make_unsupported_surface();

}  // namespace zelvo::platform
