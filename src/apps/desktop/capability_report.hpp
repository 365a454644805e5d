#pragma once
// What the desktop module can and cannot do on this desktop, from an inventory: each monitor
// with whether windows can be placed on it, the session's flags and the limitations in words.
#include "apps/desktop/desktop_adapter.hpp"
#include "apps/desktop/desktop_views.hpp"

namespace zelvo::desktop {

// The limitations are fixed texts; the first one is always there.
[[nodiscard]] DesktopCapability desktop_capability_notices(const WindowInventory& inventory);

}  // namespace zelvo::desktop
