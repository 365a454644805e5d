// The games module's place in start-up: the standalone game library on the platform's launcher,
// environment and known folders, then the game install controller on the games root the
// library reads (from the same environment and known folders, not the data folder), with
// the hub this build trusts and the platform's Authenticode port. Nothing is created on disk
// and no request is made here.
#include <memory>

#include "core/result.hpp"

#include "modules/games/games.hpp"
#include "modules/games/games_commands.hpp"
#include "modules/games/standalone_library.hpp"
#include "platform/backends.hpp"

namespace zelvo::games {
namespace {

std::expected<void, std::string> start_games(const hub::StartContext& start) {
    TRY_VOID(start.manage(std::make_shared<StandaloneGameLibrary>(LibraryParts{.launcher = start.ports.launcher,
                                                                               .environment = start.ports.environment,
                                                                               .folders = start.ports.known_folders})));
    GameHubAccess hub{};
    hub.authenticode = start.ports.authenticode;
    return start.manage(std::make_shared<GameInstallController>(
        GameInstallController::games_root(*start.ports.environment, *start.ports.known_folders), std::move(hub)));
}

}  // namespace

constinit const hub::ModuleDescriptor games_descriptor{
    .name = "games",
    .start = start_games,
    .attach_commands = attach_games_commands,
};

}  // namespace zelvo::games
