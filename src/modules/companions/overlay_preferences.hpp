#pragma once
// The person's choices for the companion overlay ("overlay.json", and the argument of the
// set-preferences command): every key optional with its default, unknown keys refused, the
// positional array form accepted. `normalise_overlay_preferences` repairs what the reader
// accepts but the overlay cannot use, and says what it repaired.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_table.hpp"

namespace zelvo::companions {

inline constexpr std::string_view overlay_file_name = "overlay.json";

enum class Motion : std::uint8_t { Still, Animated };
constexpr auto json_enum(json::For<Motion>) {
    return json::enum_names<Motion>({{Motion::Still, "still"}, {Motion::Animated, "animated"}});
}

enum class SizePreference : std::uint8_t { Small, Medium, Large };
constexpr auto json_enum(json::For<SizePreference>) {
    using enum SizePreference;
    return json::enum_names<SizePreference>({{Small, "small"}, {Medium, "medium"}, {Large, "large"}});
}

enum class Corner : std::uint8_t { TopLeft, TopRight, BottomLeft, BottomRight };
constexpr auto json_enum(json::For<Corner>) {
    using enum Corner;
    return json::enum_names<Corner>(
        {{TopLeft, "topLeft"}, {TopRight, "topRight"}, {BottomLeft, "bottomLeft"}, {BottomRight, "bottomRight"}});
}

enum class MenuShortcutModifier : std::uint8_t { CtrlAlt, CtrlShift, AltShift };
constexpr auto json_enum(json::For<MenuShortcutModifier>) {
    using enum MenuShortcutModifier;
    return json::enum_names<MenuShortcutModifier>(
        {{CtrlAlt, "ctrlAlt"}, {CtrlShift, "ctrlShift"}, {AltShift, "altShift"}});
}

enum class MenuShortcutKey : std::uint8_t { KeyB, KeyC, KeyK, F9, F10 };
constexpr auto json_enum(json::For<MenuShortcutKey>) {
    using enum MenuShortcutKey;
    return json::enum_names<MenuShortcutKey>(
        {{KeyB, "keyB"}, {KeyC, "keyC"}, {KeyK, "keyK"}, {F9, "f9"}, {F10, "f10"}});
}

// Fractions of the monitor's work area: 0 the left or top edge, 1 the right or bottom one.
struct NormalisedPosition {
    double x = 1.0;
    double y = 1.0;
    friend bool operator==(const NormalisedPosition&, const NormalisedPosition&) = default;
};

// Both coordinates required; other keys are skipped.
constexpr auto json_record(json::For<NormalisedPosition>) {
    using json::field;
    return json::record("NormalisedPosition", field("x", &NormalisedPosition::x), field("y", &NormalisedPosition::y))
        .with(json::ArrayForm::Accept)
        .with(json::UnknownFields::Ignore);
}

struct MenuShortcut {
    MenuShortcutModifier modifier = MenuShortcutModifier::CtrlAlt;
    MenuShortcutKey key = MenuShortcutKey::KeyB;
    friend bool operator==(const MenuShortcut&, const MenuShortcut&) = default;
};

constexpr auto json_record(json::For<MenuShortcut>) {
    using json::field;
    using json::IfMissing;
    return json::record("MenuShortcut", field("modifier", &MenuShortcut::modifier, IfMissing::KeepDefault),
                        field("key", &MenuShortcut::key, IfMissing::KeepDefault))
        .with(json::ArrayForm::Accept);
}

struct OverlayPreferences {
    std::uint32_t schema_version = 1;
    Motion motion = Motion::Still;
    SizePreference size = SizePreference::Medium;
    Corner corner = Corner::BottomRight;
    std::optional<std::string> monitor{};
    bool sound = false;
    bool discreet = false;
    NormalisedPosition position{};
    MenuShortcut shortcut{};
    bool hide_from_capture = false;
    bool start_with_windows = false;
    friend bool operator==(const OverlayPreferences&, const OverlayPreferences&) = default;
};

constexpr auto json_record(json::For<OverlayPreferences>) {
    using json::field;
    using json::IfMissing;
    using P = OverlayPreferences;
    constexpr auto optional = IfMissing::KeepDefault;
    return json::record("OverlayPreferences", field("schemaVersion", &P::schema_version, optional),
                        field("motion", &P::motion, optional), field("size", &P::size, optional),
                        field("corner", &P::corner, optional), field("monitor", &P::monitor, optional),
                        field("sound", &P::sound, optional), field("discreet", &P::discreet, optional),
                        field("position", &P::position, optional), field("shortcut", &P::shortcut, optional),
                        field("hideFromCapture", &P::hide_from_capture, optional),
                        field("startWithWindows", &P::start_with_windows, optional))
        .with(json::ArrayForm::Accept);
}

// What the last normalisation changed.
struct PreferenceRepairs {
    bool position_replaced = false;
    bool monitor_dropped = false;
    bool schema_version_corrected = false;
    friend bool operator==(const PreferenceRepairs&, const PreferenceRepairs&) = default;
};

constexpr auto json_record(json::For<PreferenceRepairs>) {
    using json::field;
    using R = PreferenceRepairs;
    return json::record("PreferenceRepairs", field("positionReplaced", &R::position_replaced),
                        field("monitorDropped", &R::monitor_dropped),
                        field("schemaVersionCorrected", &R::schema_version_corrected));
}

struct NormalisedPreferences {
    OverlayPreferences preferences;
    PreferenceRepairs repairs;
};

// The point a corner stands for: (0, 0) top left to (1, 1) bottom right.
[[nodiscard]] NormalisedPosition corner_point(Corner corner);

// Both coordinates finite and within 0 to 1, bounds included.
[[nodiscard]] bool usable_position(const NormalisedPosition& position);

// A position that is not usable becomes the corner's point; a monitor name that is blank,
// longer than 128 characters or holds a control character is dropped; the version becomes 1.
[[nodiscard]] NormalisedPreferences normalise_overlay_preferences(OverlayPreferences preferences);

// "Ctrl + Alt + B" and the like.
[[nodiscard]] std::string shortcut_label(const MenuShortcut& shortcut);

}  // namespace zelvo::companions
