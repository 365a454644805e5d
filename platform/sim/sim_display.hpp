#pragma once
// The display configuration of this machine: Linux gives the hub no such configuration, so it
// is a model kept in one small JSON file that every process of the hub's family is given
// (ZELVO_DISPLAY_STATE), so the hub and its display watchdog see one display. Each call reads
// the file whole and writes it back whole under an exclusive lock on a file beside it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/display_config.hpp"
#include "platform/registry.hpp"

namespace zelvo::platform {

struct SimMonitor {
    std::string key;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::vector<MonitorMode> offered;
    std::optional<MonitorMode> current;
    std::optional<MonitorMode> stored;
    bool active = false;
    friend bool operator==(const SimMonitor&, const SimMonitor&) = default;
};

// A refusal armed by the test face answers its code once, changing nothing, then clears.
struct SimDisplayRefusals {
    std::uint32_t query = 0;
    std::int32_t change = 0;
    std::uint32_t changes_before_refusal = 0;  // changes that still pass before `change` answers
    std::int32_t primary = 0;
    std::int32_t validation = 0;
    std::int32_t apply = 0;
    friend bool operator==(const SimDisplayRefusals&, const SimDisplayRefusals&) = default;
};

struct SimDisplayState {
    std::vector<SimMonitor> monitors;  // active ones are the paths, in this order
    std::optional<std::string> built_in;
    std::optional<std::string> primary;
    bool remote_session = false;
    SimDisplayRefusals refusals;
    friend bool operator==(const SimDisplayState&, const SimDisplayState&) = default;
};

// Result codes the model answers, as the system's display functions do.
inline constexpr std::int32_t display_change_bad_mode = -2;
inline constexpr std::int32_t display_change_bad_param = -5;
inline constexpr std::int32_t display_config_not_supported = 50;
inline constexpr std::uint32_t display_state_unreadable = 13;

class SimDisplay final : public DisplayConfig {
public:
    // `note`, when given, is said by describe(): why this machine's display is simulated.
    explicit SimDisplay(std::filesystem::path file, std::string note = {})
        : file_(std::move(file)), note_(std::move(note)) {}

    [[nodiscard]] std::string describe() const override;
    [[nodiscard]] bool remote_session() override;
    // ZELVO_DISPLAY_STATE naming this model's file; nothing without a file.
    [[nodiscard]] DisplayRestoreTarget restore_target() const override;
    [[nodiscard]] std::expected<std::vector<DisplayPath>, std::uint32_t> active_paths() override;
    [[nodiscard]] std::optional<std::string> primary_monitor() override;
    [[nodiscard]] std::vector<MonitorMode> offered_modes(std::string_view monitor, std::size_t limit) override;
    [[nodiscard]] std::optional<MonitorMode> current_mode(std::string_view monitor) override;
    [[nodiscard]] std::optional<MonitorMode> stored_mode(std::string_view monitor) override;
    [[nodiscard]] std::int32_t change_mode(std::string_view monitor, const MonitorMode& mode) override;
    [[nodiscard]] std::int32_t set_primary(std::string_view monitor) override;
    [[nodiscard]] std::int32_t validate_topology(DisplayTopology topology) override;
    [[nodiscard]] std::int32_t apply_topology(DisplayTopology topology) override;

    // Test face: replace the whole state, read it back, refuse the next call of one kind.
    [[nodiscard]] bool set_up(const SimDisplayState& state);
    [[nodiscard]] std::optional<SimDisplayState> read_back() const;
    void refuse_next_query(std::uint32_t code);
    // `passing` changes succeed first, then one answers `code`.
    void refuse_next_change(std::int32_t code, std::uint32_t passing = 0);
    void refuse_next_primary(std::int32_t code);
    void refuse_next_validation(std::int32_t code);
    void refuse_next_apply(std::int32_t code);

    [[nodiscard]] const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
    std::string note_;
};

inline constexpr std::string_view display_state_variable = "ZELVO_DISPLAY_STATE";

// Where the display of this process family is kept: ZELVO_DISPLAY_STATE, else
// $XDG_STATE_HOME/zelvo/display.json, else $HOME/.local/state/zelvo/display.json; empty when
// none is set (the display then has no monitor and cannot be changed).
[[nodiscard]] std::filesystem::path display_state_from_environment(const EnvironmentLookup& lookup);

// The state from the JSON form its file holds; none when the text does not fit it.
[[nodiscard]] std::optional<SimDisplayState> sim_display_state_from_text(std::string_view text);

}  // namespace zelvo::platform
