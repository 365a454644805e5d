#pragma once
// The managed state of managed game installs: the games root, the games that have an
// operation in flight (one install, check or rollback per game) and the pending cancel
// requests, with the managed game table and the folder layout of one game under the root.
// A copy shares both tables with the original, so a copy handed to a blocking task sees and
// changes what the managed instance does. Nothing is created on disk at construction.
#include <array>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/poisonable.hpp"
#include "modules/games/game_install_error.hpp"
#include "modules/games/game_views.hpp"
#include "modules/updates/updates.hpp"

namespace zelvo::platform {
class Authenticode;
class Environment;
class KnownFolders;
}  // namespace zelvo::platform

namespace zelvo::games {

// The 13 games the hub installs itself, compared whole and byte for byte.
inline constexpr std::array<std::string_view, 13> managed_game_ids = {
    "com.zelvo.brindlemoor", "com.zelvo.saltmarsh", "com.zelvo.osprey-2d",   "com.zelvo.osprey-3d",
    "com.zelvo.lanternfold", "com.zelvo.duskwater", "com.zelvo.gullstone",   "com.zelvo.pinemoth",
    "com.zelvo.copperlane",  "com.zelvo.ferndale",  "com.zelvo.quillbright", "com.zelvo.stormharbour",
    "com.zelvo.mossgarden",
};
[[nodiscard]] bool is_managed_game_id(std::string_view game_id);

// Calls the interface with a change; safe from any thread, failures to deliver ignored.
using GameChangeNotifier = std::function<void(const GameInstallChangedEvent&)>;

// What the install work reaches outside the process, fixed when the controller is built: the
// hub (its address, the release keys and subjects this build trusts, the client of its
// requests), the Authenticode port for the publisher gate, and the clock the catalogue's
// validity window is judged by.
struct GameHubAccess {
    std::string base_url = updates::hub_base_url();
    updates::TrustSlots trust = updates::build_trust_slots();
    std::function<std::expected<updates::HubHttpClient, std::string>()> make_client = updates::build_hub_http_client;
    std::shared_ptr<const platform::Authenticode> authenticode{};
    std::function<updates::UtcInstant()> now = [] { return updates::utc_instant(std::chrono::system_clock::now()); };
};

class GameInstallController;

// Holds one game's place in the in-flight set until it goes; a poisoned set is left as it is.
class GameOperationGuard {
public:
    GameOperationGuard(GameOperationGuard&&) noexcept = default;
    GameOperationGuard& operator=(GameOperationGuard&&) = delete;
    GameOperationGuard(const GameOperationGuard&) = delete;
    GameOperationGuard& operator=(const GameOperationGuard&) = delete;
    ~GameOperationGuard();

private:
    friend class GameInstallController;
    using InFlight = Poisonable<std::unordered_set<std::string>>;
    GameOperationGuard(std::shared_ptr<InFlight> set, std::string game_id)
        : set_(std::move(set)), game_id_(std::move(game_id)) {}
    std::shared_ptr<InFlight> set_;
    std::string game_id_;
};

class GameInstallController {
public:
    explicit GameInstallController(std::filesystem::path root, GameHubAccess hub = {});

    // The managed games' root the library reads too (managed_games_root: LOCALAPPDATA when
    // set, else the known local application-data folder, then Zelvo/games), whatever data
    // folder the hub runs on; without either, a folder below /proc that can never be
    // created, so every later file operation fails.
    [[nodiscard]] static std::filesystem::path games_root(const platform::Environment& environment,
                                                          const platform::KnownFolders& folders);

    // operation-in-flight while the game has one; state-io once the set is poisoned. The id
    // is not tested against the managed game table.
    [[nodiscard]] std::expected<GameOperationGuard, GameInstallError> begin_operation(std::string_view game_id) const;
    // False also once the set is poisoned.
    [[nodiscard]] bool is_operation_in_flight(std::string_view game_id) const;

    // Asks the game's running install to stop at its next check point; a request made while
    // nothing runs waits for the next install run, which clears it.
    void request_cancel(std::string_view game_id) const;
    [[nodiscard]] bool is_cancel_requested(std::string_view game_id) const;
    void clear_cancel(std::string_view game_id) const;

    [[nodiscard]] const std::filesystem::path& root() const { return root_; }
    [[nodiscard]] const GameHubAccess& hub() const { return *hub_; }

    // The folder layout of one game: unknown-game-id for an id outside the table, and for the
    // download folder bad-version-segment for a version that is no path segment. Pure.
    [[nodiscard]] std::expected<std::filesystem::path, GameInstallError> game_dir(std::string_view game_id) const;
    [[nodiscard]] std::expected<std::filesystem::path, GameInstallError> state_path(std::string_view game_id) const;
    [[nodiscard]] std::expected<std::filesystem::path, GameInstallError> current_path(std::string_view game_id) const;
    [[nodiscard]] std::expected<std::filesystem::path, GameInstallError> download_dir(std::string_view game_id,
                                                                                      std::string_view version) const;
    [[nodiscard]] std::expected<std::filesystem::path, GameInstallError> userdata_dir(std::string_view game_id) const;
    [[nodiscard]] std::expected<std::filesystem::path, GameInstallError> versions_dir(std::string_view game_id) const;

    // Test face: marks both tables poisoned, as a holder that failed would.
    void poison_tables_for_test() const;

private:
    [[nodiscard]] std::expected<std::filesystem::path, GameInstallError> game_child(std::string_view game_id,
                                                                                    std::string_view name) const;
    using InFlight = GameOperationGuard::InFlight;
    using CancelFlags = Poisonable<std::unordered_map<std::string, bool>>;

    std::filesystem::path root_;
    std::shared_ptr<const GameHubAccess> hub_;
    std::shared_ptr<InFlight> in_flight_;
    std::shared_ptr<CancelFlags> cancel_flags_;
};

}  // namespace zelvo::games
