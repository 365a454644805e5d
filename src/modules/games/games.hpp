#pragma once
// The games module: managed games installed, updated, checked and rolled back from the hub's
// signed game catalogue, under <local app data>/Zelvo/games.
#include "hub/module.hpp"
#include "modules/games/game_activation.hpp"
#include "modules/games/game_catalog_check.hpp"
#include "modules/games/game_install_controller.hpp"
#include "modules/games/game_records.hpp"
#include "modules/games/game_views.hpp"

namespace zelvo::games {

extern const hub::ModuleDescriptor games_descriptor;

}  // namespace zelvo::games
