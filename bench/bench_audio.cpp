// The audio module against the clock: a 15-second stereo system-audio render, a 15-second
// voice render with tuning (each from a clip captured on the simulated system, both WAV data
// URLs with their digests included), and the inspection of a 2 GiB sparse file, which is
// refused by its contents after the headers are read, so it shows that nothing reads the body.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "modules/audio/media_preview.hpp"
#include "platform/sim/sim_audio_system.hpp"
#include "services/audio_inspection/audio_inspection.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zelvo;

// Captures one clip in its constructor and holds it for a whole benchmark, so a render loop times
// only the engine's work on a recording already made. Its folder is named by process id, which
// keeps two runs at the same time apart.
struct Clip {
    fs::path folder = fs::temp_directory_path() / ("zelvo-bench-audio-" + std::to_string(::getpid()));
    std::shared_ptr<platform::SimAudioSystem> system = std::make_shared<platform::SimAudioSystem>();
    std::shared_ptr<audio::MediaPreviewEngine> engine;

    explicit Clip(audio::MediaPreviewKind kind) {
        const bool voice = kind == audio::MediaPreviewKind::Voice;
        platform::SimEndpoint endpoint{.id = "device", .name = "Device"};
        // The endpoint's flow must match the kind: a voice is recorded from an input, system audio
        // from what an output plays.
        endpoint.flow = voice ? platform::DataFlow::Capture : platform::DataFlow::Render;
        system->add(endpoint);
        system->set_default(endpoint.flow, "device");
        audio::MediaPreviewOptions options;
        options.recorder.capture = system->audio_capture();
        engine = audio::MediaPreviewEngine::create(device_leases::DeviceLeaseCoordinator::create(),
                                                   active_work::ActiveWorkLedger::create(), folder, options);
        const std::uint16_t channels = voice ? 1 : 2;
        std::vector<float> samples(std::size_t{15 * 48000} * channels);
        // Samples are interleaved, and the integer division gives both channels of a frame the
        // same value: in stereo, i = 2 and i = 3 both give frame 1, 0.8 * sin(0.03), about 0.024.
        // Stereo holds 1,440,000 samples, mono 720,000.
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.8f * static_cast<float>(std::sin(0.03 * static_cast<double>(i / channels)));
        // The whole clip goes in as a single packet, queued before the capture starts; the loop
        // below polls until it has been taken.
        system->queue_capture_packets("device", {{std::move(samples), {}}});
        (void)engine->start_capture(kind, 15);
        while (system->capture_packet_waiting("device")) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // A packet that has left the queue is not thereby known to be recorded, so the capture
        // runs a little longer before it is stopped.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        (void)engine->stop_capture();
    }
    ~Clip() {
        (void)engine->clear();
        // The error_code overload reports a failed removal without throwing, since an exception
        // leaving a destructor would end the process.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

void BM_SystemAudioRender15s(benchmark::State& state) {
    Clip clip(audio::MediaPreviewKind::SystemAudio);
    for (auto _ : state) {
        auto rendered = clip.engine->render_audio_preview(100, audio_dsp::AudioPreviewEffect::Compressor);
        if (!rendered) state.SkipWithError(rendered.error().c_str());
        benchmark::DoNotOptimize(rendered);
    }
}
BENCHMARK(BM_SystemAudioRender15s)->Unit(benchmark::kMillisecond);

// The clip here is mono, with half the samples of the system-audio one, so the two times do not
// compare directly.
void BM_VoiceRenderWithTuning15s(benchmark::State& state) {
    Clip clip(audio::MediaPreviewKind::Voice);
    audio_dsp::VoicePreviewRenderRequest request;
    request.intensityPercent = 100;
    request.tuning =
        audio_dsp::VoicePreviewTuning{.enabled = true, .key = 0, .scale = 0, .amount = 1, .speed = 0.5f, .humanize = 0};
    for (auto _ : state) {
        auto rendered = clip.engine->render_voice_preview(request);
        if (!rendered) state.SkipWithError(rendered.error().c_str());
        benchmark::DoNotOptimize(rendered);
    }
}
BENCHMARK(BM_VoiceRenderWithTuning15s)->Unit(benchmark::kMillisecond);

void BM_InspectSparse2GiB(benchmark::State& state) {
    const fs::path path = fs::temp_directory_path() / ("zelvo-bench-sparse-" + std::to_string(::getpid()) + ".wav");
    std::ofstream(path).close();
    // Extending an empty file by truncate writes no data: the bytes read as zeros, with no WAV
    // header behind the .wav name.
    if (::truncate(path.c_str(), static_cast<off_t>(audio_inspection::inspection_size_limit)) != 0)
        state.SkipWithError("truncate");
    for (auto _ : state) benchmark::DoNotOptimize(audio_inspection::inspect_audio_file(path));
    fs::remove(path);
}
BENCHMARK(BM_InspectSparse2GiB)->Unit(benchmark::kMillisecond);

}  // namespace
