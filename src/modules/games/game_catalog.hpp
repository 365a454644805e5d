#pragma once
// The signed game catalogue's body (one per channel) and its releases, read strictly, and
// the document checks every catalogue passes before anything of it is used.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_table.hpp"
#include "modules/games/game_install_error.hpp"

namespace zelvo::games {

struct GameRelease {
    std::string game_id{};
    std::string version{};
    std::string upstream_version{};
    std::string release_id{};
    std::string payload_path{};
    std::uint64_t payload_size_bytes = 0;
    std::string payload_sha256{};
    std::string entrypoint{};
    std::string launcher_kind{};
    std::string expected_publisher{};
    bool requires_web_view2 = false;
    friend bool operator==(const GameRelease&, const GameRelease&) = default;
};

constexpr auto json_record(json::For<GameRelease>) {
    using json::field;
    using R = GameRelease;
    return json::record("GameRelease", field("gameId", &R::game_id), field("version", &R::version),
                        field("upstreamVersion", &R::upstream_version), field("releaseId", &R::release_id),
                        field("payloadPath", &R::payload_path), field("payloadSizeBytes", &R::payload_size_bytes),
                        field("payloadSha256", &R::payload_sha256), field("entrypoint", &R::entrypoint),
                        field("launcherKind", &R::launcher_kind), field("expectedPublisher", &R::expected_publisher),
                        field("requiresWebView2", &R::requires_web_view2));
}

struct GameCatalogManifest {
    std::uint32_t schema_version = 0;
    std::string product{};
    std::string channel{};
    std::string revision{};
    std::string generated_at{};
    std::string expires_at{};
    std::vector<GameRelease> games{};
    friend bool operator==(const GameCatalogManifest&, const GameCatalogManifest&) = default;
};

constexpr auto json_record(json::For<GameCatalogManifest>) {
    using json::field;
    using R = GameCatalogManifest;
    return json::record("GameCatalogManifest", field("schemaVersion", &R::schema_version),
                        field("product", &R::product), field("channel", &R::channel), field("revision", &R::revision),
                        field("generatedAt", &R::generated_at), field("expiresAt", &R::expires_at),
                        field("games", &R::games));
}

// The body read strictly, or the reader's text.
[[nodiscard]] std::expected<GameCatalogManifest, std::string> parse_game_catalog(std::string_view text);

// Schema, product, channel, revision, the number of releases, repeated game ids, then every
// release in document order; the first failure.
[[nodiscard]] std::expected<void, GameInstallError> validate_game_catalog(const GameCatalogManifest& catalog);
// unknown-game-id, manifest-invalid with a text, or payload-path.
[[nodiscard]] std::expected<void, GameInstallError> validate_game_release(const GameRelease& release);
// A bundled .exe whose path (back-slashes read as slashes) passes the archive entry rules;
// otherwise what is wrong with it.
[[nodiscard]] std::expected<void, std::string> validate_game_entrypoint(std::string_view entrypoint);

// 64 hexadecimal digits, all lower case (the catalogue's form).
[[nodiscard]] bool is_lower_hex_digest(std::string_view text);
// 64 hexadecimal digits of either case (what the records and the activation accept).
[[nodiscard]] bool is_hex_digest(std::string_view text);

// "v1/games/<gameId>/<version>/<payloadSha256>-payload.zip" when payloadPath is exactly that
// and safe to append to the hub's address; payload-path otherwise.
[[nodiscard]] std::expected<void, GameInstallError> check_payload_path(const GameRelease& release);

}  // namespace zelvo::games
