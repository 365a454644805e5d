#pragma once
// Managed games for the tests: a release key and a publisher the tests trust, catalogue bodies
// signed with that key, payload archives written by hand around an entrypoint the simulated
// Authenticode signs, and controllers whose hub is the fixture's.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/json_write.hpp"
#include "core/text.hpp"
#include "modules/games/game_catalog.hpp"
#include "modules/games/game_install_controller.hpp"
#include "modules/updates/updates_fixtures.hpp"
#include "platform/sim/sim_authenticode.hpp"
#include "support/hand_zip.hpp"

namespace zelvo::games {

inline void PrintTo(const GameInstallError& error, std::ostream* out) {
    *out << error.code() << " (" << error.detail << ")";
}

}  // namespace zelvo::games

namespace zelvo::games::testing {

inline constexpr std::string_view test_game = "com.zelvo.brindlemoor";
inline constexpr std::string_view test_publisher = "CN=Zelvo Games Test, O=Zelvo";
inline constexpr std::string_view test_key_id = "zelvo-app-updates-v1";
inline constexpr std::string_view game_entrypoint = "bin/game.exe";

inline std::string digest_of(std::string_view data) {
    return hex_lower(crypto::sha256({reinterpret_cast<const std::uint8_t*>(data.data()), data.size()}));
}

inline const crypto::Ed25519PrivateKey& games_signing_key() {
    static const auto key = crypto::Ed25519PrivateKey::generate().value();
    return key;
}

// The test key in the first slot and the test publisher as the one expected subject.
inline updates::TrustSlots games_trust(bool with_subject = true) {
    updates::TrustSlots slots;
    slots.keys[0].key_text = encode_base64(games_signing_key().public_key().raw());
    if (with_subject) slots.subjects[0] = std::string(test_publisher);
    return slots;
}

// "2026-06-01T00:00:00Z" and the other instants the catalogues are dated by.
inline updates::UtcInstant games_instant(std::string_view text) { return updates::parse_rfc3339(text).value(); }
inline constexpr std::string_view games_now = "2026-06-01T00:00:00Z";

// A payload archive's bytes: the entrypoint and one data file.
inline std::string payload_bytes(std::string_view exe = "game executable", std::string_view data = "level data") {
    return zelvo::testing::hand_zip_bytes(
        {{std::string(game_entrypoint), std::string(exe)}, {"bin/data/a.pak", std::string(data)}});
}

// The release of a payload, canonical in every member.
inline GameRelease release_for(std::string_view payload, std::string_view version = "1.4.0",
                               std::string_view game_id = test_game) {
    const std::string sha = digest_of(payload);
    return GameRelease{
        .game_id = std::string(game_id),
        .version = std::string(version),
        .upstream_version = "v" + std::string(version),
        .release_id = "r-" + std::string(version),
        .payload_path = "v1/games/" + std::string(game_id) + "/" + std::string(version) + "/" + sha + "-payload.zip",
        .payload_size_bytes = payload.size(),
        .payload_sha256 = sha,
        .entrypoint = std::string(game_entrypoint),
        .launcher_kind = "native-exe",
        .expected_publisher = std::string(test_publisher),
        .requires_web_view2 = false};
}

inline GameCatalogManifest catalog_of(std::vector<GameRelease> games, std::string_view channel = "beta") {
    return GameCatalogManifest{.schema_version = 1,
                               .product = "zelvo-game",
                               .channel = std::string(channel),
                               .revision = std::string(64, 'a'),
                               .generated_at = "2026-05-31T00:00:00Z",
                               .expires_at = "2026-07-01T00:00:00Z",
                               .games = std::move(games)};
}

inline std::string catalog_body(const GameCatalogManifest& catalog) {
    return json::write_compact(json::to_value(catalog)).value();
}

inline std::string signed_catalog(std::string_view body, std::string_view key_id = test_key_id) {
    return updates::testing::signed_envelope(games_signing_key(), key_id, body);
}

// The simulated Authenticode with the executable `exe` signed by `subject`.
inline std::shared_ptr<platform::SimAuthenticode> authenticode_signing(std::string_view exe,
                                                                       std::string_view subject = test_publisher) {
    auto authenticode = std::make_shared<platform::SimAuthenticode>();
    authenticode->sign(digest_of(exe), {.subject = utf8_to_utf16(subject).value()});
    return authenticode;
}

// A controller on `root` whose hub is at `base_url`, trusting the test key and publisher, its
// clock at games_now, its client trusting the authority in `ca` (none: a client that cannot
// be prepared).
inline GameInstallController games_controller(const std::filesystem::path& root, std::string base_url = {},
                                              std::filesystem::path ca = {},
                                              std::shared_ptr<const platform::Authenticode> authenticode = {},
                                              updates::TrustSlots trust = games_trust()) {
    GameHubAccess hub{.base_url = std::move(base_url),
                      .trust = std::move(trust),
                      .make_client = [ca]() -> std::expected<updates::HubHttpClient, std::string> {
                          if (ca.empty()) return std::unexpected(std::string("no client in this test"));
                          return updates::HubHttpClient::build_trusting(ca.string());
                      },
                      .authenticode = std::move(authenticode),
                      .now = [] { return games_instant(games_now); }};
    return GameInstallController(root, std::move(hub));
}

}  // namespace zelvo::games::testing
