#pragma once
// The browser module's face: what the hub knows of it.
#include "hub/module.hpp"

namespace zelvo::browser {

// The browser's store on the data folder's "browser" folder; its part of the set-up step
// builds the runtime on the host's page engine (or none) and restores the last session.
// The shell snapshot reports its figures, and a refused close of the main window hides its
// web views.
extern const hub::ModuleDescriptor browser_descriptor;

}  // namespace zelvo::browser
