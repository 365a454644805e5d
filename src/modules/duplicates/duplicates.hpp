#pragma once
// The duplicates finder's face: what the hub knows of it.
#include "hub/module.hpp"

namespace zelvo::duplicates {

// The scanner on the device-lease coordinator and the active-work ledger, its commands, its
// report on the shell snapshot and its quick action, and the stop of a running scan at exit.
extern const hub::ModuleDescriptor duplicates_descriptor;

}  // namespace zelvo::duplicates
