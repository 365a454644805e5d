#pragma once
// The display configuration of an X11 session over RandR 1.5: the outputs that drive a CRTC
// are the active paths (monitor key = the output's name), their modes with the refresh from
// the mode's dot clock and totals, and the four topologies laid out with RRSetCrtcConfig and
// RRSetScreenSize under a server grab.
//
// The built-in screen is the output named as a laptop panel (eDP, LVDS, DSI), else the first one
// RandR lists with a mode to show (a fact that stays, whichever screen is primary); "internal"
// shows it alone and "external" the first other usable output alone. "extend" lines the usable
// screens up from x 0 at the top, the shown ones in their present order and one that comes up
// before the first shown screen RandR lists after it; "clone" puts every screen at the origin,
// each in its own mode. The stored mode is the one this process last applied, or the mode at
// start.
//
// Result codes, as the other back-ends answer them: -2 a mode the output does not offer, -5 an
// unknown or inactive output, -1 a change the server refused, 50 a topology the outputs, the
// CRTCs or the screen's size range cannot show.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/display_config.hpp"
#include "platform/linux/stored_modes.hpp"

namespace zelvo::platform {

class X11Connection;

class X11DisplayConfig final : public DisplayConfig {
public:
    // `authority` is the XAUTHORITY file the watchdog needs to reach the same server; empty: none.
    X11DisplayConfig(std::shared_ptr<X11Connection> connection, std::string authority);

    [[nodiscard]] std::string describe() const override;
    [[nodiscard]] bool remote_session() override;
    // DISPLAY (and XAUTHORITY when this process has one) naming this server.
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
    std::shared_ptr<X11Connection> x_;
    std::string authority_;
    // Held from reading the screen to the last request of a change, so this process's changes
    // do not interleave (the server grab shuts out the other clients); taken before the stored modes' lock.
    std::mutex changes_mutex_;
    StoredModes stored_;
};

}  // namespace zelvo::platform
