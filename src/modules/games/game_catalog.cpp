#include "modules/games/game_catalog.hpp"

#include <algorithm>
#include <set>

#include "core/json_read.hpp"
#include "core/text.hpp"
#include "modules/games/game_install_controller.hpp"
#include "modules/games/payload_archive.hpp"
#include "modules/updates/updates.hpp"

namespace zelvo::games {
namespace {

using Kind = GameInstallError::Kind;

constexpr std::size_t upstream_version_max_bytes = 128;
constexpr std::size_t max_catalog_games = managed_game_ids.size();

bool is_blank(std::string_view text) { return trim_unicode_whitespace(text).empty(); }

bool ends_with_exe(std::string_view text) {
    return text.size() >= 4 && ascii_lowercase(text.substr(text.size() - 4)) == ".exe";
}

}  // namespace

std::expected<GameCatalogManifest, std::string> parse_game_catalog(std::string_view text) {
    auto catalog = json::read_text<GameCatalogManifest>(text);
    if (!catalog) return std::unexpected(catalog.error().text());
    return std::move(*catalog);
}

bool is_lower_hex_digest(std::string_view text) {
    return text.size() == 64 &&
           std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool is_hex_digest(std::string_view text) { return is_lower_hex_digest(ascii_lowercase(text)); }

std::expected<void, GameInstallError> validate_game_catalog(const GameCatalogManifest& catalog) {
    if (catalog.schema_version != 1) return std::unexpected(manifest_invalid("unsupported schemaVersion"));
    if (catalog.product != "zelvo-game") return std::unexpected(manifest_invalid("unexpected product"));
    if (catalog.channel != "beta" && catalog.channel != "stable")
        return std::unexpected(manifest_invalid("unexpected channel"));
    if (!is_lower_hex_digest(catalog.revision))
        return std::unexpected(manifest_invalid("revision is not 64 lowercase hex characters"));
    if (catalog.games.empty() || catalog.games.size() > max_catalog_games)
        return std::unexpected(manifest_invalid("games list has an impossible length"));
    std::set<std::string_view> seen;
    for (const GameRelease& release : catalog.games) {
        if (!seen.insert(release.game_id).second) return std::unexpected(manifest_invalid("duplicate gameId"));
        if (auto valid = validate_game_release(release); !valid) return valid;
    }
    return {};
}

std::expected<void, GameInstallError> validate_game_release(const GameRelease& release) {
    if (!is_managed_game_id(release.game_id)) return std::unexpected(GameInstallError{Kind::UnknownGameId});
    if (!updates::parse_semantic_version(release.version))
        return std::unexpected(manifest_invalid("version is not semver"));
    if (is_blank(release.upstream_version) || release.upstream_version.size() > upstream_version_max_bytes)
        return std::unexpected(manifest_invalid("upstreamVersion must be 1..=128 characters"));
    if (!is_lower_hex_digest(release.payload_sha256))
        return std::unexpected(manifest_invalid("payloadSha256 is not 64 lowercase hex characters"));
    if (release.payload_size_bytes == 0) return std::unexpected(manifest_invalid("payloadSizeBytes is zero"));
    if (is_blank(release.expected_publisher)) return std::unexpected(manifest_invalid("expectedPublisher is empty"));
    if (release.launcher_kind != "native-exe" && release.launcher_kind != "owned-launcher")
        return std::unexpected(manifest_invalid("launcherKind must be native-exe or owned-launcher"));
    if (auto entrypoint = validate_game_entrypoint(release.entrypoint); !entrypoint)
        return std::unexpected(manifest_invalid(std::move(entrypoint).error()));
    return check_payload_path(release);
}

std::expected<void, std::string> validate_game_entrypoint(std::string_view entrypoint) {
    if (entrypoint.empty()) return std::unexpected(std::string("entrypoint is empty"));
    if (!ends_with_exe(entrypoint)) return std::unexpected(std::string("entrypoint is not a bundled .exe"));
    std::string name(entrypoint);
    std::ranges::replace(name, '\\', '/');
    return check_archive_entry_name(name);
}

std::expected<void, GameInstallError> check_payload_path(const GameRelease& release) {
    const std::string canonical =
        "v1/games/" + release.game_id + "/" + release.version + "/" + release.payload_sha256 + "-payload.zip";
    if (updates::is_safe_hub_relative_path(release.payload_path) != updates::HubPathVerdict::Safe ||
        release.payload_path != canonical)
        return std::unexpected(GameInstallError{Kind::PayloadPath});
    return {};
}

}  // namespace zelvo::games
