#pragma once
// The overlay's place in the module: its eight commands, its part of the set-up step (the
// runtime, registered also as the consent's withdrawal) and its step of the exit.
#include <expected>
#include <string>
#include <vector>

#include "hub/app_handle.hpp"
#include "hub/dispatcher.hpp"

namespace zelvo::companions {

void attach_overlay_commands(hub::CommandRegistry::Module& module);

// Builds the runtime on the host's windows and the session watch of the platform.
[[nodiscard]] std::expected<void, std::string> set_up_overlay(const hub::AppHandle& app);

// Stops the overlay; nothing when the runtime was not built.
void stop_overlay_for_exit(const hub::AppHandle& app, std::vector<std::string>& failures);

}  // namespace zelvo::companions
