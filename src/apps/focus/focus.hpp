#pragma once
// The focus app's face: what the hub knows of it.
#include "hub/module.hpp"

namespace zelvo::apps::focus {

// The focus state, built at its step of start-up, and its commands.
extern const hub::ModuleDescriptor focus_descriptor;

}  // namespace zelvo::apps::focus
