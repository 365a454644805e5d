#pragma once
// The desktop app's face: what the hub knows of it.
#include "hub/module.hpp"

namespace zelvo::desktop {

// The state on the platform's windows, display and global hotkeys with the dispatch its fired
// shortcuts take; the desktop commands; its part of the set-up step (from then on shortcuts
// reach it), its hotkey thread stopped at the end of the loop, and the test tree's scripting
// of the simulated desktop.
extern const hub::ModuleDescriptor desktop_descriptor;

}  // namespace zelvo::desktop
