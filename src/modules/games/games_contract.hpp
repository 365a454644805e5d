#pragma once
// The game commands' arguments and answers, as the interface's contract is written from them
// (hub/command_contract.hpp). Install and check commands answer a bare GameInstallError code
// when they fail; the library's commands answer a text for the user.
#include <cstddef>
#include <optional>
#include <string>
#include <tuple>

#include "hub/command_contract.hpp"
#include "modules/games/game_views.hpp"
#include "services/modules/module_catalogue.hpp"

namespace zelvo::games {

namespace contract {

struct GameArgs {
    std::string module_id;
};
constexpr auto json_record(json::For<GameArgs>) {
    return json::record("GameModuleArgs", json::field("moduleId", &GameArgs::module_id));
}

// channel: "stable" or "beta"; absent or null means "beta".
struct GameChannelArgs {
    std::string module_id;
    std::optional<std::string> channel;
};
constexpr auto json_record(json::For<GameChannelArgs>) {
    return json::record("GameChannelArgs", json::field("moduleId", &GameChannelArgs::module_id),
                        json::field("channel", &GameChannelArgs::channel));
}

}  // namespace contract

inline constexpr auto games_contract = std::tuple{
    hub::command<contract::GameArgs, modules::StandaloneGameStatus>("get_standalone_game_status"),
    hub::command<contract::GameArgs, modules::StandaloneGameStatus>("launch_standalone_game"),
    hub::command<contract::GameArgs, std::nullptr_t>("open_standalone_game_page"),
    hub::command<contract::GameArgs, GameInstallStatus>("cancel_game_transfer"),
    hub::command<contract::GameArgs, GameInstallStatus>("get_game_install_status"),
    hub::command<contract::GameArgs, GameInstallStatus>("rollback_game_version"),
    hub::command<contract::GameChannelArgs, GameInstallStatus>("install_game_update"),
    hub::command<contract::GameChannelArgs, GameInstallStatus>("check_game_updates"),
};

}  // namespace zelvo::games
