// The routing authority's two heavy reads: a snapshot over 128 endpoints and 256 sessions (a
// new revision, every key derived, each session's process verified), and loading a 1 MiB
// rules file of 256 rules (its canonical body, digest and validation).
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "modules/audio_routing/audio_topology.hpp"
#include "modules/audio_routing/routing_authority.hpp"
#include "platform/sim/sim_audio_system.hpp"
#include "rules_writer.hpp"

namespace {

using namespace zelvo::audio_routing;
using zelvo::platform::DataFlow;

void BM_BuildSnapshot128Endpoints256Sessions(benchmark::State& state) {
    auto system = std::make_shared<zelvo::platform::SimAudioSystem>();
    for (int i = 0; i < 128; ++i) {
        system->add({.id = "endpoint-" + std::to_string(i),
                     .name = "Output " + std::to_string(i),
                     .flow = i % 4 == 3 ? DataFlow::Capture : DataFlow::Render});
    }
    // Sessions of this process and of its parent, both of them live processes to verify.
    const auto self = static_cast<std::uint32_t>(::getpid());
    const auto parent = static_cast<std::uint32_t>(::getppid());
    for (int i = 0; i < 256; ++i) {
        system->add_session({"endpoint-" + std::to_string((i * 4) % 128), "instance-" + std::to_string(i), "session",
                             i % 2 == 0 ? self : parent, false, "Session " + std::to_string(i)});
    }
    auto port = system->topology_port();
    const auto topology = read_audio_topology(*port).value();
    const auto authority = AudioRoutingAuthority::create().value();
    for (auto _ : state) {
        auto snapshot = authority.build_snapshot(topology, routing_capabilities(std::nullopt), *port);
        benchmark::DoNotOptimize(snapshot);
    }
}
BENCHMARK(BM_BuildSnapshot128Endpoints256Sessions)->Unit(benchmark::kMillisecond);

void BM_LoadRulesFile1MiB256Rules(benchmark::State& state) {
    std::vector<ApplicationRoutingRule> rules;
    for (int i = 0; i < 256; ++i) {
        rules.push_back({"rule-" + std::to_string(i), ExecutableIdentity{std::string(64, 'a'), std::string(170, 'n')},
                         EndpointRef{"endpoint_ref_" + std::string(64, 'b'), std::string(170, 'd')},
                         RuleState::ObservedOnTarget, 1, 1700000000000});
    }
    // Each rule carries a member the loader ignores but the digest covers, sized to fill the file.
    zelvo::json::Value body = tools::rules_body(rules);
    const std::size_t base = tools::rules_file_text(body).size();
    const std::size_t note = (max_rules_file_bytes - base) / rules.size() - 32;
    for (auto& rule : body) rule["note"] = std::string(note, 'x');
    std::string text = tools::rules_file_text(body);
    text.append(max_rules_file_bytes - text.size(), ' ');
    const auto path = std::filesystem::temp_directory_path() / ("bench-rules-" + std::to_string(::getpid()) + ".json");
    std::ofstream(path, std::ios::binary) << text;
    for (auto _ : state) {
        auto loaded = load_application_rules(path);
        if (!loaded) state.SkipWithError(loaded.error().display().c_str());
        benchmark::DoNotOptimize(loaded);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    std::filesystem::remove(path);
}
BENCHMARK(BM_LoadRulesFile1MiB256Rules)->Unit(benchmark::kMillisecond);

}  // namespace
