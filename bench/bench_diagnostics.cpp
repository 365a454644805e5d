// Reading and validating the largest reply the diagnostics engine host accepts (65,536
// bytes): a quick scan whose four checks carry six evidence items of long values, the rest
// of the room taken by its summary. Aim: under 5 ms, a small share of the engine's 12 s.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "modules/diagnostics/engine_response.hpp"
#include "modules/diagnostics/response_validation.hpp"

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

}  // namespace
