// The games module's place in start-up: the game install controller on the games root, with
// the hub this build trusts and the platform's Authenticode port. Nothing is created on disk
// and no request is made here.
#include <memory>

#include "modules/games/games.hpp"
#include "platform/backends.hpp"

namespace zelvo::games {
namespace {

std::expected<void, std::string> start_games(const hub::StartContext& start) {
    GameHubAccess hub{};
    hub.authenticode = start.ports.authenticode;
    return start.manage(
        std::make_shared<GameInstallController>(GameInstallController::games_root(start.data_folder), std::move(hub)));
}

}  // namespace

constinit const hub::ModuleDescriptor games_descriptor{
    .name = "games",
    .start = start_games,
};

}  // namespace zelvo::games
