/*
 * Connects the names of the layout commands to the operations that carry them out. Each command is
 * bound either to the desktop state alone or to the state and the handle store, and the second
 * form serves the operations that issue or resolve window tokens. Operations whose parameters
 * already fit are attached directly; small lambdas unpack a request field or drop an unused
 * argument for the others.
 */
#include "apps/desktop/layout_commands.hpp"

#include <expected>
#include <utility>

#include "apps/desktop/desktop_handlers.hpp"
#include "apps/desktop/desktop_state.hpp"
#include "apps/desktop/layout_operations.hpp"
#include "apps/desktop/presentation.hpp"
#include "core/result.hpp"
#include "hub/handler_kit.hpp"
#include "services/handles/handles.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::desktop {
namespace {

using apps::HandleStore;

// The desktop state and the handle store, then the request.
constexpr auto on_state_and_handles =
    hub::bind<DesktopState, HandleStore>({"state", "handles"}, {.order = hub::KeyOrder::Sorted});

void attach_inspection_commands(hub::CommandRegistry::Module& module) {
    on_state_and_handles.attach<desktop_contract, "zelvo_desktop_inspect">(
        module, [](DesktopState& state, HandleStore& handles, const InspectRequest& r) {
            return inspect(state, handles, r.trigger);
        });
    on_state.attach<desktop_contract, "zelvo_desktop_set_follow_session">(
        module,
        [](DesktopState& state, const FollowSessionRequest& r) { return set_follow_session(state, r.enabled); });
    // Needs no request fields, so the handler takes the state alone.
    on_state.attach<desktop_contract, "zelvo_desktop_forget_inspection">(
        module, without_request([](DesktopState& state) { return state.forget_inspection(); }));
    on_state.attach<desktop_contract, "zelvo_desktop_unsupported_windows">(
        module, without_request([](DesktopState& state) { return unsupported_windows(state); }));
    on_state.attach<desktop_contract, "zelvo_desktop_zone_layouts">(
        module, without_request([](DesktopState&) {
            // The list of zone layouts cannot fail; wrapping it in an expected gives the handler
            // the same result form as its neighbours.
            return std::expected<std::vector<ZoneLayoutView>, DesktopError>(zone_layout_views());
        }));
}

// Planning comes first and yields a plan id and revision; the apply, cancel and discard commands
// then refer to that plan.
void attach_plan_commands(hub::CommandRegistry::Module& module) {
    on_state_and_handles.attach<desktop_contract, "zelvo_desktop_plan_zone">(module, plan_zone);
    on_state_and_handles.attach<desktop_contract, "zelvo_desktop_plan_align">(module, plan_align);
    on_state_and_handles.attach<desktop_contract, "zelvo_desktop_plan_distribute">(module, plan_distribute);
    on_state_and_handles.attach<desktop_contract, "zelvo_desktop_plan_rescue">(
        module, [](DesktopState& state, HandleStore& handles, const PlanRescueRequest& r) {
            return plan_rescue(state, handles, r.revision);
        });
    // Shares the rescue request type, since both operations need nothing but the inspection
    // revision.
    on_state_and_handles.attach<desktop_contract, "zelvo_desktop_plan_return">(
        module, [](DesktopState& state, HandleStore& handles, const PlanRescueRequest& r) {
            return plan_return(state, handles, r.revision);
        });
    on_state_and_handles.attach<desktop_contract, "zelvo_desktop_plan_profile">(module, plan_profile);
    // No handle store here: the stored plan already holds the windows themselves, not their
    // tokens.
    on_state.attach<desktop_contract, "zelvo_desktop_apply_layout">(module, apply_layout);
    on_state.attach<desktop_contract, "zelvo_desktop_cancel_layout">(
        module, [](DesktopState& state, const PlanIdRequest& r) { return cancel_layout(state, r.plan_id); });
    on_state.attach<desktop_contract, "zelvo_desktop_discard_layout">(
        module, [](DesktopState& state, const PlanIdRequest& r) { return discard_layout(state, r.plan_id); });
}

// Only saving names windows by token; listing and removing work on stored profiles and need just
// the state.
void attach_profile_commands(hub::CommandRegistry::Module& module) {
    on_state_and_handles.attach<desktop_contract, "zelvo_desktop_save_profile">(module, save_profile);
    on_state.attach<desktop_contract, "zelvo_desktop_list_profiles">(
        module, without_request([](DesktopState& state) { return list_profiles(state); }));
    on_state.attach<desktop_contract, "zelvo_desktop_remove_profile">(
        module, [](DesktopState& state, const RemoveProfileRequest& r) { return remove_profile(state, r.profile_id); });
}

void attach_presentation_commands(hub::CommandRegistry::Module& module) {
    on_state.attach<desktop_contract, "zelvo_desktop_start_presentation">(
        module, without_request([](DesktopState& state) { return start_presentation(state); }));
    on_state.attach<desktop_contract, "zelvo_desktop_stop_presentation">(
        module, without_request([](DesktopState& state) { return stop_presentation(state); }));
    // The one presentation command that is also given the handle store.
    on_state_and_handles.attach<desktop_contract, "zelvo_desktop_presentation_tool">(module, use_presentation_tool);
}

}  // namespace

// All four groups are attached to the same module object, so they share its fallback text.
void attach_layout_commands(hub::CommandRegistry& commands) {
    // Passed as a function, so the text is translated when the function is called, not when the
    // commands are attached.
    auto module = commands.module([] { return i18n::translate("backend.desktop.model.internalStateOfZelvo"); });
    attach_inspection_commands(module);
    attach_plan_commands(module);
    attach_profile_commands(module);
    attach_presentation_commands(module);
}

}  // namespace zelvo::desktop
