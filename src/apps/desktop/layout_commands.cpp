#include "apps/desktop/layout_commands.hpp"

#include <expected>
#include <type_traits>
#include <utility>

#include "apps/shared/handles.hpp"
#include "core/json_write.hpp"
#include "core/result.hpp"
#include "hub/dispatcher.hpp"
#include "apps/desktop/desktop_state.hpp"
#include "apps/desktop/layout_operations.hpp"
#include "apps/desktop/presentation.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::desktop {
namespace {

using apps::HandleStore;

template <class T>
shell::Reply answer(std::expected<T, DesktopError> result) {
    if (!result) return std::unexpected(render(result.error().message()));
    if constexpr (std::is_void_v<T>) return json::Value();
    else return json::to_value(*result);
}

// Takes the desktop state, reads `request` and hands both to `work`.
template <class Request, class Work>
shell::Handler on_state(Work work) {
    return [work = std::move(work)](shell::Call& call) -> shell::Reply {
        const auto state = TRY(call.state<DesktopState>("state"));
        const Request request = TRY(read_request<Request>(call));
        return answer(work(*state, request));
    };
}

// Takes the desktop state and the handle store, reads `request` and hands the three to `work`.
template <class Request, class Work>
shell::Handler on_state_and_handles(Work work) {
    return [work = std::move(work)](shell::Call& call) -> shell::Reply {
        const auto state = TRY(call.state<DesktopState>("state"));
        const auto handles = TRY(call.state<HandleStore>("handles"));
        const Request request = TRY(read_request<Request>(call));
        return answer(work(*state, *handles, request));
    };
}

void attach_inspection_commands(shell::CommandRegistry::Module& module) {
    module.attach("zelvo_desktop_inspect", on_state_and_handles<InspectRequest>(
                                               [](DesktopState& state, HandleStore& handles, const InspectRequest& r) {
                                                   return inspect(state, handles, r.trigger);
                                               }));
    module.attach("zelvo_desktop_set_follow_session",
                  on_state<FollowSessionRequest>([](DesktopState& state, const FollowSessionRequest& r) {
                      return set_follow_session(state, r.enabled);
                  }));
    module.attach("zelvo_desktop_forget_inspection", on_state<EmptyRequest>([](DesktopState& state, const EmptyRequest&) {
                      return state.forget_inspection();
                  }));
    module.attach("zelvo_desktop_unsupported_windows",
                  on_state<EmptyRequest>(
                      [](DesktopState& state, const EmptyRequest&) { return unsupported_windows(state); }));
    module.attach("zelvo_desktop_zone_layouts", on_state<EmptyRequest>([](DesktopState&, const EmptyRequest&) {
                      return std::expected<std::vector<ZoneLayoutView>, DesktopError>(zone_layout_views());
                  }));
}

void attach_plan_commands(shell::CommandRegistry::Module& module) {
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
    module.attach("zelvo_desktop_apply_layout", on_state<ApplyLayoutRequest>(apply_layout));
    module.attach("zelvo_desktop_cancel_layout", on_state<PlanIdRequest>([](DesktopState& state, const PlanIdRequest& r) {
                      return cancel_layout(state, r.plan_id);
                  }));
    module.attach("zelvo_desktop_discard_layout",
                  on_state<PlanIdRequest>(
                      [](DesktopState& state, const PlanIdRequest& r) { return discard_layout(state, r.plan_id); }));
}

void attach_profile_commands(shell::CommandRegistry::Module& module) {
    module.attach("zelvo_desktop_save_profile", on_state_and_handles<SaveProfileRequest>(save_profile));
    module.attach("zelvo_desktop_list_profiles",
                  on_state<EmptyRequest>([](DesktopState& state, const EmptyRequest&) { return list_profiles(state); }));
    module.attach("zelvo_desktop_remove_profile",
                  on_state<RemoveProfileRequest>([](DesktopState& state, const RemoveProfileRequest& r) {
                      return remove_profile(state, r.profile_id);
                  }));
}

void attach_presentation_commands(shell::CommandRegistry::Module& module) {
    module.attach("zelvo_desktop_start_presentation", on_state<EmptyRequest>([](DesktopState& state, const EmptyRequest&) {
                      return start_presentation(state);
                  }));
    module.attach("zelvo_desktop_stop_presentation", on_state<EmptyRequest>([](DesktopState& state, const EmptyRequest&) {
                      return stop_presentation(state);
                  }));
    module.attach("zelvo_desktop_presentation_tool",
                  on_state_and_handles<PresentationToolRequest>(use_presentation_tool));
}

}  // namespace

void attach_layout_commands(shell::CommandRegistry& commands) {
    auto module = commands.module([] { return translate("backend.desktop.model.internalStateOfZelvo"); });
    attach_inspection_commands(module);
    attach_plan_commands(module);
    attach_profile_commands(module);
    attach_presentation_commands(module);
}

}  // namespace zelvo::desktop
