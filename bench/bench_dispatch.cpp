// Routing cost of the command table: every name, and misses that end at the length check
// (11 and 38 bytes), at an empty length bucket (13 bytes) and after a full bucket (25 bytes).
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "hub/command_table.hpp"

namespace {

using zelvo::hub::command_table;
using zelvo::hub::find_command;

void route_every_name(benchmark::State& state) {
    std::vector<std::string> names;
    for (const auto& command : command_table()) names.emplace_back(command.name);
    for (auto _ : state) {
        for (const auto& name : names) benchmark::DoNotOptimize(find_command(name));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * names.size()));
}
BENCHMARK(route_every_name);

void route_miss(benchmark::State& state) {
    const std::string name(static_cast<std::size_t>(state.range(0)), 'z');
    for (auto _ : state) benchmark::DoNotOptimize(find_command(name));
}
BENCHMARK(route_miss)->Arg(11)->Arg(13)->Arg(25)->Arg(38);

}  // namespace
