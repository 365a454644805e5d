#pragma once
// layering: test face
// The desktop's windows on this machine: Linux gives the hub no desktop of another program's
// windows, so they are a model held in memory. Its monitors are the display configuration's
// active paths (the file-backed display model), each shown at a scale with a taskbar at its
// bottom; its windows stand in the top-to-bottom order they were added in.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window_system.hpp"

namespace zelvo::platform {

class DisplayConfig;

// How one active monitor of the display is shown on the desktop.
struct SimMonitorLayout {
    std::uint32_t scale_percent = 100;  // bounds = current mode × 100 / scale
    std::int32_t taskbar_height = 0;    // cut from the bottom of the bounds for the work area
    bool settings_unreadable = false;   // the current mode cannot be read
    friend bool operator==(const SimMonitorLayout&, const SimMonitorLayout&) = default;
};

struct SimWindow {
    SystemWindow window;
    std::string process_name;  // as the process list gives it; empty: the process is gone
    bool process_openable = true;
    friend bool operator==(const SimWindow&, const SimWindow&) = default;
};

// What the next move of one window does instead of landing where it was asked to.
struct SimMoveFault {
    enum class Kind : std::uint8_t { Refuse, LandElsewhere, Vanish };
    Kind kind = Kind::Refuse;
    std::uint32_t code = 0;  // Refuse: the system code answered
    ScreenRect landed{};     // LandElsewhere: where the window ends up
    friend bool operator==(const SimMoveFault&, const SimMoveFault&) = default;
};

struct SimDesktopState {
    std::map<std::string, SimMonitorLayout, std::less<>> layouts;  // by monitor key; absent: 100 %, no taskbar
    std::vector<SimWindow> windows;                                // the topmost first
    std::optional<std::uint64_t> foreground;
    bool remote_session = false;
    std::map<std::uint64_t, SimMoveFault> faults;           // by window handle, each used once
    std::uint32_t move_delay_ms = 0;                        // how long each move takes
    std::map<std::uint64_t, std::uint32_t> topmost_faults;  // by window handle: the code, used once
};

class SimDesktop final : public WindowSystem {
public:
    // `display` gives the monitors; none: a desktop without monitors. `note`, when given, is
    // said by describe(): why this machine's desktop is simulated.
    explicit SimDesktop(std::shared_ptr<DisplayConfig> display, SimDesktopState state = {}, std::string note = {});

    [[nodiscard]] std::string describe() const override;
    [[nodiscard]] bool remote_session() override;
    [[nodiscard]] std::expected<std::vector<SystemMonitor>, std::uint32_t> monitors() override;
    [[nodiscard]] std::expected<std::vector<SystemWindow>, std::uint32_t> top_level_windows() override;
    [[nodiscard]] std::map<std::uint32_t, std::string> process_names() override;
    [[nodiscard]] bool can_open_process(std::uint32_t process_id) override;
    [[nodiscard]] std::optional<SystemWindow> foreground_window() override;
    [[nodiscard]] std::expected<void, std::uint32_t> set_window_pos(std::uint64_t window,
                                                                    const ScreenRect& rect) override;
    [[nodiscard]] std::expected<ScreenRect, std::uint32_t> window_rect(std::uint64_t window) override;
    [[nodiscard]] std::expected<void, std::uint32_t> set_topmost(std::uint64_t window, bool on) override;

    // Test face.
    void lay_out_monitor(std::string key, SimMonitorLayout layout);
    // Below every window already there.
    void add_window(SimWindow window);
    void remove_window(std::uint64_t handle);
    void fail_next_move(std::uint64_t handle, SimMoveFault fault);
    // Every later move takes this long, so a stop can arrive while windows move.
    void slow_moves(std::uint32_t delay_ms);
    // The next topmost change of the window is refused with `code`.
    void fail_next_topmost(std::uint64_t handle, std::uint32_t code);
    void set_remote_session(bool remote);
    void set_foreground(std::optional<std::uint64_t> handle);
    [[nodiscard]] std::optional<SimWindow> window(std::uint64_t handle) const;
    [[nodiscard]] std::vector<std::uint64_t> topmost_windows() const;

private:
    std::shared_ptr<DisplayConfig> display_;
    mutable std::mutex mutex_;
    SimDesktopState state_;
    std::vector<std::uint64_t> topmost_;
    std::string note_;
};

// A desktop scenario for the headless door: {"display": <the display model's state>,
// "desktop": {"monitors": [{key, scalePercent, taskbarHeight, settingsUnreadable}],
// "windows": [...], "foreground": handle|null, "remoteSession": bool, "faults": [...],
// "moveDelayMs": N, "topmostFaults": [{handle, code}]}}.
// The display part, when present, replaces the display model's state in `display_file`.
// The reason, in English, when the file cannot be read or does not fit.
[[nodiscard]] std::expected<SimDesktopState, std::string> load_desktop_scenario(
    const std::filesystem::path& scenario, const std::filesystem::path& display_file);

}  // namespace zelvo::platform
