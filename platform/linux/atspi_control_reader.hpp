#pragma once
// Another program's controls over the accessibility bus (AT-SPI): the accessible application
// of the window's process, its frame for that window (the one of the window's title, and of
// its place on the screen where the title is shared), and the frame's whole subtree in
// document order. A program that exposes no accessible tree, or no frame for the window,
// cannot be read. Each reading speaks the bus's protocol over GDBus on a connection of its
// own: libatspi keeps one connection for the whole process, the one GTK's accessibility
// bridge serves the hub's own windows on from the main loop, and a reading on another thread
// would dispatch that connection's messages there or take it from the main loop.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/control_reader.hpp"
#include "platform/window_system.hpp"

namespace zelvo::platform {

class AtspiControlReader final : public ControlReader {
public:
    // Over the desktop's windows, which name each window's process, title and rectangle.
    explicit AtspiControlReader(std::shared_ptr<WindowSystem> windows);

    [[nodiscard]] std::optional<std::vector<ControlReading>> read_controls(WindowHandle window,
                                                                           std::vector<std::int32_t> type_ids) override;

private:
    std::shared_ptr<WindowSystem> windows_;
};

// The control type id of an accessible role (as AtspiRole numbers it): combo box, list and
// list box, slider; none for every other role.
[[nodiscard]] std::optional<std::int32_t> control_type_of_role(int role);

}  // namespace zelvo::platform
