#pragma once
// The desktop's windows on an X11 session: top-level windows and their facts from the window
// manager's EWMH hints and the ICCCM properties, monitors from RandR with the window
// manager's work area, process names from /proc. Moves and the topmost flag are asked of the
// window manager, never activating or restacking a window.
#include <memory>

#include "platform/window_system.hpp"

namespace zelvo::platform {

class X11Connection;
class X11TextProperties;

class X11WindowSystem final : public WindowSystem {
public:
    explicit X11WindowSystem(std::shared_ptr<X11Connection> connection);
    ~X11WindowSystem() override;

    [[nodiscard]] std::string describe() const override;
    [[nodiscard]] bool remote_session() override;
    [[nodiscard]] std::expected<std::vector<SystemMonitor>, std::uint32_t> monitors() override;
    [[nodiscard]] std::expected<std::vector<SystemWindow>, std::uint32_t> top_level_windows() override;
    [[nodiscard]] std::map<std::uint32_t, std::string> process_names() override;
    [[nodiscard]] bool can_open_process(std::uint32_t process_id) override;
    [[nodiscard]] std::optional<SystemWindow> foreground_window() override;
    // Waits (a second at most) until the window manager has put the window there.
    [[nodiscard]] std::expected<void, std::uint32_t> set_window_pos(std::uint64_t window,
                                                                    const ScreenRect& rect) override;
    // The frame's outer rectangle in root coordinates.
    [[nodiscard]] std::expected<ScreenRect, std::uint32_t> window_rect(std::uint64_t window) override;
    [[nodiscard]] std::expected<void, std::uint32_t> set_topmost(std::uint64_t window, bool on) override;

private:
    std::shared_ptr<X11Connection> x_;
    std::unique_ptr<X11TextProperties> texts_;
};

}  // namespace zelvo::platform
