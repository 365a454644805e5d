#pragma once
// The external reading context's back-ends on this desktop and the settings page opener.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

#include "modules/companions/external_context.hpp"
#include "modules/companions/external_reader.hpp"
#include "modules/companions/external_window_gate.hpp"
#include "platform/process_launcher.hpp"

namespace zelvo::companions {

// The gate of this desktop: no window qualifies, revalidation fails, the session id is read
// from /proc/self/sessionid.
[[nodiscard]] std::shared_ptr<WindowGate> make_desktop_window_gate();
// The kernel's session id text, or `unknown_session_id` when it is not a number.
[[nodiscard]] std::uint32_t parse_session_id(std::string_view text);
// This desktop has no accessibility reading of another program's controls: always none.
[[nodiscard]] ControlSource desktop_control_source();

inline constexpr std::chrono::milliseconds settings_opener_limit{std::chrono::seconds(30)};

// Hands the destination's settings address to the system opener (an argument list, no shell)
// on a thread of its own and waits for it: true when the opener exits with 0.
[[nodiscard]] bool open_settings_page(platform::ProcessLauncher& launcher, ExternalDestination destination);

}  // namespace zelvo::companions
