// The stream-copy operations beside the ffmpeg program doing the same job on the same file:
// a lossless cut of 40 of 60 seconds and the removal of the sound track, of a 1280×720 clip
// at 30 frames per second with AAC sound. Each iteration runs both, so the counters give the
// two times and their ratio (ours ÷ ffmpeg's) from one run; ffmpeg's time includes starting
// the program. The clip is made once under the temporary folder.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <benchmark/benchmark.h>

#include "apps/media/video/remux.hpp"

namespace {

namespace media = zelvo::apps::media;
using Clock = std::chrono::steady_clock;

std::filesystem::path fixture() {
    const auto path = std::filesystem::temp_directory_path() / "zelvo-bench-remux-720p.mp4";
    if (!std::filesystem::exists(path)) {
        const std::string command =
            "ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30:duration=60 -f lavfi -i "
            "sine=frequency=440:sample_rate=48000:duration=60 -ac 2 -c:v libx264 -preset ultrafast -g 60 -bf 2 "
            "-pix_fmt yuv420p -c:a aac '" +
            path.string() + "'";
        if (std::system(command.c_str()) != 0) std::abort();
    }
    return path;
}

std::filesystem::path output(const std::string& name) {
    return std::filesystem::temp_directory_path() / ("zelvo-bench-remux-" + name);
}

double seconds_of(const std::function<bool()>& run, bool& ok) {
    const auto start = Clock::now();
    ok = run() && ok;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void beside_ffmpeg(benchmark::State& state, const std::function<bool()>& ours, const std::string& ffmpeg_arguments) {
    const std::string command = "ffmpeg -v error -y " + ffmpeg_arguments;
    double ours_total = 0;
    double ffmpeg_total = 0;
    bool ok = true;
    for (auto _ : state) {
        ours_total += seconds_of(ours, ok);
        ffmpeg_total += seconds_of([&] { return std::system(command.c_str()) == 0; }, ok);
    }
    if (!ok) state.SkipWithError("a run failed");
    const auto runs = static_cast<double>(state.iterations());
    state.counters["zelvo_ms"] = ours_total / runs * 1000;
    state.counters["ffmpeg_ms"] = ffmpeg_total / runs * 1000;
    state.counters["ratio"] = ffmpeg_total > 0 ? ours_total / ffmpeg_total : 0;
}

void lossless_cut_beside_ffmpeg(benchmark::State& state) {
    const auto clip = fixture();
    const auto probe = media::probe_video(clip.string());
    if (!probe) {
        state.SkipWithError("probe failed");
        return;
    }
    const auto plan = media::plan_lossless_cut(*probe, 10'000, 50'000);
    if (!plan) {
        state.SkipWithError("no plan");
        return;
    }
    const std::atomic<bool> not_stopped{false};
    beside_ffmpeg(
        state,
        [&] { return media::copy_video_interval(clip.string(), *plan, output("cut.mp4"), not_stopped).has_value(); },
        "-ss 10 -to 50 -i '" + clip.string() + "' -c copy '" + output("ffmpeg-cut.mp4").string() + "'");
}
BENCHMARK(lossless_cut_beside_ffmpeg)->Unit(benchmark::kMillisecond)->Iterations(5);

void track_removal_beside_ffmpeg(benchmark::State& state) {
    const auto clip = fixture();
    const std::atomic<bool> not_stopped{false};
    beside_ffmpeg(
        state, [&] { return media::remove_track(clip.string(), 1, output("removed.mp4"), not_stopped).has_value(); },
        "-i '" + clip.string() + "' -map 0:v -c copy '" + output("ffmpeg-removed.mp4").string() + "'");
}
BENCHMARK(track_removal_beside_ffmpeg)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
