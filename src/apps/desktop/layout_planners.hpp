#pragma once
// The planners that turn a choice of windows into a layout draft without moving anything:
// zones of the built-in layouts, alignment against an edge or a centre line, distribution
// over one monitor, and the rescue of windows that are not visibly on any monitor.
//
// Every planner reads the inventory only. Sums and differences of edges stop at the 32-bit
// limits; divisions truncate toward zero. A planner refuses the whole plan (TooMany, or
// NotFound for a window the inventory does not hold); everything else that cannot be placed
// is reported in the draft.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "apps/desktop/desktop_adapter.hpp"
#include "apps/desktop/desktop_error.hpp"
#include "apps/desktop/desktop_requests.hpp"
#include "apps/desktop/geometry.hpp"

namespace zelvo::desktop {

// The most windows one zone, align or distribute plan takes.
inline constexpr std::size_t max_planned_windows = 32;
// A window counts as visible when it overlaps some work area by at least this many pixels.
inline constexpr std::uint64_t visible_area_threshold = 3840;

struct ZoneCell {
    std::uint32_t cell_id = 0;
    std::uint32_t column = 0;
    std::uint32_t row = 0;
    std::uint32_t column_span = 1;
    std::uint32_t row_span = 1;
};

struct ZoneLayout {
    std::string id;
    std::string name;  // in the active locale
    std::uint32_t columns = 1;
    std::uint32_t rows = 1;
    std::vector<ZoneCell> cells;
};

struct LayoutStep {
    std::string label;  // the window's title when planned
    std::optional<std::string> approximation;
    std::optional<std::string> missing_monitor;  // a saved screen that is not connected
    std::uint64_t entry_id = 0;                  // the line's identifier when applied
    std::uint64_t window = 0;
    Rect target;
    WindowState state = WindowState::Normal;
    friend bool operator==(const LayoutStep&, const LayoutStep&) = default;
};

struct ProfileCandidate {
    std::string title;
    std::uint64_t window = 0;
    std::uint32_t instance_ordinal = 0;
    friend bool operator==(const ProfileCandidate&, const ProfileCandidate&) = default;
};

struct Ambiguity {
    std::uint64_t entry_id = 0;
    std::vector<ProfileCandidate> candidates;
    friend bool operator==(const Ambiguity&, const Ambiguity&) = default;
};

struct ProtectedEntry {
    std::uint64_t id = 0;
    std::string reason;
    friend bool operator==(const ProtectedEntry&, const ProtectedEntry&) = default;
};

struct LayoutDraft {
    std::vector<LayoutStep> steps;
    std::vector<Ambiguity> ambiguities;
    std::vector<std::uint64_t> missing_entries;
    std::vector<ProtectedEntry> protected_entries;
    std::vector<std::string> missing_monitors;
    friend bool operator==(const LayoutDraft&, const LayoutDraft&) = default;
};

// "halves", "thirds", "quarters", "main-side", in this order, named in the active locale.
[[nodiscard]] std::vector<ZoneLayout> builtin_zone_layouts();

// The monitor the window overlaps most (the later one on equal areas); failing that the
// first primary one, then the first; none without monitors.
[[nodiscard]] const ObservedMonitor* home_monitor(const WindowInventory& inventory, const Rect& window);

struct ZoneAssignment {
    std::uint64_t window = 0;
    std::uint32_t cell_id = 0;
};

[[nodiscard]] std::expected<LayoutDraft, DesktopError> plan_zone_assignments(
    const WindowInventory& inventory, const ZoneLayout& layout, const std::vector<ZoneAssignment>& assignments);
[[nodiscard]] std::expected<LayoutDraft, DesktopError> plan_alignment(const WindowInventory& inventory,
                                                                      const std::vector<std::uint64_t>& windows,
                                                                      Alignment alignment);
// Every eligible window goes to the home monitor of the first one.
[[nodiscard]] std::expected<LayoutDraft, DesktopError> plan_distribution(const WindowInventory& inventory,
                                                                         const std::vector<std::uint64_t>& windows,
                                                                         DistributeAxis axis);
// Brings every window that is not visible onto the primary monitor (the first without one).
[[nodiscard]] LayoutDraft plan_rescue(const WindowInventory& inventory);

}  // namespace zelvo::desktop
