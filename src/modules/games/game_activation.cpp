#include "modules/games/game_activation.hpp"

namespace zelvo::games {

// Bodies follow; until then nothing is installed.
std::string release_dir_name(const GameRelease& release) {
    return release.version + "-" + release.payload_sha256.substr(0, 16);
}
std::expected<TrustLevel, GameInstallError> check_entrypoint_publisher(const GameInstallController&,
                                                                       const std::filesystem::path&, const GameRelease&,
                                                                       const std::vector<std::string>&) {
    return std::unexpected(GameInstallError{GameInstallError::Kind::NotVerifiable});
}
std::expected<StagedGameRelease, GameInstallError> prepare_game_install(const GameInstallController&, std::string_view,
                                                                        std::string_view, const GameChangeNotifier&) {
    return std::unexpected(GameInstallError{GameInstallError::Kind::NotVerifiable});
}
std::expected<GameInstallStatus, GameInstallError> activate_staged_release(const GameInstallController&,
                                                                           std::string_view, const StagedGameRelease&,
                                                                           bool, const GameChangeNotifier&) {
    return std::unexpected(GameInstallError{GameInstallError::Kind::NotVerifiable});
}
std::expected<GameInstallStatus, GameInstallError> rollback_game_version(const GameInstallController&,
                                                                         std::string_view) {
    return std::unexpected(state_io("no installed version to roll back from"));
}

}  // namespace zelvo::games
