// The voice chain against the clock: "realtime" is seconds of 48 kHz audio processed per
// second of one thread's time (above 1 keeps up). Blocks of 480 samples (10 ms), as a lane
// gets them. And the level estimate of each sound-profile preset.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "services/audio_dsp/denormals.hpp"
#include "services/audio_dsp/sound_profiles.hpp"
#include "services/audio_dsp/voice_dsp_chain.hpp"

namespace {

using zelvo::audio_dsp::VoiceDspChain;
using zelvo::audio_dsp::VoiceDspSettings;

constexpr double rate = 48000;
constexpr std::size_t block = 480;

VoiceDspSettings defaults() { return {}; }

VoiceDspSettings tuning_on() {
    VoiceDspSettings s;
    s.tuneEnabled = true;
    return s;
}

VoiceDspSettings large_room() {
    VoiceDspSettings s;
    s.reverbEnabled = true;
    s.reverbMix = 0.4f;
    s.roomSize = 1;
    return s;
}

VoiceDspSettings every_feature() {
    VoiceDspSettings s = large_room();
    s.tuneEnabled = true;
    s.pitchRatio = 1.2f;
    s.robotMix = 0.3f;
    s.bitcrushMix = 0.2f;
    s.drive = 0.4f;
    return s;
}

// A voice-like test signal: a 180 Hz tone with harmonics and a slow vibrato.
std::vector<float> voice_second() {
    std::vector<float> out(static_cast<std::size_t>(rate));
    double phase = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        phase += 2 * std::numbers::pi * 180 * (1 + 0.01 * std::sin(2 * std::numbers::pi * 5 * t)) / rate;
        out[i] = static_cast<float>(0.3 * std::sin(phase) + 0.1 * std::sin(2 * phase) + 0.05 * std::sin(3 * phase));
    }
    return out;
}

void run_chain(benchmark::State& state, VoiceDspSettings (*settings)()) {
    const zelvo::audio_dsp::DenormalFlush flush;
    auto chain = VoiceDspChain::create(rate);
    if (!chain || !chain->configure(settings())) {
        state.SkipWithError("chain refused its settings");
        return;
    }
    chain->reserve_output(block);
    const std::vector<float> source = voice_second();
    std::vector<float> buffer(block);
    std::size_t at = 0;
    for (auto _ : state) {
        std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(at), block, buffer.begin());
        chain->process(buffer);
        benchmark::DoNotOptimize(buffer.data());
        at = (at + block) % source.size();
    }
    state.counters["realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations() * block) / rate, benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(run_chain, defaults, defaults);
BENCHMARK_CAPTURE(run_chain, tuning_on, tuning_on);
BENCHMARK_CAPTURE(run_chain, reverb_room_1, large_room);
BENCHMARK_CAPTURE(run_chain, all_features, every_feature);
// Four lanes at once, each thread with its own chain, as the runtime's four routes would run.
BENCHMARK_CAPTURE(run_chain, all_features_four_chains, every_feature)->Threads(4)->UseRealTime();

void estimate_preset(benchmark::State& state) {
    const auto presets = zelvo::audio_dsp::factory_sound_profiles();
    const auto& profile = presets[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(profile.id);
    for (auto _ : state) benchmark::DoNotOptimize(zelvo::audio_dsp::estimated_max_boost_db(profile));
}
BENCHMARK(estimate_preset)->DenseRange(0, 6);

}  // namespace
