#pragma once
// The machine's display configuration, in the terms the display functions of the desktop
// module speak: active paths with their source positions, the modes each monitor offers, its
// current and stored mode, the primary screen, and topology changes that are validated or
// applied. Refresh rates are millihertz everywhere, fractional rates included.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::platform {

struct MonitorMode {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t refresh_mhz = 0;
    std::uint16_t orientation_degrees = 0;
    friend bool operator==(const MonitorMode&, const MonitorMode&) = default;
};

// One active display path: its source monitor, the source's desktop position and mode.
struct DisplayPath {
    std::string monitor;
    std::int32_t x = 0;
    std::int32_t y = 0;
    MonitorMode mode;
};

// What a process this program starts (the display watchdog) is given so that it restores the
// display this one sees: the variables set in its environment.
struct DisplayRestoreTarget {
    std::map<std::string, std::string> environment;
    friend bool operator==(const DisplayRestoreTarget&, const DisplayRestoreTarget&) = default;
};

enum class DisplayTopology : std::uint8_t { Internal, External, Clone, Extend };

// The signed result codes the display back-ends answer with, as the Windows display
// configuration functions do: a change the system refused or did not carry out, a mode the
// monitor does not offer, an unknown or inactive monitor, a topology the monitors cannot show.
namespace display_results {
inline constexpr std::int32_t change_failed = -1;
inline constexpr std::int32_t bad_mode = -2;
inline constexpr std::int32_t bad_param = -5;
inline constexpr std::int32_t not_supported = 50;
}  // namespace display_results

class DisplayConfig {
public:
    virtual ~DisplayConfig() = default;

    [[nodiscard]] virtual std::string describe() const = 0;
    // Where the desktop session gives the hub no way to read or change the displays (every
    // request then fails): the session's name, empty when it has no name the hub knows. None
    // where it does.
    [[nodiscard]] virtual std::optional<std::string> session_without_displays() const { return std::nullopt; }
    [[nodiscard]] virtual bool remote_session() = 0;
    [[nodiscard]] virtual DisplayRestoreTarget restore_target() const = 0;
    // The active paths, or the failing call's code.
    [[nodiscard]] virtual std::expected<std::vector<DisplayPath>, std::uint32_t> active_paths() = 0;
    [[nodiscard]] virtual std::optional<std::string> primary_monitor() = 0;
    // The monitor's list of modes from its first entry, at most `limit` of them, as the
    // monitor reports them (repeats and empty entries included); none for an unknown monitor.
    [[nodiscard]] virtual std::vector<MonitorMode> offered_modes(std::string_view monitor, std::size_t limit) = 0;
    [[nodiscard]] virtual std::optional<MonitorMode> current_mode(std::string_view monitor) = 0;
    [[nodiscard]] virtual std::optional<MonitorMode> stored_mode(std::string_view monitor) = 0;
    // These answer 0 on success, else the system's signed result code.
    [[nodiscard]] virtual std::int32_t change_mode(std::string_view monitor, const MonitorMode& mode) = 0;
    [[nodiscard]] virtual std::int32_t set_primary(std::string_view monitor) = 0;
    [[nodiscard]] virtual std::int32_t validate_topology(DisplayTopology topology) = 0;
    [[nodiscard]] virtual std::int32_t apply_topology(DisplayTopology topology) = 0;
};

}  // namespace zelvo::platform
