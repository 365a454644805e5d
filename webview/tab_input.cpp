/*
 * Translates GDK key events into named browser shortcuts and engine permissions into the
 * platform's kinds. A key value first becomes a table code and the event state becomes three
 * modifier flags; the two together then select a shortcut name. Nothing here keeps state, so each
 * answer depends on the arguments alone.
 */
#include "webview/tab_input.hpp"

#include <array>

#include <gdk/gdk.h>

namespace zelvo::webview {
namespace {

constexpr int shift_code = 16;
constexpr int control_code = 17;
constexpr int alt_code = 18;

struct KeyCode {
    unsigned keyval;
    int code;
};

// Keys outside the letters, which are computed instead. Several key values may share a code,
// because GDK reports the symbol typed: the same key gives `equal` alone and `plus` with Shift,
// and both become 187.
constexpr std::array key_codes{
    KeyCode{GDK_KEY_Shift_L, shift_code},
    KeyCode{GDK_KEY_Shift_R, shift_code},
    KeyCode{GDK_KEY_Control_L, control_code},
    KeyCode{GDK_KEY_Control_R, control_code},
    KeyCode{GDK_KEY_Alt_L, alt_code},
    KeyCode{GDK_KEY_Alt_R, alt_code},
    KeyCode{GDK_KEY_Meta_L, alt_code},
    KeyCode{GDK_KEY_Meta_R, alt_code},
    KeyCode{GDK_KEY_Tab, 9},
    KeyCode{GDK_KEY_ISO_Left_Tab, 9},  // Tab with Shift
    KeyCode{GDK_KEY_KP_Tab, 9},
    KeyCode{GDK_KEY_Escape, 27},
    KeyCode{GDK_KEY_Left, 37},
    KeyCode{GDK_KEY_Right, 39},
    KeyCode{GDK_KEY_F5, 116},
    KeyCode{GDK_KEY_0, 48},
    KeyCode{GDK_KEY_parenright, 48},  // 0 with Shift
    KeyCode{GDK_KEY_KP_0, 96},
    KeyCode{GDK_KEY_KP_Insert, 96},  // keypad 0 without Num Lock
    KeyCode{GDK_KEY_KP_Add, 107},
    KeyCode{GDK_KEY_KP_Subtract, 109},
    KeyCode{GDK_KEY_plus, 187},
    KeyCode{GDK_KEY_equal, 187},  // the plus key without Shift
    KeyCode{GDK_KEY_minus, 189},
    KeyCode{GDK_KEY_underscore, 189},
};

// Shortcuts that need Control held and Alt released. Control with T gives "new-tab", and adding
// Shift gives "reopen-tab".
std::optional<std::string_view> control_letter(int code, HeldModifiers held) {
    if (!held.control || held.alt) return std::nullopt;
    switch (code) {
        case 'T': return held.shift ? "reopen-tab" : "new-tab";
        // Control with N but no Shift is no shortcut. The type is spelled out because a string
        // literal and nullopt share no common type in a conditional.
        case 'N': return held.shift ? std::optional<std::string_view>("new-private-tab") : std::nullopt;
        case 'L': return "focus-omnibox";
        case 'W': return "close-tab";
        case 'D': return "bookmark";
        case 'F': return "find";
        case 'P': return "print";
        case 'H': return "history";
        case 'J': return "downloads";
        case 'R': return "reload";
        case 9: return held.shift ? "previous-tab" : "next-tab";
        case 107:
        case 187: return "zoom-in";
        case 109:
        case 189: return "zoom-out";
        case 48:
        case 96: return "zoom-reset";
        default: return std::nullopt;
    }
}

}  // namespace

std::optional<int> shortcut_key_code(unsigned keyval) {
    // Both cases map to the capital's code: `c` lies 2 past `a`, so it gives 'A' + 2, which is 67.
    if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return static_cast<int>(keyval - GDK_KEY_a) + 'A';
    if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return static_cast<int>(keyval - GDK_KEY_A) + 'A';
    for (const auto& key : key_codes)
        if (key.keyval == keyval) return key.code;
    return std::nullopt;
}

HeldModifiers held_modifiers(unsigned state) {
    // Only the masks named here count, so other state bits, such as Caps Lock, do not affect a
    // shortcut.
    return {.shift = (state & GDK_SHIFT_MASK) != 0,
            .control = (state & GDK_CONTROL_MASK) != 0,
            .alt = (state & (GDK_MOD1_MASK | GDK_META_MASK)) != 0};
}

// Handles the keys that work without Control, and leaves the rest to control_letter.
std::optional<std::string_view> shortcut_for_key(HeldModifiers mods, int code) {
    switch (code) {
        // Shift is not tested, so Escape stops with or without it.
        case 27: return !mods.alt && !mods.control ? std::optional<std::string_view>("stop") : std::nullopt;
        // Control is allowed here, so F5 and Control with F5 both reload.
        case 116: return !mods.alt ? std::optional<std::string_view>("reload") : std::nullopt;
        // Needs Alt without Control; Left alone stays with the page.
        case 37: return mods.alt && !mods.control ? std::optional<std::string_view>("back") : std::nullopt;
        case 39: return mods.alt && !mods.control ? std::optional<std::string_view>("forward") : std::nullopt;
        default: return control_letter(code, mods);
    }
}

bool shortcut_types_in_hub(std::string_view name) {
    return name == "focus-omnibox" || name == "new-tab" || name == "new-private-tab" || name == "find";
}

platform::PermissionKind reported_permission(EnginePermission permission) {
    using platform::PermissionKind;
    // With no default case, a compiler can warn when a new enumerator is not handled. The return
    // after the switch covers values outside the enumeration.
    switch (permission) {
        case EnginePermission::Camera: return PermissionKind::Camera;
        case EnginePermission::Microphone: return PermissionKind::Microphone;
        case EnginePermission::Geolocation: return PermissionKind::Location;
        case EnginePermission::Notifications: return PermissionKind::Notifications;
        case EnginePermission::Clipboard: return PermissionKind::ClipboardRead;
        case EnginePermission::ScreenCapture:
        case EnginePermission::DeviceInfo:
        case EnginePermission::MediaKeySystem:
        case EnginePermission::PointerLock:
        case EnginePermission::WebsiteDataAccess:
        case EnginePermission::MediaPlugins:
        case EnginePermission::Unknown: return PermissionKind::Other;
    }
    return PermissionKind::Other;
}

}  // namespace zelvo::webview
