// One routing helper round trip as the routing commands make it: the integrity record, the
// helper hashed through its descriptor, started in its boundary, the sealed probe and its
// sealed answer. The helper is the one this build staged beside the programs.
#include <filesystem>
#include <memory>

#include <benchmark/benchmark.h>

#include "modules/audio_routing/routing_helper_client.hpp"
#include "platform/linux/linux_process_launcher.hpp"
#include "platform/process_identity.hpp"

namespace {

using namespace zelvo::audio_routing;

void BM_HelperRoundTrip(benchmark::State& state) {
    const auto image = zelvo::platform::process_image_path(static_cast<std::uint32_t>(::getpid()));
    const RoutingHelperClient client{.launcher = std::make_shared<zelvo::platform::LinuxProcessLauncher>(),
                                     .resource_folder = std::filesystem::path(*image).parent_path()};
    zelvo::Poisonable<AudioRoutingAuthority::Coordination> coordinator;
    for (auto _ : state) {
        auto outcome = run_routing_helper_request(client, coordinator, CapabilityProbe{});
        if (!std::holds_alternative<helper_outcome::Completed>(outcome)) {
            state.SkipWithError("the staged helper did not answer its probe");
            break;
        }
        benchmark::DoNotOptimize(outcome);
    }
}
BENCHMARK(BM_HelperRoundTrip)->Unit(benchmark::kMillisecond);

}  // namespace
