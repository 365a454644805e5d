#pragma once
// The game commands' handlers, attached by the module's descriptor.
namespace zelvo::hub {
class CommandRegistry;
}

namespace zelvo::games {

void attach_games_commands(hub::CommandRegistry& commands);

}  // namespace zelvo::games
