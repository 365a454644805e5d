#pragma once
// What the desktop module observes of the desktop, and the one face through which it sees
// and moves windows. Failures are DesktopError values; a refusal of the system carries its
// reason in plain words (window_system_reason).
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "apps/desktop/desktop_error.hpp"
#include "apps/desktop/desktop_requests.hpp"
#include "apps/desktop/geometry.hpp"
#include "core/json_table.hpp"

namespace zelvo::desktop {

enum class WindowState : std::uint8_t { Normal, Minimised, Maximised };

constexpr auto json_enum(json::For<WindowState>) {
    return json::enum_names<WindowState>({{WindowState::Normal, "normal"},
                                          {WindowState::Minimised, "minimised"},
                                          {WindowState::Maximised, "maximised"}});
}

// Manageable: the module may move the window. Elevated: its process cannot be opened.
// NotCandidate: a tool window, one that must not be activated, or one without area or title.
enum class WindowAccess : std::uint8_t { Manageable, Elevated, NotCandidate };

struct ObservedMonitor {
    std::string key;  // the display device name
    std::string label;
    bool scale_observed = false;
    std::uint32_t scale_percent = 0;  // meaningful only when observed
    Rect bounds;
    Rect work_area;
    bool primary = false;
    friend bool operator==(const ObservedMonitor&, const ObservedMonitor&) = default;
};

struct ObservedWindow {
    WindowAccess access = WindowAccess::NotCandidate;
    std::optional<std::string> notice;  // translated; none for manageable windows
    std::string application;            // lower-case executable name; empty when unknown
    std::string window_class;
    std::uint32_t instance_ordinal = 0;
    std::string title;
    std::string monitor;  // the key of the monitor it overlaps most; empty when none
    std::uint64_t handle = 0;
    Rect rect;
    WindowState state = WindowState::Normal;

    // The planners leave a window that is not manageable where it is, with its notice.
    [[nodiscard]] bool is_protected() const { return access != WindowAccess::Manageable; }
    friend bool operator==(const ObservedWindow&, const ObservedWindow&) = default;
};

struct WindowInventory {
    std::vector<ObservedMonitor> monitors;  // at most 16
    std::vector<ObservedWindow> windows;    // at most 256, the topmost first
    std::uint64_t revision = 0;
    bool remote_session = false;
    bool scale_observed = false;

    [[nodiscard]] const ObservedWindow* find_window(std::uint64_t handle) const;
    [[nodiscard]] const ObservedMonitor* find_monitor(std::string_view key) const;
    friend bool operator==(const WindowInventory&, const WindowInventory&) = default;
};

struct SessionFlags {
    bool remote_session = false;
    bool scale_observed = false;
};

class DesktopAdapter {
public:
    virtual ~DesktopAdapter() = default;

    [[nodiscard]] virtual std::string describe() const = 0;
    [[nodiscard]] virtual std::expected<std::vector<ObservedMonitor>, DesktopError> list_monitors() = 0;
    // Visible, unowned top-level windows, the topmost first.
    [[nodiscard]] virtual std::expected<std::vector<ObservedWindow>, DesktopError> list_windows() = 0;
    // The rectangle the window was given, read back; NotFound when the window is gone.
    [[nodiscard]] virtual std::expected<Rect, DesktopError> set_window_rect(std::uint64_t window, const Rect& rect) = 0;
    [[nodiscard]] virtual std::expected<void, DesktopError> set_topmost(std::uint64_t window, bool on) = 0;
    [[nodiscard]] virtual bool overlay_supported() = 0;
    [[nodiscard]] virtual bool overlay_visible() = 0;
    // Without a configuration the overlay is hidden.
    [[nodiscard]] virtual std::expected<void, DesktopError> show_overlay(
        const std::optional<PresentationOverlayConfig>& config) = 0;
    [[nodiscard]] virtual std::optional<ObservedWindow> foreground_window() = 0;
    [[nodiscard]] virtual SessionFlags session_flags() = 0;
};

// The key of the monitor whose bounds overlap `rect` with the largest area (the later one
// on equal areas); empty when none overlaps.
[[nodiscard]] std::string most_overlapped_monitor(const std::vector<ObservedMonitor>& monitors, const Rect& rect);
[[nodiscard]] std::optional<std::size_t> most_overlapped_index(const std::vector<ObservedMonitor>& monitors,
                                                               const Rect& rect);

}  // namespace zelvo::desktop
