#pragma once
// Inside the authority (routing_authority.cpp, routing_snapshot.cpp): what its copies share.
#include <string>
#include <unordered_map>
#include <vector>

#include "core/crypto.hpp"
#include "modules/audio_routing/routing_authority.hpp"

namespace zelvo::audio_routing {

struct IssuedEndpointCandidate {
    std::string endpoint_id;
    std::string endpoint_reference;
    platform::DataFlow direction = platform::DataFlow::Render;
};

struct IssuedApplicationCandidate {
    ApplicationIdentity identity;
    std::uint64_t creation_time_100ns = 0;
    std::vector<std::string> observed_endpoint_keys;  // ascending, no duplicates
    std::uint32_t process_id = 0;
};

// The current revision and the candidates it issued; 0 until the first snapshot.
struct AuthorityState {
    std::uint64_t revision = 0;
    std::unordered_map<std::string, IssuedEndpointCandidate> endpoints;
    std::unordered_map<std::string, IssuedApplicationCandidate> applications;
};

struct AudioRoutingAuthority::Shared {
    explicit Shared(crypto::SecretBytes key) : secret(std::move(key)) {}
    Poisonable<AuthorityState> state;
    Poisonable<Coordination> operation_coordinator;
    Poisonable<Coordination> helper_coordinator;
    const crypto::SecretBytes secret;  // written once, before the authority is shared
};

inline constexpr std::string_view authority_unavailable = "the audio routing authority was unavailable";

}  // namespace zelvo::audio_routing
