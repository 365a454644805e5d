/*
 * Describes the desktop commands' requests twice over: first as plain structs, then as constexpr
 * hooks that pair JSON keys with the members. A hook is picked by the type in json::For, so a
 * nested record or enumeration is read through its own hook. The order of fields in a hook is part
 * of the protocol, because the array form goes by position. A member's initialiser stands in for a
 * missing value only where its hook says KeepDefault; elsewhere the field is required.
 */
#pragma once
// The requests of the desktop commands, each read from the call's argument `request`
// before anything else runs. Reading checks the JSON shape, the value kinds and the
// numeric ranges only; every check of meaning belongs to the operation.
//
// Rules common to every request: an object, or the array of the field values in declared
// order (fields with a default, and optional ones, may be left off its end); an object's
// keys are examined in ascending byte order, so the first fault in that order is the one
// named; a key the request does not declare is refused (Rect, Combination, the action and
// PresentationOverlayConfig skip it); after the keys, the first required field in declared
// order that did not appear is named missing. Optional fields read null as absent.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "apps/desktop/display_values.hpp"
#include "apps/desktop/geometry.hpp"
#include "apps/desktop/shortcut_bindings.hpp"
#include "core/json_table.hpp"
#include "hub/empty_request.hpp"

namespace zelvo::desktop {

using hub::EmptyRequest;

// Shared by cancelling a layout plan, discarding one and discarding a topology plan, so the
// command decides which kind of plan the id means.
struct PlanIdRequest {
    std::uint64_t plan_id = 0;
};

enum class InspectTrigger : std::uint8_t { ExplicitAction, FollowSession };
struct InspectRequest {
    // Required when read, despite the initialiser: an empty object is refused and not taken as
    // ExplicitAction.
    InspectTrigger trigger = InspectTrigger::ExplicitAction;
};

// Pairs one window with one cell. Two assignments with the same token or the same cell still pass
// the reading.
struct ZoneAssignmentDto {
    std::string window_token;
    std::uint32_t cell_id = 0;
};
struct PlanZoneRequest {
    // Says which state of the window list the request was made for. DesktopError has the kind
    // Changed, with an expected and an actual revision, for a list that has moved on.
    std::uint64_t revision = 0;
    std::string layout_id;
    std::vector<ZoneAssignmentDto> assignments;
};

enum class Alignment : std::uint8_t { Left, Right, Top, Bottom, CentreHorizontally, CentreVertically };
struct PlanAlignRequest {
    std::uint64_t revision = 0;
    // An empty list or a single token is accepted by the reading, so the planner has to expect
    // both.
    std::vector<std::string> window_tokens;
    Alignment alignment = Alignment::Left;
};

enum class DistributeAxis : std::uint8_t { Horizontal, Vertical };
// The shape of PlanAlignRequest with another enumeration in third place, and so a type and a table
// of its own.
struct PlanDistributeRequest {
    std::uint64_t revision = 0;
    std::vector<std::string> window_tokens;
    DistributeAxis axis = DistributeAxis::Horizontal;
};

// Read by the rescue plan and by the return plan.
struct PlanRescueRequest {
    // The sole field: the caller names no windows, so choosing them is left to the plan.
    std::uint64_t revision = 0;
};

// Carries the plan's own revision and the inspection's as two separate numbers. Both are required
// along with the id.
struct ApplyLayoutRequest {
    std::uint64_t plan_id = 0;
    std::uint64_t plan_revision = 0;
    std::uint64_t inspection_revision = 0;
    bool remember_previous = false;
};

// Ties an entry id to the token of a window. The entry is given by number and the window by
// string, so the two cannot be swapped unnoticed in the array form.
struct ResolutionDto {
    std::uint64_t entry_id = 0;
    std::string window_token;
};
struct PlanProfileRequest {
    std::uint64_t revision = 0;
    std::string profile_id;
    std::vector<ResolutionDto> resolutions;
};

// All four fields must be present, but an empty name or an empty token list gets through the
// reading.
struct SaveProfileRequest {
    std::uint64_t revision = 0;
    std::string profile_id;
    std::string name;
    std::vector<std::string> window_tokens;
};

struct RemoveProfileRequest {
    std::string profile_id;
};

struct SupportedModesRequest {
    std::string monitor;
};

// One wanted screen mode; it becomes a DisplayMode with the same five values.
struct ScreenRequestDto {
    std::string monitor;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t refresh_mhz = 0;
    // The type admits values up to 65535, so 45 is read as readily as 90, while 70000 is refused.
    // Left out, it stays 0.
    std::uint16_t orientation_degrees = 0;
};

struct PlanTopologyRequest {
    TopologyMode mode = TopologyMode::Internal;
    // May be left out, which gives the same empty list as writing `[]`; an operation cannot tell
    // the two apart.
    std::vector<ScreenRequestDto> screens;
};

struct ApplyTopologyRequest {
    std::uint64_t plan_id = 0;
    std::uint64_t plan_revision = 0;
    // Takes 64 bits because 32 bits of milliseconds run out after about 49.7 days, far too few for
    // a count from 1970.
    std::uint64_t now_ms = 0;  // the interface's clock, Unix milliseconds
};

enum class ScreenProfileKind : std::uint8_t { Single, Duplicate, Extend };
// One record serves the three kinds, and the reading does not link `monitor` or `primary` to the
// kind chosen: single without a monitor still arrives here with an empty optional.
struct ScreenProfileRequest {
    ScreenProfileKind profile = ScreenProfileKind::Single;
    std::optional<std::string> monitor;  // the screen that stays on, for single
    std::optional<std::string> primary;  // the new primary, for extend
    std::vector<ScreenRequestDto> screens;
};

// Both fields are required, so a request without `parentAlive` is refused and its absence is not
// read as a parent that is gone.
struct WatchdogRequest {
    std::uint64_t now_ms = 0;
    bool parent_alive = false;
};

// Same shape as ShortcutsEnabledRequest, yet a separate type, since the type selects the hook and
// with it the record's name.
struct FollowSessionRequest {
    bool enabled = false;
};
struct ShortcutsEnabledRequest {
    bool enabled = false;
};

// The fields of a stored binding, but its own keys are checked like any request's.
struct DefineShortcutRequest {
    std::string id;
    Combination combination;
    ShortcutAction action;
};

struct ShortcutIdRequest {
    std::string id;
};

enum class PresentationTool : std::uint8_t { KeepWindowVisible, MagnifyRegion, HighlightCursor };

// With `tool` alone given, the rest is no target rectangle, 200 percent, no colour and both flags
// off. The optionals keep "not given" apart from a real rectangle or colour text.
struct PresentationOverlayConfig {
    PresentationTool tool = PresentationTool::KeepWindowVisible;
    std::optional<Rect> target_rect;
    std::uint32_t magnification_percent = 200;
    std::optional<std::string> highlight_color;
    bool indicator_visible = false;
    bool reduced_motion = false;
};

// The tool stands here and again inside `config`; each is read by itself, and the reading does not
// make them agree. A missing config stays empty and is not filled with defaults, a difference that
// counts for DesktopAdapter::show_overlay, where none means hidden.
struct PresentationToolRequest {
    PresentationTool tool = PresentationTool::KeepWindowVisible;
    std::optional<std::string> window_token;
    std::optional<PresentationOverlayConfig> config;
};

// These names use underscores where the JSON keys are in camel case. They are what callers send,
// so a new spelling here has to be matched there; renaming an enumerator alone changes nothing in
// the protocol.
constexpr auto json_enum(json::For<PresentationTool>) {
    return json::enum_names<PresentationTool>({{PresentationTool::KeepWindowVisible, "keep_window_visible"},
                                               {PresentationTool::MagnifyRegion, "magnify_region"},
                                               {PresentationTool::HighlightCursor, "highlight_cursor"}});
}

// ---- tables ----

// Requests and the records nested in them: object or array, unknown keys refused.
template <class... Fields>
constexpr auto request_record(std::string_view name, Fields... fields) {
    // Accepting arrays is switched on here for the tables built through this helper. Refusing
    // unknown keys needs no switch; a record that wants them skipped adds UnknownFields::Ignore to
    // the result.
    return json::record(name, fields...).with(json::ArrayForm::Accept);
}

// Both `{"planId": 12}` and `[12]` give a plan_id of 12.
constexpr auto json_record(json::For<PlanIdRequest>) {
    return request_record("PlanIdRequest", json::field("planId", &PlanIdRequest::plan_id));
}
constexpr auto json_enum(json::For<InspectTrigger>) {
    return json::enum_names<InspectTrigger>(
        {{InspectTrigger::ExplicitAction, "explicitAction"}, {InspectTrigger::FollowSession, "followSession"}});
}
constexpr auto json_record(json::For<InspectRequest>) {
    return request_record("InspectRequest", json::field("trigger", &InspectRequest::trigger));
}
constexpr auto json_record(json::For<ZoneAssignmentDto>) {
    return request_record("ZoneAssignmentDto", json::field("windowToken", &ZoneAssignmentDto::window_token),
                          json::field("cellId", &ZoneAssignmentDto::cell_id));
}
// The assignments are read through ZoneAssignmentDto's table, which takes arrays too: `[5, "a",
// [["w", 2]]]` means revision 5, layout a, and window w in cell 2.
constexpr auto json_record(json::For<PlanZoneRequest>) {
    return request_record("PlanZoneRequest", json::field("revision", &PlanZoneRequest::revision),
                          json::field("layoutId", &PlanZoneRequest::layout_id),
                          json::field("assignments", &PlanZoneRequest::assignments));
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
    return request_record("PlanAlignRequest", json::field("revision", &PlanAlignRequest::revision),
                          json::field("windowTokens", &PlanAlignRequest::window_tokens),
                          json::field("alignment", &PlanAlignRequest::alignment));
}
constexpr auto json_enum(json::For<DistributeAxis>) {
    return json::enum_names<DistributeAxis>(
        {{DistributeAxis::Horizontal, "horizontal"}, {DistributeAxis::Vertical, "vertical"}});
}
constexpr auto json_record(json::For<PlanDistributeRequest>) {
    return request_record("PlanDistributeRequest", json::field("revision", &PlanDistributeRequest::revision),
                          json::field("windowTokens", &PlanDistributeRequest::window_tokens),
                          json::field("axis", &PlanDistributeRequest::axis));
}
constexpr auto json_record(json::For<PlanRescueRequest>) {
    return request_record("PlanRescueRequest", json::field("revision", &PlanRescueRequest::revision));
}
// The field that may be missing comes last, because an array can be shortened only at its end:
// `[7, 1, 3]` is complete and leaves remember_previous false.
constexpr auto json_record(json::For<ApplyLayoutRequest>) {
    return request_record(
        "ApplyLayoutRequest", json::field("planId", &ApplyLayoutRequest::plan_id),
        json::field("planRevision", &ApplyLayoutRequest::plan_revision),
        json::field("inspectionRevision", &ApplyLayoutRequest::inspection_revision),
        json::field("rememberPrevious", &ApplyLayoutRequest::remember_previous, json::IfMissing::KeepDefault));
}
constexpr auto json_record(json::For<ResolutionDto>) {
    return request_record("ResolutionDto", json::field("entryId", &ResolutionDto::entry_id),
                          json::field("windowToken", &ResolutionDto::window_token));
}
constexpr auto json_record(json::For<PlanProfileRequest>) {
    return request_record("PlanProfileRequest", json::field("revision", &PlanProfileRequest::revision),
                          json::field("profileId", &PlanProfileRequest::profile_id),
                          json::field("resolutions", &PlanProfileRequest::resolutions, json::IfMissing::KeepDefault));
}
// Two orders are at work. Present keys are examined as name, profileId, revision, windowTokens,
// but missing ones are reported in the order written here, so an empty object is refused for
// `revision`.
constexpr auto json_record(json::For<SaveProfileRequest>) {
    return request_record("SaveProfileRequest", json::field("revision", &SaveProfileRequest::revision),
                          json::field("profileId", &SaveProfileRequest::profile_id),
                          json::field("name", &SaveProfileRequest::name),
                          json::field("windowTokens", &SaveProfileRequest::window_tokens));
}
constexpr auto json_record(json::For<RemoveProfileRequest>) {
    return request_record("RemoveProfileRequest", json::field("profileId", &RemoveProfileRequest::profile_id));
}
constexpr auto json_record(json::For<SupportedModesRequest>) {
    return request_record("SupportedModesRequest", json::field("monitor", &SupportedModesRequest::monitor));
}
// Four values suffice in array form, the orientation then being 0; three are too few, as the
// fourth has no KeepDefault.
constexpr auto json_record(json::For<ScreenRequestDto>) {
    return request_record(
        "ScreenRequestDto", json::field("monitor", &ScreenRequestDto::monitor),
        json::field("width", &ScreenRequestDto::width), json::field("height", &ScreenRequestDto::height),
        json::field("refreshMhz", &ScreenRequestDto::refresh_mhz),
        json::field("orientationDegrees", &ScreenRequestDto::orientation_degrees, json::IfMissing::KeepDefault));
}
constexpr auto json_record(json::For<PlanTopologyRequest>) {
    return request_record("PlanTopologyRequest", json::field("mode", &PlanTopologyRequest::mode),
                          json::field("screens", &PlanTopologyRequest::screens, json::IfMissing::KeepDefault));
}
constexpr auto json_record(json::For<ApplyTopologyRequest>) {
    return request_record("ApplyTopologyRequest", json::field("planId", &ApplyTopologyRequest::plan_id),
                          json::field("planRevision", &ApplyTopologyRequest::plan_revision),
                          json::field("nowMs", &ApplyTopologyRequest::now_ms));
}
constexpr auto json_enum(json::For<ScreenProfileKind>) {
    return json::enum_names<ScreenProfileKind>({{ScreenProfileKind::Single, "single"},
                                                {ScreenProfileKind::Duplicate, "duplicate"},
                                                {ScreenProfileKind::Extend, "extend"}});
}
// An array reaches `primary` only past `monitor`, so null fills the gap: `["extend", null, "m"]`
// leaves monitor empty and sets primary to m.
constexpr auto json_record(json::For<ScreenProfileRequest>) {
    return request_record("ScreenProfileRequest", json::field("profile", &ScreenProfileRequest::profile),
                          json::field("monitor", &ScreenProfileRequest::monitor, json::IfMissing::KeepDefault),
                          json::field("primary", &ScreenProfileRequest::primary, json::IfMissing::KeepDefault),
                          json::field("screens", &ScreenProfileRequest::screens, json::IfMissing::KeepDefault));
}
constexpr auto json_record(json::For<WatchdogRequest>) {
    return request_record("WatchdogRequest", json::field("nowMs", &WatchdogRequest::now_ms),
                          json::field("parentAlive", &WatchdogRequest::parent_alive));
}
constexpr auto json_record(json::For<FollowSessionRequest>) {
    return request_record("FollowSessionRequest", json::field("enabled", &FollowSessionRequest::enabled));
}
constexpr auto json_record(json::For<ShortcutsEnabledRequest>) {
    return request_record("ShortcutsEnabledRequest", json::field("enabled", &ShortcutsEnabledRequest::enabled));
}
// Strictness ends at this level: an extra key beside `id` is refused, while one inside
// `combination` or `action` is passed over.
constexpr auto json_record(json::For<DefineShortcutRequest>) {
    return request_record("DefineShortcutRequest", json::field("id", &DefineShortcutRequest::id),
                          json::field("combination", &DefineShortcutRequest::combination),
                          json::field("action", &DefineShortcutRequest::action));
}
constexpr auto json_record(json::For<ShortcutIdRequest>) {
    return request_record("ShortcutIdRequest", json::field("id", &ShortcutIdRequest::id));
}
constexpr auto json_record(json::For<PresentationOverlayConfig>) {
    using Config = PresentationOverlayConfig;
    // The helper's refusal of unknown keys is lifted for this record, so `{"tool":
    // "magnify_region", "extra": 1}` is read as if `extra` were not there. `tool` stays required.
    return request_record(
               "PresentationOverlayConfig", json::field("tool", &Config::tool),
               json::field("targetRect", &Config::target_rect, json::IfMissing::KeepDefault),
               json::field("magnificationPercent", &Config::magnification_percent, json::IfMissing::KeepDefault),
               json::field("highlightColor", &Config::highlight_color, json::IfMissing::KeepDefault),
               json::field("indicatorVisible", &Config::indicator_visible, json::IfMissing::KeepDefault),
               json::field("reducedMotion", &Config::reduced_motion, json::IfMissing::KeepDefault))
        .with(json::UnknownFields::Ignore);
}
// An unknown key beside `config` refuses the whole request, although the same key within `config`
// would be skipped.
constexpr auto json_record(json::For<PresentationToolRequest>) {
    return request_record(
        "PresentationToolRequest", json::field("tool", &PresentationToolRequest::tool),
        json::field("windowToken", &PresentationToolRequest::window_token, json::IfMissing::KeepDefault),
        json::field("config", &PresentationToolRequest::config, json::IfMissing::KeepDefault));
}

}  // namespace zelvo::desktop
