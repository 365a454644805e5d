#pragma once
// The desktop's windows on a sway session, through sway's IPC: monitors from its outputs and
// the visible workspace on each (the work area), windows from its tree (title, app id or X
// class, process, the frame with its title bar), the focused one as the foreground window.
// A window is moved and sized as a floating window by its container id: sway tiles windows,
// so a tiled window the hub places floats from then on. sway has no "always on top".
#include <functional>
#include <memory>

#include <nlohmann/json_fwd.hpp>

#include "platform/window_system.hpp"

namespace zelvo::platform {

class SwayIpc;

class SwayWindowSystem final : public WindowSystem {
public:
    explicit SwayWindowSystem(std::shared_ptr<SwayIpc> ipc);

    [[nodiscard]] std::string describe() const override;
    [[nodiscard]] bool remote_session() override { return false; }
    [[nodiscard]] std::expected<std::vector<SystemMonitor>, std::uint32_t> monitors() override;
    [[nodiscard]] std::expected<std::vector<SystemWindow>, std::uint32_t> top_level_windows() override;
    [[nodiscard]] std::map<std::uint32_t, std::string> process_names() override;
    [[nodiscard]] bool can_open_process(std::uint32_t process_id) override;
    [[nodiscard]] std::optional<SystemWindow> foreground_window() override;
    [[nodiscard]] std::expected<void, std::uint32_t> set_window_pos(std::uint64_t window,
                                                                    const ScreenRect& rect) override;
    [[nodiscard]] std::expected<ScreenRect, std::uint32_t> window_rect(std::uint64_t window) override;
    [[nodiscard]] std::expected<void, std::uint32_t> set_topmost(std::uint64_t window, bool on) override;

private:
    // The window's node in sway's tree.
    [[nodiscard]] std::expected<nlohmann::json, std::uint32_t> view_of(std::uint64_t window);
    [[nodiscard]] std::expected<void, std::uint32_t> run_on(std::uint64_t window, const std::string& command);
    // Whether the window's node comes to satisfy `done` and keeps doing so, within a second.
    [[nodiscard]] bool settled(std::uint64_t window, const std::function<bool(const nlohmann::json&)>& done);

    std::shared_ptr<SwayIpc> ipc_;
};

}  // namespace zelvo::platform
