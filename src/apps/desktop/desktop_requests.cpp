#include "apps/desktop/desktop_requests.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "core/json_read.hpp"
#include "hub/dispatcher.hpp"
#include "apps/desktop/json_forms.hpp"

namespace zelvo::desktop {

namespace {

using json::field;
using json::IfMissing;

// Requests and the records nested in them: object or array, unknown keys refused.
template <class... Fields>
constexpr auto request_record(std::string_view name, Fields... fields) {
    return json::record(name, fields...).with(json::ArrayForm::Accept);
}

}  // namespace

constexpr auto json_record(json::For<PlanIdRequest>) {
    return request_record("PlanIdRequest", field("planId", &PlanIdRequest::plan_id));
}
constexpr auto json_enum(json::For<InspectTrigger>) {
    return json::enum_names<InspectTrigger>(
        {{InspectTrigger::ExplicitAction, "explicitAction"}, {InspectTrigger::FollowSession, "followSession"}});
}
constexpr auto json_record(json::For<InspectRequest>) {
    return request_record("InspectRequest", field("trigger", &InspectRequest::trigger));
}
constexpr auto json_record(json::For<ZoneAssignmentDto>) {
    return request_record("ZoneAssignmentDto", field("windowToken", &ZoneAssignmentDto::window_token),
                  field("cellId", &ZoneAssignmentDto::cell_id));
}
constexpr auto json_record(json::For<PlanZoneRequest>) {
    return request_record("PlanZoneRequest", field("revision", &PlanZoneRequest::revision),
                  field("layoutId", &PlanZoneRequest::layout_id), field("assignments", &PlanZoneRequest::assignments));
}
constexpr auto json_enum(json::For<Alignment>) {
    return json::enum_names<Alignment>({{Alignment::Left, "left"},
                                        {Alignment::Right, "right"},
                                        {Alignment::Top, "top"},
                                        {Alignment::Bottom, "bottom"},
                                        {Alignment::CentreHorizontally, "centre_horizontally"},
                                        {Alignment::CentreVertically, "centre_vertically"}});
}
constexpr auto json_record(json::For<PlanAlignRequest>) {
    return request_record("PlanAlignRequest", field("revision", &PlanAlignRequest::revision),
                  field("windowTokens", &PlanAlignRequest::window_tokens),
                  field("alignment", &PlanAlignRequest::alignment));
}
constexpr auto json_enum(json::For<DistributeAxis>) {
    return json::enum_names<DistributeAxis>(
        {{DistributeAxis::Horizontal, "horizontal"}, {DistributeAxis::Vertical, "vertical"}});
}
constexpr auto json_record(json::For<PlanDistributeRequest>) {
    return request_record("PlanDistributeRequest", field("revision", &PlanDistributeRequest::revision),
                  field("windowTokens", &PlanDistributeRequest::window_tokens),
                  field("axis", &PlanDistributeRequest::axis));
}
constexpr auto json_record(json::For<PlanRescueRequest>) {
    return request_record("PlanRescueRequest", field("revision", &PlanRescueRequest::revision));
}
constexpr auto json_record(json::For<ApplyLayoutRequest>) {
    return request_record("ApplyLayoutRequest", field("planId", &ApplyLayoutRequest::plan_id),
                  field("planRevision", &ApplyLayoutRequest::plan_revision),
                  field("inspectionRevision", &ApplyLayoutRequest::inspection_revision),
                  field("rememberPrevious", &ApplyLayoutRequest::remember_previous, IfMissing::KeepDefault));
}
constexpr auto json_record(json::For<ResolutionDto>) {
    return request_record("ResolutionDto", field("entryId", &ResolutionDto::entry_id),
                  field("windowToken", &ResolutionDto::window_token));
}
constexpr auto json_record(json::For<PlanProfileRequest>) {
    return request_record("PlanProfileRequest", field("revision", &PlanProfileRequest::revision),
                  field("profileId", &PlanProfileRequest::profile_id),
                  field("resolutions", &PlanProfileRequest::resolutions, IfMissing::KeepDefault));
}
constexpr auto json_record(json::For<SaveProfileRequest>) {
    return request_record("SaveProfileRequest", field("revision", &SaveProfileRequest::revision),
                  field("profileId", &SaveProfileRequest::profile_id), field("name", &SaveProfileRequest::name),
                  field("windowTokens", &SaveProfileRequest::window_tokens));
}
constexpr auto json_record(json::For<RemoveProfileRequest>) {
    return request_record("RemoveProfileRequest", field("profileId", &RemoveProfileRequest::profile_id));
}
constexpr auto json_record(json::For<SupportedModesRequest>) {
    return request_record("SupportedModesRequest", field("monitor", &SupportedModesRequest::monitor));
}
constexpr auto json_record(json::For<ScreenRequestDto>) {
    return request_record("ScreenRequestDto", field("monitor", &ScreenRequestDto::monitor),
                  field("width", &ScreenRequestDto::width), field("height", &ScreenRequestDto::height),
                  field("refreshMhz", &ScreenRequestDto::refresh_mhz),
                  field("orientationDegrees", &ScreenRequestDto::orientation_degrees, IfMissing::KeepDefault));
}
constexpr auto json_record(json::For<PlanTopologyRequest>) {
    return request_record("PlanTopologyRequest", field("mode", &PlanTopologyRequest::mode),
                  field("screens", &PlanTopologyRequest::screens, IfMissing::KeepDefault));
}
constexpr auto json_record(json::For<ApplyTopologyRequest>) {
    return request_record("ApplyTopologyRequest", field("planId", &ApplyTopologyRequest::plan_id),
                  field("planRevision", &ApplyTopologyRequest::plan_revision),
                  field("nowMs", &ApplyTopologyRequest::now_ms));
}
constexpr auto json_enum(json::For<ScreenProfileKind>) {
    return json::enum_names<ScreenProfileKind>({{ScreenProfileKind::Single, "single"},
                                                {ScreenProfileKind::Duplicate, "duplicate"},
                                                {ScreenProfileKind::Extend, "extend"}});
}
constexpr auto json_record(json::For<ScreenProfileRequest>) {
    return request_record("ScreenProfileRequest", field("profile", &ScreenProfileRequest::profile),
                  field("monitor", &ScreenProfileRequest::monitor, IfMissing::KeepDefault),
                  field("primary", &ScreenProfileRequest::primary, IfMissing::KeepDefault),
                  field("screens", &ScreenProfileRequest::screens, IfMissing::KeepDefault));
}
constexpr auto json_record(json::For<WatchdogRequest>) {
    return request_record("WatchdogRequest", field("nowMs", &WatchdogRequest::now_ms),
                  field("parentAlive", &WatchdogRequest::parent_alive));
}
constexpr auto json_record(json::For<FollowSessionRequest>) {
    return request_record("FollowSessionRequest", field("enabled", &FollowSessionRequest::enabled));
}
constexpr auto json_record(json::For<ShortcutsEnabledRequest>) {
    return request_record("ShortcutsEnabledRequest", field("enabled", &ShortcutsEnabledRequest::enabled));
}
constexpr auto json_record(json::For<DefineShortcutRequest>) {
    return request_record("DefineShortcutRequest", field("id", &DefineShortcutRequest::id),
                  field("combination", &DefineShortcutRequest::combination),
                  field("action", &DefineShortcutRequest::action));
}
constexpr auto json_record(json::For<ShortcutIdRequest>) {
    return request_record("ShortcutIdRequest", field("id", &ShortcutIdRequest::id));
}
constexpr auto json_record(json::For<PresentationOverlayConfig>) {
    using Config = PresentationOverlayConfig;
    return request_record("PresentationOverlayConfig", field("tool", &Config::tool),
                  field("targetRect", &Config::target_rect, IfMissing::KeepDefault),
                  field("magnificationPercent", &Config::magnification_percent, IfMissing::KeepDefault),
                  field("highlightColor", &Config::highlight_color, IfMissing::KeepDefault),
                  field("indicatorVisible", &Config::indicator_visible, IfMissing::KeepDefault),
                  field("reducedMotion", &Config::reduced_motion, IfMissing::KeepDefault))
        .with(json::UnknownFields::Ignore);
}
constexpr auto json_record(json::For<PresentationToolRequest>) {
    return request_record("PresentationToolRequest", field("tool", &PresentationToolRequest::tool),
                  field("windowToken", &PresentationToolRequest::window_token, IfMissing::KeepDefault),
                  field("config", &PresentationToolRequest::config, IfMissing::KeepDefault));
}

template <class Request>
std::expected<Request, std::string> read_request(const shell::Call& call) {
    return call.request<Request>(shell::KeyOrder::Sorted);
}

template std::expected<EmptyRequest, std::string> read_request(const shell::Call&);
template std::expected<PlanIdRequest, std::string> read_request(const shell::Call&);
template std::expected<InspectRequest, std::string> read_request(const shell::Call&);
template std::expected<PlanZoneRequest, std::string> read_request(const shell::Call&);
template std::expected<PlanAlignRequest, std::string> read_request(const shell::Call&);
template std::expected<PlanDistributeRequest, std::string> read_request(const shell::Call&);
template std::expected<PlanRescueRequest, std::string> read_request(const shell::Call&);
template std::expected<ApplyLayoutRequest, std::string> read_request(const shell::Call&);
template std::expected<PlanProfileRequest, std::string> read_request(const shell::Call&);
template std::expected<SaveProfileRequest, std::string> read_request(const shell::Call&);
template std::expected<RemoveProfileRequest, std::string> read_request(const shell::Call&);
template std::expected<SupportedModesRequest, std::string> read_request(const shell::Call&);
template std::expected<PlanTopologyRequest, std::string> read_request(const shell::Call&);
template std::expected<ApplyTopologyRequest, std::string> read_request(const shell::Call&);
template std::expected<ScreenProfileRequest, std::string> read_request(const shell::Call&);
template std::expected<WatchdogRequest, std::string> read_request(const shell::Call&);
template std::expected<FollowSessionRequest, std::string> read_request(const shell::Call&);
template std::expected<ShortcutsEnabledRequest, std::string> read_request(const shell::Call&);
template std::expected<DefineShortcutRequest, std::string> read_request(const shell::Call&);
template std::expected<ShortcutIdRequest, std::string> read_request(const shell::Call&);
template std::expected<PresentationToolRequest, std::string> read_request(const shell::Call&);

}  // namespace zelvo::desktop
