#pragma once
// The machine's top-level windows and monitors, in the terms the desktop module's window
// adapter reads them: monitors with their work areas and current mode width, windows in the
// system's top-to-bottom order with their owner, process, class, title, styles and rectangle,
// and the two changes the module makes (a window's position and size, its topmost flag).
// Failures are the system's error codes (0 when it gave none).
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zelvo::platform {

// Screen pixels in virtual-desktop coordinates.
struct ScreenRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

struct SystemMonitor {
    std::string device;  // the display device name, the monitor's key
    ScreenRect bounds;
    ScreenRect work_area;
    bool primary = false;
    // The width of the monitor's current mode; none when its settings cannot be read.
    std::optional<std::uint32_t> mode_width;
    friend bool operator==(const SystemMonitor&, const SystemMonitor&) = default;
};

struct SystemWindow {
    std::uint64_t handle = 0;
    std::uint64_t owner = 0;  // 0: not owned
    std::uint32_t process_id = 0;
    std::string class_name;
    std::string title;
    bool visible = false;
    bool tool_window = false;
    bool no_activate = false;
    bool minimised = false;
    bool maximised = false;
    ScreenRect rect;
    friend bool operator==(const SystemWindow&, const SystemWindow&) = default;
};

// The codes a window system answers with, in the numbering the port keeps: the window system
// did not allow the change; it does not offer the request at all; the handle no longer names
// a window; the window system did not answer a request that needs an answer.
inline constexpr std::uint32_t access_denied = 5;
inline constexpr std::uint32_t not_offered = 50;
inline constexpr std::uint32_t invalid_window_handle = 1400;
inline constexpr std::uint32_t no_answer = 1460;

class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    [[nodiscard]] virtual std::string describe() const = 0;
    // Where the desktop session lets no program list or move another's windows (every request
    // then fails with not_offered): the session's name, empty when it has no name the hub
    // knows. None where it does.
    [[nodiscard]] virtual std::optional<std::string> session_without_windows() const { return std::nullopt; }
    [[nodiscard]] virtual bool remote_session() = 0;
    [[nodiscard]] virtual std::expected<std::vector<SystemMonitor>, std::uint32_t> monitors() = 0;
    // Every top-level window, the topmost first, hidden and owned ones included.
    [[nodiscard]] virtual std::expected<std::vector<SystemWindow>, std::uint32_t> top_level_windows() = 0;
    // Process id to executable file name, as the process list gives it.
    [[nodiscard]] virtual std::map<std::uint32_t, std::string> process_names() = 0;
    // Whether the process can be opened for a limited query.
    [[nodiscard]] virtual bool can_open_process(std::uint32_t process_id) = 0;
    [[nodiscard]] virtual std::optional<SystemWindow> foreground_window() = 0;
    // Moves and sizes the window without activating it or changing its place in the order.
    [[nodiscard]] virtual std::expected<void, std::uint32_t> set_window_pos(std::uint64_t window,
                                                                            const ScreenRect& rect) = 0;
    [[nodiscard]] virtual std::expected<ScreenRect, std::uint32_t> window_rect(std::uint64_t window) = 0;
    [[nodiscard]] virtual std::expected<void, std::uint32_t> set_topmost(std::uint64_t window, bool on) = 0;
};

}  // namespace zelvo::platform
