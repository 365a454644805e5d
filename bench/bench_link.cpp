// Opening a link session, as the user waits for its pairing link: the local address probe,
// the hub's session with its fresh certificate (an ECDSA P-256 key pair and its signature),
// the work ticket and the answer (aim: under 200 ms). Each session is closed again outside
// the measured time, so the limit of eight open sessions is never met.
//
// Offering a file of 1 GiB, read in pieces for its digest, beside `sha256sum` of the same file
// in the same run (aim: at least 0.8 of its throughput, ours_per_peer at most 1.25), with the
// peak resident size before and after: the offer must not hold the file in memory.
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "apps/link/link_state.hpp"
#include "apps/shared/transport/session_hub.hpp"
#include "platform/sim/fake_environment.hpp"
#include "services/active_work/active_work.hpp"
#include "services/app_work/app_work.hpp"
#include "services/handles/handles.hpp"
#include "services/handles/picker.hpp"
#include "side_by_side.hpp"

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

constexpr std::uint64_t offered_file_bytes = 1ULL << 30;

double peak_resident_mib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void offer_one_gib_file(benchmark::State& run) {
    const auto folder = std::filesystem::temp_directory_path() / "zelvo-bench-link-offer";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "picked");
    // Sparse: its zeros cost no disk to make, and both sides read the same bytes.
    const auto file = folder / "picked" / "grande.bin";
    std::ofstream(file).close();
    std::filesystem::resize_file(file, offered_file_bytes);
    LinkState link(folder / "data", std::make_shared<transport::SessionHub>(),
                   app_work::LedgerWorkPort::create(active_work::ActiveWorkLedger::create()),
                   std::make_shared<platform::FakeEnvironment>());
    HandleStore handles;
    const auto session = link.open_session(LinkScope::Transfer);
    const auto picked = link.adopt_picked_files(handles, {file});
    if (!session || !picked) {
        run.SkipWithError("no session or no handle for the file");
        return;
    }
    const OfferRequest request{.session_id = session->session_id,
                               .device_id = "bench",
                               .file_tokens = picked->tokens,
                               .revision = picked->revision};
    const double before = peak_resident_mib();
    zelvo::bench::SideBySide sides;
    for (auto _ : run) {
        sides.ours([&] {
            const auto offered = link.offer_files(handles, request);
            if (!offered || offered->offer.items.front().bytes != offered_file_bytes)
                run.SkipWithError("the file was not offered");
        });
        sides.peer([&] {
            zelvo::bench::run_command("/usr/bin/sha256sum " + zelvo::bench::quoted(file.string()) + " > /dev/null");
        });
    }
    sides.report(run, "sha256sum");
    run.counters["peak_rss_before_MiB"] = before;
    run.counters["peak_rss_after_MiB"] = peak_resident_mib();
    run.SetBytesProcessed(static_cast<std::int64_t>(run.iterations() * offered_file_bytes));
    (void)link.close_session(session->session_id);
    std::filesystem::remove_all(folder);
}
BENCHMARK(offer_one_gib_file)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace zelvo::apps::link
