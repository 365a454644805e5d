#pragma once
// Applying a layout draft: the windows move one at a time through the window adapter and
// every entry of the draft gets one line saying what happened to it. The stop flag is read
// before each move; windows already moved stay where they are. Nothing here fails as a whole.
#include <atomic>

#include "apps/desktop/desktop_adapter.hpp"
#include "apps/desktop/desktop_views.hpp"
#include "apps/desktop/layout_planners.hpp"

namespace zelvo::desktop {

// A move counts as exact when each of left, top, width and height is within this many pixels.
inline constexpr std::int64_t placement_tolerance = 8;

// Lines for the ambiguities, the missing and the protected entries first, then one per step.
[[nodiscard]] LayoutApplication apply_layout_steps(DesktopAdapter& adapter, const LayoutDraft& draft,
                                                   const std::atomic<bool>& stop);

}  // namespace zelvo::desktop
