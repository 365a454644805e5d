#pragma once
// Camera safe mode: a saved switch ("com.zelvo.camera-safe"); while it is on and a camera is
// in use (the camera module reports its own use; any camera lease of another module counts
// too) a small camera-active indicator stands at the top right of the main window's monitor.
// The indicator is shown only once the window host confirms that it is excluded from screen
// captures; otherwise it is dismissed and the failure is kept in lastError. On a desktop that
// keeps no window above the others none is built, and lastError says so.
//
// One lock guards the state of every copy. It is held while the settings are saved, the lease
// snapshot taken, a window dismissed and the snapshot built; it is released while an indicator
// is created and while a stored window is asked whether it is visible.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/json_table.hpp"
#include "core/poisonable.hpp"
#include "modules/camera/camera_runtime.hpp"
#include "modules/camera/camera_shortcuts.hpp"

namespace zelvo {
class Clock;
}  // namespace zelvo
namespace zelvo::device_leases {
class DeviceLeaseCoordinator;
}  // namespace zelvo::device_leases
namespace zelvo::settings {
class ModuleSettingsStore;
}  // namespace zelvo::settings

namespace zelvo::camera {

inline constexpr std::string_view safe_mode_module_id = "com.zelvo.camera-safe";
inline constexpr std::string_view indicator_label = "camera-safe-indicator";
inline constexpr std::uint32_t indicator_width = 252;
inline constexpr std::uint32_t indicator_height = 46;
inline constexpr std::uint32_t indicator_margin = 18;
inline constexpr std::uint32_t capture_excluded_affinity = 0x11;
inline constexpr std::uint64_t indicator_retry_ms = 5000;

// A monitor in physical pixels.
struct Monitor {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double scale = 1.0;
};

// The indicator window as it is built: created hidden, placed at `position` (logical pixels),
// or centred when there is none. The title starts as its "pt-PT" text; the indicator is built
// with it in the active locale.
struct IndicatorWindowSpec {
    std::string label{indicator_label};
    std::string page = "camera-indicator.html";
    std::string title = "Zelvo — Câmara activa";
    std::uint32_t width = indicator_width;
    std::uint32_t height = indicator_height;
    std::optional<std::pair<double, double>> position;
};

// The window requests after the capture exclusion, in the order they are sent.
enum class IndicatorRequest { IgnoreCursor, NotFocusable, NotClosable, SkipTaskbar, AlwaysOnTop, Show };

using IndicatorWindowId = std::uint64_t;

// What camera safe mode needs of the window host; every call is carried out on the host's
// event-loop thread and waited for. Failures carry the host's (or the platform's) own text.
class IndicatorWindows {
public:
    virtual ~IndicatorWindows() = default;
    // Whether the desktop lets a window stay above the others (a Wayland compositor without
    // layer-shell does not): without that no indicator is built.
    [[nodiscard]] virtual bool keeps_windows_above() = 0;
    [[nodiscard]] virtual bool has_main_window() = 0;
    // The monitor that holds the main window; nothing when unknown.
    [[nodiscard]] virtual std::optional<Monitor> main_window_monitor() = 0;
    [[nodiscard]] virtual std::expected<IndicatorWindowId, std::string> build(const IndicatorWindowSpec& spec) = 0;
    [[nodiscard]] virtual std::expected<void, std::string> native_handle(IndicatorWindowId window) = 0;
    // Asks the platform to keep the window out of screen captures, then reads back the value
    // in force; a back-end never reports an exclusion that did not happen.
    [[nodiscard]] virtual std::expected<void, std::string> exclude_from_capture(IndicatorWindowId window) = 0;
    [[nodiscard]] virtual std::expected<std::uint32_t, std::string> capture_affinity(IndicatorWindowId window) = 0;
    [[nodiscard]] virtual std::expected<void, std::string> request(IndicatorWindowId window,
                                                                   IndicatorRequest request) = 0;
    [[nodiscard]] virtual std::expected<bool, std::string> is_visible(IndicatorWindowId window) = 0;
    // Whether the close request was delivered.
    [[nodiscard]] virtual bool request_close(IndicatorWindowId window) = 0;
    virtual void hide(IndicatorWindowId window) = 0;
    virtual void destroy(IndicatorWindowId window) = 0;
};

// The logical position of the indicator on `monitor`: its top-right corner with the margins.
[[nodiscard]] std::pair<double, double> indicator_position(const Monitor& monitor);

// {"enabled": bool}, exactly once, nothing else; or a one-element array holding the boolean.
[[nodiscard]] std::expected<bool, std::string> read_safe_mode_settings(const nlohmann::ordered_json& value);

struct CameraSafeModeSnapshot {
    bool enabled = false;
    bool camera_active = false;
    bool indicator_visible = false;
    bool display_capture_excluded = false;
    std::uint64_t revision = 0;
    std::optional<std::string> last_error;
    friend bool operator==(const CameraSafeModeSnapshot&, const CameraSafeModeSnapshot&) = default;
};
constexpr auto json_record(json::For<CameraSafeModeSnapshot>) {
    using json::field;
    using S = CameraSafeModeSnapshot;
    return json::record("CameraSafeModeSnapshot", field("enabled", &S::enabled),
                        field("cameraActive", &S::camera_active), field("indicatorVisible", &S::indicator_visible),
                        field("displayCaptureExcluded", &S::display_capture_excluded), field("revision", &S::revision),
                        field("lastError", &S::last_error));
}

class CameraSafeMode final : public CameraActivitySink, public CameraIndicator {
public:
    // Never fails: unreadable or invalid settings leave the mode off with lastError set.
    CameraSafeMode(std::shared_ptr<IndicatorWindows> windows, std::shared_ptr<settings::ModuleSettingsStore> settings,
                   std::shared_ptr<device_leases::DeviceLeaseCoordinator> leases, std::shared_ptr<const Clock> clock);
    ~CameraSafeMode() override;
    CameraSafeMode(const CameraSafeMode&) = delete;
    CameraSafeMode& operator=(const CameraSafeMode&) = delete;

    [[nodiscard]] std::expected<CameraSafeModeSnapshot, std::string> set_enabled(bool enabled,
                                                                                 std::uint64_t expected_revision);
    CameraSafeModeSnapshot refresh();
    void report_camera_activity(bool active, std::uint64_t sequence) override;
    // What the shell snapshot asks; its outcome changes nothing there.
    [[nodiscard]] std::expected<void, std::string> refresh_indicator() override;

    // The state as it stands, without reconciling the indicator.
    [[nodiscard]] CameraSafeModeSnapshot snapshot();
    void poison_for_test() { state_.poison_for_test(); }

    struct State;

private:
    using Guard = Poisonable<std::unique_ptr<State>>::Guard;
    void confirm_camera_users(State& state);
    // Entered with the lock held; releases it while an indicator is created.
    CameraSafeModeSnapshot reconcile_indicator(std::optional<Guard>& guard);
    [[nodiscard]] std::expected<IndicatorWindowId, std::string> create_indicator();
    void dismiss(IndicatorWindowId window);

    std::shared_ptr<IndicatorWindows> windows_;
    std::shared_ptr<settings::ModuleSettingsStore> settings_;
    std::shared_ptr<device_leases::DeviceLeaseCoordinator> leases_;
    std::shared_ptr<const Clock> clock_;
    Poisonable<std::unique_ptr<State>> state_;
};

}  // namespace zelvo::camera
