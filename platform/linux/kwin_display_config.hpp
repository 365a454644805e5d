#pragma once
// The display configuration of a KDE Plasma session, from its compositor KWin through its own
// output protocols (kwin_outputs.hpp): the output devices read afresh for each question, and a
// change applied as one configuration of every output, which KWin answers applied or failed,
// then read back. KWin keeps a change as the person's; the hub's own watchdog puts back one
// that is not kept. An output keeps its scale through every change. The primary output is the
// first in KWin's order, and setting it puts that output first. Topologies, stored modes and
// result codes as compositor_display_config.hpp lays them out.
#include <string>

#include "platform/linux/compositor_display_config.hpp"
#include "platform/linux/kwin_outputs.hpp"

namespace zelvo::platform {

class KWinDisplayConfig final : public CompositorDisplayConfig {
public:
    // `outputs` reach the session's display; `bus` is the session bus's address, handed to the
    // watchdog with the display so that it finds the same session.
    KWinDisplayConfig(KWinOutputs outputs, std::string bus);

    [[nodiscard]] std::string describe() const override;
    [[nodiscard]] DisplayRestoreTarget restore_target() const override;
    [[nodiscard]] std::int32_t set_primary(std::string_view monitor) override;

private:
    [[nodiscard]] std::optional<std::vector<LaidOutput>> read_outputs() override;
    [[nodiscard]] std::int32_t ask_for(const std::vector<OutputWish>& plan) override;

    KWinOutputs outputs_;
    std::string bus_;
};

}  // namespace zelvo::platform
