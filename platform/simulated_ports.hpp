#pragma once
// The simulated back-ends as the programs that serve tests put them in the platform's ports:
// zelvo-invoke's clipboard, desktop scenario and page engine, and the dialogs of zelvo's window
// under automation. Nothing here names a simulation's type: the simulations, and what a test
// scripts of them, stay in platform/sim/.
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/backends.hpp"
#include "platform/browser_surface.hpp"
#include "platform/dialogs.hpp"

namespace zelvo::platform {

// The in-memory clipboard (in zelvo_platform).
[[nodiscard]] std::shared_ptr<SystemClipboard> make_in_memory_clipboard();

// Puts a simulated display over `display_file` and the windows of a desktop scenario (the
// form platform/sim/sim_desktop.hpp reads) over it in `ports`; the scenario's display part
// replaces the file's state. The reason, in English, when the scenario cannot be read or does
// not fit (in zelvo_platform).
[[nodiscard]] std::expected<void, std::string> use_desktop_scenario(Ports& ports, const std::filesystem::path& scenario,
                                                                    const std::filesystem::path& display_file);

// The simulated page engine, telling `sink` of its events; its web views go live at once (in
// zelvo_platform_sim).
[[nodiscard]] std::shared_ptr<BrowserSurface> make_simulated_browser_surface(std::shared_ptr<BrowserEventSink> sink);

// Dialogs that give these answers in turn, each the chosen entries or nothing for a cancelled
// dialog; a dialog past the last answer fails (in zelvo_platform_sim).
[[nodiscard]] std::shared_ptr<Dialogs> make_answering_dialogs(
    std::vector<std::optional<std::vector<DialogEntry>>> answers);

}  // namespace zelvo::platform
