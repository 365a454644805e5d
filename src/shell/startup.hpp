#pragma once
// The start-up order of the hub's managed states, kept in one place.
#include <expected>
#include <filesystem>
#include <string>

#include "hub/state_registry.hpp"

namespace zelvo::platform {
class KnownFolders;
}

namespace zelvo::shell {

struct HubConfig;

// The first step of every start: the hub's data folder, "Zelvo" in the user's local
// application-data folder. Creates nothing. Fails with the start-up report
// "The system did not provide a Zelvo data folder: <why, in the user's language>".
[[nodiscard]] std::expected<std::filesystem::path, std::string> resolve_data_folder(
    const platform::KnownFolders& folders);

// Builds every managed state in its fixed order and registers it. Stops at the first step
// that fails, with that step's report ("<what failed>: <why>").
[[nodiscard]] std::expected<void, std::string> build_managed_states(hub::StateRegistry& states,
                                                                    const HubConfig& config);

}  // namespace zelvo::shell
