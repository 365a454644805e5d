#pragma once
// The desktop state's window operations behind the layout and profile commands: inspecting
// the desktop with a window token per window, making layout plans (zones, align, distribute,
// rescue, a saved profile, the layout before the last application) and keeping each under
// its id until it is applied or discarded, applying one window by window, and saving,
// listing and removing window profiles.
//
// The interface names windows only by tokens, issued for the desktop app for 30 minutes and
// dropped by the next inspection. Each slot of the state is locked only to copy data in or
// out, never across a call to the window adapter or a planner; an application works on a
// copy of its plan that shares only the stop flag, so a cancel reaches it while it runs.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "apps/desktop/desktop_error.hpp"
#include "apps/desktop/desktop_requests.hpp"
#include "apps/desktop/desktop_views.hpp"

namespace zelvo::apps {
class HandleStore;
}

namespace zelvo::desktop {

class DesktopState;

// The id and name under which an application remembers where its windows stood.
inline constexpr std::string_view previous_layout_id = "context.previous";
inline constexpr std::string_view previous_layout_name = "Disposição anterior";

// A new inventory, the desktop app's tokens renewed and one issued per window. A refused
// token leaves the new inventory stored.
[[nodiscard]] std::expected<InspectionView, DesktopError> inspect(DesktopState& state, apps::HandleStore& handles,
                                                                  InspectTrigger trigger);
[[nodiscard]] std::expected<FollowSessionView, DesktopError> set_follow_session(DesktopState& state, bool enabled);
// The reason of every window the module will not move, in inventory order, repeats kept.
[[nodiscard]] std::expected<std::vector<std::string>, DesktopError> unsupported_windows(DesktopState& state);
[[nodiscard]] std::vector<ZoneLayoutView> zone_layout_views();

[[nodiscard]] std::expected<LayoutPlanView, DesktopError> plan_zone(DesktopState& state, apps::HandleStore& handles,
                                                                    const PlanZoneRequest& request);
[[nodiscard]] std::expected<LayoutPlanView, DesktopError> plan_align(DesktopState& state, apps::HandleStore& handles,
                                                                     const PlanAlignRequest& request);
[[nodiscard]] std::expected<LayoutPlanView, DesktopError> plan_distribute(DesktopState& state,
                                                                          apps::HandleStore& handles,
                                                                          const PlanDistributeRequest& request);
[[nodiscard]] std::expected<LayoutPlanView, DesktopError> plan_rescue(DesktopState& state, apps::HandleStore& handles,
                                                                      std::uint64_t revision);
[[nodiscard]] std::expected<LayoutPlanView, DesktopError> plan_return(DesktopState& state, apps::HandleStore& handles,
                                                                      std::uint64_t revision);
[[nodiscard]] std::expected<LayoutPlanView, DesktopError> plan_profile(DesktopState& state, apps::HandleStore& handles,
                                                                       const PlanProfileRequest& request);

// Checks (inventory, plan, revisions, open ambiguities, the remembered layout) before any
// window moves; the plan is removed once the moves are done.
[[nodiscard]] std::expected<LayoutApplication, DesktopError> apply_layout(DesktopState& state,
                                                                          const ApplyLayoutRequest& request);
[[nodiscard]] std::expected<void, DesktopError> cancel_layout(DesktopState& state, std::uint64_t plan_id);
[[nodiscard]] std::expected<void, DesktopError> discard_layout(DesktopState& state, std::uint64_t plan_id);

// A failed write to the record store leaves the change in the loaded list.
[[nodiscard]] std::expected<ProfileSummary, DesktopError> save_profile(DesktopState& state,
                                                                       const apps::HandleStore& handles,
                                                                       const SaveProfileRequest& request);
[[nodiscard]] std::expected<std::vector<ProfileSummary>, DesktopError> list_profiles(DesktopState& state);
[[nodiscard]] std::expected<void, DesktopError> remove_profile(DesktopState& state, const std::string& profile_id);

}  // namespace zelvo::desktop
