// Video-to-GIF: the planning table, and GIFs made from ffmpeg-made clips that ffprobe and
// ffmpeg read back (frame count, size, delays, endless loop, repeated frames).
#include <atomic>
#include <cstdint>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/media/video/gif_segment.hpp"
#include "media_fixtures.hpp"
#include "support/english_messages.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::media {
namespace {

using testing::english;
using testing::english_interval_error;
using testing::english_key;

// Evenly spaced frame times from `start`; the segment's end is left out. `times(0, 100, 10)` gives
// 0, 100, ... 900, which is what a one-second segment at 10 fps must plan.
std::vector<std::uint64_t> times(std::uint64_t start, std::uint64_t step, std::size_t count) {
    std::vector<std::uint64_t> out;
    for (std::size_t i = 0; i < count; ++i) out.push_back(start + i * step);
    return out;
}

TEST(PlanGifSegment, ChecksTheRequestAndListsTheFrameTimes) {
    const std::string too_many =
        english_interval_error("backend.media.gif.segmentWouldResultIn", {{"mAXSEGMENTFRAMES", "60"}});
    const std::string fps_range = english_interval_error("backend.media.gif.fpsRange", {{"min", "1"}, {"max", "10"}});
    const std::string length_range =
        english_interval_error("backend.media.gif.durationRange", {{"min", "00:00.1"}, {"max", "00:30"}});
    // A row expects either `times` or an `error`; an empty `error` means the plan must succeed.
    struct Case {
        std::string name;
        std::optional<std::uint64_t> duration;
        std::uint64_t start, end;
        std::uint32_t fps;
        std::vector<std::uint64_t> times;
        std::string error{};
    };
    // The step is the whole number 1000 / fps and the end is exclusive. At 3 fps it is 333 ms, so
    // 1,000 to 2,000 yields a fourth time at 1,999, and 20 seconds yields a 61st at 60 × 333 =
    // 19,980, one over the cap. Several rows break two rules or sit just past one, which pins the
    // order of the checks: an empty segment reports its start, not its length, and 30,001 ms at 1
    // fps needs just 31 images, so the length alone refuses it. A start equal to the duration
    // already counts as after the end.
    const Case cases[] = {
        {"one second at 10", 5'000, 0, 1'000, 10, times(0, 100, 10)},
        {"60 images", 60'000, 0, 6'000, 10, times(0, 100, 60)},
        {"61 images", 60'000, 0, 6'001, 10, {}, too_many},
        {"60 images at 2", 60'000, 0, 30'000, 2, times(0, 500, 60)},
        {"3 fps over 20 s", 60'000, 0, 20'000, 3, {}, too_many},
        {"3 fps steps 333", 60'000, 1'000, 2'000, 3, {1'000, 1'333, 1'666, 1'999}},
        {"an end past the video is allowed", 1'500, 1'000, 2'000, 1, {1'000}},
        {"unknown duration", std::nullopt, 50'000, 50'100, 10, {50'000}},
        {"0 fps", 5'000, 0, 1'000, 0, {}, fps_range},
        {"11 fps", 5'000, 0, 1'000, 11, {}, fps_range},
        {"start at end", 5'000, 1'000, 1'000, 5, {}, english_interval_error("backend.media.gif.gifSegmentMustStart")},
        {"99 ms", 5'000, 0, 99, 5, {}, length_range},
        {"30,001 ms", 60'000, 0, 30'001, 1, {}, length_range},
        {"start after the video",
         5'000,
         5'000,
         6'000,
         5,
         {},
         english_interval_error("backend.media.gif.segmentStartsAfterEnd")},
        {"rate checked first", std::nullopt, 9, 1, 0, {}, fps_range},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto plan = plan_gif_segment(c.duration, c.start, c.end, c.fps);
        if (!c.error.empty()) {
            // ASSERT leaves the test here if a plan came back, because `error()` may not be read
            // on an expected that holds a value.
            ASSERT_FALSE(plan.has_value());
            EXPECT_EQ(english(plan.error().message()), c.error);
            continue;
        }
        ASSERT_TRUE(plan.has_value()) << english(plan.error().message());
        EXPECT_EQ(plan->frame_times_ms, c.times);
        EXPECT_EQ(plan->fps, c.fps);
    }
}

// The path is kept beside the outcome so that a test can check the disk after a failure too, when
// the outcome names no file.
struct Made {
    std::expected<GifSegmentOutcome, VideoError> outcome;
    std::filesystem::path file;
};

// Encodes with a stop flag that stays false, so the run ends by finishing or by its own failure.
// The GIF is named after the clip's stem: two calls with the same clip and directory share one
// output path.
Made make_gif(const testing::TempDir& dir, const std::filesystem::path& clip, std::uint64_t start, std::uint64_t end,
              std::uint32_t fps, std::uint64_t sample_limit = max_video_samples) {
    std::atomic<bool> stop{false};
    const auto out = dir / (clip.stem().string() + ".gif");
    return Made{encode_video_segment_gif(clip.string(), start, end, fps, out, stop, sample_limit), out};
}

// One text line per packet, in the GIF stream's own time unit of hundredths of a second: a 100 ms
// delay reads as "10".
std::vector<std::string> packet_durations(const std::filesystem::path& gif) {
    std::vector<std::string> lines;
    std::istringstream in(testing::probe_media({"-show_entries", "packet=duration", "-of", "csv=p=0", gif.string()}));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(EncodeVideoSegmentGif, WritesTheFramesSizeDelaysAndEndlessLoop) {
    testing::TempDir dir;
    // `delay` is compared as ffprobe's text, in hundredths of a second: 5 fps is 200 ms, so "20",
    // and 3 fps is 333 ms, cut to "33".
    struct Case {
        std::string name;
        testing::ClipSpec clip;
        std::uint64_t start, end;
        std::uint32_t fps;
        std::uint64_t frames;
        std::uint32_t width, height;
        std::string delay;
    };
    // The longer side is brought down to 480 and the other follows: 1920x1080 is divided by 4 to
    // 480x270, and 360x640 is multiplied by 0.75 to 270x480. A picture already within 480 is not
    // enlarged. The 1080p row takes times 200, 400 and 600; 800 is the end and gives no image.
    const Case cases[] = {
        {"small stays", {.seconds = 2, .size = "320x180"}, 0, 1'000, 10, 10, 320, 180, "10"},
        {"1080p shrinks to 480", {.seconds = 1, .size = "1920x1080"}, 200, 800, 5, 3, 480, 270, "20"},
        // Times 0, 333, 666 and 999 ms: the clip's last frame is at 960 ms, so the fourth
        // time finds no frame.
        {"portrait", {.seconds = 1, .size = "360x640"}, 0, 1'000, 3, 3, 270, 480, "33"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto clip = testing::make_clip(dir / (c.name + ".mp4"), c.clip);
        const Made made = make_gif(dir, clip, c.start, c.end, c.fps);
        ASSERT_TRUE(made.outcome.has_value()) << english(made.outcome.error().message());
        // The outcome's own figures are checked first, then the same values as ffprobe and the
        // file system see them, so a wrong report and a wrong file are told apart.
        EXPECT_EQ(made.outcome->frames, c.frames);
        EXPECT_EQ(made.outcome->width, c.width);
        EXPECT_EQ(made.outcome->height, c.height);
        EXPECT_EQ(made.outcome->bytes, std::filesystem::file_size(made.file));
        EXPECT_EQ(testing::ffprobe_stream_entry(made.file, "v:0", "codec_name"), "gif");
        EXPECT_EQ(testing::ffprobe_stream_entry(made.file, "v:0", "width"), std::to_string(c.width));
        EXPECT_EQ(testing::ffprobe_stream_entry(made.file, "v:0", "height"), std::to_string(c.height));
        EXPECT_EQ(testing::ffprobe_frame_count(made.file), c.frames);
        // `Each` also matches an empty list; the frame count checked just above is what rules that
        // out.
        EXPECT_THAT(packet_durations(made.file), ::testing::Each(c.delay));
        const std::string bytes = testing::read_text(made.file);
        // The length is passed because the text holds zero bytes, at which a plain C string would
        // stop. The 16 bytes are the 11 letters, the four escaped bytes and the literal's own
        // closing zero, which stands for the block terminator. The two zero bytes after \x01 are
        // the loop count, where 0 means endless.
        EXPECT_NE(bytes.find(std::string("NETSCAPE2.0\x03\x01\x00\x00", 16)), std::string::npos);
        // Each image has its own colour table: no global one in the screen descriptor.
        EXPECT_EQ(static_cast<unsigned char>(bytes[10]) & 0x80, 0);
    }
}

TEST(EncodeVideoSegmentGif, RepeatsFramesOfASlowVideoInsteadOfPlayingItFaster) {
    testing::TempDir dir;
    // 5 frames per second asked at 10: frame times 0, 100, 200, ... take the first video frame
    // at or after them (0, 200, 200, 400, 400, ...), so each later frame serves two times.
    const auto clip =
        testing::make_clip(dir / "slow.mp4", {.seconds = 3, .rate = "5", .key_interval = 5, .b_frames = 0});
    const Made made = make_gif(dir, clip, 0, 2'000, 10);
    ASSERT_TRUE(made.outcome.has_value()) << english(made.outcome.error().message());
    EXPECT_EQ(made.outcome->frames, 20u);
    const std::vector<std::string> hashes = testing::ffmpeg_frame_hashes(made.file);
    // The loop below indexes up to 18, so a short list has to end the test here.
    ASSERT_EQ(hashes.size(), 20u);
    // Pairs are (1, 2), (3, 4) up to (17, 18). Frame 0 stands alone at time 0, and frame 19 is
    // left out because its partner would be at 2,000 ms, the excluded end. Differing from the
    // frame before shows that the picture does move on between pairs.
    for (std::size_t i = 1; i + 1 < 20; i += 2) {
        EXPECT_EQ(hashes[i], hashes[i + 1]) << "frame " << i;
        EXPECT_NE(hashes[i], hashes[i - 1]) << "frame " << i;
    }
}

TEST(EncodeVideoSegmentGif, AVideoEndingEarlyGivesFewerImages) {
    testing::TempDir dir;
    // Three frames at 0, 100 and 200 ms, the last shown until 300 ms.
    const auto clip = testing::make_clip(dir / "short.mp4", {.seconds = 0.3, .rate = "10", .b_frames = 0});
    // Ten times are planned, 0 to 900 ms. From 300 ms on there is no video frame at or after the
    // time, and the encoder then keeps the three images it has instead of failing.
    const Made made = make_gif(dir, clip, 0, 1'000, 10);
    ASSERT_TRUE(made.outcome.has_value()) << english(made.outcome.error().message());
    EXPECT_EQ(made.outcome->frames, 3u);
    EXPECT_EQ(testing::ffprobe_frame_count(made.file), 3u);
}

TEST(EncodeVideoSegmentGif, FailuresWriteNoFile) {
    testing::TempDir dir;
    const auto clip = testing::make_clip(dir / "clip.mp4", {});
    struct Case {
        std::string name;
        std::uint64_t start, end;
        std::uint32_t fps;
        std::uint64_t sample_limit;
        VideoError error;
    };
    const Case cases[] = {
        // The frame at 1,000 ms is the 26th sample.
        {"sample limit", 1'000, 1'500, 5, 25,
         VideoError{.kind = VideoError::Kind::TooLarge, .number = 25, .maximum = 25}},
        {"start after the video", 2'000, 2'500, 5, max_video_samples,
         VideoError::of(VideoError::Kind::InvalidInterval, english_key("backend.media.gif.segmentStartsAfterEnd"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Made made = make_gif(dir, clip, c.start, c.end, c.fps, c.sample_limit);
        ASSERT_FALSE(made.outcome.has_value());
        // The whole error is compared, so the sample limit row also fixes the reported numbers,
        // both equal to the limit of 25.
        EXPECT_EQ(made.outcome.error(), c.error);
        EXPECT_FALSE(std::filesystem::exists(made.file));
    }
    // The flag is set before the call, so the encoder must notice it without any help from a
    // second thread, and leave nothing at `out`.
    std::atomic<bool> stop{true};
    const auto out = dir / "stopped.gif";
    const auto stopped = encode_video_segment_gif(clip.string(), 0, 1'000, 5, out, stop);
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error().kind, VideoError::Kind::Stopped);
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(EncodeVideoSegmentGif, ASaveFailureSaysWhy) {
    testing::TempDir dir;
    const auto clip = testing::make_clip(dir / "clip.mp4", {.seconds = 1});
    std::atomic<bool> stop{false};
    // The directory "absent" is never created, and the encoder must not create it. The clip and
    // segment are valid, so the failure comes from saving, and its message carries the system's
    // text for a missing path.
    const auto saved = encode_video_segment_gif(clip.string(), 0, 500, 5, dir / "absent" / "out.gif", stop);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), gif_save_error(std::make_error_code(std::errc::no_such_file_or_directory).message()));
}

TEST(VerifyGifReadback, ListsFramesOrSaysWhatIsUnreadable) {
    testing::TempDir dir;
    const auto clip = testing::make_clip(dir / "clip.mp4", {.seconds = 1});
    // 0 to 400 ms at 10 fps gives the times 0, 100, 200 and 300, hence the four sizes expected
    // below.
    const Made made = make_gif(dir, clip, 0, 400, 10);
    ASSERT_TRUE(made.outcome.has_value());
    const std::string text = testing::read_text(made.file);
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    const auto frames = verify_gif_readback(bytes);
    ASSERT_TRUE(frames.has_value());
    EXPECT_EQ(*frames, std::vector<GifFrameSize>(4, GifFrameSize{320, 180}));

    // Both unreadable cases share one kind, so the message key is what separates a file that is no
    // GIF from one whose frames fail.
    const auto unreadable = [](const char* key) {
        return VideoError::of(VideoError::Kind::CouldNotRead, english_key(key));
    };
    struct Case {
        std::string name;
        std::vector<std::uint8_t> bytes;
        std::uint64_t limit;
        VideoError error;
    };
    // Half of the file still has a valid header, so the frames are blamed, not the format. The
    // memory limit counts 5 bytes per pixel, one palette index and four RGBA bytes: 320 × 180 × 5
    // = 288,000, and the row allows one byte less.
    const Case cases[] = {
        {"not a GIF",
         {'n', 'o', 'p', 'e'},
         gif_readback_memory_limit,
         unreadable("backend.media.gif.gifBecameUnreadableFor")},
        {"cut short", std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 2),
         gif_readback_memory_limit, unreadable("backend.media.gif.gifHasUnreadableFrames")},
        {"over the memory limit", bytes, 320 * 180 * 5 - 1, unreadable("backend.media.gif.gifHasUnreadableFrames")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = verify_gif_readback(c.bytes, c.limit);
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error(), c.error);
    }
}

}  // namespace
}  // namespace zelvo::apps::media
