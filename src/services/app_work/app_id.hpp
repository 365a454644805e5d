#pragma once
// The nine apps of the shared app infrastructure, in their fixed order (the order is part of
// how other lists are built: an app's active-work module is 11 plus its position).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/json_table.hpp"

namespace zelvo::app_work {

enum class AppId : std::uint8_t { Files, Media, Desktop, Link, Clipboard, Focus, Backup, House, Agenda };

inline constexpr std::array<AppId, 9> all_app_ids = {
    AppId::Files, AppId::Media,  AppId::Desktop, AppId::Link,   AppId::Clipboard,
    AppId::Focus, AppId::Backup, AppId::House,   AppId::Agenda,
};

// "files", "media", ...: the app's JSON name, and its key in module ids (com.zelvo.<key>)
// and folder names. Read from the string, or from {"<key>": null}.
constexpr auto json_enum(json::For<AppId>) {
    using enum AppId;
    return json::enum_names<AppId>({{Files, "files"},
                                    {Media, "media"},
                                    {Desktop, "desktop"},
                                    {Link, "link"},
                                    {Clipboard, "clipboard"},
                                    {Focus, "focus"},
                                    {Backup, "backup"},
                                    {House, "house"},
                                    {Agenda, "agenda"}});
}
[[nodiscard]] constexpr std::string_view app_key(AppId app) { return json::name_of(app); }

}  // namespace zelvo::app_work
