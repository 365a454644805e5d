/*
 * Words display errors, modes and layouts for the user, and compares two configurations.
 * DisplayError::localize returns a Message of key and values for the caller to render, while the
 * two label functions return translated text at once, so a label stored in an error's `mode` is
 * already worded.
 */
#include "apps/desktop/display_values.hpp"

#include <algorithm>

#include "services/i18n/i18n.hpp"

namespace zelvo::desktop {

Message DisplayError::localize() const {
    switch (kind) {
        case Kind::WindowsDoesNotAllow:
            return Message::key("backend.desktop.display.windowsDoesNotAllow", {{"reason", text}});
        case Kind::WindowsRefusedThisConfiguration:
            // The detail in `text` is left out of the message here and for
            // ConfigurationWasNotApplied.
            return Message::key("backend.desktop.display.windowsRefusedThisConfiguration");
        case Kind::ScreenDoesNotSupport:
            return Message::key("backend.desktop.display.screenDoesNotSupport", {{"monitor", text}, {"mode", mode}});
        case Kind::ScreenIsNotConnected:
            return Message::key("backend.desktop.display.screenIsNotConnected", {{"monitor", text}});
        case Kind::ConfigurationWasNotApplied:
            return Message::key("backend.desktop.display.configurationWasNotApplied");
        case Kind::CouldNotRead: return Message::key("backend.desktop.display.zelvoCouldNotRead", {{"reason", text}});
    }
    // Reached only when `kind` holds a value outside the enumerators; the switch has no default,
    // so compilers can warn about an unhandled new kind.
    return Message::key("backend.desktop.display.configurationWasNotApplied");
}

std::string format_mode_label(const DisplayMode& mode) {
    // Integer division truncates both parts: 59940 gives 59 hertz and 940 / 100 = 9 tenths, so
    // 59.9 and not 60.0.
    const Message::Values values = {{"width", std::to_string(mode.width)},
                                    {"height", std::to_string(mode.height)},
                                    {"hertz", std::to_string(mode.refresh_mhz / 1000)},
                                    {"tenths", std::to_string(mode.refresh_mhz % 1000 / 100)}};
    if (mode.orientation_degrees == 90 || mode.orientation_degrees == 270)
        return i18n::translate_with("backend.desktop.display.modeLabelPortrait", values);
    if (mode.orientation_degrees == 180)
        return i18n::translate_with("backend.desktop.display.modeLabelUpsideDown", values);
    return i18n::translate_with("backend.desktop.display.modeLabel", values);
}

std::string topology_mode_label(TopologyMode mode) {
    switch (mode) {
        case TopologyMode::Internal: return i18n::translate("backend.desktop.display.onlyMainScreen");
        case TopologyMode::External: return i18n::translate("backend.desktop.display.onlyExternalScreen");
        case TopologyMode::Clone: return i18n::translate("backend.desktop.display.duplicateScreens");
        // Extend shares the final return with any value outside the enumerators.
        case TopologyMode::Extend: break;
    }
    return i18n::translate("backend.desktop.display.extendScreens");
}

bool topology_matches(const Topology& left, const Topology& right) {
    if (left.mode != right.mode || left.primary != right.primary || left.modes.size() != right.modes.size())
        return false;
    // Copies are sorted so the callers' lists keep their order. Sorting also makes repeats count:
    // A, A, B differs from A, B, B, which a mere membership test would accept. Rates must agree
    // exactly, so 59940 does not match 60000.
    auto left_modes = left.modes;
    auto right_modes = right.modes;
    std::ranges::sort(left_modes);
    std::ranges::sort(right_modes);
    return left_modes == right_modes;
}

}  // namespace zelvo::desktop
