#include "apps/desktop/layout_commands.hpp"

#include <expected>
#include <utility>

#include "apps/shared/handles.hpp"
#include "core/result.hpp"
#include "hub/handler_kit.hpp"
#include "apps/desktop/desktop_handlers.hpp"
#include "apps/desktop/desktop_state.hpp"
#include "apps/desktop/layout_operations.hpp"
#include "apps/desktop/presentation.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::desktop {
namespace {

using apps::HandleStore;

// Takes the desktop state and the handle store, reads `request` and hands the three to `work`.
template <class Request, class Work>
hub::Handler on_state_and_handles(Work work) {
    return [work = std::move(work)](hub::Call& call) -> hub::Reply {
        const auto state = TRY(call.state<DesktopState>("state"));
        const auto handles = TRY(call.state<HandleStore>("handles"));
        const Request request = TRY(read_request<Request>(call));
        return hub::reply(work(*state, *handles, request));
    };
}

void attach_inspection_commands(hub::CommandRegistry::Module& module) {
    module.attach("zelvo_desktop_inspect", on_state_and_handles<InspectRequest>(
                                               [](DesktopState& state, HandleStore& handles, const InspectRequest& r) {
                                                   return inspect(state, handles, r.trigger);
                                               }));
    module.attach("zelvo_desktop_set_follow_session",
                  desktop_handler<FollowSessionRequest>([](DesktopState& state, const FollowSessionRequest& r) {
                      return set_follow_session(state, r.enabled);
                  }));
    module.attach("zelvo_desktop_forget_inspection", desktop_handler_without_request([](DesktopState& state) {
                      return state.forget_inspection();
                  }));
    module.attach("zelvo_desktop_unsupported_windows",
                  desktop_handler_without_request([](DesktopState& state) { return unsupported_windows(state); }));
    module.attach("zelvo_desktop_zone_layouts", desktop_handler_without_request([](DesktopState&) {
                      return std::expected<std::vector<ZoneLayoutView>, DesktopError>(zone_layout_views());
                  }));
}

void attach_plan_commands(hub::CommandRegistry::Module& module) {
    module.attach("zelvo_desktop_plan_zone", on_state_and_handles<PlanZoneRequest>(plan_zone));
    module.attach("zelvo_desktop_plan_align", on_state_and_handles<PlanAlignRequest>(plan_align));
    module.attach("zelvo_desktop_plan_distribute", on_state_and_handles<PlanDistributeRequest>(plan_distribute));
    module.attach("zelvo_desktop_plan_rescue",
                  on_state_and_handles<PlanRescueRequest>(
                      [](DesktopState& state, HandleStore& handles, const PlanRescueRequest& r) {
                          return plan_rescue(state, handles, r.revision);
                      }));
    module.attach("zelvo_desktop_plan_return",
                  on_state_and_handles<PlanRescueRequest>(
                      [](DesktopState& state, HandleStore& handles, const PlanRescueRequest& r) {
                          return plan_return(state, handles, r.revision);
                      }));
    module.attach("zelvo_desktop_plan_profile", on_state_and_handles<PlanProfileRequest>(plan_profile));
    module.attach("zelvo_desktop_apply_layout", desktop_handler<ApplyLayoutRequest>(apply_layout));
    module.attach("zelvo_desktop_cancel_layout", desktop_handler<PlanIdRequest>([](DesktopState& state, const PlanIdRequest& r) {
                      return cancel_layout(state, r.plan_id);
                  }));
    module.attach("zelvo_desktop_discard_layout",
                  desktop_handler<PlanIdRequest>(
                      [](DesktopState& state, const PlanIdRequest& r) { return discard_layout(state, r.plan_id); }));
}

void attach_profile_commands(hub::CommandRegistry::Module& module) {
    module.attach("zelvo_desktop_save_profile", on_state_and_handles<SaveProfileRequest>(save_profile));
    module.attach("zelvo_desktop_list_profiles",
                  desktop_handler_without_request([](DesktopState& state) { return list_profiles(state); }));
    module.attach("zelvo_desktop_remove_profile",
                  desktop_handler<RemoveProfileRequest>([](DesktopState& state, const RemoveProfileRequest& r) {
                      return remove_profile(state, r.profile_id);
                  }));
}

void attach_presentation_commands(hub::CommandRegistry::Module& module) {
    module.attach("zelvo_desktop_start_presentation", desktop_handler_without_request([](DesktopState& state) {
                      return start_presentation(state);
                  }));
    module.attach("zelvo_desktop_stop_presentation", desktop_handler_without_request([](DesktopState& state) {
                      return stop_presentation(state);
                  }));
    module.attach("zelvo_desktop_presentation_tool",
                  on_state_and_handles<PresentationToolRequest>(use_presentation_tool));
}

}  // namespace

void attach_layout_commands(hub::CommandRegistry& commands) {
    auto module = commands.module([] { return i18n::translate("backend.desktop.model.internalStateOfZelvo"); });
    attach_inspection_commands(module);
    attach_plan_commands(module);
    attach_profile_commands(module);
    attach_presentation_commands(module);
}

}  // namespace zelvo::desktop
