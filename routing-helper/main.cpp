// ZelvoAudioRoutingHelper: one authenticated audio-policy request per run. Arguments are not
// read; the exit code says whether an answer was written (0), the request was refused (2) or
// the session key could not be removed from the environment (101).
//
// The policy acts on the audio system the hub would choose: the sound server when one answers,
// the simulated system when its state file is named in the environment; without either, on none.
#include <cstdlib>

#include "modules/audio_routing/policy_operations.hpp"
#include "modules/audio_routing/routing_helper.hpp"
#include "modules/audio_routing/unsupported_policy.hpp"
#include "platform/audio_topology_port.hpp"
#include "platform/backends.hpp"

namespace {

int run(zelvo::audio_routing::RoutingPolicy& policy) {
    zelvo::audio_routing::SystemHelperProcess process;
    return static_cast<int>(
        zelvo::audio_routing::run_helper(process, policy, zelvo::audio_routing::is_running_process));
}

}  // namespace

int main() {
    const auto port = zelvo::platform::make_audio_topology();
    if (port == nullptr) {
        zelvo::audio_routing::UnsupportedPolicy policy;
        return run(policy);
    }
    zelvo::audio_routing::PortRoutingPolicy policy(*port);
    return run(policy);
}
