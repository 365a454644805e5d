#pragma once
// The nine apps of the shared app infrastructure, in their fixed order (the order is part of
// how other lists are built: an app's active-work module is 11 plus its position).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zelvo {

enum class AppId : std::uint8_t { Files, Media, Desktop, Link, Clipboard, Focus, Backup, House, Agenda };

inline constexpr std::array<AppId, 9> all_app_ids = {
    AppId::Files, AppId::Media, AppId::Desktop, AppId::Link,   AppId::Clipboard,
    AppId::Focus, AppId::Backup, AppId::House,  AppId::Agenda,
};

// "files", "media", ...: the app's key in module ids (com.zelvo.<key>) and folder names.
[[nodiscard]] constexpr std::string_view app_key(AppId app) {
    constexpr std::array<std::string_view, 9> keys = {"files", "media",  "desktop", "link",  "clipboard",
                                                      "focus", "backup", "house",   "agenda"};
    return keys[static_cast<std::size_t>(app)];
}

}  // namespace zelvo
