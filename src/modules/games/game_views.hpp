#pragma once
// What the game install commands answer and announce: the status of one game and the change
// event, with the phase and trust texts they share with the stored records. Every member is
// always written, absent values as null.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_table.hpp"

namespace zelvo::games {

// The phases an operation writes into state.json and announces. "cancelled" is never a phase.
enum class GamePhase { Idle, Checking, Downloading, Extracting, Activating, Ready, Failed };

constexpr auto json_enum(json::For<GamePhase>) {
    using enum GamePhase;
    return json::enum_names<GamePhase>({{Idle, "idle"},
                                        {Checking, "checking"},
                                        {Downloading, "downloading"},
                                        {Extracting, "extracting"},
                                        {Activating, "activating"},
                                        {Ready, "ready"},
                                        {Failed, "failed"}});
}

[[nodiscard]] std::string_view phase_text(GamePhase phase);

// How an installed release was admitted.
enum class TrustLevel { VerifiedRelease, DevUnsigned };

constexpr auto json_enum(json::For<TrustLevel>) {
    using enum TrustLevel;
    return json::enum_names<TrustLevel>({{VerifiedRelease, "verified-release"}, {DevUnsigned, "dev-unsigned"}});
}

// What a status says of the catalogue behind it.
enum class CatalogueStanding { VerifiedStable, VerifiedBeta, UnverifiedThisSession, Unavailable };

constexpr auto json_enum(json::For<CatalogueStanding>) {
    using enum CatalogueStanding;
    return json::enum_names<CatalogueStanding>({{VerifiedStable, "verified-stable"},
                                                {VerifiedBeta, "verified-beta"},
                                                {UnverifiedThisSession, "unverified-this-session"},
                                                {Unavailable, "unavailable"}});
}

// "verified-beta" for the channel "beta", "verified-stable" for any other.
[[nodiscard]] CatalogueStanding verified_standing(std::string_view channel);

struct GameInstallStatus {
    std::string game_id{};
    bool known = false;
    std::optional<std::string> installed_version{};
    std::optional<TrustLevel> trust{};
    std::optional<bool> update_available{};
    std::optional<std::string> available_version{};
    CatalogueStanding catalogue = CatalogueStanding::Unavailable;
    std::optional<std::string> channel{};
    std::string phase{"idle"};  // as state.json holds it, any text
    std::optional<std::string> last_error_code{};
    bool running = false;
    bool can_rollback = false;
    friend bool operator==(const GameInstallStatus&, const GameInstallStatus&) = default;
};

constexpr auto json_record(json::For<GameInstallStatus>) {
    using json::field;
    using R = GameInstallStatus;
    return json::record("GameInstallStatus", field("gameId", &R::game_id), field("known", &R::known),
                        field("installedVersion", &R::installed_version), field("trust", &R::trust),
                        field("updateAvailable", &R::update_available),
                        field("availableVersion", &R::available_version), field("catalogue", &R::catalogue),
                        field("channel", &R::channel), field("phase", &R::phase),
                        field("lastErrorCode", &R::last_error_code), field("running", &R::running),
                        field("canRollback", &R::can_rollback));
}

// The payload of zelvo://game-install-changed.
struct GameInstallChangedEvent {
    std::string game_id{};
    GamePhase phase = GamePhase::Idle;
    std::optional<std::uint64_t> downloaded_bytes{};  // download progress only
    std::optional<std::uint64_t> total_bytes{};       // download progress only
    std::optional<std::string> code{};                // a failure's code
    friend bool operator==(const GameInstallChangedEvent&, const GameInstallChangedEvent&) = default;
};

constexpr auto json_record(json::For<GameInstallChangedEvent>) {
    using json::field;
    using R = GameInstallChangedEvent;
    return json::record("GameInstallChangedEvent", field("gameId", &R::game_id), field("phase", &R::phase),
                        field("downloadedBytes", &R::downloaded_bytes), field("totalBytes", &R::total_bytes),
                        field("code", &R::code));
}

inline constexpr std::string_view game_install_changed_event = "zelvo://game-install-changed";

}  // namespace zelvo::games
