#pragma once
// The audio routing module's face: what its neighbours use of it. The routing authority and
// the rule bindings it reports (the reconciliation), the stored application rules and their
// file (the reconciliation), and the output endpoint behind a routing snapshot's key (the
// recorder of the audio module).
#include "hub/module.hpp"
#include "modules/audio_routing/application_rules.hpp"
#include "modules/audio_routing/output_endpoint_resolver.hpp"
#include "modules/audio_routing/routing_authority.hpp"

namespace zelvo::audio_routing {

// The routing authority at its place in the start-up order, and the routing commands.
extern const hub::ModuleDescriptor audio_routing_descriptor;

}  // namespace zelvo::audio_routing
