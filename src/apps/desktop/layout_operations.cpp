/*
 * Carries out inspection, planning, application and profile storage for window layouts. Inspecting
 * gives each window a token; later requests name windows by those tokens together with the
 * inventory revision they were seen at. A planner turns that inventory into a draft, the state
 * stores it as a plan, and the caller gets a view with the id and revision that applying it
 * requires. Applying checks the revisions again before a window moves. Failures leave through TRY
 * at the first step that reports one.
 */
#include "apps/desktop/layout_operations.hpp"

#include <algorithm>
#include <utility>

#include "apps/desktop/capability_report.hpp"
#include "apps/desktop/desktop_state.hpp"
#include "apps/desktop/layout_application.hpp"
#include "apps/desktop/shortcut_bindings.hpp"
#include "apps/desktop/window_profiles.hpp"
#include "core/result.hpp"
#include "services/handles/handles.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::desktop {
namespace {

// The plans' titles: the names the page and the shortcuts give the same actions.
constexpr std::string_view align_title = "backend.desktop.layout.alignTitle";
constexpr std::string_view distribute_title = "backend.desktop.layout.distributeTitle";
constexpr std::string_view return_title = "backend.desktop.shortcuts.revertToPreviousLayout";

DesktopError unsupported(std::string_view reason_key) {
    return DesktopError::of(DesktopError::Kind::Unsupported, i18n::translate(reason_key));
}

// Any refusal by the handle store reaches the caller as WindowsRefused with its rendered message.
DesktopError handle_refused(const apps::HandleError& error) {
    return DesktopError::of(DesktopError::Kind::WindowsRefused, render(error.message()));
}

// The caller sees only the token; resolve_window_ids turns it back into the window when a later
// request brings it.
std::expected<std::string, DesktopError> issue_token(apps::HandleStore& handles, std::uint64_t window) {
    auto token = handles.issue(app_work::AppId::Desktop, apps::HandleKind::Window, apps::WindowTarget{window},
                               apps::handle_lifetime_ms);
    if (!token) return std::unexpected(handle_refused(token.error()));
    return std::move(*token);
}

// An unobserved scale is left empty, so the percentage held in the record is not mistaken for a
// measurement.
MonitorView monitor_view(const ObservedMonitor& monitor) {
    return {monitor.key,       monitor.label,
            monitor.primary,   monitor.bounds,
            monitor.work_area, monitor.scale_observed ? std::optional(monitor.scale_percent) : std::nullopt};
}

WindowView window_view(const ObservedWindow& window, std::string token) {
    return {std::move(token), window.title, window.application,     window.instance_ordinal,
            window.monitor,   window.rect,  !window.is_protected(), window.notice};
}

// ---- plans ----

std::expected<LayoutPlanView, DesktopError> plan_view(DesktopState& state, apps::HandleStore& handles,
                                                      const LayoutPlan& plan) {
    // The state's present snapshot, used to describe the candidates. A candidate window that is no
    // longer in it is left out of the view without an error.
    const WindowInventory inventory = TRY(state.inventory_snapshot());
    LayoutPlanView view{plan.plan_id, plan.plan_revision, plan.inspection_revision, plan.title};
    for (const Ambiguity& ambiguity : plan.draft.ambiguities) {
        // The reference stays valid because nothing else is appended to the list until this entry
        // is complete.
        AmbiguityView& listed = view.ambiguities.emplace_back(AmbiguityView{ambiguity.entry_id, {}});
        for (const ProfileCandidate& candidate : ambiguity.candidates)
            if (const ObservedWindow* window = inventory.find_window(candidate.window))
                listed.candidates.push_back(window_view(*window, TRY(issue_token(handles, window->handle))));
    }
    for (const LayoutStep& step : plan.draft.steps)
        view.steps.push_back({step.entry_id, step.label, step.target, step.approximation});
    view.missing_entries = plan.draft.missing_entries;
    for (const ProtectedEntry& entry : plan.draft.protected_entries) view.protected_entries.push_back(entry.reason);
    view.missing_monitors = plan.draft.missing_monitors;
    // Matches the check in apply_layout, which refuses a plan with ambiguities. The caller picks
    // among the candidates and plans again with the choices.
    view.needs_resolution = !plan.draft.ambiguities.empty();
    return view;
}

// Takes the planner's result unopened, so callers can pass it straight on. A failed draft returns
// its error before anything is stored.
std::expected<LayoutPlanView, DesktopError> store_and_view(DesktopState& state, apps::HandleStore& handles,
                                                           std::string title, const WindowInventory& inventory,
                                                           std::expected<LayoutDraft, DesktopError> draft) {
    if (!draft) return std::unexpected(std::move(draft).error());
    const LayoutPlan plan = TRY(state.store_layout_plan(std::move(title), inventory.revision, std::move(*draft)));
    return plan_view(state, handles, plan);
}

// A plan over the windows the request names by token, at the request's revision.
template <class Request, class Planner>
std::expected<LayoutPlanView, DesktopError> plan_named_windows(DesktopState& state, apps::HandleStore& handles,
                                                               const Request& request, std::string_view title_key,
                                                               Planner planner) {
    // The revision is checked before any token is resolved, and the same inventory then feeds the
    // planner and labels the stored plan.
    const WindowInventory inventory = TRY(state.inventory_at_revision(request.revision));
    const auto windows = TRY(resolve_window_ids(handles, request.window_tokens));
    return store_and_view(state, handles, i18n::translate(title_key), inventory, planner(inventory, windows));
}

// Ids must match exactly; an unknown one is an Unsupported error, not an empty layout.
std::expected<ZoneLayout, DesktopError> zone_layout_named(const std::string& id) {
    std::vector<ZoneLayout> layouts = builtin_zone_layouts();
    const auto found = std::ranges::find(layouts, id, &ZoneLayout::id);
    if (found == layouts.end()) return std::unexpected(unsupported("backend.desktop.commands.thisLayoutDoesNot"));
    return std::move(*found);
}

// ---- the remembered layout ----

std::expected<WindowProfile, DesktopError> capture_previous(const WindowInventory& inventory,
                                                            const LayoutDraft& draft) {
    // Only the windows the plan will move are captured, at the places the inventory gives them.
    // Windows outside the plan are not part of the remembered layout.
    std::vector<std::uint64_t> windows;
    for (const LayoutStep& step : draft.steps) windows.push_back(step.window);
    // A plan without steps moves nothing, so nothing stood anywhere before it.
    if (windows.empty()) return WindowProfile{std::string(previous_layout_id), std::string(previous_layout_name), {}};
    return capture_window_profile(std::string(previous_layout_id), std::string(previous_layout_name), inventory,
                                  windows);
}

// ---- profiles ----

ProfileSummary summary_of(const WindowProfile& profile) {
    std::vector<std::string> monitors;
    for (const ProfileEntry& entry : profile.entries) monitors.push_back(entry.monitor);
    // Sorted first because unique only drops neighbouring repeats: B, A, B becomes A, B, B and
    // then A, B, while the entry count stays 3.
    std::ranges::sort(monitors);
    const auto repeats = std::ranges::unique(monitors);
    monitors.erase(repeats.begin(), repeats.end());
    return {profile.id, profile.name, profile.entries.size(), std::move(monitors)};
}

}  // namespace

