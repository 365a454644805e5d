/*
 * Serves the display commands: each operation reads or changes displays through the adapters and
 * the watchdog held by DesktopState, and turns a failure into one text. A change takes two calls.
 * The planning operations store a preview in the plan table and answer its id and revision;
 * apply_topology then redeems that pair, arms the watchdog with the previous configuration and
 * only then touches the screens. Keeping, reverting and ticking act on the watchdog armed there.
 * The plan table is shared between calls, so it is reached through its lock.
 */
#include "apps/desktop/display_commands.hpp"

#include <utility>

#include "core/result.hpp"

#include "apps/desktop/capability_report.hpp"
#include "apps/desktop/desktop_handlers.hpp"
#include "apps/desktop/desktop_state.hpp"
#include "apps/desktop/display_planning.hpp"
#include "apps/desktop/watchdog_supervisor.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::desktop {
namespace {

using hub::message_of;
// Joins the hub overloads named above, so the one name handed to TRY_MAP serves display errors
// too.
std::string message_of(const DisplayError& error) { return render(error.localize()); }

// Carries the requested values over as sent; nothing is checked or rounded here.
DisplayMode mode_of(const ScreenRequestDto& screen) {
    return {screen.monitor, screen.width, screen.height, screen.refresh_mhz, screen.orientation_degrees};
}

// Both planning operations end here. The table keeps its own copy of the plan, so the fields moved
// into the view below leave the stored plan whole for apply_topology.
DisplayAnswer<TopologyPlanView> store_and_show(DesktopState& state, TopologyPreview preview) {
    TopologyPlan plan = TRY_MAP(state.store_topology_plan(std::move(preview.previous), std::move(preview.requested),
                                                          std::move(preview.warnings)),
                                message_of);
    // The last field tells the caller, at preview time, whether the watchdog supervisor is
    // available.
    return TopologyPlanView{plan.plan_id,
                            plan.plan_revision,
                            std::move(plan.previous),
                            std::move(plan.requested),
                            std::move(plan.warnings),
                            state.supervisor().available()};
}

// Only Single reads monitor and only Extend reads primary, so a caller may pass an empty string
// for the one its kind ignores.
ScreenProfile profile_of(ScreenProfileKind kind, std::string monitor, std::string primary,
                         const std::vector<ScreenRequestDto>& screens) {
    WantedModes wanted;
    // A monitor named twice keeps its last entry: 1920 wide followed by 1280 wide leaves 1280.
    for (const ScreenRequestDto& screen : screens) wanted.insert_or_assign(screen.monitor, mode_of(screen));
    switch (kind) {
        case ScreenProfileKind::Single: {
            // Single uses just the mode wanted for the remaining monitor; modes sent for others
            // are dropped, and no entry for it leaves the mode empty. The lookup must come before
            // monitor is moved from.
            const auto found = wanted.find(monitor);
            std::optional<DisplayMode> mode;
            if (found != wanted.end()) mode = found->second;
            return SingleScreen{std::move(monitor), std::move(mode)};
        }
        case ScreenProfileKind::Duplicate: return DuplicateScreens{std::move(wanted)};
        case ScreenProfileKind::Extend: return ExtendScreens{std::move(primary), std::move(wanted)};
    }
    // Reached only by a value outside the enumerators, which is treated as Duplicate.
    return DuplicateScreens{std::move(wanted)};
}

// Discarded plans answer null.
DisplayAnswer<void> discard_topology(DesktopState& state, const PlanIdRequest& request) {
    TRY_VOID_MAP(state.discard_topology_plan(request.plan_id), message_of);
    return {};
}

// No status from the watchdog is shown as NotArmed, so the view holds a definite state.
WatchdogStatusView status_view(std::optional<WatchdogStatus> status) {
    return WatchdogStatusView{std::move(status).value_or(NotArmed{})};
}

}  // namespace

// ---- the display plan table ----

std::expected<TopologyPlan, DesktopError> DesktopState::store_topology_plan(Topology previous, Topology requested,
                                                                            std::vector<std::string> warnings) {
    // The id is drawn before the lock is taken, and each plan starts at revision 1. If the lock
    // then fails, that id is skipped, which does no harm because ids need only differ.
    TopologyPlan plan{next_topology_plan_id_.fetch_add(1), 1, std::move(previous), std::move(requested),
                      std::move(warnings)};
    auto table = topology_plans_.lock();
    if (!table) return std::unexpected(DesktopError::of(DesktopError::Kind::InternalState));
    (*table)->plans.insert_or_assign(plan.plan_id, plan);
    // The table received a copy, so the caller may move from this one.
    return plan;
}

