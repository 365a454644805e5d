#pragma once
// The system's Settings windows on this desktop: the top-level windows of the running
// desktop's own settings program (GNOME Settings, KDE's System Settings, as
// platform/settings_pages.hpp knows them). The gate reports the X11 session's windows as the
// desktop's window system describes them (visible, transient for another window or not, the
// process in _NET_WM_PID), each process's image name and whether it runs as someone else or as
// root, both from /proc; it reads the login session from the kernel's audit session id. The
// reader of their controls is the accessibility bus's (platform/linux/atspi_control_reader.hpp).
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/window_gate.hpp"
#include "platform/window_system.hpp"

namespace zelvo::platform {

class LinuxWindowGate final : public WindowGate {
public:
    // Over the desktop's windows (none: no window at all), marking the settings programs of the
    // desktops `current_desktop` names (as XDG_CURRENT_DESKTOP does).
    LinuxWindowGate(std::shared_ptr<WindowSystem> windows, std::string_view current_desktop);

    [[nodiscard]] std::vector<InspectedWindow> top_level_windows() override;
    [[nodiscard]] std::optional<WindowFacts> inspect_window(WindowHandle window) override;
    // From /proc/self/sessionid.
    [[nodiscard]] std::uint32_t current_session_id() override;
    // Any window class, no core child, the desktop's settings programs by file name.
    [[nodiscard]] SettingsAppMarks settings_app() override { return app_; }

private:
    std::shared_ptr<WindowSystem> windows_;
    SettingsAppMarks app_;
};

// The kernel's session id text, or `unknown_session_id` when it is not a number.
[[nodiscard]] std::uint32_t parse_session_id(std::string_view text);

// Whether a process runs elevated, from the "Uid:" line of its /proc status (real, effective,
// saved and file system uids): not elevated only under the hub's own real and effective uids,
// neither of them root; undetermined when the line cannot be read.
[[nodiscard]] Elevation elevation_from_status(std::string_view status, uid_t own_real, uid_t own_effective);

// What the gate learns of one window the window system described: its process's image name
// and elevation read from /proc now (absent and undetermined without a process id, or when
// /proc does not show them).
[[nodiscard]] WindowFacts facts_of(const SystemWindow& window);

}  // namespace zelvo::platform
