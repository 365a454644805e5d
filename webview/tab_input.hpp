#pragma once
// What a browser tab's web view does with keys and permission requests, apart from the
// engine: which keys are the browser's shortcuts, and which kind a refused permission is
// reported as. Key codes are those of the browser's shortcut table (the PC keyboard's
// virtual keys: 16 Shift, 17 Control, 18 Alt, 84 "T", ...), to which GDK's key values map.
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/browser_surface.hpp"

namespace zelvo::webview {

// The modifiers held down as a key went down.
struct HeldModifiers {
    bool shift = false;
    bool control = false;
    bool alt = false;
};

// The modifiers a GDK key event's state names (Alt as the first modifier or Meta).
[[nodiscard]] HeldModifiers held_modifiers(unsigned state);

// The table's code of a GDK key value (either case of a letter, the main block's and the
// keypad's keys alike where the table names both); none for a key the table never names.
[[nodiscard]] std::optional<int> shortcut_key_code(unsigned keyval);

// The shortcut the key `code` pressed with `held` makes, if any: "reload", "new-tab", ...
[[nodiscard]] std::optional<std::string_view> shortcut_for_key(HeldModifiers held, int code);

// Whether the shortcut `name` goes on with typing in the hub's own fields (the address bar,
// the find bar), so the keyboard must leave the tab view for the hub's view.
[[nodiscard]] bool shortcut_types_in_hub(std::string_view name);

// What a page asked for, as the engine tells its requests apart.
enum class EnginePermission : std::uint8_t {
    Camera,  // video, with or without audio
    Microphone,
    Geolocation,
    Notifications,
    Clipboard,
    ScreenCapture,
    DeviceInfo,
    MediaKeySystem,
    PointerLock,
    WebsiteDataAccess,
    MediaPlugins,
    Unknown,
};

[[nodiscard]] platform::PermissionKind reported_permission(EnginePermission permission);

}  // namespace zelvo::webview
