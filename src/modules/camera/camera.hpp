#pragma once
// The camera module's face: what the hub knows of it.
#include "hub/module.hpp"

namespace zelvo::camera {

// The virtual camera's readiness: a command without state.
extern const hub::ModuleDescriptor zelvocam_readiness_descriptor;

// The camera commands; its part of the set-up step builds camera safe mode and the camera
// runtime (neither starts a process), and the exit closes the runtime.
extern const hub::ModuleDescriptor camera_descriptor;

}  // namespace zelvo::camera
