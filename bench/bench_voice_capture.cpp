// The voice capture path's real-time costs: one capture callback per block in each sample
// format (conversion, mixdown, metering and the hand-off to the capture ring), and a push and
// pop through the capture ring.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "modules/voice/capture_callbacks.hpp"
#include "modules/voice/control_thread.hpp"

namespace {

using namespace zelvo::voice;

constexpr std::size_t frames = 480;  // 10 ms at 48 kHz
constexpr std::uint16_t channels = 2;

template <class T>
void capture_callback(benchmark::State& state) {
    auto ring = std::make_shared<CaptureRing>();
    auto buffers = capture_working_buffers(channels);
    CaptureCallbackState callback{std::move(buffers.conversion),
                                  std::move(buffers.mono),
                                  48000,
                                  channels,
                                  std::chrono::steady_clock::now(),
                                  std::make_shared<CaptureState>(),
                                  std::make_shared<SettingsState>(),
                                  std::make_shared<RingBuffer>(),
                                  ring,
                                  std::nullopt,
                                  0,
                                  {},
                                  {}};
    const std::vector<T> block(frames * channels, from_float_sample<T>(0.25f));
    std::vector<float> drained;
    drained.reserve(CaptureRing::slot_samples);
    for (auto _ : state) {
        on_capture_block<T>(callback, block);
        (void)ring->pop(drained);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * frames));
}
BENCHMARK(capture_callback<std::int8_t>)->Name("capture_callback/I8");
BENCHMARK(capture_callback<std::int16_t>)->Name("capture_callback/I16");
BENCHMARK(capture_callback<std::int32_t>)->Name("capture_callback/I32");
BENCHMARK(capture_callback<std::uint8_t>)->Name("capture_callback/U8");
BENCHMARK(capture_callback<std::uint16_t>)->Name("capture_callback/U16");
BENCHMARK(capture_callback<float>)->Name("capture_callback/F32");

void capture_ring_push_pop(benchmark::State& state) {
    CaptureRing ring;
    const std::vector<float> block(static_cast<std::size_t>(state.range(0)), 0.5f);
    std::vector<float> out;
    out.reserve(CaptureRing::slot_samples);
    std::uint64_t sequence = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ring.push(block, ++sequence, 0, 48000));
        benchmark::DoNotOptimize(ring.pop(out));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * block.size() * sizeof(float)));
}
BENCHMARK(capture_ring_push_pop)->Arg(480)->Arg(8192);

}  // namespace
