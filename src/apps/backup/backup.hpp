#pragma once
// The backup app's face: what the hub knows of it.
#include "hub/module.hpp"

namespace zelvo::apps::backup {

// The backup state, built at its place in start-up, and the version list and search commands.
extern const hub::ModuleDescriptor backup_descriptor;

}  // namespace zelvo::apps::backup
