/*
 * Turns the desktop's monitors into the list the interface shows, in the same order, marking the
 * placement's monitor by name.
 */
#include "modules/companions/overlay_state.hpp"

namespace zelvo::companions {

std::vector<OverlayMonitor> overlay_monitors(const std::vector<MonitorWorkArea>& monitors,
                                             const std::optional<OverlayPlacement>& placement) {
    std::vector<OverlayMonitor> out;
    out.reserve(monitors.size());
    // Without a placement no monitor is current; should two share the placement's name, both are
    // marked.
    for (const auto& monitor : monitors)
        out.push_back({.name = monitor.name,
                       .width = monitor.width,
                       .height = monitor.height,
                       .scale = monitor.scale,
                       .current = placement && placement->monitor_name == monitor.name});
    return out;
}

}  // namespace zelvo::companions
