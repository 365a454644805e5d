#pragma once
// KWin's outputs through its own Wayland protocols: each output device (kde_output_device_v2)
// with its name, modes, current mode, place, scale, turn and whether it is enabled, the order
// KWin puts them in (kde_output_order_v1, the first being the primary one), and a change of
// several outputs at once through its output management (kde_output_management_v2), which KWin
// answers applied or failed. Each reading or change is a connection of its own to the
// compositor, closed before it returns; KWin not answering within five seconds is no answer.
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/compositor_display_config.hpp"

namespace zelvo::platform {

// What one output is asked to be, as KWin's output management takes it.
struct KWinOutputSetting {
    std::string name;
    bool enabled = false;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::optional<MonitorMode> mode;  // with its turn; none keeps both
    std::optional<double> scale;      // none keeps it
};

enum class KWinOutputChange : std::uint8_t {
    Applied,
    Failed,      // KWin refused the configuration
    Unknown,     // an output or a mode it does not offer
    Unanswered,  // no compositor, no output management, or no answer in time
};

// `display` is the session's Wayland display: a whole path, or a name in XDG_RUNTIME_DIR.
class KWinOutputs {
public:
    explicit KWinOutputs(std::string display) : display_(std::move(display)) {}

    [[nodiscard]] const std::string& display() const { return display_; }
    // Whether the compositor offers both the output devices and their management.
    [[nodiscard]] bool offered() const;
    // The outputs in the order KWin announces them; none when it does not answer.
    [[nodiscard]] std::optional<std::vector<LaidOutput>> read() const;
    // One configuration of the outputs named; the others stay as they are. `primary`, when
    // given, is put first in KWin's order, the other enabled outputs after it as they stand.
    [[nodiscard]] KWinOutputChange apply(const std::vector<KWinOutputSetting>& settings,
                                         const std::optional<std::string>& primary = std::nullopt) const;

private:
    std::string display_;
};

}  // namespace zelvo::platform
