/*
 * Ties each desktop command's name to the request type it reads and the answer type it gives, as
 * one compile-time tuple. The entries come from a small helper that puts the request in its
 * wrapper, so an entry states just its two types and its name. Ahead of the tuple stand the
 * TypeScript forms of three unions, written by hand as text. They have to change together with the
 * hooks that read or write those unions, because a string is not checked against the C++ types.
 */
#pragma once
// The desktop commands' arguments and answers, as the interface's contract is written from
// them (hub/command_contract.hpp): each takes its record under `request`.
//
// The layout line's outcome, the shortcut action and the topology's apply outcome are unions
// tagged by `kind`, read or written by hooks of their own: tables describe records and
// enumerations only, so their forms are stated here.
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "apps/desktop/desktop_requests.hpp"
#include "apps/desktop/desktop_views.hpp"
#include "apps/desktop/display_values.hpp"
#include "apps/desktop/shortcut_bindings.hpp"
#include "core/json_typescript.hpp"
#include "hub/command_contract.hpp"

namespace zelvo::desktop {

// An arm with data is an intersection, so the record's fields lie beside `kind` in the same object
// and not under a key of their own. The arms applied and windowMissing have `kind` alone.
constexpr json::TypeScript json_typescript(json::For<LayoutLineOutcome>) {
    return {"LayoutLineOutcome",
            "\n  | { kind: 'applied' }\n  | ({ kind: 'appliedDifferently' } & AppliedDifferently)\n"
            "  | ({ kind: 'monitorMissing' } & MonitorMissing)\n  | { kind: 'windowMissing' }\n"
            "  | ({ kind: 'unsupported' } & Unsupported)\n  | ({ kind: 'protected' } & Protected)"};
}
// Lists the records the text above refers to, since their names inside a string tell the C++ side
// nothing. A record newly named in the text needs its entry here as well.
constexpr auto json_typescript_uses(json::For<LayoutLineOutcome>) {
    return std::tuple<json::For<AppliedDifferently>, json::For<MonitorMissing>, json::For<Unsupported>,
                      json::For<Protected>>{};
}

// What a shortcut does; the `zelvo://desktop-shortcut` event carries the one fired.
constexpr json::TypeScript json_typescript(json::For<ShortcutAction>) {
    // The arms use plain strings and no named record, so there is no list of used types beside
    // this one. toggleProfiles needs both ids, while rescueWindows and returnToPrevious take no
    // field but `kind`.
    return {"ShortcutAction",
            "\n  | { kind: 'applyProfile'; profileId: string }\n"
            "  | { kind: 'toggleProfiles'; firstProfileId: string; secondProfileId: string }\n"
            "  | { kind: 'rescueWindows' }\n  | { kind: 'returnToPrevious' }"};
}

// Topologies sit under `requested` and `observed` here and are not merged into the arm as the
// layout outcome's records are: appliedDifferently holds two of them, whose equal field names
// would otherwise collide.
constexpr json::TypeScript json_typescript(json::For<TopologyApplyOutcome>) {
    return {"TopologyApplyOutcome",
            "\n  | { kind: 'applied'; observed: Topology }\n"
            "  | { kind: 'appliedDifferently'; requested: Topology; observed: Topology }\n"
            "  | { kind: 'refused'; reason: string }\n  | { kind: 'unsupported'; reason: string }"};
}
// Topology occurs three times in the text but is one type, so one entry is enough.
constexpr auto json_typescript_uses(json::For<TopologyApplyOutcome>) { return std::tuple<json::For<Topology>>{}; }

namespace contract {
// The template arguments are given by hand and the name is the sole function argument. InRequest
// is applied here so that no entry can leave it out.
template <class Request, class Answer>
constexpr auto desktop_command(std::string_view name) {
    return hub::command<hub::InRequest<Request>, Answer>(name);
}

// Request types are shared where the fields are the same: the rescue and return plans both read
// PlanRescueRequest, and the command's name is what tells them apart. Work on layouts and
// topologies goes in two steps: a planning command answers with a plan view, and the apply
// command's request then names a plan by id and revision. Commands with nothing to tell have
// std::nullptr_t as their answer.
inline constexpr auto desktop_contract = std::tuple{
    desktop_command<InspectRequest, InspectionView>("zelvo_desktop_inspect"),
    desktop_command<FollowSessionRequest, FollowSessionView>("zelvo_desktop_set_follow_session"),
    desktop_command<EmptyRequest, std::nullptr_t>("zelvo_desktop_forget_inspection"),
    desktop_command<EmptyRequest, std::vector<std::string>>("zelvo_desktop_unsupported_windows"),
    desktop_command<EmptyRequest, std::vector<ZoneLayoutView>>("zelvo_desktop_zone_layouts"),
    desktop_command<PlanZoneRequest, LayoutPlanView>("zelvo_desktop_plan_zone"),
    desktop_command<PlanAlignRequest, LayoutPlanView>("zelvo_desktop_plan_align"),
    desktop_command<PlanDistributeRequest, LayoutPlanView>("zelvo_desktop_plan_distribute"),
    desktop_command<PlanRescueRequest, LayoutPlanView>("zelvo_desktop_plan_rescue"),
    desktop_command<PlanRescueRequest, LayoutPlanView>("zelvo_desktop_plan_return"),
    desktop_command<PlanProfileRequest, LayoutPlanView>("zelvo_desktop_plan_profile"),
    desktop_command<ApplyLayoutRequest, LayoutApplication>("zelvo_desktop_apply_layout"),
    desktop_command<PlanIdRequest, std::nullptr_t>("zelvo_desktop_cancel_layout"),
    desktop_command<PlanIdRequest, std::nullptr_t>("zelvo_desktop_discard_layout"),
    desktop_command<SaveProfileRequest, ProfileSummary>("zelvo_desktop_save_profile"),
    desktop_command<EmptyRequest, std::vector<ProfileSummary>>("zelvo_desktop_list_profiles"),
    desktop_command<RemoveProfileRequest, std::nullptr_t>("zelvo_desktop_remove_profile"),
    desktop_command<EmptyRequest, PresentationView>("zelvo_desktop_start_presentation"),
    desktop_command<EmptyRequest, PresentationStopReport>("zelvo_desktop_stop_presentation"),
    desktop_command<PresentationToolRequest, PresentationView>("zelvo_desktop_presentation_tool"),
    desktop_command<EmptyRequest, TopologyView>("zelvo_desktop_query_topology"),
    desktop_command<PlanTopologyRequest, TopologyPlanView>("zelvo_desktop_plan_topology"),
    desktop_command<ScreenProfileRequest, TopologyPlanView>("zelvo_desktop_plan_screen_profile"),
    desktop_command<ApplyTopologyRequest, TopologyApplyView>("zelvo_desktop_apply_topology"),
    desktop_command<EmptyRequest, WatchdogStatusView>("zelvo_desktop_keep_topology"),
    desktop_command<EmptyRequest, WatchdogStatusView>("zelvo_desktop_revert_topology"),
    desktop_command<WatchdogRequest, WatchdogStatusView>("zelvo_desktop_watchdog_tick"),
    desktop_command<PlanIdRequest, std::nullptr_t>("zelvo_desktop_discard_topology"),
    desktop_command<EmptyRequest, std::vector<MonitorModesView>>("zelvo_desktop_monitor_modes"),
    desktop_command<SupportedModesRequest, std::vector<ModeView>>("zelvo_desktop_supported_modes"),
    desktop_command<EmptyRequest, DesktopCapability>("zelvo_desktop_capability"),
    desktop_command<EmptyRequest, ShortcutsView>("zelvo_desktop_list_shortcuts"),
    desktop_command<DefineShortcutRequest, ShortcutsView>("zelvo_desktop_define_shortcut"),
    desktop_command<ShortcutIdRequest, ShortcutsView>("zelvo_desktop_remove_shortcut"),
    desktop_command<ShortcutsEnabledRequest, ShortcutsToggleView>("zelvo_desktop_set_shortcuts_enabled"),
};
}  // namespace contract

using contract::desktop_contract;

}  // namespace zelvo::desktop
