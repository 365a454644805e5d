#pragma once
// The one face through which the desktop module and the display watchdog read and change
// the display configuration. Every operation answers a value or a DisplayError.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/display_values.hpp"

namespace zelvo::desktop {

class DisplayAdapter {
public:
    virtual ~DisplayAdapter() = default;

    // The implementation's diagnostic name, with its fields.
    [[nodiscard]] virtual std::string describe() const = 0;
    // The active configuration.
    [[nodiscard]] virtual std::expected<Topology, DisplayError> query_topology() = 0;
    // Every mode the monitor offers, without repeats, sorted; possibly none.
    [[nodiscard]] virtual std::expected<std::vector<DisplayMode>, DisplayError> list_modes(
        std::string_view monitor) = 0;
    // The mode shown now, and the mode stored for the monitor (its preferred one).
    [[nodiscard]] virtual std::expected<DisplayMode, DisplayError> current_mode(std::string_view monitor) = 0;
    [[nodiscard]] virtual std::expected<DisplayMode, DisplayError> registry_mode(std::string_view monitor) = 0;
    // Whether the configuration's topology mode can be set, changing nothing.
    [[nodiscard]] virtual std::expected<void, DisplayError> validate_topology(const Topology& topology) = 0;
    // Makes the configuration current.
    [[nodiscard]] virtual std::expected<void, DisplayError> apply_topology(const Topology& topology) = 0;
};

}  // namespace zelvo::desktop
