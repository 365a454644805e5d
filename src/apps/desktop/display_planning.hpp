#pragma once
// What a display change means before it is made and what it did afterwards: the preview of a
// requested configuration as plain-language changes, a screen profile (one screen, duplicate,
// extend) turned into a configuration, the apply with its read-back, one monitor's modes, and
// the report of what the module can and cannot do here. Previews check everything before
// anything is changed, and never change the displays.
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "apps/desktop/desktop_adapter.hpp"
#include "apps/desktop/desktop_views.hpp"
#include "apps/desktop/display_adapter.hpp"

namespace zelvo::desktop {

struct TopologyPreview {
    Topology previous;
    Topology requested;
    std::vector<std::string> warnings;
};

// Wanted modes by monitor key, in key order.
using WantedModes = std::map<std::string, DisplayMode>;

struct SingleScreen {
    std::string monitor;
    std::optional<DisplayMode> wanted;
};
struct DuplicateScreens {
    WantedModes wanted;
};
struct ExtendScreens {
    std::string primary;
    WantedModes wanted;
};
using ScreenProfile = std::variant<SingleScreen, DuplicateScreens, ExtendScreens>;

struct MonitorModeSet {
    std::string monitor;
    std::vector<DisplayMode> modes;
    DisplayMode current;
    DisplayMode preferred;  // the stored mode
};

// The current mode when nothing is wanted; else the wanted mode when the monitor offers it.
[[nodiscard]] std::expected<DisplayMode, DisplayError> resolve_screen_mode(DisplayAdapter& adapter,
                                                                           std::string_view monitor,
                                                                           const std::optional<DisplayMode>& wanted);

// The current configuration, the requested one once every mode is offered and the system
// accepts its topology, and the changes in order: layout, changed screens, screens that go
// dark, the extend notice.
[[nodiscard]] std::expected<TopologyPreview, DisplayError> plan_topology_change(DisplayAdapter& adapter,
                                                                                const Topology& requested);

// `monitors`: the connected keys in the window adapter's order.
[[nodiscard]] std::expected<TopologyPreview, DisplayError> plan_screen_profile(
    DisplayAdapter& adapter, const std::vector<std::string>& monitors,
    const std::optional<std::string>& current_primary, const ScreenProfile& profile);

// Never fails: refusals and an unreadable result become outcomes, so the caller always
// reaches the watchdog decision. A request without a primary matches whatever primary the
// display reports afterwards.
[[nodiscard]] TopologyApplyOutcome apply_and_observe(DisplayAdapter& adapter, const Topology& requested);

// A monitor that lists no mode is unreadable.
[[nodiscard]] std::expected<MonitorModeSet, DisplayError> read_monitor_modes(DisplayAdapter& adapter,
                                                                             std::string_view monitor);

}  // namespace zelvo::desktop
