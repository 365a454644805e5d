#pragma once
// The shortcut operations behind the shortcut commands, over the desktop state's registry,
// record store and shortcut adapter, and the dispatch of a fired shortcut on the main thread.
#include <expected>
#include <string>
#include <string_view>

#include "apps/desktop/desktop_requests.hpp"
#include "apps/desktop/desktop_views.hpp"

namespace zelvo::hub {
class AppHandle;
class CommandRegistry;
}  // namespace zelvo::hub

namespace zelvo::desktop {

class DesktopState;

inline constexpr std::string_view desktop_shortcut_event = "zelvo://desktop-shortcut";

// A failed load is WindowsRefused around the registry's text.
[[nodiscard]] std::expected<ShortcutsView, std::string> list_shortcuts(DesktopState& state);
[[nodiscard]] std::expected<ShortcutsView, std::string> define_shortcut(DesktopState& state,
                                                                        const DefineShortcutRequest& request);
[[nodiscard]] std::expected<ShortcutsView, std::string> remove_shortcut(DesktopState& state,
                                                                        const ShortcutIdRequest& request);
// On: the refusals' texts in `refused`, no release. Off: what was released and what is held.
[[nodiscard]] std::expected<ShortcutsToggleView, std::string> set_shortcuts_enabled(
    DesktopState& state, const ShortcutsEnabledRequest& request);

// On the main thread: resolves the fired binding, announces its action (a toggle resolved to
// the profile it applies) and brings the window "main" forward. A binding that resolves to
// nothing (off, removed) does nothing.
void dispatch_fired_shortcut(const hub::AppHandle& app, std::string_view binding_id);

void attach_shortcut_commands(hub::CommandRegistry& commands);

}  // namespace zelvo::desktop
