#include "apps/desktop/display_commands.hpp"

#include <utility>

#include "apps/desktop/capability_report.hpp"
#include "apps/desktop/desktop_handlers.hpp"
#include "apps/desktop/desktop_state.hpp"
#include "apps/desktop/display_planning.hpp"
#include "apps/desktop/watchdog_supervisor.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::desktop {
namespace {

std::string text_of(const DisplayError& error) { return render(error.localize()); }
std::string text_of(const DesktopError& error) { return render(error.message()); }

template <class T, class Error>
DisplayAnswer<T> or_text(std::expected<T, Error> result) {
    if (!result) return std::unexpected(text_of(result.error()));
    return std::move(*result);
}

DisplayMode mode_of(const ScreenRequestDto& screen) {
    return {screen.monitor, screen.width, screen.height, screen.refresh_mhz, screen.orientation_degrees};
}

DisplayAnswer<TopologyPlanView> store_and_show(DesktopState& state, TopologyPreview preview) {
    auto plan = state.store_topology_plan(std::move(preview.previous), std::move(preview.requested),
                                          std::move(preview.warnings));
    if (!plan) return std::unexpected(text_of(plan.error()));
    return TopologyPlanView{plan->plan_id, plan->plan_revision, std::move(plan->previous),
                            std::move(plan->requested), std::move(plan->warnings), state.supervisor().available()};
}

ScreenProfile profile_of(ScreenProfileKind kind, std::string monitor, std::string primary,
                         const std::vector<ScreenRequestDto>& screens) {
    WantedModes wanted;
    for (const ScreenRequestDto& screen : screens) wanted.insert_or_assign(screen.monitor, mode_of(screen));
    switch (kind) {
    case ScreenProfileKind::Single: {
        const auto found = wanted.find(monitor);
        std::optional<DisplayMode> mode;
        if (found != wanted.end()) mode = found->second;
        return SingleScreen{std::move(monitor), std::move(mode)};
    }
    case ScreenProfileKind::Duplicate: return DuplicateScreens{std::move(wanted)};
    case ScreenProfileKind::Extend: return ExtendScreens{std::move(primary), std::move(wanted)};
    }
    return DuplicateScreens{std::move(wanted)};
}

// Discarded plans answer null.
DisplayAnswer<json::Value> discard_topology(DesktopState& state, const PlanIdRequest& request) {
    if (auto discarded = state.discard_topology_plan(request.plan_id); !discarded)
        return std::unexpected(text_of(discarded.error()));
    return json::Value(nullptr);
}

DisplayAnswer<WatchdogStatusView> status_view(std::expected<std::optional<WatchdogStatus>, DesktopError> status) {
    if (!status) return std::unexpected(text_of(status.error()));
    return WatchdogStatusView{status->value_or(NotArmed{})};
}

}  // namespace

// ---- the display plan table ----

std::expected<TopologyPlan, DesktopError> DesktopState::store_topology_plan(Topology previous, Topology requested,
                                                                            std::vector<std::string> warnings) {
    TopologyPlan plan{next_topology_plan_id_.fetch_add(1), 1, std::move(previous), std::move(requested),
                      std::move(warnings)};
    auto table = topology_plans_.lock();
    if (!table) return std::unexpected(DesktopError::of(DesktopError::Kind::InternalState));
    (*table)->plans.insert_or_assign(plan.plan_id, plan);
    return plan;
}

std::expected<TopologyPlan, DesktopError> DesktopState::take_topology_plan(std::uint64_t plan_id,
                                                                           std::uint64_t plan_revision) {
    auto table = topology_plans_.lock();
    if (!table) return std::unexpected(DesktopError::of(DesktopError::Kind::InternalState));
    const auto found = (*table)->plans.find(plan_id);
    if (found == (*table)->plans.end()) return std::unexpected(DesktopError::changed(plan_revision, plan_revision + 1));
    if (found->second.plan_revision != plan_revision)
        return std::unexpected(DesktopError::changed(plan_revision, found->second.plan_revision));
    return found->second;
}

std::expected<void, DesktopError> DesktopState::discard_topology_plan(std::uint64_t plan_id) {
    auto table = topology_plans_.lock();
    if (!table) return std::unexpected(DesktopError::of(DesktopError::Kind::InternalState));
    if ((*table)->plans.erase(plan_id) == 0) return std::unexpected(DesktopError::changed(1, 2));
    return {};
}

// ---- the operations ----

DisplayAnswer<TopologyView> query_topology(DesktopState& state) {
    auto topology = state.display_adapter().query_topology();
    if (!topology) return std::unexpected(text_of(topology.error()));
    return TopologyView{std::move(*topology)};
}

DisplayAnswer<TopologyPlanView> plan_topology(DesktopState& state, const PlanTopologyRequest& request) {
    Topology requested{request.mode, {}, std::nullopt};
    for (const ScreenRequestDto& screen : request.screens) requested.modes.push_back(mode_of(screen));
    auto preview = plan_topology_change(state.display_adapter(), requested);
    if (!preview) return std::unexpected(text_of(preview.error()));
    return store_and_show(state, std::move(*preview));
}

