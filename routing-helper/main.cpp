// ZelvoAudioRoutingHelper: one authenticated audio-policy request per run. Arguments are not
// read; the exit code says whether an answer was written (0), the request was refused (2) or
// the session key could not be removed from the environment (101).
//
// The simulated audio system is the only audio back-end so far: with its state file named in
// the environment the helper works on that machine, without it on none.
#include <cstdlib>

#include "modules/audio_routing/policy_operations.hpp"
#include "modules/audio_routing/routing_helper.hpp"
#include "modules/audio_routing/unsupported_policy.hpp"
#include "platform/sim/sim_audio_system.hpp"

namespace {

int run(zelvo::audio_routing::RoutingPolicy& policy) {
    zelvo::audio_routing::SystemHelperProcess process;
    return static_cast<int>(zelvo::audio_routing::run_helper(process, policy, zelvo::audio_routing::is_running_process));
}

}  // namespace

int main() {
    if (std::getenv("ZELVO_SIM_AUDIO_STATE") == nullptr) {
        zelvo::audio_routing::UnsupportedPolicy policy;
        return run(policy);
    }
    const auto system = zelvo::platform::SimAudioSystem::from_environment();
    const auto port = system->topology_port();
    zelvo::audio_routing::PortRoutingPolicy policy(*port);
    return run(policy);
}
