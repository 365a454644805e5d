#include "modules/games/game_catalog.hpp"

namespace zelvo::games {

// Bodies follow; until then every document is refused.
std::expected<GameCatalogManifest, std::string> parse_game_catalog(std::string_view) {
    return std::unexpected(std::string("not read yet"));
}
std::expected<void, GameInstallError> validate_game_catalog(const GameCatalogManifest&) {
    return std::unexpected(manifest_invalid("not checked yet"));
}
std::expected<void, GameInstallError> validate_game_release(const GameRelease&) {
    return std::unexpected(manifest_invalid("not checked yet"));
}
std::expected<void, std::string> validate_game_entrypoint(std::string_view) {
    return std::unexpected(std::string("not checked yet"));
}
bool is_lower_hex_digest(std::string_view) { return false; }
std::expected<void, GameInstallError> check_payload_path(const GameRelease&) {
    return std::unexpected(GameInstallError{GameInstallError::Kind::PayloadPath});
}

}  // namespace zelvo::games
