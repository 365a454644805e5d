#pragma once
// The desktop's windows on KDE Plasma's Wayland session, through KWin's scripting
// (platform/linux/kwin_scripting.hpp): monitors from KWin's screens (their names from its
// support information, the work area its maximised windows get), windows from its client list
// in stacking order (caption, resource class, process, frame, minimised or on another virtual
// desktop), the active client as the foreground window, and the frame geometry and "keep
// above" set on a client. A window's handle is the first half of KWin's internal id for it.
// KWin lays a new frame out once the program has drawn for it, so a move waits for that.
#include <memory>

#include <nlohmann/json_fwd.hpp>

#include "platform/window_system.hpp"

namespace zelvo::platform {

class KWinScripting;

class KWinWindowSystem final : public WindowSystem {
public:
    explicit KWinWindowSystem(std::shared_ptr<KWinScripting> kwin);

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
    // Runs `body` with the window helpers (and `target`, the client of `window`, when given).
    [[nodiscard]] std::expected<nlohmann::json, std::uint32_t> ask(std::string_view body,
                                                                   std::optional<std::uint64_t> window = {});
    // Runs `body` on the client of `window` as `target`; the body answers "done", or "refused"
    // (access_denied) where KWin does not let the client change. invalid_window_handle when the
    // client is gone.
    [[nodiscard]] std::expected<void, std::uint32_t> change(std::uint64_t window, std::string_view body);

    std::shared_ptr<KWinScripting> kwin_;
};

}  // namespace zelvo::platform
