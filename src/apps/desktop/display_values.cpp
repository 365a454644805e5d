#include "apps/desktop/display_values.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace zelvo::desktop {

Message DisplayError::localize() const {
    switch (kind) {
        case Kind::WindowsDoesNotAllow:
            return Message::key("backend.desktop.display.windowsDoesNotAllow", {{"reason", text}});
        case Kind::WindowsRefusedThisConfiguration:
            return Message::key("backend.desktop.display.windowsRefusedThisConfiguration");
        case Kind::ScreenDoesNotSupport:
            return Message::key("backend.desktop.display.screenDoesNotSupport", {{"monitor", text}, {"mode", mode}});
        case Kind::ScreenIsNotConnected:
            return Message::key("backend.desktop.display.screenIsNotConnected", {{"monitor", text}});
        case Kind::ConfigurationWasNotApplied:
            return Message::key("backend.desktop.display.configurationWasNotApplied");
        case Kind::CouldNotRead: return Message::key("backend.desktop.display.zelvoCouldNotRead", {{"reason", text}});
    }
    return Message::key("backend.desktop.display.configurationWasNotApplied");
}

std::string format_mode_label(const DisplayMode& mode) {
    std::string_view turned;
    if (mode.orientation_degrees == 90 || mode.orientation_degrees == 270) turned = " (vertical)";
    if (mode.orientation_degrees == 180) turned = " (invertido)";
    return fmt::format("{}\u00d7{} a {},{} Hz{}", mode.width, mode.height, mode.refresh_mhz / 1000,
                       mode.refresh_mhz % 1000 / 100, turned);
}

std::string topology_mode_label(TopologyMode mode) {
    switch (mode) {
        case TopologyMode::Internal: return "Só o ecrã principal";
        case TopologyMode::External: return "Só o ecrã externo";
        case TopologyMode::Clone: return "Duplicar";
        case TopologyMode::Extend: return "Expandir";
    }
    return "Expandir";
}

bool topology_matches(const Topology& left, const Topology& right) {
    if (left.mode != right.mode || left.primary != right.primary || left.modes.size() != right.modes.size())
        return false;
    auto left_modes = left.modes;
    auto right_modes = right.modes;
    std::ranges::sort(left_modes);
    std::ranges::sort(right_modes);
    return left_modes == right_modes;
}

}  // namespace zelvo::desktop
