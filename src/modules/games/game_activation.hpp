#pragma once
// Installing or updating a managed game, in two blocking steps the install command runs one
// after the other while it holds the game's operation guard: the install run (catalogue,
// download, unpacking, the entrypoint's publisher gate) and the activation (the release
// folder, the user-data folder, current.json). The rollback to the kept version, too.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "modules/games/game_catalog.hpp"
#include "modules/games/game_install_controller.hpp"
#include "modules/games/game_install_error.hpp"
#include "modules/games/game_views.hpp"

namespace zelvo::games {

// The verified, unpacked release waiting for its activation.
struct StagedGameRelease {
    GameRelease release{};
    std::filesystem::path staging_dir{};
    std::string channel{};
    TrustLevel trust = TrustLevel::VerifiedRelease;
};

// "<version>-<first 16 characters of payloadSha256>"
[[nodiscard]] std::string release_dir_name(const GameRelease& release);

// The entrypoint inside `folder` is a regular file signed by the release's pinned publisher,
// one of `expected_subjects`; once admitted it is given the mode 0755, so that it can be started.
[[nodiscard]] std::expected<TrustLevel, GameInstallError> check_entrypoint_publisher(
    const GameInstallController& controller, const std::filesystem::path& folder, const GameRelease& release,
    const std::vector<std::string>& expected_subjects);

// The install run: records its own failures in state.json.
[[nodiscard]] std::expected<StagedGameRelease, GameInstallError> prepare_game_install(
    const GameInstallController& controller, std::string_view game_id, std::string_view channel,
    const GameChangeNotifier& notify);

// The activation; `running` is the caller's answer to whether the game runs now.
[[nodiscard]] std::expected<GameInstallStatus, GameInstallError> activate_staged_release(
    const GameInstallController& controller, std::string_view game_id, const StagedGameRelease& staged, bool running,
    const GameChangeNotifier& notify);

// Makes the kept previous version active again and forgets the former active one (its folder
// stays). Takes the game's operation guard itself; emits nothing.
[[nodiscard]] std::expected<GameInstallStatus, GameInstallError> rollback_game_version(
    const GameInstallController& controller, std::string_view game_id);

}  // namespace zelvo::games