// ---- inspection ----

std::expected<InspectionView, DesktopError> inspect(DesktopState& state, apps::HandleStore& handles,
                                                    InspectTrigger trigger) {
    const WindowInventory inventory = TRY(state.inspect_windows(trigger));
    // Comes after the new inventory and before any token for it is issued. If the renewal fails,
    // the caller gets no view.
    if (auto renewed = handles.renew_selection(app_work::AppId::Desktop); !renewed)
        return std::unexpected(handle_refused(renewed.error()));
    InspectionView view{inventory.revision, {}, {}, false, desktop_capability_notices(inventory)};
    for (const ObservedMonitor& monitor : inventory.monitors) view.monitors.push_back(monitor_view(monitor));
    // Protected windows get a token and a place in the list too; their view is marked instead.
    for (const ObservedWindow& window : inventory.windows)
        view.windows.push_back(window_view(window, TRY(issue_token(handles, window.handle))));
    // Fills in the value that was set to false as a placeholder when the view was built.
    view.follow_session = state.follows_session();
    return view;
}

std::expected<FollowSessionView, DesktopError> set_follow_session(DesktopState& state, bool enabled) {
    // The view shows the setting the state answers with, not the argument.
    return FollowSessionView{TRY(state.set_follow_session(enabled))};
}

