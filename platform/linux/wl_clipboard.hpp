#pragma once
// The clipboard of a Wayland compositor that offers the data-control protocol (sway and the
// other wlroots compositors), through wl-clipboard's programs, as the desktop's clipboard
// managers watch it; and the compositor's focused window as the foreground window.
//
// - Changes: a helper, `wl-paste --watch wc -c`, runs beside the hub from the first listener
//   on: wl-paste runs its command for every new selection (the one there at its start too),
//   and the command's one line per change raises the sequence number and is handed to the
//   running listeners. The helper is supervised: when it ends it is started again after a
//   pause that doubles from one second up to a minute (back to one second once it reported a
//   change). It ends with this object, and with the hub however the hub ends.
// - Reads: the offered MIME types from `wl-paste --list-types`; the text from the first text
//   type offered (UTF-8 first), ill-formed parts as U+FFFD, cut at 8,388,608 UTF-16 units; a
//   type's bytes with `wl-paste --type`. The marker formats are MIME types of those names, and
//   the password managers' hint "x-kde-passwordManagerHint" holding "secret" counts as the
//   presence of the exclusion marker, as on X11.
// - Writes: `wl-copy`, which keeps serving the text in a process of its own until another
//   selection replaces it; the hub keeps the latest one, so it ends with the hub.
// - Source: data-control names no client behind a selection, so none is named.
// - Foreground: the window system's foreground window (sway's focused view), its process's
//   executable file name and its container id as the handle.
#include <filesystem>
#include <memory>

#include "platform/clipboard.hpp"

namespace zelvo::platform {

class Environment;
class ProcessLauncher;
class WindowSystem;

// The programs and the compositor's display (WAYLAND_DISPLAY) they are started on.
struct WlClipboardPrograms {
    std::filesystem::path paste;  // wl-paste
    std::filesystem::path copy;   // wl-copy
    std::string display;
};

class WlClipboard final : public SystemClipboard {
public:
    WlClipboard(std::shared_ptr<ProcessLauncher> launcher, WlClipboardPrograms programs,
                std::shared_ptr<WindowSystem> windows);
    ~WlClipboard() override;
    WlClipboard(const WlClipboard&) = delete;
    WlClipboard& operator=(const WlClipboard&) = delete;

    [[nodiscard]] std::string describe() const override { return "WlClipboard"; }
    [[nodiscard]] std::uint64_t sequence_number() override;
    [[nodiscard]] std::optional<std::string> read_text() override;
    [[nodiscard]] bool has_format(std::string_view name) override;
    [[nodiscard]] std::optional<std::uint32_t> read_format_dword(std::string_view name) override;
    [[nodiscard]] std::optional<std::string> source_application() override { return std::nullopt; }
    [[nodiscard]] std::expected<void, ClipboardFault> write_text(std::string_view text) override;
    [[nodiscard]] std::expected<std::unique_ptr<ClipboardWatchHandle>, ClipboardFault> start(
        ClipboardChangeHandler handler) override;
    [[nodiscard]] std::expected<std::optional<ForegroundTarget>, std::string> foreground_target() override;

    struct Inside;

private:
    [[nodiscard]] std::optional<std::vector<std::string>> offered_types();
    [[nodiscard]] std::optional<std::string> contents_of(std::string_view type);

    std::shared_ptr<Inside> inside_;
};

// The clipboard of a Wayland session whose compositor offers data-control, with wl-paste and
// wl-copy on the PATH; none otherwise (the window host's clipboard is then the one).
[[nodiscard]] std::shared_ptr<SystemClipboard> data_control_clipboard(const Environment& environment,
                                                                      std::shared_ptr<ProcessLauncher> launcher,
                                                                      std::shared_ptr<WindowSystem> windows);

}  // namespace zelvo::platform
