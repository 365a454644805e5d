#include "modules/companions/overlay_placement.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zelvo::companions {
namespace {

constexpr double min_width = 168;
constexpr double row_space = 24;
constexpr double creature_gap = 8;
constexpr double margin_logical = 12;
constexpr double top_band = 88;
constexpr double height_added = 100;

double base_size(SizePreference size) {
    switch (size) {
        case SizePreference::Small: return 72;
        case SizePreference::Medium: return 96;
        case SizePreference::Large: break;
    }
    return 132;
}

// Rounded half away from zero and held to the 32-bit signed range; not a number counts as 0.
std::int32_t round_i32(double value) {
    if (std::isnan(value)) return 0;
    const double rounded = std::round(value);
    return static_cast<std::int32_t>(std::clamp(rounded, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                                                static_cast<double>(std::numeric_limits<std::int32_t>::max())));
}

// Rounded half away from zero and held between 1 and the largest 32-bit unsigned value.
std::uint32_t round_size(double value) {
    if (std::isnan(value)) return 1;
    return static_cast<std::uint32_t>(
        std::clamp(std::round(value), 1.0, static_cast<double>(std::numeric_limits<std::uint32_t>::max())));
}

std::int32_t saturating_add_i32(std::int32_t a, std::int32_t b) {
    const std::int64_t sum = std::int64_t{a} + b;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

const MonitorWorkArea* find_monitor(const std::vector<MonitorWorkArea>& monitors, const std::string& name) {
    const auto found = std::ranges::find(monitors, name, &MonitorWorkArea::name);
    return found == monitors.end() ? nullptr : &*found;
}

}  // namespace

std::optional<OverlayPlacement> place_overlay(const std::vector<MonitorWorkArea>& monitors,
                                              const PlacementRequest& request) {
    if (monitors.empty()) return std::nullopt;
    OverlayPlacement out;
    const MonitorWorkArea* monitor = request.monitor ? find_monitor(monitors, *request.monitor) : nullptr;
    if (request.monitor && monitor == nullptr) {
        monitor = &monitors.front();
        out.position = corner_point(request.corner);
        out.fallback = PlacementFallback::MonitorMissing;
    } else {
        if (monitor == nullptr) monitor = &monitors.front();
        out.position = usable_position(request.position) ? request.position : corner_point(request.corner);
    }
    out.monitor_name = monitor->name;
    out.scale = std::isfinite(monitor->scale) && monitor->scale > 0 ? monitor->scale : 1.0;

    const double count = static_cast<double>(std::clamp<std::size_t>(request.creatures, 1, 3));
    const double base = base_size(request.size);
    out.width = round_size(std::max(min_width, row_space + count * base + creature_gap * (count - 1)) * out.scale);
    out.height = round_size((height_added + base) * out.scale);

    const std::int64_t room_x = std::int64_t{monitor->width} - out.width;
    const std::int64_t room_y = std::int64_t{monitor->height} - out.height;
    if (!out.fallback && (room_x < 0 || room_y < 0)) out.fallback = PlacementFallback::WorkAreaTooSmall;
    out.x = saturating_add_i32(monitor->x,
                               round_i32(static_cast<double>(std::max<std::int64_t>(room_x, 0)) * out.position.x));
    out.y = saturating_add_i32(monitor->y,
                               round_i32(static_cast<double>(std::max<std::int64_t>(room_y, 0)) * out.position.y));

    out.margin = round_i32(margin_logical * out.scale);
    out.hit_top = round_i32(top_band * out.scale);
    const std::int64_t twice_margin = std::max<std::int64_t>(2 * std::int64_t{out.margin}, 0);
    out.hit_width = static_cast<std::uint32_t>(std::max<std::int64_t>(std::int64_t{out.width} - twice_margin, 1));
    out.creature_size = round_size(base * out.scale);
    return out;
}

OverlayHit hit_test(const OverlayPlacement& placement, std::int64_t dx, std::int64_t dy) {
    constexpr std::int64_t largest = std::numeric_limits<std::int32_t>::max();
    OverlayHit hit;
    hit.in_window = dx >= 0 && dy >= 0 && dx < placement.width && dy < placement.height;
    const std::int64_t right = std::min(std::int64_t{placement.margin} + placement.hit_width, largest);
    const std::int64_t bottom = std::min(std::int64_t{placement.hit_top} + placement.creature_size, largest);
    hit.in_strip = hit.in_window && dx >= placement.margin && dx < right && dy >= placement.hit_top && dy < bottom;
    return hit;
}

}  // namespace zelvo::companions
