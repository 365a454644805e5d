#include "apps/desktop/layout_planners.hpp"

#include <algorithm>
#include <limits>

#include "core/result.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::desktop {
namespace {

constexpr std::int32_t to_i32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

constexpr std::int32_t wrapping_add(std::int32_t a, std::int64_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

constexpr std::int32_t at_least_one(std::int64_t value) { return to_i32(std::max<std::int64_t>(value, 1)); }

// `position` kept inside [origin, origin + extent − size] as far as it goes, the origin winning.
constexpr std::int32_t keep_inside(std::int64_t position, std::int32_t origin, std::int32_t extent, std::int32_t size) {
    const std::int64_t last = sat_sub(sat_add(origin, extent), size);
    return to_i32(std::max<std::int64_t>(origin, std::min(position, last)));
}

ZoneLayout zone_layout(std::string id, const char* name_key, std::uint32_t columns, std::uint32_t rows,
                       std::vector<ZoneCell> cells) {
    return {std::move(id), i18n::translate(name_key), columns, rows, std::move(cells)};
}

LayoutStep step_for(const ObservedWindow& window, const Rect& target) {
    return {window.title, std::nullopt, std::nullopt, window.handle, window.handle, target, WindowState::Normal};
}

std::expected<const ObservedWindow*, DesktopError> observed(const WindowInventory& inventory, std::uint64_t handle) {
    const ObservedWindow* window = inventory.find_window(handle);
    if (window == nullptr) return std::unexpected(DesktopError::of(DesktopError::Kind::NotFound));
    return window;
}

ProtectedEntry protected_entry(const ObservedWindow& window) { return {window.handle, window.notice.value_or("")}; }

Rect zone_target(const Rect& work, const ZoneLayout& layout, const ZoneCell& cell) {
    const std::int64_t columns = std::max<std::uint32_t>(layout.columns, 1);
    const std::int64_t rows = std::max<std::uint32_t>(layout.rows, 1);
    const std::int64_t cell_width = work.width / columns;
    const std::int64_t cell_height = work.height / rows;
    const std::int64_t column_span = std::min<std::int64_t>(std::max<std::uint32_t>(cell.column_span, 1), columns);
    const std::int64_t row_span = std::min<std::int64_t>(std::max<std::uint32_t>(cell.row_span, 1), rows);
    const std::int32_t width = at_least_one(std::min<std::int64_t>(column_span * cell_width, work.width));
    const std::int32_t height = at_least_one(std::min<std::int64_t>(row_span * cell_height, work.height));
    const std::int64_t column = std::min<std::int64_t>(cell.column, columns - 1);
    const std::int64_t row = std::min<std::int64_t>(cell.row, rows - 1);
    return {keep_inside(work.left + column * cell_width, work.left, work.width, width),
            keep_inside(work.top + row * cell_height, work.top, work.height, height), width, height};
}

Rect aligned(const Rect& work, const Rect& window, Alignment alignment) {
    std::int32_t x = window.left;
    std::int32_t y = window.top;
    switch (alignment) {
        case Alignment::Left: x = work.left; break;
        case Alignment::Right: x = sat_sub(right_edge(work), window.width); break;
        case Alignment::Top: y = work.top; break;
        case Alignment::Bottom: y = sat_sub(bottom_edge(work), window.height); break;
        case Alignment::CentreHorizontally:
            x = wrapping_add(work.left, wrapping_add(work.width, -std::int64_t{window.width}) / 2);
            break;
        case Alignment::CentreVertically:
            y = wrapping_add(work.top, wrapping_add(work.height, -std::int64_t{window.height}) / 2);
            break;
    }
    const std::int32_t width = at_least_one(std::min(window.width, work.width));
    const std::int32_t height = at_least_one(std::min(window.height, work.height));
    return {keep_inside(x, work.left, work.width, width), keep_inside(y, work.top, work.height, height), width, height};
}

Rect distributed(const Rect& work, DistributeAxis axis, std::size_t position, std::size_t count) {
    const auto n = static_cast<std::int64_t>(count);
    const auto i = static_cast<std::int64_t>(position);
    Rect target = work;
    if (axis == DistributeAxis::Horizontal) {
        const std::int64_t share = work.width / n;
        target.width = at_least_one(std::min<std::int64_t>(work.width, share));
        target.left = wrapping_add(work.left, i * share);
        target.height = at_least_one(work.height);
    } else {
        const std::int64_t share = work.height / n;
        target.height = at_least_one(std::min<std::int64_t>(work.height, share));
        target.top = wrapping_add(work.top, i * share);
        target.width = at_least_one(work.width);
    }
    target.left = keep_inside(target.left, work.left, work.width, target.width);
    target.top = keep_inside(target.top, work.top, work.height, target.height);
    return target;
}

bool visibly_on_a_monitor(const WindowInventory& inventory, const Rect& window) {
    return std::ranges::any_of(inventory.monitors, [&](const ObservedMonitor& monitor) {
        return overlap_of(monitor.work_area, window).area() >= visible_area_threshold;
    });
}

std::optional<std::uint32_t> reported_scale(const ObservedMonitor* monitor) {
    if (monitor == nullptr || !monitor->scale_observed || monitor->scale_percent == 0) return std::nullopt;
    return monitor->scale_percent;
}

std::int32_t rescaled(std::int32_t length, std::uint32_t to, std::uint32_t from) {
    return at_least_one(to_i32(std::int64_t{length} * to / from));
}

const ObservedMonitor* rescue_monitor(const WindowInventory& inventory) {
    const auto primary = std::ranges::find_if(inventory.monitors, &ObservedMonitor::primary);
    if (primary != inventory.monitors.end()) return &*primary;
    return inventory.monitors.empty() ? nullptr : &inventory.monitors.front();
}

LayoutStep rescue_step(const WindowInventory& inventory, const ObservedWindow& window, const ObservedMonitor& target) {
    const ObservedMonitor* recorded = inventory.find_monitor(window.monitor);
    Rect size = window.rect;
    const auto from = reported_scale(recorded);
    const auto to = reported_scale(&target);
    if (from && to && *from != *to) {
        size.width = rescaled(size.width, *to, *from);
        size.height = rescaled(size.height, *to, *from);
    }
    const Rect& work = target.work_area;
    const std::int32_t width = at_least_one(std::min(work.width, size.width));
    const std::int32_t height = at_least_one(std::min(work.height, size.height));
    LayoutStep step = step_for(window, {keep_inside(window.rect.left, work.left, work.width, width),
                                        keep_inside(window.rect.top, work.top, work.height, height), width, height});
    step.approximation =
        i18n::translate_with("backend.desktop.zones.windowWasOutsideVisible", {{"label", target.label}});
    return step;
}

}  // namespace

std::vector<ZoneLayout> builtin_zone_layouts() {
    return {zone_layout("halves", "backend.desktop.zones.twoHalves", 2, 1, {{1, 0, 0, 1, 1}, {2, 1, 0, 1, 1}}),
            zone_layout("thirds", "backend.desktop.zones.threeColumns", 3, 1,
                        {{1, 0, 0, 1, 1}, {2, 1, 0, 1, 1}, {3, 2, 0, 1, 1}}),
            zone_layout("quarters", "backend.desktop.zones.fourQuadrants", 2, 2,
                        {{1, 0, 0, 1, 1}, {2, 1, 0, 1, 1}, {3, 0, 1, 1, 1}, {4, 1, 1, 1, 1}}),
            zone_layout("main-side", "backend.desktop.zones.mainAndSide", 3, 2,
                        {{1, 0, 0, 2, 2}, {2, 2, 0, 1, 1}, {3, 2, 1, 1, 1}})};
}

const ObservedMonitor* home_monitor(const WindowInventory& inventory, const Rect& window) {
    if (const auto best = most_overlapped_index(inventory.monitors, window)) return &inventory.monitors[*best];
    return rescue_monitor(inventory);
}

std::expected<LayoutDraft, DesktopError> plan_zone_assignments(const WindowInventory& inventory,
                                                               const ZoneLayout& layout,
                                                               const std::vector<ZoneAssignment>& assignments) {
    if (assignments.size() > max_planned_windows)
        return std::unexpected(DesktopError::too_many(assignments.size(), max_planned_windows));
    LayoutDraft draft;
    for (const ZoneAssignment& assignment : assignments) {
        const ObservedWindow* window = TRY(observed(inventory, assignment.window));
        if (window->is_protected()) {
            draft.protected_entries.push_back(protected_entry(*window));
            continue;
        }
        const auto cell = std::ranges::find(layout.cells, assignment.cell_id, &ZoneCell::cell_id);
        const ObservedMonitor* monitor = home_monitor(inventory, window->rect);
        if (cell == layout.cells.end() || monitor == nullptr) {
            draft.missing_entries.push_back(window->handle);
            continue;
        }
        draft.steps.push_back(step_for(*window, zone_target(monitor->work_area, layout, *cell)));
    }
    return draft;
}

std::expected<LayoutDraft, DesktopError> plan_alignment(const WindowInventory& inventory,
                                                        const std::vector<std::uint64_t>& windows,
                                                        Alignment alignment) {
    if (windows.size() > max_planned_windows)
        return std::unexpected(DesktopError::too_many(windows.size(), max_planned_windows));
    LayoutDraft draft;
    for (const std::uint64_t handle : windows) {
        const ObservedWindow* window = TRY(observed(inventory, handle));
        const ObservedMonitor* monitor = home_monitor(inventory, window->rect);
        if (window->is_protected()) {
            draft.protected_entries.push_back(protected_entry(*window));
        } else if (monitor == nullptr) {
            draft.missing_entries.push_back(handle);
        } else {
            draft.steps.push_back(step_for(*window, aligned(monitor->work_area, window->rect, alignment)));
        }
    }
    return draft;
}

std::expected<LayoutDraft, DesktopError> plan_distribution(const WindowInventory& inventory,
                                                           const std::vector<std::uint64_t>& windows,
                                                           DistributeAxis axis) {
    if (windows.size() > max_planned_windows)
        return std::unexpected(DesktopError::too_many(windows.size(), max_planned_windows));
    LayoutDraft draft;
    std::vector<const ObservedWindow*> eligible;
    for (const std::uint64_t handle : windows) {
        const ObservedWindow* window = TRY(observed(inventory, handle));
        if (window->is_protected()) {
            draft.protected_entries.push_back(protected_entry(*window));
        } else {
            eligible.push_back(window);
        }
    }
    if (eligible.empty()) return draft;
    const ObservedMonitor* monitor = home_monitor(inventory, eligible.front()->rect);
    if (monitor == nullptr) {
        for (const ObservedWindow* window : eligible) draft.missing_entries.push_back(window->handle);
        return draft;
    }
    std::ranges::stable_sort(eligible, {}, [axis](const ObservedWindow* window) {
        return axis == DistributeAxis::Horizontal ? window->rect.left : window->rect.top;
    });
    for (std::size_t at = 0; at < eligible.size(); ++at)
        draft.steps.push_back(step_for(*eligible[at], distributed(monitor->work_area, axis, at, eligible.size())));
    return draft;
}

LayoutDraft plan_rescue(const WindowInventory& inventory) {
    LayoutDraft draft;
    const ObservedMonitor* target = rescue_monitor(inventory);
    if (target == nullptr) return draft;
    for (const ObservedWindow& window : inventory.windows) {
        if (visibly_on_a_monitor(inventory, window.rect)) continue;
        if (window.is_protected()) {
            draft.protected_entries.push_back(protected_entry(window));
            continue;
        }
        draft.steps.push_back(rescue_step(inventory, window, *target));
        if (inventory.find_monitor(window.monitor) == nullptr &&
            std::ranges::find(draft.missing_monitors, window.monitor) == draft.missing_monitors.end())
            draft.missing_monitors.push_back(window.monitor);
    }
    return draft;
}

}  // namespace zelvo::desktop
