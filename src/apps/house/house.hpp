#pragma once
// The house inventory's face: what the hub knows of it.
#include "hub/module.hpp"

namespace zelvo::apps::house {

// The house state, registered also as the intents' house port, and the inventory's commands.
extern const hub::ModuleDescriptor house_descriptor;

}  // namespace zelvo::apps::house
