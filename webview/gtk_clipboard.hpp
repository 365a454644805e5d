#pragma once
// The desktop's clipboard (the X11 CLIPBOARD selection, through GTK) and its foreground window.
//
// GTK is touched on the host's main thread only: every operation runs there through the main
// queue while its caller waits. Owner changes arrive there too (GTK's "owner-change", which
// needs the X display's XFIXES extension, or on Wayland the compositor's word); each raises the sequence number and is
// handed to the running listeners, whose own threads call the change handlers, so no handler runs on the main thread.
//
// - Markers: targets named like the two marker formats, the DWORD read little-endian from the
//   target's first four bytes. The password managers' hint "x-kde-passwordManagerHint" holding
//   "secret" counts as the presence of the exclusion marker.
// - Text: the UTF8_STRING target, ill-formed parts as U+FFFD, cut at 8,388,608 UTF-16 units.
//   A write owns the selection with that one target.
// - Source: the executable file name of the process that the selection owner's window names
//   in _NET_WM_PID, when the window names one.
// - On a Wayland display GTK hears of a copy only while one of the hub's windows has the
//   focus (the compositor tells no other program); the first listener's start notes that.
// - Foreground: the window of _NET_ACTIVE_WINDOW (its X window id is the handle) and the
//   executable file name of its _NET_WM_PID; on a Wayland display, foreground_not_offered.
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/clipboard.hpp"

namespace zelvo::webview {

class MainQueue;

class GtkSystemClipboard final : public platform::SystemClipboard {
public:
    explicit GtkSystemClipboard(std::shared_ptr<MainQueue> queue);

    [[nodiscard]] std::string describe() const override { return "GtkSystemClipboard"; }
    [[nodiscard]] std::uint64_t sequence_number() override;
    [[nodiscard]] std::optional<std::string> read_text() override;
    [[nodiscard]] bool has_format(std::string_view name) override;
    [[nodiscard]] std::optional<std::uint32_t> read_format_dword(std::string_view name) override;
    [[nodiscard]] std::optional<std::string> source_application() override;
    [[nodiscard]] std::expected<void, platform::ClipboardFault> write_text(std::string_view text) override;
    [[nodiscard]] std::expected<std::unique_ptr<platform::ClipboardWatchHandle>, platform::ClipboardFault> start(
        platform::ClipboardChangeHandler handler) override;
    [[nodiscard]] bool hears_only_own_window() const override;
    [[nodiscard]] std::expected<std::optional<platform::ForegroundTarget>, std::string> foreground_target() override;

    // What the owner-change handler shares with this object.
    struct Changes;

private:
    std::shared_ptr<MainQueue> queue_;
    std::shared_ptr<Changes> changes_;
};

// The desktop's active window: the X window id of the root's _NET_ACTIVE_WINDOW on GDK's
// default display; nothing when the display is not X11 or no window is active. Main thread only.
[[nodiscard]] std::optional<std::uint64_t> x11_active_window();

// The password managers' hint target and the value that marks a secret.
inline constexpr std::string_view password_hint_target = "x-kde-passwordManagerHint";
inline constexpr std::string_view password_hint_secret = "secret";

}  // namespace zelvo::webview