// Answers a copy and leaves the plan in the table; apply_topology removes it with a separate
// discard. Both id and revision must match.
std::expected<TopologyPlan, DesktopError> DesktopState::take_topology_plan(std::uint64_t plan_id,
                                                                           std::uint64_t plan_revision) {
    auto table = topology_plans_.lock();
    if (!table) return std::unexpected(DesktopError::of(DesktopError::Kind::InternalState));
    const auto found = (*table)->plans.find(plan_id);
    // A missing plan has no revision to report, so the next number stands in for it: asking with
    // revision 1 answers changed(1, 2), the same kind of error as a real mismatch.
    if (found == (*table)->plans.end()) return std::unexpected(DesktopError::changed(plan_revision, plan_revision + 1));
    if (found->second.plan_revision != plan_revision)
        return std::unexpected(DesktopError::changed(plan_revision, found->second.plan_revision));
    return found->second;
}

// Discarding the same id twice fails the second time.
std::expected<void, DesktopError> DesktopState::discard_topology_plan(std::uint64_t plan_id) {
    auto table = topology_plans_.lock();
    if (!table) return std::unexpected(DesktopError::of(DesktopError::Kind::InternalState));
    // No revision is passed in here, so the error uses 1, the revision plans are stored with, and
    // 2 as the differing one.
    if ((*table)->plans.erase(plan_id) == 0) return std::unexpected(DesktopError::changed(1, 2));
    return {};
}

// ---- the operations ----

DisplayAnswer<TopologyView> query_topology(DesktopState& state) {
    return TopologyView{TRY_MAP(state.display_adapter().query_topology(), message_of)};
}

// The request's screens are kept in order and without merging, unlike in profile_of, and the
// requested configuration names no primary.
DisplayAnswer<TopologyPlanView> plan_topology(DesktopState& state, const PlanTopologyRequest& request) {
    Topology requested{request.mode, {}, std::nullopt};
    for (const ScreenRequestDto& screen : request.screens) requested.modes.push_back(mode_of(screen));
    return store_and_show(state, TRY_MAP(plan_topology_change(state.display_adapter(), requested), message_of));
}

DisplayAnswer<TopologyPlanView> plan_screen_profile(DesktopState& state, const ScreenProfileRequest& request) {
    // Monitors are listed before the request is checked, so a listing failure is answered ahead of
    // a missing choice.
    const auto listed = TRY_MAP(state.window_adapter().list_monitors(), message_of);
    std::vector<std::string> monitors;
    std::optional<std::string> current_primary;
    for (const ObservedMonitor& monitor : listed) {
        monitors.push_back(monitor.key);
        // If several monitors claim to be primary, the first listed is taken; if none does,
        // current_primary stays empty.
        if (monitor.primary && !current_primary) current_primary = monitor.key;
    }
    if (request.profile == ScreenProfileKind::Single && !request.monitor)
        return std::unexpected(i18n::translate("backend.desktop.commands.chooseScreenThatRemains"));
    if (request.profile == ScreenProfileKind::Extend && !request.primary)
        return std::unexpected(i18n::translate("backend.desktop.commands.choosePrimaryScreenBefore"));
    // The empty strings put in for missing values reach only kinds that ignore them, because
    // Single without a monitor and Extend without a primary were turned away above.
    const ScreenProfile profile = profile_of(request.profile, request.monitor.value_or(std::string()),
                                             request.primary.value_or(std::string()), request.screens);
    return store_and_show(
        state,
        TRY_MAP(desktop::plan_screen_profile(state.display_adapter(), monitors, current_primary, profile), message_of));
}

DisplayAnswer<TopologyApplyView> apply_topology(DesktopState& state, const ApplyTopologyRequest& request) {
    const TopologyPlan plan = TRY_MAP(state.take_topology_plan(request.plan_id, request.plan_revision), message_of);
    (void)state.discard_topology_plan(plan.plan_id);  // taken just now; another taker only removed it first
    // Arming comes before the change, so a configuration is not applied when the watchdog could
    // not be given the one to restore. The plan is already gone by then: after a failure here the
    // change must be planned again.
    TRY_VOID_MAP(state.arm_watchdog(plan.previous, request.now_ms, display_reversal_ms), message_of);
    TopologyApplyOutcome outcome = apply_and_observe(state.display_adapter(), plan.requested);
    // Anything but TopologyApplied asks for the restore at once. Its result is dropped, because
    // the caller is told the apply outcome, which travels as a value in the view and not as an
    // error.
    if (!std::holds_alternative<TopologyApplied>(outcome)) (void)state.watchdog_revert_now();
    return TopologyApplyView{std::move(outcome)};
}

