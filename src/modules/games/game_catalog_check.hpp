#pragma once
// The check of a game against its channel's signed catalogue on the hub: the fetch with its
// envelope, signature, document and window checks, the version comparison, and the one step
// that records a failed operation and announces it.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "modules/games/game_catalog.hpp"
#include "modules/games/game_install_controller.hpp"
#include "modules/games/game_install_error.hpp"
#include "modules/games/game_views.hpp"

namespace zelvo::games {

inline constexpr std::size_t game_catalog_max_bytes = 2 * 1024 * 1024;
inline constexpr std::int64_t game_catalog_window_days = 90;

// "<hub>/v1/games/stable.json" or ".../beta.json"; manifest-invalid for any other channel.
[[nodiscard]] std::expected<std::string, GameInstallError> channel_document_url(const std::string& base_url,
                                                                                std::string_view channel);

// The channel's catalogue, checked whole, holding exactly one release of the game. Blocks on
// the network; writes nothing.
[[nodiscard]] std::expected<GameCatalogManifest, GameInstallError> fetch_verified_manifest(
    const GameInstallController& controller, std::string_view game_id, std::string_view channel);

// The release of the game in a catalogue the fetch gave.
[[nodiscard]] const GameRelease& release_of(const GameCatalogManifest& catalog, std::string_view game_id);

// Whether the release is newer than what is installed (nothing installed reads as 0.0.0).
[[nodiscard]] bool is_update_available(std::string_view release_version, std::string_view installed_version);

// state.json "failed" with the code (the detail is not kept), then the failed event.
void record_failure(const GameInstallController& controller, const GameChangeNotifier& notify, std::string_view game_id,
                    const GameInstallError& error, std::optional<std::string> staged_version = std::nullopt);

// The body of check_game_updates, on a blocking worker while the caller holds the game's
// operation guard. Failures are recorded and show in the status, never as an error.
[[nodiscard]] GameInstallStatus run_catalogue_check(const GameInstallController& controller, std::string_view game_id,
                                                    std::string_view channel, const GameChangeNotifier& notify);

}  // namespace zelvo::games
