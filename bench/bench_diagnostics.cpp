// Reading and validating the largest reply the diagnostics engine host accepts (65,536
// bytes): a quick scan whose four checks carry six evidence items of long values, the rest
// of the room taken by its summary. Aim: under 5 ms, a small share of the engine's 12 s.
// And one check run against the fake engine (tools/zelvo-diag-engine), from the leases to
// the validated reply: the host's own cost beside the engine's run. Aim: under 50 ms.
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/json.hpp"
#include "modules/diagnostics/engine_host.hpp"
#include "modules/diagnostics/engine_response.hpp"
#include "modules/diagnostics/response_validation.hpp"
#include "platform/linux/linux_process_launcher.hpp"

namespace {

using zelvo::json::Value;

constexpr std::size_t largest_reply = 65536;

std::string largest_quick_scan() {
    std::ifstream file(std::string(ZELVO_DIAGNOSTICS_REPLIES) + "/quick_scan.json");
    Value reply = Value::parse(std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
    for (Value& check : reply["essentials"]["checks"]) {
        Value& evidence = check["evidence"];
        while (evidence.size() < 6) evidence.push_back(evidence[0]);
        for (Value& item : evidence) item["value"] = std::string(1000, 'v');
    }
    reply["summary"] = "";
    const std::size_t room = largest_reply - reply.dump().size();
    reply["summary"] = std::string(room, 's');
    std::string text = reply.dump();
    if (text.size() != largest_reply) std::abort();
    return text;
}

void BM_ReadAndValidateLargestReply(benchmark::State& state) {
    const std::string text = largest_quick_scan();
    for (auto _ : state) {
        auto reply = zelvo::diagnostics::parse_engine_response(text);
        if (!reply) std::abort();
        auto verdict = zelvo::diagnostics::validate_diagnostic_response(*reply, "quick_scan", "pcdiag-4242-1", true);
        if (!verdict) std::abort();
        benchmark::DoNotOptimize(verdict);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadAndValidateLargestReply)->Unit(benchmark::kMicrosecond);

// The fake engine and its record in a fresh folder; answers the engine's paths and digest.
std::pair<zelvo::diagnostics::EnginePaths, std::string> install_fake_engine(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    fs::create_directories(folder);
    const zelvo::diagnostics::EnginePaths paths{folder / "ZelvoPcDiagnosticsEngine.exe",
                                                folder / "ZelvoPcDiagnosticsEngine.sha256"};
    fs::copy_file(ZELVO_FAKE_DIAG_ENGINE, paths.executable, fs::copy_options::overwrite_existing);
    std::ifstream in(paths.executable, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string digest = zelvo::hex_lower(
        zelvo::crypto::sha256(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
    std::ofstream(paths.record) << digest;
    return {paths, digest};
}

void BM_OneCheckAgainstTheFakeEngine(benchmark::State& state) {
    using namespace zelvo;
    char folder_template[] = "/tmp/zelvo-bench-diagnostics-XXXXXX";
    const std::filesystem::path folder = ::mkdtemp(folder_template);
    const auto [paths, digest] = install_fake_engine(folder);
    ::setenv("ZELVO_FAKE_DIAG_REPLIES", ZELVO_DIAGNOSTICS_REPLIES, 1);
    auto launcher = std::make_shared<platform::LinuxProcessLauncher>();
    auto coordinator = device_leases::DeviceLeaseCoordinator::create();
    auto ledger = active_work::ActiveWorkLedger::create();
    for (auto _ : state) {
        auto work =
            ledger->begin(active_work::ActiveWorkModule::ZelvoPcDiagnostics, active_work::ActiveWorkKind::LongJob);
        auto reply = diagnostics::run_pc_diagnostic_operation(
            {.owner = *device_leases::LeaseOwner::create("com.zelvo.pc-diagnostics", "pcdiag-1-1"),
             .coordinator = coordinator,
             .launcher = launcher,
             .paths = paths,
             .pinned_digest = digest,
             .request = {.protocol_version = 2,
                         .operation = "page_file_check",
                         .request_id = "pcdiag-4242-1",
                         .sample_duration_ms = 1000},
             .work = std::move(*work),
             .cancel = std::make_shared<std::atomic<bool>>(false)});
        if (!reply) std::abort();
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_OneCheckAgainstTheFakeEngine)->Unit(benchmark::kMillisecond);

}  // namespace