DisplayAnswer<TopologyPlanView> plan_screen_profile(DesktopState& state, const ScreenProfileRequest& request) {
    auto listed = state.window_adapter().list_monitors();
    if (!listed) return std::unexpected(text_of(listed.error()));
    std::vector<std::string> monitors;
    std::optional<std::string> current_primary;
    for (const ObservedMonitor& monitor : *listed) {
        monitors.push_back(monitor.key);
        if (monitor.primary && !current_primary) current_primary = monitor.key;
    }
    if (request.profile == ScreenProfileKind::Single && !request.monitor)
        return std::unexpected(translate("backend.desktop.commands.chooseScreenThatRemains"));
    if (request.profile == ScreenProfileKind::Extend && !request.primary)
        return std::unexpected(translate("backend.desktop.commands.choosePrimaryScreenBefore"));
    const ScreenProfile profile = profile_of(request.profile, request.monitor.value_or(std::string()),
                                             request.primary.value_or(std::string()), request.screens);
    auto preview = desktop::plan_screen_profile(state.display_adapter(), monitors, current_primary, profile);
    if (!preview) return std::unexpected(text_of(preview.error()));
    return store_and_show(state, std::move(*preview));
}

DisplayAnswer<TopologyApplyView> apply_topology(DesktopState& state, const ApplyTopologyRequest& request) {
    const TopologyPlan plan = TRY(or_text(state.take_topology_plan(request.plan_id, request.plan_revision)));
    (void)state.discard_topology_plan(plan.plan_id);  // taken just now; another taker only removed it first
    if (auto armed = state.arm_watchdog(plan.previous, request.now_ms, display_reversal_ms); !armed)
        return std::unexpected(text_of(armed.error()));
    TopologyApplyOutcome outcome = apply_and_observe(state.display_adapter(), plan.requested);
    if (!std::holds_alternative<TopologyApplied>(outcome)) (void)state.watchdog_revert_now();
    return TopologyApplyView{std::move(outcome)};
}

DisplayAnswer<WatchdogStatusView> keep_topology(DesktopState& state) { return status_view(state.watchdog_keep()); }

DisplayAnswer<WatchdogStatusView> revert_topology(DesktopState& state) {
    return status_view(state.watchdog_revert_now());
}

DisplayAnswer<WatchdogStatusView> watchdog_tick(DesktopState& state, const WatchdogRequest& request) {
    return status_view(state.watchdog_tick(request.now_ms, request.parent_alive));
}

DisplayAnswer<std::vector<MonitorModesView>> monitor_modes(DesktopState& state) {
    auto listed = state.window_adapter().list_monitors();
    if (!listed) return std::unexpected(text_of(listed.error()));
    std::vector<MonitorModesView> views;
    for (const ObservedMonitor& monitor : *listed) {
        MonitorModesView view{monitor.key, monitor.label, monitor.primary, std::nullopt, std::nullopt, std::nullopt, {}};
        if (auto modes = read_monitor_modes(state.display_adapter(), monitor.key)) {
            view.current = std::move(modes->current);
            view.preferred = std::move(modes->preferred);
            view.modes = std::move(modes->modes);
        } else {
            view.unavailable_reason = text_of(modes.error());
        }
        views.push_back(std::move(view));
    }
    return views;
}

DisplayAnswer<std::vector<ModeView>> supported_modes(DesktopState& state, const SupportedModesRequest& request) {
    auto modes = state.display_adapter().list_modes(request.monitor);
    if (!modes) return std::unexpected(text_of(modes.error()));
    return std::vector<ModeView>(modes->begin(), modes->end());
}

DisplayAnswer<DesktopCapability> capability(DesktopState& state) {
    auto inventory = state.inventory_snapshot();
    if (!inventory) return std::unexpected(text_of(inventory.error()));
    return desktop_capability_notices(*inventory);
}

void attach_display_commands(shell::CommandRegistry& commands) {
    auto module = commands.module([] { return text_of(DesktopError::of(DesktopError::Kind::InternalState)); });
    module.attach("zelvo_desktop_query_topology", desktop_handler_without_request(&query_topology));
    module.attach("zelvo_desktop_plan_topology", desktop_handler<PlanTopologyRequest>(&plan_topology));
    module.attach("zelvo_desktop_plan_screen_profile",
                  desktop_handler<ScreenProfileRequest>(
                      static_cast<DisplayAnswer<TopologyPlanView> (*)(DesktopState&, const ScreenProfileRequest&)>(
                          &plan_screen_profile)));
    module.attach("zelvo_desktop_apply_topology", desktop_handler<ApplyTopologyRequest>(&apply_topology));
    module.attach("zelvo_desktop_keep_topology", desktop_handler_without_request(&keep_topology));
    module.attach("zelvo_desktop_revert_topology", desktop_handler_without_request(&revert_topology));
    module.attach("zelvo_desktop_watchdog_tick", desktop_handler<WatchdogRequest>(&watchdog_tick));
    module.attach("zelvo_desktop_discard_topology", desktop_handler<PlanIdRequest>(&discard_topology));
    module.attach("zelvo_desktop_monitor_modes", desktop_handler_without_request(&monitor_modes));
    module.attach("zelvo_desktop_supported_modes", desktop_handler<SupportedModesRequest>(&supported_modes));
    module.attach("zelvo_desktop_capability", desktop_handler_without_request(&capability));
}

}  // namespace zelvo::desktop
