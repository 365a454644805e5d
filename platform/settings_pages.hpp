#pragma once
// The desktop's own settings pages, one mapping for every module that opens one: each page to
// the running desktop's counterpart by XDG_CURRENT_DESKTOP (GNOME Settings' panels, KDE's
// System Settings modules), the sound page to PulseAudio's volume control where the desktop has
// none, started free of the hub with an argument list (never a shell line).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/environment.hpp"
#include "platform/process_launcher.hpp"

namespace zelvo::platform {

enum class SettingsPage : std::uint8_t { Sound, Bluetooth, Display, Privacy };

// Where a program of that name is installed, or nothing.
using ProgramFinder = std::function<std::optional<std::filesystem::path>(std::string_view name)>;

// The argument list that opens `page` on the desktops `current_desktop` names (a colon-separated
// list, the first with a counterpart found installed wins), its program as `find` placed it;
// nothing where none exists.
[[nodiscard]] std::optional<std::vector<std::string>> settings_page_command(SettingsPage page,
                                                                            std::string_view current_desktop,
                                                                            const ProgramFinder& find);

// The settings programs of the desktops `current_desktop` names, in that order, each once.
[[nodiscard]] std::vector<std::string> desktop_settings_programs(std::string_view current_desktop);

// The executable file `name` in one of the folders of the environment's PATH.
[[nodiscard]] std::optional<std::filesystem::path> program_on_path(const Environment& environment,
                                                                   std::string_view name);

// Starts the page's program detached: false where this desktop has none or the start failed.
[[nodiscard]] bool open_settings_page(ProcessLauncher& launcher, const Environment& environment, SettingsPage page);

}  // namespace zelvo::platform
