// Interpreting address-bar text runs on the main thread for every address typed, so each
// input must take well under a millisecond: the URL corpus of the browser tests (hosts,
// IDNA, IPv4 forms, credentials, searches), and the longest texts the bar accepts.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "modules/browser/address.hpp"

namespace {

using zelvo::browser::interpret_address_input;
using zelvo::browser::resolve_search_template;
using zelvo::browser::SearchProvider;

std::vector<std::string> corpus() {
    std::ifstream file(ZELVO_URL_CORPUS);
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    return nlohmann::json::parse(text, nullptr, false).get<std::vector<std::string>>();
}

void interpret(benchmark::State& state, const std::vector<std::string>& inputs) {
    const auto search = resolve_search_template(SearchProvider::DuckDuckGo, std::nullopt);
    for (auto _ : state)
        for (const auto& input : inputs) benchmark::DoNotOptimize(interpret_address_input(input, search));
    // Seconds per input, shown in the unit of the row.
    state.counters["per_input"] =
        benchmark::Counter(static_cast<double>(inputs.size()),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void interpret_corpus(benchmark::State& state) { interpret(state, corpus()); }
BENCHMARK(interpret_corpus)->Unit(benchmark::kMicrosecond);

void interpret_longest(benchmark::State& state) {
    const std::string path(8192 - std::string_view("https://bücher.example/").size() - 1, 'a');
    interpret(state, {"https://bücher.example/" + path, std::string(2048, 'q'), "ü" + std::string(2046, 'q')});
}
BENCHMARK(interpret_longest)->Unit(benchmark::kMicrosecond);

}  // namespace
