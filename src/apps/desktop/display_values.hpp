#pragma once
// The values in which the desktop module speaks of the display configuration: one
// monitor's mode, a whole configuration, the error of every display operation, and the
// short texts that name them. The display watchdog carries a Topology in the same form.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/json_table.hpp"
#include "core/message.hpp"

namespace zelvo::desktop {

// A monitor is named everywhere by its key, compared byte for byte: the display source's
// device name, or "source:" and the source id when the system gives no name.
struct DisplayMode {
    std::string monitor;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t refresh_mhz = 0;  // thousandths of a hertz: 60 Hz is 60000
    std::uint16_t orientation_degrees = 0;
    friend bool operator==(const DisplayMode&, const DisplayMode&) = default;
    friend auto operator<=>(const DisplayMode&, const DisplayMode&) = default;
};

enum class TopologyMode : std::uint8_t { Internal, External, Clone, Extend };

struct Topology {
    TopologyMode mode = TopologyMode::Internal;
    std::vector<DisplayMode> modes;  // one per active screen
    // Absent when none of the listed screens is primary, or the primary is not to change.
    std::optional<std::string> primary;
    friend bool operator==(const Topology&, const Topology&) = default;
};

// Written with the keys in table order; read back skipping keys it does not know, with
// orientation 0 when it is absent.
constexpr auto json_record(json::For<DisplayMode>) {
    using json::field;
    return json::record("DisplayMode", field("monitor", &DisplayMode::monitor), field("width", &DisplayMode::width),
                        field("height", &DisplayMode::height), field("refreshMhz", &DisplayMode::refresh_mhz),
                        field("orientationDegrees", &DisplayMode::orientation_degrees, json::IfMissing::KeepDefault))
        .with(json::UnknownFields::Ignore);
}
constexpr auto json_enum(json::For<TopologyMode>) {
    return json::enum_names<TopologyMode>({{TopologyMode::Internal, "internal"},
                                           {TopologyMode::External, "external"},
                                           {TopologyMode::Clone, "clone"},
                                           {TopologyMode::Extend, "extend"}});
}
// `primary` is written as null when absent.
constexpr auto json_record(json::For<Topology>) {
    using json::field;
    return json::record("Topology", field("mode", &Topology::mode), field("modes", &Topology::modes),
                        field("primary", &Topology::primary))
        .with(json::UnknownFields::Ignore);
}

struct DisplayError {
    // The order is the error's number.
    enum class Kind : std::uint8_t {
        WindowsDoesNotAllow,              // text: the reason, already translated
        WindowsRefusedThisConfiguration,  // text: a technical detail, never shown
        ScreenDoesNotSupport,             // text: the monitor; mode: the mode's label
        ScreenIsNotConnected,             // text: the monitor
        ConfigurationWasNotApplied,       // text: a detail, never shown
        CouldNotRead,                     // text: the reason
    };
    Kind kind = Kind::ConfigurationWasNotApplied;
    std::string text{};
    std::string mode{};

    // The user's text; details kept for diagnostics stay out of it.
    [[nodiscard]] Message localize() const;
    friend bool operator==(const DisplayError&, const DisplayError&) = default;
};

// "1920×1080 a 60,0 Hz" in the active locale: whole hertz and the tenths digit, both
// truncated; the screen named turned on its side at 90 and 270 degrees, upside down at 180,
// nothing said for any other orientation.
[[nodiscard]] std::string format_mode_label(const DisplayMode& mode);

// The names of the topology modes, in the active locale.
[[nodiscard]] std::string topology_mode_label(TopologyMode mode);

// The same mode and primary, and the same screens in any order (duplicates count).
[[nodiscard]] bool topology_matches(const Topology& left, const Topology& right);

}  // namespace zelvo::desktop
