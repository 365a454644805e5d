#pragma once
// The display configuration of a GNOME session, from its compositor Mutter over the session
// bus (org.gnome.Mutter.DisplayConfig): the monitors with their modes and the logical monitors
// that show them are read with GetCurrentState, and a change is applied whole with
// ApplyMonitorsConfig on the state's serial, persistently (GNOME keeps it as the person's
// choice; the hub's own watchdog puts back a change that is not kept). A verification asks
// Mutter with the same call's verify method, so nothing changes.
//
// The built-in screen is the monitor Mutter marks "is-builtin", else the first one listed;
// "internal" shows it alone, "external" the first other monitor alone, "clone" every monitor in
// one logical monitor in modes of one size, "extend" every monitor in a row from x 0, the shown
// ones in their present order. The stored mode is the one this process last applied, or the
// mode at start.
//
// Result codes, as the other back-ends answer them: -2 a mode the monitor does not offer, -5 an
// unknown or inactive monitor, -1 a change Mutter refused, 50 a topology the monitors cannot
// show.
#include <map>
#include <mutex>
#include <string>

#include "platform/display_config.hpp"
#include "platform/linux/stored_modes.hpp"
#include "platform/window_system.hpp"

namespace zelvo::platform {

class MutterDisplayConfig final : public DisplayConfig {
public:
    // `bus` is the session bus's address; `wayland_display` the session's display, handed to
    // the watchdog so that it finds the same session.
    MutterDisplayConfig(std::string bus, std::string wayland_display);

    [[nodiscard]] std::string describe() const override;
    [[nodiscard]] bool remote_session() override { return false; }
    [[nodiscard]] DisplayRestoreTarget restore_target() const override;
    [[nodiscard]] std::expected<std::vector<DisplayPath>, std::uint32_t> active_paths() override;
    [[nodiscard]] std::optional<std::string> primary_monitor() override;
    [[nodiscard]] std::vector<MonitorMode> offered_modes(std::string_view monitor, std::size_t limit) override;
    [[nodiscard]] std::optional<MonitorMode> current_mode(std::string_view monitor) override;
    [[nodiscard]] std::optional<MonitorMode> stored_mode(std::string_view monitor) override;
    [[nodiscard]] std::int32_t change_mode(std::string_view monitor, const MonitorMode& mode) override;
    [[nodiscard]] std::int32_t set_primary(std::string_view monitor) override;
    [[nodiscard]] std::int32_t validate_topology(DisplayTopology topology) override;
    [[nodiscard]] std::int32_t apply_topology(DisplayTopology topology) override;

    // The screens as the desktop's window list places them: each shown monitor at its logical
    // monitor's place and size (GNOME tells no program where its panels are, so the work area
    // is the whole screen).
    [[nodiscard]] std::expected<std::vector<SystemMonitor>, std::uint32_t> monitors();

private:
    [[nodiscard]] std::int32_t topology(DisplayTopology topology, bool apply);

    std::string bus_;
    std::string wayland_display_;
    // Held from reading the state to the change applied on its serial; taken before the stored modes' lock.
    std::mutex changes_mutex_;
    StoredModes stored_;
};

}  // namespace zelvo::platform
