#include "modules/games/game_install_controller.hpp"

#include <algorithm>

#include "core/json_write.hpp"
#include "modules/games/standalone_apps.hpp"
#include "platform/known_folders.hpp"

namespace zelvo::games {

std::string_view phase_text(GamePhase phase) { return json::name_of(phase); }

CatalogueStanding verified_standing(std::string_view channel) {
    return channel == "beta" ? CatalogueStanding::VerifiedBeta : CatalogueStanding::VerifiedStable;
}

bool is_managed_game_id(std::string_view game_id) {
    return std::ranges::find(managed_game_ids, game_id) != managed_game_ids.end();
}

GameOperationGuard::~GameOperationGuard() {
    if (!set_) return;
    if (auto set = set_->lock()) (*set)->erase(game_id_);
}

GameInstallController::GameInstallController(std::filesystem::path root, GameHubAccess hub)
    : root_(std::move(root)),
      hub_(std::make_shared<const GameHubAccess>(std::move(hub))),
      in_flight_(std::make_shared<InFlight>()),
      cancel_flags_(std::make_shared<CancelFlags>()) {}

std::filesystem::path GameInstallController::games_root(const platform::Environment& environment,
                                                        const platform::KnownFolders& folders) {
    return managed_games_root(read_install_roots(environment, folders))
        .value_or(std::filesystem::path("/proc/ZelvoGameInstallsUnavailable") / "Zelvo" / "games");
}

std::expected<GameOperationGuard, GameInstallError> GameInstallController::begin_operation(
    std::string_view game_id) const {
    auto set = in_flight_->lock();
    if (!set) return std::unexpected(state_io("operation set is unavailable"));
    if (!(*set)->emplace(game_id).second)
        return std::unexpected(GameInstallError{GameInstallError::Kind::OperationInFlight});
    return GameOperationGuard(in_flight_, std::string(game_id));
}

bool GameInstallController::is_operation_in_flight(std::string_view game_id) const {
    auto set = in_flight_->lock();
    return set && (*set)->contains(std::string(game_id));
}

void GameInstallController::request_cancel(std::string_view game_id) const {
    if (auto flags = cancel_flags_->lock()) (**flags)[std::string(game_id)] = true;
}

bool GameInstallController::is_cancel_requested(std::string_view game_id) const {
    auto flags = cancel_flags_->lock();
    if (!flags) return false;
    const auto found = (*flags)->find(std::string(game_id));
    return found != (*flags)->end() && found->second;
}

void GameInstallController::clear_cancel(std::string_view game_id) const {
    if (auto flags = cancel_flags_->lock()) (*flags)->erase(std::string(game_id));
}

std::expected<std::filesystem::path, GameInstallError> GameInstallController::game_dir(std::string_view game_id) const {
    if (!is_managed_game_id(game_id)) return std::unexpected(GameInstallError{GameInstallError::Kind::UnknownGameId});
    return root_ / game_id;
}

std::expected<std::filesystem::path, GameInstallError> GameInstallController::game_child(std::string_view game_id,
                                                                                         std::string_view name) const {
    auto dir = game_dir(game_id);
    if (!dir) return dir;
    return *dir / name;
}

std::expected<std::filesystem::path, GameInstallError> GameInstallController::state_path(
    std::string_view game_id) const {
    return game_child(game_id, "state.json");
}

std::expected<std::filesystem::path, GameInstallError> GameInstallController::current_path(
    std::string_view game_id) const {
    return game_child(game_id, "current.json");
}

std::expected<std::filesystem::path, GameInstallError> GameInstallController::download_dir(
    std::string_view game_id, std::string_view version) const {
    auto dir = game_dir(game_id);
    if (!dir) return dir;
    if (!updates::is_version_segment(version))
        return std::unexpected(GameInstallError{GameInstallError::Kind::BadVersionSegment});
    return *dir / "downloads" / version;
}

std::expected<std::filesystem::path, GameInstallError> GameInstallController::userdata_dir(
    std::string_view game_id) const {
    return game_child(game_id, "userdata");
}

std::expected<std::filesystem::path, GameInstallError> GameInstallController::versions_dir(
    std::string_view game_id) const {
    return game_child(game_id, "versions");
}

void GameInstallController::poison_tables_for_test() const {
    in_flight_->poison_for_test();
    cancel_flags_->poison_for_test();
}

}  // namespace zelvo::games
