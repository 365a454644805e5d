#include "modules/games/game_catalog_check.hpp"

#include <algorithm>

#include "modules/games/game_records.hpp"
#include "modules/updates/updates.hpp"

namespace zelvo::games {
namespace {

using Kind = GameInstallError::Kind;

GameInstallError envelope_failure(const updates::EnvelopeError& error) {
    if (error.kind == updates::EnvelopeError::Kind::SignatureDoesNotVerify) return {Kind::ManifestSignature};
    return manifest_invalid(error.text());
}

std::expected<std::string, GameInstallError> fetch_catalog_body(const GameInstallController& controller,
                                                                const std::string& url) {
    auto client = controller.hub().make_client();
    if (!client) return std::unexpected(download_failed("the HTTPS client could not be prepared: " + client.error()));
    auto fetched = updates::fetch_channel(*client, url);
    if (fetched) return std::move(fetched->body);
    if (fetched.error().kind == updates::ChannelFetchError::Kind::TooLarge)
        return std::unexpected(manifest_invalid("manifest larger than 2 MiB"));
    return std::unexpected(download_failed(std::move(fetched.error().text)));
}

GameInstallStatus unavailable_status(const GameInstallController& controller, std::string_view game_id) {
    GameInstallStatus status = read_game_install_status(controller, game_id, false);
    status.catalogue = CatalogueStanding::Unavailable;
    return status;
}

}  // namespace

std::expected<std::string, GameInstallError> channel_document_url(const std::string& base_url,
                                                                  std::string_view channel) {
    if (channel != "stable" && channel != "beta")
        return std::unexpected(manifest_invalid("channel must be stable or beta"));
    return base_url + "/v1/games/" + std::string(channel) + ".json";
}

std::expected<GameCatalogManifest, GameInstallError> fetch_verified_manifest(const GameInstallController& controller,
                                                                             std::string_view game_id,
                                                                             std::string_view channel) {
    auto url = channel_document_url(controller.hub().base_url, channel);
    if (!url) return std::unexpected(std::move(url).error());
    auto body = fetch_catalog_body(controller, *url);
    if (!body) return std::unexpected(std::move(body).error());
    const updates::AcceptedKeys keys = updates::accepted_keys(updates::trusted_update_keys(controller.hub().trust));
    if (keys.keys.empty()) return std::unexpected(GameInstallError{Kind::NotVerifiable});
    auto catalog = updates::verify_signed_envelope<GameCatalogManifest>(*body, keys.key_ids, keys.keys);
    if (!catalog) return std::unexpected(envelope_failure(catalog.error()));
    if (auto valid = validate_game_catalog(*catalog); !valid) return std::unexpected(std::move(valid).error());
    switch (updates::check_manifest_window(catalog->generated_at, catalog->expires_at, game_catalog_window_days,
                                           controller.hub().now())) {
        case updates::WindowVerdict::Valid: break;
        case updates::WindowVerdict::Expired: return std::unexpected(GameInstallError{Kind::ManifestExpired});
        default: return std::unexpected(GameInstallError{Kind::ManifestWindow});
    }
    if (catalog->channel != channel)
        return std::unexpected(manifest_invalid("the channel document declares a different channel"));
    if (std::ranges::none_of(catalog->games, [&](const GameRelease& r) { return r.game_id == game_id; }))
        return std::unexpected(manifest_invalid("the signed channel names no release for this game"));
    return std::move(*catalog);
}

const GameRelease& release_of(const GameCatalogManifest& catalog, std::string_view game_id) {
    return *std::ranges::find(catalog.games, game_id, &GameRelease::game_id);
}

bool is_update_available(std::string_view release_version, std::string_view installed_version) {
    const auto release = updates::parse_semantic_version(release_version);
    if (!release) return false;
    const auto installed = updates::parse_semantic_version(installed_version);
    if (!installed) return true;
    return updates::compare_versions(*release, *installed) > 0;
}

void record_failure(const GameInstallController& controller, const GameChangeNotifier& notify, std::string_view game_id,
                    const GameInstallError& error, std::optional<std::string> staged_version) {
    const std::string code(error.code());
    write_game_op_state(controller, game_id, GamePhase::Failed, std::move(staged_version), code);
    notify(GameInstallChangedEvent{.game_id = std::string(game_id), .phase = GamePhase::Failed, .code = code});
}

GameInstallStatus run_catalogue_check(const GameInstallController& controller, std::string_view game_id,
                                      std::string_view channel, const GameChangeNotifier& notify) {
    if (!is_managed_game_id(game_id)) return read_game_install_status(controller, game_id, false);
    if (auto url = channel_document_url(controller.hub().base_url, channel); !url) {
        record_failure(controller, notify, game_id, url.error());
        return unavailable_status(controller, game_id);
    }
    if (!updates::hub_verification_configured(controller.hub().trust)) {
        write_game_op_state(controller, game_id, GamePhase::Failed, std::nullopt,
                            std::string(game_install_error_code(Kind::NotVerifiable)));
        return unavailable_status(controller, game_id);
    }
    write_game_op_state(controller, game_id, GamePhase::Checking);
    const auto catalog = fetch_verified_manifest(controller, game_id, channel);
    if (!catalog) {
        record_failure(controller, notify, game_id, catalog.error());
        return unavailable_status(controller, game_id);
    }
    const GameRelease& release = release_of(*catalog, game_id);
    std::string installed = "0.0.0";
    if (const auto current = read_current_install(controller, game_id); current && *current && (*current)->active)
        installed = (*current)->active->version;
    const bool newer = is_update_available(release.version, installed);
    write_game_op_state(controller, game_id, GamePhase::Idle);
    GameInstallStatus status = read_game_install_status(controller, game_id, false);
    status.catalogue = verified_standing(catalog->channel);
    status.channel = catalog->channel;
    status.available_version = release.version;
    status.update_available = newer;
    notify(GameInstallChangedEvent{.game_id = std::string(game_id), .phase = GamePhase::Idle});
    return status;
}

}  // namespace zelvo::games
