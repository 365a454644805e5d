#pragma once
// The audio routing module's registration with the hub (hub/module.hpp). No command is
// routed yet; start-up builds the authority.
#include <expected>
#include <string>

#include "core/random.hpp"
#include "hub/module.hpp"
#include "modules/audio_routing/routing_authority.hpp"

namespace zelvo::audio_routing {

// Registers the one AudioRoutingAuthority, its secret drawn from `random`; a failing generator
// stops start-up with "Windows could not create the inert Zelvo Audio routing authority: ...".
[[nodiscard]] std::expected<void, std::string> start_routing_authority(const shell::StartContext& start,
                                                                       RandomSource& random);

extern const shell::ModuleDescriptor audio_routing_descriptor;

}  // namespace zelvo::audio_routing
