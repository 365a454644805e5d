#pragma once
// The user's own folders (downloads, music, pictures, videos, documents), found the
// freedesktop.org way: the folder a session names in its environment ($XDG_DOWNLOAD_DIR, ...),
// else the line of $XDG_CONFIG_HOME/user-dirs.dirs (~/.config/user-dirs.dirs), which names
// them in the desktop's language (~/Transferências), else the English name under $HOME.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/environment.hpp"

namespace zelvo::platform {

enum class UserFolder : std::uint8_t { Downloads, Music, Pictures, Videos, Documents };

// Nothing when neither the environment nor the file names it and HOME is not set.
[[nodiscard]] std::optional<std::filesystem::path> user_folder(const Environment& environment, UserFolder folder);

// The folder a user-dirs.dirs text names for `folder`, as xdg-user-dir reads it: the last
// `XDG_<NAME>_DIR="..."` line (quoted or not, backslash escapes, a leading $HOME or ${HOME}
// replaced by `home`); a value that is neither under $HOME nor absolute names nothing.
[[nodiscard]] std::optional<std::filesystem::path> user_dirs_entry(std::string_view text, UserFolder folder,
                                                                   std::string_view home);

}  // namespace zelvo::platform
