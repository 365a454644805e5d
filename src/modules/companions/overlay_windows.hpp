#pragma once
// What the companion overlay asks of the window framework: its one window "companion-overlay"
// on the page overlay.html, the monitors, the pointer and the active window. The host's side
// windows serve it in the hub (host_overlay_windows.hpp); tests give a fake.
//
// Every call may come from any thread and none is made with the overlay's lock held. Failures
// carry the framework's text.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "modules/companions/overlay_placement.hpp"

namespace zelvo::hub {
class Host;
}

namespace zelvo::companions {

inline constexpr std::string_view overlay_window_label = "companion-overlay";
inline constexpr std::string_view overlay_page = "overlay.html";
inline constexpr std::string_view overlay_title = "Zelvo — Companheiro";

struct PointerPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

class OverlayWindows {
public:
    virtual ~OverlayWindows() = default;

    // The monitors available to the main window, in the framework's order, each with its work
    // area; none without a main window. A monitor the framework gives no name has an empty one.
    [[nodiscard]] virtual std::vector<MonitorWorkArea> monitors() = 0;
    // Whether the desktop lets the overlay stay over the other windows: X11, or a Wayland
    // compositor that offers layer-shell.
    [[nodiscard]] virtual bool offered() = 0;

    // Builds the overlay window hidden: no frame and no shadow, transparent, not resizable,
    // above the others, out of the taskbar, neither focused nor focusable. Answers its
    // native handle.
    [[nodiscard]] virtual std::expected<std::uint64_t, std::string> build() = 0;
    // Clicks pass through the whole window, or are taken again.
    [[nodiscard]] virtual std::expected<void, std::string> set_click_through(bool pass) = 0;
    [[nodiscard]] virtual std::expected<void, std::string> skip_taskbar() = 0;
    // Physical pixels.
    [[nodiscard]] virtual std::expected<void, std::string> resize(std::uint32_t width, std::uint32_t height) = 0;
    [[nodiscard]] virtual std::expected<void, std::string> move(std::int32_t x, std::int32_t y) = 0;
    [[nodiscard]] virtual std::expected<void, std::string> show() = 0;
    [[nodiscard]] virtual std::expected<void, std::string> hide() = 0;
    [[nodiscard]] virtual std::expected<void, std::string> keep_above() = 0;
    [[nodiscard]] virtual std::expected<void, std::string> set_focusable(bool focusable) = 0;
    [[nodiscard]] virtual std::expected<void, std::string> focus() = 0;
    // The window's native handle, asked afresh.
    [[nodiscard]] virtual std::expected<std::uint64_t, std::string> native_handle() = 0;
    // Asks the window to close; false when the request could not be delivered.
    [[nodiscard]] virtual bool request_close() = 0;
    virtual void destroy() = 0;

    // Physical screen pixels; nothing when the pointer cannot be read.
    [[nodiscard]] virtual std::optional<PointerPosition> pointer() = 0;
    // The window that has the focus now, by native handle.
    [[nodiscard]] virtual std::optional<std::uint64_t> active_window() = 0;
    // Gives the focus back to `window` when it still exists.
    virtual void activate(std::uint64_t window) = 0;
};

// The overlay's window as a side window of `host`; a null host has no window and no monitor.
[[nodiscard]] std::shared_ptr<OverlayWindows> host_overlay_windows(hub::Host* host);

}  // namespace zelvo::companions
