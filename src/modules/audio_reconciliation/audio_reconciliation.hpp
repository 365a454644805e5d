#pragma once
// The audio reconciliation module's registration with the hub (hub/module.hpp): the runtime,
// built at its step with <data>/audio-routing/zelvo-audio-application-rules.json, and its
// three commands.
#include "hub/module.hpp"
#include "modules/audio_reconciliation/reconciliation_runtime.hpp"

namespace zelvo::audio_reconciliation {

extern const shell::ModuleDescriptor audio_reconciliation_descriptor;

}  // namespace zelvo::audio_reconciliation
