// The voice runtime's audio path. Bus: one publish of a 480-sample block to N subscribers and
// one pop by each. Lanes: four DSP lanes on one raw bus taking a 48 kHz stream in 10 ms
// blocks, each block published once all four processed the one before; "realtime" is seconds
// of audio through all four lanes per second of wall time (above 1 keeps up, the lanes' idle
// pause included).
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

#include "modules/voice/audio_bus.hpp"
#include "modules/voice/dsp_lane.hpp"

namespace {

using namespace zelvo::voice;

constexpr std::uint32_t rate = 48000;
constexpr std::size_t block_samples = 480;

std::vector<float> tone() {
    std::vector<float> samples(block_samples);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 220 * static_cast<double>(i) / rate));
    return samples;
}

void BM_BusPublishAndPop(benchmark::State& state) {
    auto bus = AudioBusRegistry::create_standard();
    std::vector<std::shared_ptr<AudioBusSubscription>> subscribers;
    for (int i = 0; i < state.range(0); ++i) subscribers.push_back(*bus->subscribe("consumer-" + std::to_string(i)));
    const auto block = *AudioBlock::create(1, 0, rate, tone());
    for (auto _ : state) {
        benchmark::DoNotOptimize(bus->publish(block));
        for (const auto& subscriber : subscribers) benchmark::DoNotOptimize(subscriber->pop());
    }
}
BENCHMARK(BM_BusPublishAndPop)->Arg(1)->Arg(2)->Arg(8);

void BM_FourLanesAt48k(benchmark::State& state) {
    auto raw = AudioBusRegistry::create_standard();
    std::array<std::unique_ptr<DspLane>, 4> lanes;
    std::array<std::shared_ptr<AudioBusSubscription>, 4> outputs;
    const auto profile = *DspLaneProfile::create("hub-mica-clean", 1, zelvo::audio_dsp::VoiceDspSettings{});
    const std::array<std::string, 4> ids = {"zelvo-mic-a", "zelvo-mic-b", "zelvo-mic-c", "zelvo-mic-d"};
    for (std::uint8_t slot = 0; slot < 4; ++slot) {
        auto processed = AudioBusRegistry::create_standard();
        outputs[slot] = *processed->subscribe("monitor");
        lanes[slot] = std::move(*DspLane::start(slot, profile, *raw->subscribe(ids[slot]), processed));
    }
    const std::vector<float> samples = tone();
    std::uint64_t sequence = 0;
    for (auto _ : state) {
        ++sequence;
        raw->publish(*AudioBlock::create(sequence, 0, rate, samples));
        for (const auto& lane : lanes)
            while (lane->counters().frames < sequence) std::this_thread::yield();
        for (const auto& output : outputs) benchmark::DoNotOptimize(output->pop());
    }
    for (const auto& lane : lanes) (void)lane->stop();
    state.counters["realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations() * block_samples) / rate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FourLanesAt48k)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
