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

#include "core/json_table.hpp"
#include "hub/empty_request.hpp"
#include "apps/desktop/display_values.hpp"
#include "apps/desktop/geometry.hpp"
#include "apps/desktop/shortcut_bindings.hpp"

namespace zelvo::shell {
class Call;
}

namespace zelvo::desktop {

// Reads `request` of the call as Request, its keys in byte order (the tables stay in the
// one .cpp). A refusal is the framework's text, not translated: "invalid args `request`
// for command `NAME`: " and the reader's text.
template <class Request>
[[nodiscard]] std::expected<Request, std::string> read_request(const shell::Call& call);

using shell::EmptyRequest;

struct PlanIdRequest {
    std::uint64_t plan_id = 0;
};

enum class InspectTrigger : std::uint8_t { ExplicitAction, FollowSession };
struct InspectRequest {
    InspectTrigger trigger = InspectTrigger::ExplicitAction;
};

struct ZoneAssignmentDto {
    std::string window_token;
    std::uint32_t cell_id = 0;
};
struct PlanZoneRequest {
    std::uint64_t revision = 0;
    std::string layout_id;
    std::vector<ZoneAssignmentDto> assignments;
};

enum class Alignment : std::uint8_t { Left, Right, Top, Bottom, CentreHorizontally, CentreVertically };
struct PlanAlignRequest {
    std::uint64_t revision = 0;
    std::vector<std::string> window_tokens;
    Alignment alignment = Alignment::Left;
};

enum class DistributeAxis : std::uint8_t { Horizontal, Vertical };
struct PlanDistributeRequest {
    std::uint64_t revision = 0;
    std::vector<std::string> window_tokens;
    DistributeAxis axis = DistributeAxis::Horizontal;
};

// Read by the rescue plan and by the return plan.
struct PlanRescueRequest {
    std::uint64_t revision = 0;
};

struct ApplyLayoutRequest {
    std::uint64_t plan_id = 0;
    std::uint64_t plan_revision = 0;
    std::uint64_t inspection_revision = 0;
    bool remember_previous = false;
};

struct ResolutionDto {
    std::uint64_t entry_id = 0;
    std::string window_token;
};
struct PlanProfileRequest {
    std::uint64_t revision = 0;
    std::string profile_id;
    std::vector<ResolutionDto> resolutions;
};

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
    std::uint16_t orientation_degrees = 0;
};

struct PlanTopologyRequest {
    TopologyMode mode = TopologyMode::Internal;
    std::vector<ScreenRequestDto> screens;
};

struct ApplyTopologyRequest {
    std::uint64_t plan_id = 0;
    std::uint64_t plan_revision = 0;
    std::uint64_t now_ms = 0;  // the interface's clock, Unix milliseconds
};

enum class ScreenProfileKind : std::uint8_t { Single, Duplicate, Extend };
struct ScreenProfileRequest {
    ScreenProfileKind profile = ScreenProfileKind::Single;
    std::optional<std::string> monitor;  // the screen that stays on, for single
    std::optional<std::string> primary;  // the new primary, for extend
    std::vector<ScreenRequestDto> screens;
};

struct WatchdogRequest {
    std::uint64_t now_ms = 0;
    bool parent_alive = false;
};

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

struct PresentationOverlayConfig {
    PresentationTool tool = PresentationTool::KeepWindowVisible;
    std::optional<Rect> target_rect;
    std::uint32_t magnification_percent = 200;
    std::optional<std::string> highlight_color;
    bool indicator_visible = false;
    bool reduced_motion = false;
};

struct PresentationToolRequest {
    PresentationTool tool = PresentationTool::KeepWindowVisible;
    std::optional<std::string> window_token;
    std::optional<PresentationOverlayConfig> config;
};

constexpr auto json_enum(json::For<PresentationTool>) {
    return json::enum_names<PresentationTool>({{PresentationTool::KeepWindowVisible, "keep_window_visible"},
                                               {PresentationTool::MagnifyRegion, "magnify_region"},
                                               {PresentationTool::HighlightCursor, "highlight_cursor"}});
}

}  // namespace zelvo::desktop
