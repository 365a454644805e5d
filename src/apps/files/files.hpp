#pragma once
// The files app's face: what the hub knows of it.
#include "hub/module.hpp"

namespace zelvo::apps::files {

// The files state on the apps' work port, offered to the intents; the files commands; and
// the stop of its watchers at exit.
extern const hub::ModuleDescriptor files_descriptor;

}  // namespace zelvo::apps::files
