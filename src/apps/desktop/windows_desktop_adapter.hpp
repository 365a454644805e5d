#pragma once
// The desktop window adapter over the machine's window system (platform::WindowSystem). It
// keeps no state of its own: every listing builds its own process names and ordinal
// counters, so any number of threads may share it.
#include <memory>

#include "apps/desktop/desktop_adapter.hpp"

namespace zelvo::platform {
class WindowSystem;
}

namespace zelvo::desktop {

// A refusal of the window system in plain words, translated: what its code means, or the
// code itself when the port names no meaning for it.
[[nodiscard]] std::string window_system_reason(std::uint32_t code);

class WindowsDesktopAdapter final : public DesktopAdapter {
public:
    explicit WindowsDesktopAdapter(std::shared_ptr<platform::WindowSystem> system) : system_(std::move(system)) {}

    [[nodiscard]] std::string describe() const override;
    // A failed listing is refused with the window system's reason.
    [[nodiscard]] std::expected<std::vector<ObservedMonitor>, DesktopError> list_monitors() override;
    // Every unowned window uses up an instance ordinal of its (process, class) pair, hidden
    // ones included; only visible windows with a rectangle are listed.
    [[nodiscard]] std::expected<std::vector<ObservedWindow>, DesktopError> list_windows() override;
    [[nodiscard]] std::expected<Rect, DesktopError> set_window_rect(std::uint64_t window, const Rect& rect) override;
    [[nodiscard]] std::expected<void, DesktopError> set_topmost(std::uint64_t window, bool on) override;
    [[nodiscard]] bool overlay_supported() override { return false; }
    [[nodiscard]] bool overlay_visible() override { return false; }
    [[nodiscard]] std::expected<void, DesktopError> show_overlay(
        const std::optional<PresentationOverlayConfig>& config) override;
    // Classified with ordinal 0; owned windows too.
    [[nodiscard]] std::optional<ObservedWindow> foreground_window() override;
    [[nodiscard]] SessionFlags session_flags() override;

private:
    std::shared_ptr<platform::WindowSystem> system_;
};

}  // namespace zelvo::desktop
