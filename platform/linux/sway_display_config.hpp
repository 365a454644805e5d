#pragma once
// The display configuration of a sway session, through sway's IPC: the outputs with their
// modes, places and turns are read with get_outputs, and a change is sent as one list of
// `output` commands, then read back, since sway answers a command a back-end could not carry
// out as done. Each change stays as the session's (sway keeps it until the session ends or the
// configuration is reloaded); the hub's own watchdog puts back a change that is not kept.
//
// An output that lists no modes (a virtual one) offers the mode it shows. sway has no primary
// output: the one with the focus stands for it, else the first shown. The built-in screen is
// the first output named as a laptop's panel (eDP, LVDS, DSI), else the first one listed;
// "internal" shows it alone, "external" the first other output alone, "clone" every output at
// the top left in the built-in screen's size, "extend" every output in a row from x 0, the
// shown ones in their present order. The stored mode is the one this process last applied, or
// the mode at start.
//
// Result codes, as the other back-ends answer them: -2 a mode the output does not offer, -5 an
// unknown or inactive output, -1 a change sway refused or did not carry out, 50 a topology the
// outputs cannot show.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/display_config.hpp"
#include "platform/linux/stored_modes.hpp"

namespace zelvo::platform {

class SwayIpc;

class SwayDisplayConfig final : public DisplayConfig {
public:
    // `wayland_display` is the session's display, handed to the watchdog with sway's socket so
    // that it finds the same session.
    SwayDisplayConfig(std::shared_ptr<SwayIpc> ipc, std::string wayland_display);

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

private:
    std::shared_ptr<SwayIpc> ipc_;
    std::string wayland_display_;
    // Held from reading the outputs to the change read back; taken before the stored modes' lock.
    std::mutex changes_mutex_;
    StoredModes stored_;
};

}  // namespace zelvo::platform
