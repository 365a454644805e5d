#pragma once
// Another program's controls as its accessibility interface reports them, for the companions'
// external reading context. This desktop reads them over the accessibility bus
// (platform/linux/atspi_control_reader.hpp); the simulated reader answers what a test scripts,
// nothing, or never (platform/sim/sim_settings_windows.hpp).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/window_gate.hpp"
#include "platform/window_system.hpp"

namespace zelvo::platform {

// The control types a reading asks for, numbered as the automation interface numbers them.
inline constexpr std::int32_t combo_box_type = 50003;
inline constexpr std::int32_t list_type = 50008;
inline constexpr std::int32_t slider_type = 50015;

// One control; a fact the back-end could not read is absent.
struct ControlReading {
    std::optional<bool> is_password{};
    std::optional<std::int32_t> control_type_id{};
    std::optional<std::string> name{};
    std::optional<std::string> automation_id{};
    std::optional<bool> is_enabled{};
    std::optional<bool> is_offscreen{};
    std::optional<ScreenRect> bounding_rectangle{};
    // Offered only by a control with the matching pattern.
    std::optional<std::int32_t> toggle_state{};  // 0 off, 1 on, anything else indeterminate
    std::optional<bool> selected{};
    std::optional<std::string> value{};
    friend bool operator==(const ControlReading&, const ControlReading&) = default;
};

class ControlReader {
public:
    virtual ~ControlReader() = default;
    // The controls of the window whose type is one of the ids, in the order found; none when
    // the window cannot be read. Called on a thread the caller starts for this one reading,
    // which may have stopped waiting for it; safe to call from several such threads at once.
    [[nodiscard]] virtual std::optional<std::vector<ControlReading>> read_controls(
        WindowHandle window, std::vector<std::int32_t> type_ids) = 0;
    // How long a caller should wait for this reader instead of its own wait: a simulated
    // reader that a test holds back says so; none on a machine.
    [[nodiscard]] virtual std::optional<std::chrono::milliseconds> shortened_wait() const { return std::nullopt; }
};

}  // namespace zelvo::platform
