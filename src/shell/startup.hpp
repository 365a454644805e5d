#pragma once
// The start-up order of the hub's managed states, kept in one place.
#include <expected>
#include <string>

#include "shell/state_registry.hpp"

namespace zelvo::shell {

struct HubConfig;

// Builds every managed state in its fixed order and registers it. Stops at the first step
// that fails, with that step's report ("<what failed>: <why>").
[[nodiscard]] std::expected<void, std::string> build_managed_states(StateRegistry& states, const HubConfig& config);

}  // namespace zelvo::shell
