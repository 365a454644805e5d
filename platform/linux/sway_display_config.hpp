#pragma once
// The display configuration of a sway session, through sway's IPC: the outputs with their
// modes, places and turns are read with get_outputs, and a change is sent as one list of
// `output` commands, then read back, since sway answers a command a back-end could not carry
// out as done. Each change stays as the session's (sway keeps it until the session ends or the
// configuration is reloaded); the hub's own watchdog puts back a change that is not kept.
//
// An output that lists no modes (a virtual one) offers the mode it shows. sway has no primary
// output: the one with the focus stands for it, else the first shown. Topologies, stored modes
// and result codes as compositor_display_config.hpp lays them out.
#include <memory>
#include <string>

#include "platform/linux/compositor_display_config.hpp"

namespace zelvo::platform {

class SwayIpc;

class SwayDisplayConfig final : public CompositorDisplayConfig {
public:
    // `wayland_display` is the session's display, handed to the watchdog with sway's socket so
    // that it finds the same session.
    SwayDisplayConfig(std::shared_ptr<SwayIpc> ipc, std::string wayland_display);

    [[nodiscard]] std::string describe() const override;
    [[nodiscard]] DisplayRestoreTarget restore_target() const override;
    [[nodiscard]] std::int32_t set_primary(std::string_view monitor) override;

private:
    [[nodiscard]] std::optional<std::vector<LaidOutput>> read_outputs() override;
    [[nodiscard]] std::int32_t ask_for(const std::vector<OutputWish>& plan) override;

    std::shared_ptr<SwayIpc> ipc_;
    std::string wayland_display_;
};

}  // namespace zelvo::platform
