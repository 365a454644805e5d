// The audio routing authority's place in the hub's start-up: one authority, built at its
// step, shared by the routing commands, the recording command and the reconciliation.
#include <memory>
#include <utility>

#include "modules/audio_routing/routing_authority_module.hpp"

namespace zelvo::audio_routing {

std::expected<void, std::string> start_routing_authority(const shell::StartContext& start, RandomSource& random) {
    auto authority = AudioRoutingAuthority::create(random);
    if (!authority)
        return std::unexpected("Windows could not create the inert Zelvo Audio routing authority: " + authority.error());
    return start.manage(std::make_shared<AudioRoutingAuthority>(std::move(*authority)));
}

namespace {
std::expected<void, std::string> start_audio_routing(const shell::StartContext& start) {
    return start_routing_authority(start, system_random());
}
}  // namespace

constinit const shell::ModuleDescriptor audio_routing_descriptor{"audio_routing", start_audio_routing};

}  // namespace zelvo::audio_routing
