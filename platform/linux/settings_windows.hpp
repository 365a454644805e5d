#pragma once
// The Settings app's windows on this desktop: there are none. The gate reports no window and
// inspects none, and reads the login session from the kernel's audit session id; the reader
// of another program's controls has nothing to read.
#include <cstdint>
#include <string_view>

#include "platform/control_reader.hpp"
#include "platform/window_gate.hpp"

namespace zelvo::platform {

class LinuxWindowGate final : public WindowGate {
public:
    [[nodiscard]] std::vector<InspectedWindow> top_level_windows() override { return {}; }
    [[nodiscard]] std::optional<WindowFacts> inspect_window(WindowHandle) override { return std::nullopt; }
    // From /proc/self/sessionid.
    [[nodiscard]] std::uint32_t current_session_id() override;
};

class LinuxControlReader final : public ControlReader {
public:
    [[nodiscard]] std::optional<std::vector<ControlReading>> read_controls(WindowHandle,
                                                                           std::vector<std::int32_t>) override {
        return std::nullopt;
    }
};

// The kernel's session id text, or `unknown_session_id` when it is not a number.
[[nodiscard]] std::uint32_t parse_session_id(std::string_view text);

}  // namespace zelvo::platform
