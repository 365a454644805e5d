#pragma once
// The opener of the system's settings page for a guide of the external reading context.
#include "modules/companions/external_context.hpp"
#include "platform/environment.hpp"
#include "platform/process_launcher.hpp"

namespace zelvo::companions {

// Starts the desktop's settings page for the destination (platform/settings_pages.hpp): true
// when one was started, false where this desktop has none or it could not start.
[[nodiscard]] bool open_settings_page(platform::ProcessLauncher& launcher, const platform::Environment& environment,
                                      ExternalDestination destination);

}  // namespace zelvo::companions
