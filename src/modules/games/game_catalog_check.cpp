#include "modules/games/game_catalog_check.hpp"

#include "modules/games/game_records.hpp"

namespace zelvo::games {

// Bodies follow; until then every check fails without a request.
std::expected<std::string, GameInstallError> channel_document_url(const std::string&, std::string_view) {
    return std::unexpected(manifest_invalid("channel must be stable or beta"));
}
std::expected<GameCatalogManifest, GameInstallError> fetch_verified_manifest(const GameInstallController&,
                                                                             std::string_view, std::string_view) {
    return std::unexpected(GameInstallError{GameInstallError::Kind::NotVerifiable});
}
const GameRelease& release_of(const GameCatalogManifest& catalog, std::string_view) { return catalog.games.front(); }
bool is_update_available(std::string_view, std::string_view) { return false; }
void record_failure(const GameInstallController&, const GameChangeNotifier&, std::string_view, const GameInstallError&,
                    std::optional<std::string>) {}
GameInstallStatus run_catalogue_check(const GameInstallController& controller, std::string_view game_id,
                                      std::string_view, const GameChangeNotifier&) {
    return read_game_install_status(controller, game_id, false);
}

}  // namespace zelvo::games
