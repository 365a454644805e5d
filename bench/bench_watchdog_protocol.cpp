// Writing and reading one display watchdog hello of 65,535 bytes, the longest line the
// protocol allows: the canonical writer, HMAC-SHA256, the strict reader and the check.
#include <array>
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

#include "apps/desktop/watchdog_protocol.hpp"

namespace {

using namespace zelvo::desktop;

const std::array<std::uint8_t, watchdog_key_size> key{1, 2, 3};

ProcessHello hello_with_monitor(std::string monitor) {
    return ProcessHello{
        1,
        "display-1-1",
        std::string(64, 'a'),
        7,
        9,
        WatchdogHello{1, 15000, {TopologyMode::Clone, {{std::move(monitor), 1920, 1080, 60000, 0}}, "A"}}};
}

// A hello whose line, without its line feed, is exactly the limit; escapes included.
ProcessHello largest_hello() {
    const std::size_t base = write_line(hello_with_monitor("\\"), key)->size() - 1;
    return hello_with_monitor("\\" + std::string(65535 - base, 'm'));
}

void BM_WriteHello64KiB(benchmark::State& state) {
    const ProcessHello hello = largest_hello();
    for (auto _ : state) {
        auto line = write_line(hello, key);
        benchmark::DoNotOptimize(line);
    }
}
BENCHMARK(BM_WriteHello64KiB);

void BM_ReadHello64KiB(benchmark::State& state) {
    std::string line = *write_line(largest_hello(), key);
    line.pop_back();
    for (auto _ : state) {
        auto hello = read_hello_line(line, key);
        benchmark::DoNotOptimize(hello);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_ReadHello64KiB);

}  // namespace
