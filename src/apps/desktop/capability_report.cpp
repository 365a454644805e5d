/*
 * Builds a capability report from one inventory: limitation notes in a fixed order, then an entry
 * for each monitor, then the two session flags. The inventory is its one input and nothing is kept
 * between calls, so a later change on the desktop shows up only in a report made from a newer
 * inventory.
 */
#include "apps/desktop/capability_report.hpp"

#include <algorithm>

#include "services/i18n/i18n.hpp"

namespace zelvo::desktop {
namespace {

// The notes an inspection carries, in the active locale.
constexpr std::string_view no_input_switching = "backend.desktop.capability.noInputSwitching";
constexpr std::string_view remote_session_limit = "backend.desktop.capability.remoteSession";
constexpr std::string_view scale_unobserved = "backend.desktop.capability.scaleUnobserved";
constexpr std::string_view privileged_windows = "backend.desktop.capability.privilegedWindows";

CapabilityMonitor capability_of(const ObservedMonitor& monitor) {
    // An unobserved scale leaves as an empty optional, so its stored 0 is not taken for a real 0
    // percent. A work area of 1920 by 0 gives false for the last value.
    return {monitor.key, monitor.label, monitor.primary,
            monitor.scale_observed ? std::optional(monitor.scale_percent) : std::nullopt,
            monitor.work_area.width > 0 && monitor.work_area.height > 0};
}

}  // namespace

DesktopCapability desktop_capability_notices(const WindowInventory& inventory) {
    DesktopCapability report;
    report.limitations.push_back(i18n::translate(no_input_switching));
    if (inventory.remote_session) report.limitations.push_back(i18n::translate(remote_session_limit));
    // One monitor without a scale brings the note even when the session flag is set. With no
    // monitors all_of holds, and the flag alone decides.
    if (!inventory.scale_observed || !std::ranges::all_of(inventory.monitors, &ObservedMonitor::scale_observed))
        report.limitations.push_back(i18n::translate(scale_unobserved));
    if (std::ranges::any_of(inventory.windows,
                            [](const ObservedWindow& window) { return window.access == WindowAccess::Elevated; }))
        report.limitations.push_back(i18n::translate(privileged_windows));
    for (const ObservedMonitor& monitor : inventory.monitors) report.monitors.push_back(capability_of(monitor));
    report.remote_session = inventory.remote_session;
    report.scale_observed = inventory.scale_observed;
    return report;
}

}  // namespace zelvo::desktop
