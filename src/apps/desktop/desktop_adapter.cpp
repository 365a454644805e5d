/*
 * Looks up observed monitors and windows by linear search, reporting a miss as an empty optional,
 * an empty key or a null pointer.
 */
#include "apps/desktop/desktop_adapter.hpp"

#include <algorithm>

namespace zelvo::desktop {

std::optional<std::size_t> most_overlapped_index(const std::vector<ObservedMonitor>& monitors, const Rect& rect) {
    // The bounds keep the order of `monitors`, so an index found among them fits both lists.
    std::vector<Rect> bounds;
    bounds.reserve(monitors.size());
    for (const ObservedMonitor& monitor : monitors) bounds.push_back(monitor.bounds);
    return largest_overlap(bounds, rect);
}

std::string most_overlapped_monitor(const std::vector<ObservedMonitor>& monitors, const Rect& rect) {
    const auto best = most_overlapped_index(monitors, rect);
    return best ? monitors[*best].key : std::string();
}

// The pointer leads into `windows`: it must not outlive the inventory or a change to that vector.
const ObservedWindow* WindowInventory::find_window(std::uint64_t handle) const {
    const auto found = std::ranges::find(windows, handle, &ObservedWindow::handle);
    return found == windows.end() ? nullptr : &*found;
}

const ObservedMonitor* WindowInventory::find_monitor(std::string_view key) const {
    const auto found = std::ranges::find(monitors, key, &ObservedMonitor::key);
    return found == monitors.end() ? nullptr : &*found;
}

}  // namespace zelvo::desktop
