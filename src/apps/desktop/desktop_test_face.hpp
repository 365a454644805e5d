#pragma once
// The simulated desktop's test face: a user's presses on the simulated global hotkeys, for
// zelvo-invoke ("press", through the desktop descriptor) and for a test of zelvo's own window,
// which also gets a scenario's windows.
//
// What a test of zelvo's own window gives the simulated desktop. Only the test tree builds it in
// (the webview automation switch); elsewhere the variables below are ignored.
//
//   ZELVO_SIM_DESKTOP          a desktop scenario, as zelvo-invoke --desktop reads it
//                              (platform/sim/sim_desktop.hpp): its display part replaces the
//                              display model's file, its desktop part gives the windows.
//   ZELVO_SIM_HOTKEY_PRESSES   a FIFO the test writes to; each line, {"modifiers": [...],
//                              "key": KEY}, is a user's press on the simulated global hotkeys.
#include <expected>
#include <string>

#include "core/json.hpp"
#include "platform/backends.hpp"
#include "platform/global_hotkeys.hpp"

namespace zelvo::desktop {

// Puts the named scenario's windows in `ports` and starts serving the named presses, before
// the hub is built (the desktop descriptor's apply_test_face). The reason, in English, when a
// named scenario or FIFO cannot serve.
[[nodiscard]] std::expected<void, std::string> apply_desktop_test_face(platform::Ports& ports);

// A user presses `combination` ({"modifiers": [...], "key": KEY}) on `hotkeys`: true when a
// hotkey of this process took the press. Fails when the hotkeys are not the simulated ones or
// the value is no combination.
[[nodiscard]] std::expected<bool, std::string> press_simulated_hotkey(platform::GlobalHotkeys* hotkeys,
                                                                      const json::Value& combination);

}  // namespace zelvo::desktop
