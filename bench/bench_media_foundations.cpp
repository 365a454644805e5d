// The media foundations' costs: the probe of a clip at the sample limit, the conversion of one
// 1920×1088 decoded frame, and decoding, editing and writing ten minutes of stereo. The
// clips are made once with the ffmpeg program under the temporary folder.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "media_fixture.hpp"

#include "apps/media/audio.hpp"
#include "apps/media/video/mf/sample.hpp"
#include "apps/media/video/mf/source_reader.hpp"

namespace {

namespace media = zelvo::apps::media;
namespace pm = zelvo::platform::media;

using zelvo::bench::media_fixture;

void probe_at_the_sample_limit(benchmark::State& state) {
    // 100 frames per second for 200 seconds makes 20,000 samples. The 64×64 picture keeps the file
    // small, so the cost lies in the number of samples and not in their size.
    const auto clip =
        media_fixture("probe-20000.mp4",
                      "-f lavfi -i testsrc2=size=64x64:rate=100:duration=200 -c:v libx264 -preset ultrafast -g 250");
    for (auto _ : state) {
        auto probe = media::probe_video(clip.string());
        // The count must equal the limit exactly, so if max_video_samples changes, the fixture's
        // rate or duration has to change with it.
        if (!probe || probe->samples_scanned != media::max_video_samples) state.SkipWithError("probe failed");
        benchmark::DoNotOptimize(probe);
    }
}
BENCHMARK(probe_at_the_sample_limit)->Unit(benchmark::kMillisecond);

void rgb32_to_rgba_1920x1088(benchmark::State& state) {
    pm::MediaType type;
    // The stored frame has 1088 rows, a multiple of 16 as video codecs use, while the display
    // aperture covers 1080. The last 8 rows are padding outside the visible picture.
    type.frame_size = pm::Ratio{1920, 1088};
    type.minimum_display_aperture = pm::Area{0, 0, 1920, 1080};
    pm::Sample frame;
    // Four bytes for each pixel over all 1088 rows, padding included: 8,355,840 bytes.
    frame.bytes.assign(1920 * 1088 * 4, 0x7F);
    for (auto _ : state) {
        auto image = media::sample_to_rgb32_image(frame, type, 0, 0);
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(rgb32_to_rgba_1920x1088)->Unit(benchmark::kMillisecond);

void decode_edit_and_write_ten_minutes(benchmark::State& state) {
    const auto sound =
        media_fixture("ten-minutes.flac", "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=600 -ac 2");
    // The peak target is in tenths of a decibel, so -10 means -1 dBFS. With a start offset and
    // both fades set as well, the pass covers trimming, fading and level adjustment together.
    const media::AudioEdit edit{.start_ms = 1000, .fade_in_ms = 500, .fade_out_ms = 500, .peak_target_decidbfs = -10};
    for (auto _ : state) {
        // Decoding belongs inside the loop: the edit takes the decoded sound by move, so nothing
        // is left for a second pass to reuse.
        auto decoded = media::decode_audio_file(sound);
        if (!decoded) state.SkipWithError("decode failed");
        auto edited = media::apply_audio_edit(std::move(*decoded), edit);
        auto wav = media::encode_audio_output(*edited, media::AudioOutputFormat::WavPcm16);
        benchmark::DoNotOptimize(wav);
    }
}
BENCHMARK(decode_edit_and_write_ten_minutes)->Unit(benchmark::kMillisecond);

}  // namespace
