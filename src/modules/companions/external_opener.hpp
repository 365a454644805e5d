#pragma once
// The opener of the system's settings page for a guide of the external reading context.
#include <chrono>

#include "modules/companions/external_context.hpp"
#include "platform/process_launcher.hpp"

namespace zelvo::companions {

inline constexpr std::chrono::milliseconds settings_opener_limit{std::chrono::seconds(30)};

// Hands the destination's settings address to the system opener (an argument list, no shell)
// on a thread of its own and waits for it: true when the opener exits with 0.
[[nodiscard]] bool open_settings_page(platform::ProcessLauncher& launcher, ExternalDestination destination);

}  // namespace zelvo::companions
