#pragma once
// The set-up step: the one step of start-up that needs a living application. The host runs
// it once, on the main thread, when its loop is ready and the window "main" is open, before
// the ready event and before the interface can call a command.
#include <expected>
#include <string>

#include "hub/app_handle.hpp"

namespace zelvo::shell {

// Creates the hidden background tray icon, then stores the application handle for the
// global shortcuts; the modules that need the application (backup scheduler, camera,
// updates, browser, companion overlay) add their steps here, in this order. Fails, aborting
// start-up, when the tray icon cannot be created or the hub runs without a host.
[[nodiscard]] std::expected<void, std::string> run_setup_step(const AppHandle& app);

}  // namespace zelvo::shell
