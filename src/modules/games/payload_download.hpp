#pragma once
// Bringing a release's payload archive onto the disk: "<sha>-payload.zip" in the version's
// download folder, grown under ".partial" and resumed with a Range request, handed on only
// once its size and SHA-256 match the release. Writes no record and announces nothing: the
// caller's hooks see the progress and answer whether to stop.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "modules/games/game_catalog.hpp"
#include "modules/games/game_install_error.hpp"

namespace zelvo::updates {
class HubHttpClient;
}

namespace zelvo::games {

struct TransferHooks {
    std::function<void(std::uint64_t so_far, std::uint64_t total)> progress = [](std::uint64_t, std::uint64_t) {};
    std::function<bool()> is_cancelled = [] { return false; };
};

inline constexpr std::size_t payload_block_bytes = 256 * 1024;

// "<hub base address>/<payloadPath>" once the path is the release's canonical one.
[[nodiscard]] std::expected<std::string, GameInstallError> payload_url_for(const std::string& base_url,
                                                                           const GameRelease& release);

// The verified archive's path.
[[nodiscard]] std::expected<std::filesystem::path, GameInstallError> download_game_payload(
    const updates::HubHttpClient& client, const GameRelease& release, const std::filesystem::path& folder,
    const std::string& url, const TransferHooks& hooks);

}  // namespace zelvo::games
