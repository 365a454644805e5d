#pragma once
// Where the companion overlay goes: which monitor, the window's size and corner in physical
// pixels, the strip of creatures that takes the pointer, and why the preferences could not be
// followed. Pure: monitors and preferences in, a placement out.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json_table.hpp"
#include "modules/companions/overlay_preferences.hpp"

namespace zelvo::companions {

// One monitor as the placement sees it: its name and scale, and its work area in physical
// pixels.
struct MonitorWorkArea {
    std::string name;
    double scale = 1.0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const MonitorWorkArea&, const MonitorWorkArea&) = default;
};

enum class PlacementFallback : std::uint8_t { NoMonitor, MonitorMissing, WorkAreaTooSmall };
constexpr auto json_enum(json::For<PlacementFallback>) {
    using enum PlacementFallback;
    return json::enum_names<PlacementFallback>(
        {{NoMonitor, "noMonitor"}, {MonitorMissing, "monitorMissing"}, {WorkAreaTooSmall, "workAreaTooSmall"}});
}

struct OverlayPlacement {
    std::string monitor_name;
    double scale = 1.0;
    // The hit strip, relative to the window's top-left corner.
    std::int32_t margin = 0;
    std::int32_t hit_top = 0;
    std::uint32_t hit_width = 1;
    std::uint32_t creature_size = 1;
    NormalisedPosition position;  // the one actually used
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::optional<PlacementFallback> fallback{};
    friend bool operator==(const OverlayPlacement&, const OverlayPlacement&) = default;
};

// What the interface is shown of a placement.
constexpr auto json_record(json::For<OverlayPlacement>) {
    using json::field;
    using P = OverlayPlacement;
    return json::record("OverlayPlacement", field("monitorName", &P::monitor_name), field("x", &P::x),
                        field("y", &P::y), field("width", &P::width), field("height", &P::height),
                        field("scale", &P::scale), field("fallback", &P::fallback));
}

struct PlacementRequest {
    std::optional<std::string> monitor{};
    Corner corner = Corner::BottomRight;
    NormalisedPosition position{};
    std::size_t creatures = 1;
    SizePreference size = SizePreference::Medium;
};

// Nothing when there is no monitor at all.
[[nodiscard]] std::optional<OverlayPlacement> place_overlay(const std::vector<MonitorWorkArea>& monitors,
                                                            const PlacementRequest& request);

// Whether a point relative to the window's top-left corner lies in the window and in its hit
// strip: the window's right and bottom edges are outside.
struct OverlayHit {
    bool in_window = false;
    bool in_strip = false;
};
[[nodiscard]] OverlayHit hit_test(const OverlayPlacement& placement, std::int64_t dx, std::int64_t dy);

}  // namespace zelvo::companions
