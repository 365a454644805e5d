#pragma once
// The set-up step: the one step of start-up that needs a living application. The host runs
// it once, on the main thread, when its loop is ready and the window "main" is open, before
// the ready event and before the interface can call a command.
#include <expected>
#include <string>

#include "hub/app_handle.hpp"

namespace zelvo::shell {

// Creates the hidden background tray icon, then runs each module's part (its descriptor's
// set_up) in start-up order. Fails, aborting start-up, when the tray icon cannot be created,
// a module's part fails, or the hub runs without a host.
[[nodiscard]] std::expected<void, std::string> run_setup_step(const hub::AppHandle& app);

}  // namespace zelvo::shell