std::expected<std::vector<std::string>, DesktopError> unsupported_windows(DesktopState& state) {
    // Reads the inventory already held and does not inspect again.
    const WindowInventory inventory = TRY(state.inventory_snapshot());
    std::vector<std::string> reasons;
    // The notice decides, not the protection: a window without one is left out.
    for (const ObservedWindow& window : inventory.windows)
        if (window.notice) reasons.push_back(*window.notice);
    return reasons;
}

std::vector<ZoneLayoutView> zone_layout_views() {
    std::vector<ZoneLayoutView> views;
    for (ZoneLayout& layout : builtin_zone_layouts()) {
        ZoneLayoutView& view = views.emplace_back(
            ZoneLayoutView{std::move(layout.id), std::move(layout.name), layout.columns, layout.rows, {}});
        // Of each cell only the id goes out; a zone request names its cells by these ids.
        for (const ZoneCell& cell : layout.cells) view.cells.push_back(cell.cell_id);
    }
    return views;
}

// ---- planning ----

std::expected<LayoutPlanView, DesktopError> plan_zone(DesktopState& state, apps::HandleStore& handles,
                                                      const PlanZoneRequest& request) {
    const WindowInventory inventory = TRY(state.inventory_at_revision(request.revision));
    const ZoneLayout layout = TRY(zone_layout_named(request.layout_id));
    std::vector<ZoneAssignment> assignments;
    for (const ZoneAssignmentDto& assignment : request.assignments) {
        // Resolved one at a time so that each window stays paired with its cell. One bad token
        // ends the request before a plan is stored.
        const auto window = TRY(resolve_window_ids(handles, std::span(&assignment.window_token, 1)));
        assignments.push_back({window.front(), assignment.cell_id});
    }
    return store_and_view(state, handles,
                          i18n::translate_with("backend.desktop.commands.arrangeInLayout", {{"name", layout.name}}),
                          inventory, plan_zone_assignments(inventory, layout, assignments));
}

std::expected<LayoutPlanView, DesktopError> plan_align(DesktopState& state, apps::HandleStore& handles,
                                                       const PlanAlignRequest& request) {
    // The lambda may hold the request by reference because the planner runs before this call
    // returns.
    return plan_named_windows(state, handles, request, align_title,
                              [&](const WindowInventory& inventory, const std::vector<std::uint64_t>& windows) {
                                  return plan_alignment(inventory, windows, request.alignment);
                              });
}

std::expected<LayoutPlanView, DesktopError> plan_distribute(DesktopState& state, apps::HandleStore& handles,
                                                            const PlanDistributeRequest& request) {
    return plan_named_windows(state, handles, request, distribute_title,
                              [&](const WindowInventory& inventory, const std::vector<std::uint64_t>& windows) {
                                  return plan_distribution(inventory, windows, request.axis);
                              });
}

std::expected<LayoutPlanView, DesktopError> plan_rescue(DesktopState& state, apps::HandleStore& handles,
                                                        std::uint64_t revision) {
    const WindowInventory inventory = TRY(state.inventory_at_revision(revision));
    // The planner that takes only an inventory is meant here, not this function again.
    return store_and_view(state, handles, i18n::translate(rescue_windows_label), inventory,
                          desktop::plan_rescue(inventory));
}

std::expected<LayoutPlanView, DesktopError> plan_return(DesktopState& state, apps::HandleStore& handles,
                                                        std::uint64_t revision) {
    const WindowInventory inventory = TRY(state.inventory_at_revision(revision));
    // The layout that apply_layout remembered, if there is one. It is planned like an ordinary
    // profile against the current windows, with no choices for ambiguous entries.
    const std::optional<PreviousLayout> previous = state.previous_layout();
    if (!previous) return std::unexpected(unsupported("backend.desktop.commands.noPreviousLayoutIs"));
    return store_and_view(state, handles, i18n::translate(return_title), inventory,
                          plan_window_profile(previous->profile, inventory, {}));
}

