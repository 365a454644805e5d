// ZelvoAudioRoutingHelper: one authenticated audio-policy request per run. Arguments are not
// read; the exit code says whether an answer was written (0), the request was refused (2) or
// the session key could not be removed from the environment (101).
#include "modules/audio_routing/routing_helper.hpp"
#include "modules/audio_routing/unsupported_policy.hpp"

int main() {
    zelvo::audio_routing::SystemHelperProcess process;
    zelvo::audio_routing::UnsupportedPolicy policy;
    return static_cast<int>(zelvo::audio_routing::run_helper(process, policy, zelvo::audio_routing::is_running_process));
}
