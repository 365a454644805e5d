#pragma once
// The voice module's face: what its neighbours use of it. The preview render's request and
// effects, and the conversion of 16-bit PCM to float samples (the audio module's media preview).
#include "hub/module.hpp"
#include "modules/voice/voice_devices.hpp"
#include "modules/voice/voice_requests.hpp"

namespace zelvo::voice {

// The inert physical session at its place in the start-up order, the voice commands, its
// report on the voice entry of the shell snapshot and the entry's quick actions, and its close
// at exit.
extern const hub::ModuleDescriptor voice_descriptor;

}  // namespace zelvo::voice
