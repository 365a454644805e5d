// H.264 re-encoding: the planning table, and encodes of ffmpeg-made clips checked with ffprobe
// (size, rate, sync with the copied sound, rotation, intervals, stop and limits).
#include <atomic>
#include <chrono>
#include <cmath>
#include <span>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/media/video/h264_encode.hpp"
#include "media_fixtures.hpp"
#include "support/english_messages.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::media {
namespace {

using testing::english;
using testing::english_interval_error;
using testing::english_key;

// Fills only the probe fields that the planning table varies. The defaults describe a one-minute
// video at 30/1 frames per second, so a case names a duration or rate only when it is about that.
VideoProbe probe_of(std::uint32_t width, std::uint32_t height, std::optional<std::uint64_t> duration_ms = 60'000,
                    std::optional<std::uint32_t> rate_numerator = 30,
                    std::optional<std::uint32_t> rate_denominator = 1) {
    VideoProbe probe;
    probe.display_width = width;
    probe.display_height = height;
    probe.duration_ms = duration_ms;
    probe.frame_rate_numerator = rate_numerator;
    probe.frame_rate_denominator = rate_denominator;
    return probe;
}

// One row of the planning table. An empty error means that planning must succeed with the four
// numbers; otherwise the numbers are not looked at and the message must match.
struct PlanCase {
    std::string name;
    VideoProbe probe;
    H264Request request;
    // Expected: width, height, fps, bitrate; or the error text.
    std::uint32_t width = 0, height = 0, fps = 0, bitrate = 0;
    std::string error{};
};

// The sides are swapped for odd turns before the cap applies: 1080 × 1920 turned once is 1920 ×
// 1080, then 1280 × 720 under Send. Scaling only ever shrinks, and odd sides go down to even ones,
// because 4:2:0 chroma has half the luma's width and height. An explicit longer side replaces the
// profile's cap but keeps its bit rate.
TEST(PlanH264Encode, FixesSizeRateAndBitRate) {
    using enum OutputProfile;
    // Lets a ten-minute video be planned for its first minute only. The 1 MB limit then gives
    // 133,333 bit/s, as for a one-minute video, and not the 50,000 of the whole.
    const EncodeInterval interval_0_60s{0, 60'000};
    // Frame rates are rounded to whole numbers and held between 1 and 120, with 30 when the rate
    // is missing or its denominator is zero. A size limit becomes a bit rate: 1,000,000 × 8 / 60 s
    // = 133,333. Over ten minutes that would be 13,333, which is raised to 50,000. The limit can
    // lower the profile's rate but not raise it. The sliver, 1000 × 17 at a longer side of 500,
    // would be about 8 pixels high and is refused.
    const PlanCase cases[] = {
        {"send caps 1080p", probe_of(1920, 1080), {.profile = Send}, 1280, 720, 30, 2'500'000},
        {"keep never enlarges", probe_of(1920, 1080), {.profile = Keep}, 1920, 1080, 30, 12'000'000},
        {"site", probe_of(3840, 2160), {.profile = Site}, 1920, 1080, 30, 6'000'000},
        {"portrait turned once", probe_of(1080, 1920), {.profile = Send, .quarter_turns = 1}, 1280, 720, 30, 2'500'000},
        {"landscape turned once",
         probe_of(1920, 1080),
         {.profile = Send, .quarter_turns = 1},
         720,
         1280,
         30,
         2'500'000},
        {"half turn keeps the sides",
         probe_of(640, 360),
         {.profile = Send, .quarter_turns = 2},
         640,
         360,
         30,
         2'500'000},
        {"explicit side replaces the cap",
         probe_of(1920, 1080),
         {.profile = Send, .longer_side = 1600},
         1600,
         900,
         30,
         2'500'000},
        {"explicit side never enlarges",
         probe_of(1920, 1080),
         {.profile = Send, .longer_side = 4096},
         1920,
         1080,
         30,
         2'500'000},
        {"explicit side 16", probe_of(1920, 1920), {.profile = Send, .longer_side = 16}, 16, 16, 30, 2'500'000},
        {"odd sides rounded down", probe_of(1279, 721), {.profile = Send}, 1278, 720, 30, 2'500'000},
        {"29.97 fps", probe_of(640, 360, 60'000, 30'000, 1'001), {}, 640, 360, 30, 2'500'000},
        {"23.976 fps", probe_of(640, 360, 60'000, 24'000, 1'001), {}, 640, 360, 24, 2'500'000},
        {"1000 fps", probe_of(640, 360, 60'000, 1'000, 1), {}, 640, 360, 120, 2'500'000},
        {"no rate", probe_of(640, 360, 60'000, std::nullopt, std::nullopt), {}, 640, 360, 30, 2'500'000},
        {"zero denominator", probe_of(640, 360, 60'000, 25, 0), {}, 640, 360, 30, 2'500'000},
        {"tiny rate", probe_of(640, 360, 60'000, 1, 10), {}, 640, 360, 1, 2'500'000},
        {"1 MB over a minute", probe_of(640, 360), {.size_limit_bytes = 1'000'000}, 640, 360, 30, 133'333},
        {"1 MB over ten minutes is raised to 50 kbit/s",
         probe_of(640, 360, 600'000),
         {.size_limit_bytes = 1'000'000},
         640,
         360,
         30,
         50'000},
        {"the limit uses the interval",
         probe_of(640, 360, 600'000),
         {.interval = interval_0_60s, .size_limit_bytes = 1'000'000},
         640,
         360,
         30,
         133'333},
        {"a generous limit keeps the profile's rate",
         probe_of(640, 360),
         {.size_limit_bytes = 1'000'000'000},
         640,
         360,
         30,
         2'500'000},
        {"a limit whose bits overflow", probe_of(640, 360), {.size_limit_bytes = UINT64_MAX}, 640, 360, 30, 2'500'000},
        {"no duration, no cap", probe_of(640, 360, std::nullopt), {.size_limit_bytes = 1'000}, 640, 360, 30, 2'500'000},
        {"a zero limit is no limit", probe_of(640, 360), {.size_limit_bytes = 0}, 640, 360, 30, 2'500'000},
        {"four turns",
         probe_of(640, 360),
         {.quarter_turns = 4},
         0,
         0,
         0,
         0,
         english_interval_error("backend.media.encode.rotationCanOnlyBe")},
        {"start after end",
         probe_of(640, 360),
         {.interval = EncodeInterval{5'000, 5'000}},
         0,
         0,
         0,
         0,
         english_interval_error("backend.media.encode.startMustBeBefore")},
        {"end past the video",
         probe_of(640, 360, 4'000),
         {.interval = EncodeInterval{1'000, 5'000}},
         0,
         0,
         0,
         0,
         english_interval_error("backend.media.encode.videoIsOnlyMs", {{"durationMs", "00:04"}})},
        {"side 15",
         probe_of(1920, 1080),
         {.longer_side = 15},
         0,
         0,
         0,
         0,
         english_interval_error("backend.media.encode.longerSideMustBe")},
        {"side 4097",
         probe_of(1920, 1080),
         {.longer_side = 4097},
         0,
         0,
         0,
         0,
         english_interval_error("backend.media.encode.longerSideMustBe")},
        {"a sliver",
         probe_of(1000, 17),
         {.longer_side = 500},
         0,
         0,
         0,
         0,
         english_interval_error("backend.media.encode.theseDimensionsAreToo")},
        {"no picture",
         probe_of(0, 0),
         {},
         0,
         0,
         0,
         0,
         english_interval_error("backend.media.encode.theseDimensionsAreToo")},
    };
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto settings = plan_h264_encode(c.probe, c.request);
        // A refused plan has no settings to compare, so the row ends after the message check. The
        // message is turned into English first, as the expected text is English.
        if (!c.error.empty()) {
            ASSERT_FALSE(settings.has_value());
            EXPECT_EQ(english(settings.error().message()), c.error);
            continue;
        }
        // GoogleTest evaluates what follows << only when the assertion fails, so error() is not
        // called on a plan that succeeded.
        ASSERT_TRUE(settings.has_value()) << english(settings.error().message());
        EXPECT_EQ(settings->width, c.width);
        EXPECT_EQ(settings->height, c.height);
        EXPECT_EQ(settings->fps, c.fps);
        EXPECT_EQ(settings->bitrate, c.bitrate);
        // These fields must come through exactly as requested, even where planning gave them no
        // effect: a size limit of 0 is still 0 in the settings, and a limit too generous to lower
        // the bit rate is kept.
        EXPECT_EQ(settings->quarter_turns, c.request.quarter_turns);
        EXPECT_EQ(settings->interval, c.request.interval);
        EXPECT_EQ(settings->size_limit_bytes, c.request.size_limit_bytes);
    }
}

TEST(PlanH264Encode, PassesTheHardwareChoiceThrough) {
    // Tries both values, so a plan that ignored the request and always gave the same answer would
    // fail one round.
    for (const bool hardware : {false, true}) {
        const auto settings = plan_h264_encode(probe_of(640, 360), H264Request{.allow_hardware = hardware});
        ASSERT_TRUE(settings.has_value());
        EXPECT_EQ(settings->allow_hardware, hardware);
    }
}

// The picture is 4 × 2, so a turn that forgot to swap width and height would show. One clockwise
// turn reads the left column from the bottom up: 4, 0, then 5, 1. A chroma row of two becomes a
// column of two, whose bytes keep their order after one turn and are reversed after three, which
// tells the two directions apart.
TEST(TurnI420, TurnsEveryPlaneClockwise) {
    // 4 × 2: the luma values are their places in reading order; each chroma plane is 2 × 1.
    const std::vector<std::uint8_t> picture{0, 1, 2, 3, 4, 5, 6, 7, 100, 101, 200, 201};
    const struct {
        std::uint8_t turns;
        std::vector<std::uint8_t> turned;
    } cases[] = {
        {0, picture},
        {1, {4, 0, 5, 1, 6, 2, 7, 3, 100, 101, 200, 201}},  // 2 × 4, the top left now top right
        {2, {7, 6, 5, 4, 3, 2, 1, 0, 101, 100, 201, 200}},
        {3, {3, 7, 2, 6, 1, 5, 0, 4, 101, 100, 201, 200}},  // the top left now bottom left
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.turns));
        EXPECT_EQ(turn_i420(picture, 4, 2, c.turns), c.turned);
    }
}

// Counts the packets of one stream whose presentation time is not negative. ffprobe prints one
// time per line, so a leading minus marks a packet before zero; blank lines are skipped.
std::uint64_t packets_from_zero(const std::filesystem::path& file, const std::string& stream) {
    std::istringstream lines(testing::probe_media(
        {"-select_streams", stream, "-show_entries", "packet=pts", "-of", "csv=p=0", file.string()}));
    std::uint64_t count = 0;
    for (std::string line; std::getline(lines, line);) count += !line.empty() && line[0] != '-';
    return count;
}

// Keeps the output path next to the result, so a test can inspect the file after a success or
// check that it is gone after a failure.
struct Encoded {
    std::expected<EncodeOutcome, VideoError> outcome;
    std::filesystem::path file;
};

// Takes the route the encoder expects: probe the clip, then plan from that probe. It uses EXPECT_
// macros because GoogleTest's ASSERT_ macros can only be used in functions that return void.
EncodeSettings settings_for(const std::filesystem::path& clip, const H264Request& request) {
    const auto probe = probe_video(clip.string());
    EXPECT_TRUE(probe.has_value());
    auto settings = plan_h264_encode(*probe, request);
    EXPECT_TRUE(settings.has_value()) << english(settings.error().message());
    return *settings;
}

// Runs one encode that nothing interrupts: the stop flag belongs to this call and stays false. The
// output is named after the clip, so encoding the same clip again in the same directory writes to
// the same path.
Encoded encode(const testing::TempDir& dir, const std::filesystem::path& clip, const EncodeSettings& settings,
               std::uint64_t sample_limit = max_video_samples) {
    std::atomic<bool> stop{false};
    const auto out = dir / (clip.stem().string() + "-out.mp4");
    return Encoded{encode_video_h264(clip.string(), settings, out, stop, sample_limit), out};
}

TEST(EncodeVideoH264, WritesThePlannedSizeAndRateAndCopiesTheSound) {
    testing::TempDir dir;
    const auto clip =
        testing::make_clip(dir / "clip.mp4", {.seconds = 2, .size = "640x360", .sound = testing::ClipSound::Aac});
    // Asks for half the clip's longer side, which makes 640 × 360 into 320 × 180 and so exercises
    // real scaling. Two seconds at 25 frames per second must give 50 frames and a duration of
    // 2,000 ms.
    const EncodeSettings settings = settings_for(clip, {.profile = OutputProfile::Send, .longer_side = 320});
    const Encoded run = encode(dir, clip, settings);
    ASSERT_TRUE(run.outcome.has_value()) << english(run.outcome.error().message());
    const EncodeOutcome& outcome = *run.outcome;

    EXPECT_EQ(testing::ffprobe_stream_entry(run.file, "v:0", "codec_name"), "h264");
    EXPECT_EQ(testing::ffprobe_stream_entry(run.file, "v:0", "width"), "320");
    EXPECT_EQ(testing::ffprobe_stream_entry(run.file, "v:0", "height"), "180");
    EXPECT_EQ(testing::ffprobe_stream_entry(run.file, "v:0", "avg_frame_rate"), "25/1");
    EXPECT_EQ(testing::ffprobe_frame_count(run.file), 50u);
    EXPECT_EQ(outcome.frames_written, 50u);
    EXPECT_EQ(testing::ffprobe_stream_entry(run.file, "a:0", "codec_name"), "aac");
    // The outcome's own counts are compared with what ffprobe finds in the file, so a wrong count
    // is caught even when the file itself is right.
    EXPECT_EQ(outcome.audio_copied, testing::ffprobe_packet_count(run.file, "a:0"));
    // Every sound packet from 0 on is carried; the encoder's priming packet before 0 is not.
    EXPECT_EQ(outcome.audio_copied, packets_from_zero(clip, "a:0"));
    EXPECT_EQ(outcome.width, 320u);
    EXPECT_EQ(outcome.height, 180u);
    EXPECT_EQ(outcome.duration_ms, 2'000u);
    EXPECT_EQ(outcome.measured_bytes, std::filesystem::file_size(run.file));
    EXPECT_EQ(outcome.engine, "MP4 writer of FFmpeg's libraries (H.264 re-encoding)");
    EXPECT_THAT(outcome.encoder_sentence, ::testing::StartsWith("Encoded with libx264"));
    EXPECT_THAT(outcome.encoder_sentence, ::testing::EndsWith("(software)."));
    EXPECT_FALSE(outcome.hardware);
    // The outcome doubles as the promise that the file is verified against, so a good encode must
    // pass its own check.
    EXPECT_TRUE(verify_encoded_video(run.file.string(), outcome).has_value());
}

TEST(EncodeVideoH264, HoldsThePlannedRateSoThePictureKeepsPaceWithTheSound) {
    // Source rates that planning rounds: frames are repeated or dropped, never re-timed, so
    // the picture lasts as long as the sound.
    struct Case {
        std::string rate;
        std::uint32_t fps;
    };
    // Halves round up: 7.5 becomes 8, 12.5 becomes 13 and 30.5 becomes 31. At 7.5 the source has
    // 30 frames in 4 s and the output needs 32; merely playing the 30 at 8 per second would end at
    // 3.75 s, a quarter of a second before the sound.
    const Case cases[] = {{"15/2", 8}, {"30000/1001", 30}, {"25/2", 13}, {"61/2", 31}};
    testing::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        const auto clip = testing::make_clip(dir / "clip.mp4", {.seconds = 4,
                                                                .size = "160x90",
                                                                .rate = c.rate,
                                                                .key_interval = 10,
                                                                .b_frames = 0,
                                                                .sound = testing::ClipSound::Aac});
        const EncodeSettings settings = settings_for(clip, {});
        ASSERT_EQ(settings.fps, c.fps);
        const Encoded run = encode(dir, clip, settings);
        ASSERT_TRUE(run.outcome.has_value()) << english(run.outcome.error().message());
        // The last source frame may cover one more output moment just before 4 s.
        EXPECT_EQ(testing::ffprobe_frame_count(run.file), run.outcome->frames_written);
        EXPECT_NEAR(run.outcome->frames_written, c.fps * 4, 1);
        const double one_frame = 1.0 / c.fps;
        const double video = testing::ffprobe_number(run.file, "v:0", "duration");
        const double sound = testing::ffprobe_number(run.file, "a:0", "duration");
        // The tolerance is one and a half output frames: one for the extra or missing frame
        // allowed above and half for rounding in the stored durations.
        EXPECT_NEAR(video, 4.0, 1.5 * one_frame);
        EXPECT_NEAR(video, sound, 1.5 * one_frame);
    }
}

// Presentation times of the decoded frames of the first video stream, in seconds.
std::vector<double> frame_times(const std::filesystem::path& file) {
    // frame=pts_time asks for decoded frames rather than packets, so with B-frames the times come
    // in display order and can be compared with n / fps one by one.
    std::istringstream lines(testing::probe_media(
        {"-select_streams", "v:0", "-show_entries", "frame=pts_time", "-of", "csv=p=0", file.string()}));
    std::vector<double> times;
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) times.push_back(std::stod(line));
    return times;
}

TEST(EncodeVideoH264, StandsEachFrameOnItsMomentAndShowsTheSourceFrameDueThen) {
    // Output frame n stands at n / fps and shows the latest source frame at or before
    // start + n / fps: frame k of a num/den source stands at k × den / num.
    struct Case {
        std::string rate;
        std::uint64_t num, den;
        std::uint32_t fps;
        std::optional<EncodeInterval> interval;
        std::uint32_t frames;
    };
    // A 4 s clip gives 4 × fps frames, apart from the 30000/1001 row. The cut keeps 1 s, hence 30
    // frames. The B-frames requested for these clips mean pictures are stored in another order
    // than they are shown, so an encoder that took them in stored order would show the wrong ones.
    const Case cases[] = {
        {"30", 30, 1, 30, std::nullopt, 120},
        // The last source frame lasts until 4.004 s and so covers the moment 4 s.
        {"30000/1001", 30'000, 1'001, 30, std::nullopt, 121},
        {"25", 25, 1, 25, std::nullopt, 100},
        {"24", 24, 1, 24, std::nullopt, 96},
        {"30", 30, 1, 30, EncodeInterval{2'500, 3'500}, 30},
    };
    // Small pictures keep it cheap to hold all decoded frames in memory: four bytes per pixel make
    // 96 × 64 × 4 = 24,576 bytes each. The size string given to make_clip has to match these two
    // numbers.
    constexpr std::uint32_t width = 96, height = 64;
    constexpr std::size_t frame_bytes = std::size_t{width} * height * 4;
    testing::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate + (c.interval ? " cut" : ""));
        const auto clip = testing::make_clip(
            dir / "clip.mp4", {.seconds = 4, .size = "96x64", .rate = c.rate, .key_interval = 10, .b_frames = 2});
        const EncodeSettings settings = settings_for(clip, {.interval = c.interval});
        ASSERT_EQ(settings.fps, c.fps);
        const Encoded run = encode(dir, clip, settings);
        ASSERT_TRUE(run.outcome.has_value()) << english(run.outcome.error().message());
        EXPECT_EQ(run.outcome->frames_written, c.frames);

        const std::vector<double> times = frame_times(run.file);
        ASSERT_EQ(times.size(), c.frames);
        // Half a millisecond is far below the shortest frame here, 33 ms, so a frame placed one
        // step off cannot pass, while rounding in the stored times can.
        for (std::size_t n = 0; n < times.size(); ++n)
            ASSERT_NEAR(times[n], static_cast<double>(n) / c.fps, 0.0005) << "frame " << n;

        const auto source = testing::ffmpeg_rgba_frames(clip, frame_bytes);
        const auto output = testing::ffmpeg_rgba_frames(run.file, frame_bytes);
        ASSERT_EQ(output.size(), c.frames);
        // The source frame on screen when the interval starts: 2,500 × 30 / 1,000 = 75. Adding a
        // separately rounded-down step to it below is exact when the start lands on a source
        // frame, as it does here.
        const std::uint64_t first = c.interval ? c.interval->start_ms * c.num / (1'000 * c.den) : 0;
        const auto bytes = [](const std::string& picture) {
            return std::span(reinterpret_cast<const std::uint8_t*>(picture.data()), picture.size());
        };
        // At 30000/1001, output frame 1 stands at 33.33 ms while source frame 1 starts at 33.37
        // ms. The formula gives 30,000 / 30,030, rounded down to 0, so source frame 0 is shown a
        // second time. Output frame 120 gives 119.88, so it shows 119, the last source frame.
        for (std::uint64_t n = 0; n < output.size(); ++n) {
            const std::uint64_t due =
                std::min<std::uint64_t>(first + n * c.num / (std::uint64_t{c.fps} * c.den), source.size() - 1);
            // The nearest of the neighbouring source pictures is the one due.
            const double shown = testing::mean_rgb_difference(bytes(output[n]), bytes(source[due]));
            // Encoding is lossy, so the pictures are not compared for equality. The output must be
            // strictly closer to the due frame than to either neighbour, which needs neighbouring
            // source pictures that visibly differ.
            for (const std::uint64_t other : {due - 1, due + 1}) {
                if (other < source.size()) {  // due - 1 wraps past the end at 0
                    ASSERT_LT(shown, testing::mean_rgb_difference(bytes(output[n]), bytes(source[other])))
                        << "frame " << n << " should show source frame " << due << ", not " << other;
                }
            }
        }
    }
}

TEST(EncodeVideoH264, CutsAnIntervalTurnsTheImageAndStartsTheSoundWithIt) {
    testing::TempDir dir;
    const auto clip = testing::make_clip(dir / "clip.mp4", {.seconds = 3, .sound = testing::ClipSound::Aac});
    // Turn and interval are combined in one encode, and the planned size is already the turned
    // one: the 320 × 180 clip becomes 180 × 320. One second at 25 frames per second gives 25
    // frames.
    const EncodeSettings settings = settings_for(clip, {.quarter_turns = 1, .interval = EncodeInterval{1'000, 2'000}});
    ASSERT_EQ(settings.width, 180u);
    ASSERT_EQ(settings.height, 320u);
    const Encoded run = encode(dir, clip, settings);
    ASSERT_TRUE(run.outcome.has_value()) << english(run.outcome.error().message());
    EXPECT_EQ(testing::ffprobe_stream_entry(run.file, "v:0", "width"), "180");
    EXPECT_EQ(testing::ffprobe_stream_entry(run.file, "v:0", "height"), "320");
    EXPECT_EQ(run.outcome->frames_written, 25u);
    EXPECT_EQ(run.outcome->duration_ms, 1'000u);
    EXPECT_NEAR(testing::ffprobe_number(run.file, "v:0", "duration"), 1.0, 0.05);
    EXPECT_NEAR(testing::ffprobe_number(run.file, "a:0", "duration"), 1.0, 0.05);
    // Copied sound can start only at a packet boundary. An AAC packet normally holds 1,024
    // samples, about 21 ms at 48 kHz, so the start may be slightly off zero; the 30 ms allowed
    // covers that, but not sound that kept its place at 1 s in the source.
    EXPECT_NEAR(testing::ffprobe_number(run.file, "a:0", "start_time"), 0.0, 0.03);
    EXPECT_TRUE(verify_encoded_video(run.file.string(), *run.outcome).has_value());
}

TEST(EncodeVideoH264, WithoutSoundWritesOneStream) {
    testing::TempDir dir;
    const auto clip = testing::make_clip(dir / "silent.mp4", {.seconds = 1});
    const Encoded run = encode(dir, clip, settings_for(clip, {}));
    ASSERT_TRUE(run.outcome.has_value()) << english(run.outcome.error().message());
    EXPECT_EQ(run.outcome->audio_copied, 0u);
    // Lists the type of each stream, so an empty audio track added to a silent clip would fail
    // here even though no packets were copied.
    EXPECT_EQ(testing::probe_media({"-show_entries", "stream=codec_type", "-of", "csv=p=0", run.file.string()}),
              "video\n");
}

TEST(EncodeVideoH264, FailuresThatRemoveTheOutput) {
    testing::TempDir dir;
    const auto clip = testing::make_clip(dir / "clip.mp4", {.seconds = 2, .sound = testing::ClipSound::Aac});
    const EncodeSettings whole = settings_for(clip, {});
    // Changes finished settings directly, because planning has no objection to a 10 to 20 ms
    // interval; only the encoder finds out that no source frame stands in it.
    EncodeSettings between_frames = whole;
    between_frames.interval = EncodeInterval{10, 20};  // frames stand at 0, 40, 80 ms
    struct Case {
        std::string name;
        EncodeSettings settings;
        std::uint64_t sample_limit;
        VideoError error;
    };
    // The sample limit is exclusive. The 2 s clip has 50 pictures, so a limit of 50 already fails,
    // with the limit reported as both the number reached and the maximum. The clip also has sound,
    // yet 51 is enough below, so sound packets are not counted.
    const Case cases[] = {
        {"no frame in the interval", between_frames, max_video_samples,
         VideoError::of(VideoError::Kind::InvalidInterval, english_key("backend.media.encode.noFramesFitIn"))},
        {"more samples than the limit", whole, 50,
         VideoError{.kind = VideoError::Kind::TooLarge, .number = 50, .maximum = 50}},
        {"limit reached before the end", whole, 49,
         VideoError{.kind = VideoError::Kind::TooLarge, .number = 49, .maximum = 49}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Encoded run = encode(dir, clip, c.settings, c.sample_limit);
        ASSERT_FALSE(run.outcome.has_value());
        EXPECT_EQ(run.outcome.error(), c.error);
        // An output left over from a failed encode could be taken for a finished video, so the
        // path must not exist afterwards.
        EXPECT_FALSE(std::filesystem::exists(run.file));
    }
    // The whole clip is exactly 50 samples: a limit of 51 lets it through.
    EXPECT_TRUE(encode(dir, clip, whole, 51).outcome.has_value());
}

TEST(EncodeVideoH264, AStopLeavesNoOutput) {
    testing::TempDir dir;
    // Twenty seconds of video make the encode last long enough for the second part to raise the
    // flag while frames are still being written.
    const auto clip =
        testing::make_clip(dir / "long.mp4", {.seconds = 20, .size = "640x360", .sound = testing::ClipSound::Aac});
    const EncodeSettings settings = settings_for(clip, {});
    const auto out = dir / "out.mp4";
    // The flag is up before the call, which covers a stop requested before any work begins. These
    // calls bypass the encode helper because its stop flag is out of the caller's reach.
    std::atomic<bool> stop{true};
    auto before = encode_video_h264(clip.string(), settings, out, stop);
    ASSERT_FALSE(before.has_value());
    EXPECT_EQ(before.error().kind, VideoError::Kind::Stopped);
    EXPECT_FALSE(std::filesystem::exists(out));

    // Raised while frames are being written.
    stop = false;
    // The thread uses out and stop by reference; both are declared before it and so outlive it.
    std::jthread stopper([&] {
        // Once the encoder has put bytes into its output, frames are on their way.
        (void)testing::eventually([&] {
            std::error_code error;
            // The output may not exist yet, so the overload with an error code is used, which does
            // not throw for that. On failure it returns the largest value, so the size means
            // something only after the error has been checked.
            const auto size = std::filesystem::file_size(out, error);
            return !error && size > 0;
        });
        // Set even if the wait ended without seeing any bytes, so the encode is still told to
        // stop.
        stop = true;
    });
    auto during = encode_video_h264(clip.string(), settings, out, stop);
    stopper.join();
    ASSERT_FALSE(during.has_value());
    EXPECT_EQ(during.error().kind, VideoError::Kind::Stopped);
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(VerifyEncodedVideo, RefusesAnotherSize) {
    testing::TempDir dir;
    const auto clip = testing::make_clip(dir / "clip.mp4", {.seconds = 1});
    const Encoded run = encode(dir, clip, settings_for(clip, {}));
    ASSERT_TRUE(run.outcome.has_value());
    // Changes only the width in the promise, so the file stays valid and the mismatch of 320
    // against 640 alone causes the refusal. The message names the size found first and the
    // promised size second, wrapped in the general "could not read" error.
    EncodeOutcome promised = *run.outcome;
    promised.width = 640;
    const auto checked = verify_encoded_video(run.file.string(), promised);
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(
        english(checked.error().message()),
        english_key(
            "backend.media.error.couldNotReadThis",
            {{"detail", english_key("backend.media.encode.encodingResultedInInstead", {{"displayWidth", "320"},
                                                                                       {"displayHeight", "180"},
                                                                                       {"displayWidth2", "640"},
                                                                                       {"displayHeight2", "180"}})}}));
    // A missing file is reported as an error value too, so callers need no check of their own
    // before verifying.
    EXPECT_FALSE(verify_encoded_video((dir / "absent.mp4").string(), promised).has_value());
}

}  // namespace
}  // namespace zelvo::apps::media
