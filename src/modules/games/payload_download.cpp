#include "modules/games/payload_download.hpp"

namespace zelvo::games {

// Bodies follow; until then nothing is fetched.
std::expected<std::string, GameInstallError> payload_url_for(const std::string&, const GameRelease&) {
    return std::unexpected(GameInstallError{GameInstallError::Kind::PayloadPath});
}
std::expected<std::filesystem::path, GameInstallError> download_game_payload(const updates::HubHttpClient&,
                                                                             const GameRelease&,
                                                                             const std::filesystem::path&,
                                                                             const std::string&, const TransferHooks&) {
    return std::unexpected(download_failed("not fetched yet"));
}

}  // namespace zelvo::games
