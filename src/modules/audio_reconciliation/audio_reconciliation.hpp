#pragma once
// The audio reconciliation module's face: what the hub knows of it.
#include "hub/module.hpp"

namespace zelvo::audio_reconciliation {

// The runtime, built at its step with <data>/audio-routing/zelvo-audio-application-rules.json;
// its three commands; what it adds to the audio entry of the shell snapshot and its stop
// action there; and its stop at exit.
extern const hub::ModuleDescriptor audio_reconciliation_descriptor;

}  // namespace zelvo::audio_reconciliation
