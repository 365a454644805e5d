#pragma once
// The link app's face: what the hub knows of it.
#include "hub/module.hpp"

namespace zelvo::apps::link {

// The link state, built after the session hub, its commands, and the close of its sessions
// at exit.
extern const hub::ModuleDescriptor link_descriptor;

}  // namespace zelvo::apps::link
