#include "modules/companions/overlay_preferences.hpp"

#include <array>
#include <cmath>

#include "core/text.hpp"

namespace zelvo::companions {
namespace {

constexpr std::size_t max_monitor_characters = 128;

bool acceptable_monitor_name(std::string_view name) {
    return !trim_unicode_whitespace(name).empty() && count_characters(name) <= max_monitor_characters &&
           !contains_control_character(name);
}

bool unit_fraction(double value) { return std::isfinite(value) && value >= 0.0 && value <= 1.0; }

}  // namespace

NormalisedPosition corner_point(Corner corner) {
    const bool right = corner == Corner::TopRight || corner == Corner::BottomRight;
    const bool bottom = corner == Corner::BottomLeft || corner == Corner::BottomRight;
    return {right ? 1.0 : 0.0, bottom ? 1.0 : 0.0};
}

bool usable_position(const NormalisedPosition& position) {
    return unit_fraction(position.x) && unit_fraction(position.y);
}

NormalisedPreferences normalise_overlay_preferences(OverlayPreferences preferences) {
    PreferenceRepairs repairs;
    if (!usable_position(preferences.position)) {
        preferences.position = corner_point(preferences.corner);
        repairs.position_replaced = true;
    }
    if (preferences.monitor && !acceptable_monitor_name(*preferences.monitor)) {
        preferences.monitor.reset();
        repairs.monitor_dropped = true;
    }
    if (preferences.schema_version != 1) {
        preferences.schema_version = 1;
        repairs.schema_version_corrected = true;
    }
    return {std::move(preferences), repairs};
}

std::string shortcut_label(const MenuShortcut& shortcut) {
    constexpr std::array<std::string_view, 3> modifiers = {"Ctrl + Alt", "Ctrl + Shift", "Alt + Shift"};
    constexpr std::array<std::string_view, 5> keys = {"B", "C", "K", "F9", "F10"};
    return std::string(modifiers[static_cast<std::size_t>(shortcut.modifier)]) + " + " +
           std::string(keys[static_cast<std::size_t>(shortcut.key)]);
}

}  // namespace zelvo::companions
