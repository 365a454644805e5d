#pragma once
// The clipboard app's face: what the hub knows of it.
#include "hub/module.hpp"

namespace zelvo::apps::clipboard {

// The clipboard state on the apps' work port and the platform's clipboard, its commands, and
// the stop of a running collector at exit.
extern const hub::ModuleDescriptor clipboard_descriptor;

}  // namespace zelvo::apps::clipboard
