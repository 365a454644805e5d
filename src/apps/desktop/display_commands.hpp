#pragma once
// The display operations behind the display commands: read the configuration, preview a
// change (stored as a plan until applied or discarded), apply it under the display
// watchdog, keep or revert it, tick the watchdog, read monitors' modes and the capability
// report. Each answers its view or the one finished text the command fails with.
#include <expected>
#include <string>
#include <vector>

#include "apps/desktop/desktop_requests.hpp"
#include "apps/desktop/desktop_views.hpp"

namespace zelvo::hub {
class CommandRegistry;
}  // namespace zelvo::hub

namespace zelvo::desktop {

class DesktopState;

// How long the user has to keep a change before the watchdog restores the previous one.
inline constexpr std::uint64_t display_reversal_ms = 15000;

template <class T>
using DisplayAnswer = std::expected<T, std::string>;

[[nodiscard]] DisplayAnswer<TopologyView> query_topology(DesktopState& state);
[[nodiscard]] DisplayAnswer<TopologyPlanView> plan_topology(DesktopState& state, const PlanTopologyRequest& request);
[[nodiscard]] DisplayAnswer<TopologyPlanView> plan_screen_profile(DesktopState& state,
                                                                  const ScreenProfileRequest& request);
// Takes the plan out, arms the watchdog with its previous configuration, applies, and asks
// for the restore at once unless the outcome is exactly what was asked.
[[nodiscard]] DisplayAnswer<TopologyApplyView> apply_topology(DesktopState& state, const ApplyTopologyRequest& request);
[[nodiscard]] DisplayAnswer<WatchdogStatusView> keep_topology(DesktopState& state);
[[nodiscard]] DisplayAnswer<WatchdogStatusView> revert_topology(DesktopState& state);
[[nodiscard]] DisplayAnswer<WatchdogStatusView> watchdog_tick(DesktopState& state, const WatchdogRequest& request);
// One entry per monitor the window adapter lists; one that cannot be read is "unavailable".
[[nodiscard]] DisplayAnswer<std::vector<MonitorModesView>> monitor_modes(DesktopState& state);
[[nodiscard]] DisplayAnswer<std::vector<ModeView>> supported_modes(DesktopState& state,
                                                                   const SupportedModesRequest& request);
[[nodiscard]] DisplayAnswer<DesktopCapability> capability(DesktopState& state);

void attach_display_commands(hub::CommandRegistry& commands);

}  // namespace zelvo::desktop
