// Opening a link session, as the user waits for its pairing link: the local address probe,
// the hub's session with its fresh certificate (an ECDSA P-256 key pair and its signature),
// the work ticket and the answer (aim: under 200 ms). Each session is closed again outside
// the measured time, so the limit of eight open sessions is never met.
#include <memory>

#include <benchmark/benchmark.h>

#include "apps/link/link_state.hpp"
#include "apps/shared/transport/session_hub.hpp"
#include "platform/sim/fake_environment.hpp"
#include "services/active_work/active_work.hpp"
#include "services/app_work/app_work.hpp"

namespace zelvo::apps::link {
namespace {

void open_session(benchmark::State& bench) {
    const auto folder = std::filesystem::temp_directory_path() / "zelvo-bench-link";
    LinkState state(folder, std::make_shared<transport::SessionHub>(),
                    app_work::LedgerWorkPort::create(active_work::ActiveWorkLedger::create()),
                    std::make_shared<platform::FakeEnvironment>());
    for (auto _ : bench) {
        auto opened = state.open_session(LinkScope::Transfer);
        if (!opened) {
            bench.SkipWithError("the session did not open");
            break;
        }
        benchmark::DoNotOptimize(opened->fingerprint);
        bench.PauseTiming();
        if (!state.close_session(opened->session_id)) bench.SkipWithError("the session did not close");
        bench.ResumeTiming();
    }
}
BENCHMARK(open_session)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelvo::apps::link
