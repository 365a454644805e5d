#pragma once
// The displays of a Wayland compositor that lays its outputs out side by side in one space
// (sway through its IPC, KWin through its output management), whatever interface reads and
// changes them: each question reads the outputs afresh, and a change is one plan for every
// output, which the compositor's own back-end sends and reads back.
//
// An output's place and the width it takes are in the compositor's space (its mode's, turned,
// at its scale). The built-in screen is the first output named as a laptop's panel (eDP, LVDS,
// DSI), else the first one listed; "internal" shows it alone, "external" the first other output
// alone, "clone" every output at the top left in the built-in screen's size, "extend" every
// output in a row from x 0, the shown ones in their present order. A mode change lines the
// outputs up again for the new size where they stand side by side at the top. The stored mode
// is the one this process last applied, or the mode at start.
//
// Result codes, as the other back-ends answer them: -2 a mode the output does not offer, -5 an
// unknown or inactive output, -1 a change the compositor refused or did not carry out, 50 a
// topology the outputs cannot show.
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display_config.hpp"
#include "platform/linux/stored_modes.hpp"

namespace zelvo::platform {

struct LaidOutput {
    std::string name;
    bool active = false;
    bool primary = false;  // the one the compositor puts first, if any
    std::int32_t x = 0;
    std::int32_t y = 0;
    double scale = 1;
    MonitorMode mode;                // the one shown, turned as it is shown
    std::vector<MonitorMode> modes;  // as offered, unturned
};

// What one output is asked to be: shown at a place in a mode, or not shown.
struct OutputWish {
    std::string name;
    bool shown = false;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::optional<MonitorMode> mode;
};

[[nodiscard]] const LaidOutput* find_output(const std::vector<LaidOutput>& outputs, std::string_view name);

// Whether the outputs read back show what was wished.
[[nodiscard]] bool carried_out(const std::vector<LaidOutput>& outputs, const std::vector<OutputWish>& plan);

class CompositorDisplayConfig : public DisplayConfig {
public:
    [[nodiscard]] bool remote_session() final { return false; }
    [[nodiscard]] std::expected<std::vector<DisplayPath>, std::uint32_t> active_paths() final;
    [[nodiscard]] std::optional<std::string> primary_monitor() final;
    [[nodiscard]] std::vector<MonitorMode> offered_modes(std::string_view monitor, std::size_t limit) final;
    [[nodiscard]] std::optional<MonitorMode> current_mode(std::string_view monitor) final;
    [[nodiscard]] std::optional<MonitorMode> stored_mode(std::string_view monitor) final;
    [[nodiscard]] std::int32_t change_mode(std::string_view monitor, const MonitorMode& mode) final;
    [[nodiscard]] std::int32_t validate_topology(DisplayTopology topology) final;
    [[nodiscard]] std::int32_t apply_topology(DisplayTopology topology) final;

protected:
    // The failure a compositor that does not answer is reported with.
    static constexpr std::uint32_t unanswered = 31;

    // The compositor's outputs; none when it does not answer.
    [[nodiscard]] virtual std::optional<std::vector<LaidOutput>> read_outputs() = 0;
    // Asks for the plan and reads the outputs back: 0 when the compositor shows what was asked,
    // else change_failed.
    [[nodiscard]] virtual std::int32_t ask_for(const std::vector<OutputWish>& plan) = 0;
    // Stores the modes shown now; a back-end calls it once it can read its outputs.
    void remember_modes_at_start();
    // The primary output: the one the compositor puts first, else the first shown.
    [[nodiscard]] static const LaidOutput* primary_of(const std::vector<LaidOutput>& outputs);

    // Held from reading the outputs to the change read back; taken before the stored modes' lock.
    std::mutex changes_mutex_;

private:
    StoredModes stored_;
};

}  // namespace zelvo::platform
