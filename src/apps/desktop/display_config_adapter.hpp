#pragma once
// The display adapter over the machine's display configuration (platform::DisplayConfig). It
// keeps no state of its own: every operation asks the configuration afresh, so any number of
// threads may share it. Refresh rates are millihertz throughout, so a configuration it reads
// is one it can set again, fractional rates included.
#include <memory>

#include "apps/desktop/display_adapter.hpp"

namespace zelvo::platform {
class DisplayConfig;
}

namespace zelvo::desktop {

class WindowsDisplayConfigAdapter final : public DisplayAdapter {
public:
    explicit WindowsDisplayConfigAdapter(std::shared_ptr<platform::DisplayConfig> display)
        : display_(std::move(display)) {}

    [[nodiscard]] std::string describe() const override;
    [[nodiscard]] std::expected<Topology, DisplayError> query_topology() override;
    // Mode indices 0 to 4096 at most; a longer list is cut there.
    [[nodiscard]] std::expected<std::vector<DisplayMode>, DisplayError> list_modes(std::string_view monitor) override;
    [[nodiscard]] std::expected<DisplayMode, DisplayError> current_mode(std::string_view monitor) override;
    // The current mode when the monitor has no stored one.
    [[nodiscard]] std::expected<DisplayMode, DisplayError> registry_mode(std::string_view monitor) override;
    [[nodiscard]] std::expected<void, DisplayError> validate_topology(const Topology& topology) override;
    // Checks every mode is offered before changing anything; a refused mode or primary puts
    // the changed monitors back. A refused topology leaves the modes as set. When a requested
    // screen shows nothing now, the topology is set before the modes as well as after them.
    [[nodiscard]] std::expected<void, DisplayError> apply_topology(const Topology& topology) override;

private:
    [[nodiscard]] std::expected<void, DisplayError> offered_guard();
    [[nodiscard]] std::expected<void, DisplayError> local_guard();
    [[nodiscard]] std::expected<void, DisplayError> change_mode(const DisplayMode& mode);
    [[nodiscard]] std::expected<void, DisplayError> change_modes_and_primary(const Topology& topology);
    [[nodiscard]] std::expected<void, DisplayError> set_topology(TopologyMode mode);

    std::shared_ptr<platform::DisplayConfig> display_;
};

}  // namespace zelvo::desktop