std::expected<LayoutPlanView, DesktopError> plan_profile(DesktopState& state, apps::HandleStore& handles,
                                                         const PlanProfileRequest& request) {
    const WindowInventory inventory = TRY(state.inventory_at_revision(request.revision));
    // The profiles must be loaded before one is looked up by id; a failed load ends the request
    // here.
    TRY(state.ensure_profiles_loaded());
    const WindowProfile profile = TRY(state.find_profile(request.profile_id));
    ProfileResolutions resolutions;
    for (const ResolutionDto& resolution : request.resolutions) {
        const auto window = TRY(resolve_window_ids(handles, std::span(&resolution.window_token, 1)));
        // A later choice for the same entry replaces the earlier one: entry 3 given window A and
        // then window B resolves to B.
        resolutions.insert_or_assign(resolution.entry_id, window.front());
    }
    return store_and_view(state, handles,
                          i18n::translate_with("backend.desktop.commands.applyNamedLayout", {{"name", profile.name}}),
                          inventory, plan_window_profile(profile, inventory, resolutions));
}

// ---- application ----

std::expected<LayoutApplication, DesktopError> apply_layout(DesktopState& state, const ApplyLayoutRequest& request) {
    // Three checks precede any move: the inventory must be available at the requested revision,
    // the plan must exist at its own revision, and the plan must come from that same inspection. A
    // plan made at inspection 4 and applied with 5 is answered as changed.
    const WindowInventory inventory = TRY(state.inventory_at_revision(request.inspection_revision));
    const LayoutPlan plan = TRY(state.copy_layout_plan(request.plan_id, request.plan_revision));
    if (plan.inspection_revision != request.inspection_revision)
        return std::unexpected(DesktopError::changed(request.inspection_revision, plan.inspection_revision));
    if (!plan.draft.ambiguities.empty())
        return std::unexpected(unsupported("backend.desktop.commands.thereAreWindowsTo"));
    // Must happen before the first move, and a failure here leaves the windows where they are.
    // Without the request flag, the previously remembered layout is not replaced.
    if (request.remember_previous) {
        WindowProfile previous = TRY(capture_previous(inventory, plan.draft));
        TRY(state.remember_previous_layout(PreviousLayout{std::move(previous), inventory.revision}));
    }
    // Single windows that refuse to move do not fail the call; they appear as lines in the report.
    LayoutApplication applied = apply_layout_steps(state.window_adapter(), plan.draft, *plan.stop);
    // The plan is used up even when the run was cancelled halfway, so another attempt needs a new
    // plan.
    TRY(state.remove_layout_plan(plan.plan_id));
    return applied;
}

std::expected<void, DesktopError> cancel_layout(DesktopState& state, std::uint64_t plan_id) {
    // Asks for a stop but does not remove the plan here; a running apply_layout does that itself
    // when it finishes.
    return state.stop_layout_plan(plan_id);
}

std::expected<void, DesktopError> discard_layout(DesktopState& state, std::uint64_t plan_id) {
    return state.remove_layout_plan(plan_id);
}

// ---- profiles ----

std::expected<ProfileSummary, DesktopError> save_profile(DesktopState& state, const apps::HandleStore& handles,
                                                         const SaveProfileRequest& request) {
    const WindowInventory inventory = TRY(state.inventory_at_revision(request.revision));
    const auto windows = TRY(resolve_window_ids(handles, request.window_tokens));
    WindowProfile profile = TRY(capture_window_profile(request.profile_id, request.name, inventory, windows));
    // Built now because the profile is moved into the state below.
    ProfileSummary summary = summary_of(profile);
    // Load, change, then persist, with each step run only if the one before succeeded. An error
    // from the last one is returned although the cached profiles have already changed.
    TRY(state.ensure_profiles_loaded());
    TRY(state.upsert_cached_profile(std::move(profile)));
    TRY(state.persist_profiles());
    return summary;
}

std::expected<std::vector<ProfileSummary>, DesktopError> list_profiles(DesktopState& state) {
    TRY(state.ensure_profiles_loaded());
    std::vector<ProfileSummary> summaries;
    for (const WindowProfile& profile : state.profiles_snapshot()) summaries.push_back(summary_of(profile));
    return summaries;
}

std::expected<void, DesktopError> remove_profile(DesktopState& state, const std::string& profile_id) {
    // Loaded first, as in save_profile, so that the removal and the write that follows work on the
    // full set of profiles.
    TRY(state.ensure_profiles_loaded());
    TRY(state.remove_cached_profile(profile_id));
    return state.persist_profiles();
}

}  // namespace zelvo::desktop
