// The decoding engines' costs: H.264 re-encoding of a 1280×720 clip (frames per second as a
// counter) and a 60-image GIF at 480 pixels from a video segment. The clips are made once with
// the ffmpeg program under the temporary folder.
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "media_fixture.hpp"

#include "apps/media/video/gif_segment.hpp"
#include "apps/media/video/h264_encode.hpp"

namespace {

namespace media = zelvo::apps::media;

using zelvo::bench::media_fixture;

void h264_reencode_1280x720(benchmark::State& state) {
    // Four seconds at 30 frames per second is 120 frames for each pass, with an AAC track beside
    // them.
    const auto clip = media_fixture("720p-4s.mp4",
                                    "-f lavfi -i testsrc2=size=1280x720:rate=30:duration=4 -f lavfi -i sine=duration=4 "
                                    "-c:v libx264 -preset ultrafast -c:a aac");
    const auto probe = media::probe_video(clip.string());
    if (!probe) return state.SkipWithError("probe failed");
    const auto settings = media::plan_h264_encode(*probe, {.profile = media::OutputProfile::Send});
    // The planned width must still be 1280; a plan that scaled the picture down would make the fps
    // figure describe less work.
    if (!settings || settings->width != 1280) return state.SkipWithError("planning failed");
    const auto out = std::filesystem::temp_directory_path() / "zelvo-bench-720p-out.mp4";
    std::atomic<bool> stop{false};
    // Summed over all passes, because the counter is a rate: the library divides the total by the
    // elapsed time. Ten passes of 120 frames in 20 seconds would show 60.
    std::uint64_t frames = 0;
    for (auto _ : state) {
        const auto outcome = media::encode_video_h264(clip.string(), *settings, out, stop);
        if (!outcome) return state.SkipWithError("encode failed");
        frames += outcome->frames_written;
    }
    std::filesystem::remove(out);
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
// With real time selected, the fps counter is also divided by wall-clock time, so work done on
// other threads is not left out.
BENCHMARK(h264_reencode_1280x720)->Unit(benchmark::kMillisecond)->UseRealTime();

void gif_of_60_images_at_480(benchmark::State& state) {
    const auto clip = media_fixture(
        "gif-source-7s.mp4", "-f lavfi -i testsrc2=size=1280x720:rate=30:duration=7 -c:v libx264 -preset ultrafast");
    const auto out = std::filesystem::temp_directory_path() / "zelvo-bench-60.gif";
    std::atomic<bool> stop{false};
    for (auto _ : state) {
        // The segment from 0 to 6,000 ms at 10 images per second gives the 60 images that the next
        // line insists on. The clip lasts 7 seconds, so the segment ends before the clip does.
        const auto outcome = media::encode_video_segment_gif(clip.string(), 0, 6'000, 10, out, stop);
        if (!outcome || outcome->frames != 60 || outcome->width != 480) return state.SkipWithError("GIF failed");
    }
    std::filesystem::remove(out);
}
BENCHMARK(gif_of_60_images_at_480)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