DisplayAnswer<WatchdogStatusView> keep_topology(DesktopState& state) {
    return status_view(TRY_MAP(state.watchdog_keep(), message_of));
}

DisplayAnswer<WatchdogStatusView> revert_topology(DesktopState& state) {
    return status_view(TRY_MAP(state.watchdog_revert_now(), message_of));
}

// Time and the parent's state come from the request; no clock is read here.
DisplayAnswer<WatchdogStatusView> watchdog_tick(DesktopState& state, const WatchdogRequest& request) {
    return status_view(TRY_MAP(state.watchdog_tick(request.now_ms, request.parent_alive), message_of));
}

DisplayAnswer<std::vector<MonitorModesView>> monitor_modes(DesktopState& state) {
    const auto listed = TRY_MAP(state.window_adapter().list_monitors(), message_of);
    std::vector<MonitorModesView> views;
    for (const ObservedMonitor& monitor : listed) {
        MonitorModesView view{monitor.key, monitor.label, monitor.primary, std::nullopt, std::nullopt, std::nullopt,
                              {}};
        // A monitor that cannot be read keeps its entry, with empty modes and the reason filled
        // in, so one failing screen does not hide the others. Only a failed listing fails the
        // whole command.
        if (auto modes = read_monitor_modes(state.display_adapter(), monitor.key)) {
            view.current = std::move(modes->current);
            view.preferred = std::move(modes->preferred);
            view.modes = std::move(modes->modes);
        } else {
            view.unavailable_reason = message_of(modes.error());
        }
        views.push_back(std::move(view));
    }
    return views;
}

DisplayAnswer<std::vector<ModeView>> supported_modes(DesktopState& state, const SupportedModesRequest& request) {
    const auto modes = TRY_MAP(state.display_adapter().list_modes(request.monitor), message_of);
    // Converts each mode to its view and keeps the adapter's order.
    return std::vector<ModeView>(modes.begin(), modes.end());
}

DisplayAnswer<DesktopCapability> capability(DesktopState& state) {
    return desktop_capability_notices(TRY_MAP(state.inventory_snapshot(), message_of));
}

void attach_display_commands(hub::CommandRegistry& commands) {
    auto module = commands.module([] { return message_of(DesktopError::of(DesktopError::Kind::InternalState)); });
    // Operations that take only the state are wrapped in without_request; those with a request are
    // attached as they are.
    on_state.attach<desktop_contract, "zelvo_desktop_query_topology">(module, without_request(&query_topology));
    on_state.attach<desktop_contract, "zelvo_desktop_plan_topology">(module, &plan_topology);
    // The cast picks the overload: the planning function called by this operation has the same
    // name and other parameters, so the bare name would be ambiguous.
    on_state.attach<desktop_contract, "zelvo_desktop_plan_screen_profile">(
        module, static_cast<DisplayAnswer<TopologyPlanView> (*)(DesktopState&, const ScreenProfileRequest&)>(
                    &plan_screen_profile));
    on_state.attach<desktop_contract, "zelvo_desktop_apply_topology">(module, &apply_topology);
    on_state.attach<desktop_contract, "zelvo_desktop_keep_topology">(module, without_request(&keep_topology));
    on_state.attach<desktop_contract, "zelvo_desktop_revert_topology">(module, without_request(&revert_topology));
    on_state.attach<desktop_contract, "zelvo_desktop_watchdog_tick">(module, &watchdog_tick);
    on_state.attach<desktop_contract, "zelvo_desktop_discard_topology">(module, &discard_topology);
    on_state.attach<desktop_contract, "zelvo_desktop_monitor_modes">(module, without_request(&monitor_modes));
    on_state.attach<desktop_contract, "zelvo_desktop_supported_modes">(module, &supported_modes);
    on_state.attach<desktop_contract, "zelvo_desktop_capability">(module, without_request(&capability));
}

}  // namespace zelvo::desktop
