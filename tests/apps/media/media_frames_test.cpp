// Frame extraction: the moments of a "one in every N frames" job, its items, and single frames
// decoded from ffmpeg-made clips into PNG and JPEG that ffprobe reads back.
#include <atomic>
#include <cstdint>
#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/media/video/decoded_video.hpp"
#include "apps/media/video/frame_extraction.hpp"
#include "apps/media/video/frame_items.hpp"
#include "media_fixtures.hpp"
#include "services/i18n/i18n.hpp"
#include "support/english_messages.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::media {
namespace {

using testing::english;
using testing::english_interval_error;
using testing::english_key;

// Sets only the duration and the frame rate, the values these cases vary. An empty optional stands
// for a value that the file does not state, which is not the same as zero.
VideoProbe timed_probe(std::optional<std::uint64_t> duration_ms, std::optional<std::uint32_t> numerator,
                       std::optional<std::uint32_t> denominator) {
    VideoProbe probe;
    probe.duration_ms = duration_ms;
    probe.frame_rate_numerator = numerator;
    probe.frame_rate_denominator = denominator;
    return probe;
}

std::vector<std::uint64_t> every(std::uint64_t step, std::size_t count) {
    // The first moment is 0 and the last is (count - 1) × step: every(33, 24) ends at 759,
    // every(1'000, 2) holds 0 and 1,000.
    std::vector<std::uint64_t> moments;
    for (std::size_t i = 0; i < count; ++i) moments.push_back(i * step);
    return moments;
}

TEST(PlanFrameTimes, StepsByFramesAtTheVideosRate) {
    constexpr std::uint32_t u32_max = std::numeric_limits<std::uint32_t>::max();
    struct Case {
        std::string name;
        VideoProbe probe;
        std::uint32_t every_n;
        std::vector<std::uint64_t> moments;
        // An empty text means that the case must succeed and `moments` is compared; otherwise only
        // the error is.
        std::string error{};
    };
    // The step is N × denominator × 1000 / numerator in whole milliseconds. 30 × 1 × 1000 / 30
    // gives 1,000, so 10.5 s holds the 11 moments 0 to 10,000; 1 × 1,001 × 1000 / 30,000 gives 33.
    // A minute would hold far more than 24 such steps, but the list stops at 24. The case of
    // interval 0 has no duration either, so its expected text also fixes that the interval is
    // checked first.
    const Case cases[] = {
        {"30 fps, every 30, 10.5 s", timed_probe(10'500, 30, 1), 30, every(1'000, 11)},
        {"29.97 fps, every frame, 60 s: 24 moments", timed_probe(60'000, 30'000, 1'001), 1, every(33, 24)},
        {"no rate is 30 fps", timed_probe(60'000, std::nullopt, std::nullopt), 15, every(500, 24)},
        {"a zero denominator is no rate", timed_probe(2'000, 25, 0), 15, every(500, 4)},
        {"a step below 1 ms becomes 1", timed_probe(5, 1'000'000, 1), 1, every(1, 5)},
        {"a zero numerator counts as 1", timed_probe(5'000, 0, 1), 1, every(1'000, 5)},
        {"the duration is not a moment", timed_probe(2'000, 1, 1), 1, every(1'000, 2)},
        // N × denominator × 1000 passes 64 bits: the step saturates instead of wrapping small.
        {"huge steps saturate", timed_probe(60'000, 1, u32_max), u32_max, {0}},
        {"interval 0",
         timed_probe(std::nullopt, 30, 1),
         0,
         {},
         english_interval_error("backend.media.frames.intervalBetweenFramesMust")},
        {"unknown duration",
         timed_probe(std::nullopt, 30, 1),
         1,
         {},
         english_interval_error("backend.media.frames.videoDurationCouldNot")},
        {"zero duration", timed_probe(0, 30, 1), 1, {}, english_interval_error("backend.media.frames.videoIsTooShort")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto moments = plan_frame_times(c.probe, c.every_n);
        if (!c.error.empty()) {
            ASSERT_FALSE(moments.has_value());
            EXPECT_EQ(english(moments.error().message()), c.error);
            continue;
        }
        // gtest evaluates the streamed message only on failure, so error() is not called on a
        // result that holds a value.
        ASSERT_TRUE(moments.has_value()) << english(moments.error().message());
        EXPECT_EQ(*moments, c.moments);
    }
}

TEST(PlanFrameItems, NamesEachFrameAndDescribesIt) {
    testing::TempDir dir;
    // No clip is written for this test: the items are worked out from the paths and moments alone.
    // The source lies in a subfolder while the destinations go to the folder given.
    const auto items = plan_frame_items(dir / "in" / "clip.mp4", dir.path(), "-x", {0, 500, 1000}, FrameFormat::Png);
    ASSERT_TRUE(items.has_value());
    ASSERT_EQ(items->size(), 3u);
    const char* names[] = {"clip-x-fotograma-001.png", "clip-x-fotograma-002.png", "clip-x-fotograma-003.png"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ((*items)[i].destination, dir / names[i]);
        EXPECT_EQ((*items)[i].at_ms, i * 500);
        EXPECT_EQ((*items)[i].preview, english_key("backend.media.job.frameAtMsAs",
                                                   {{"atMs", i18n::clock_in_locale(i * 500)}, {"format", "PNG"}}));
    }
    // With an empty suffix the frame part follows the clip's name directly. The last of 24 items
    // shows the padding to three digits, and the next check shows that a number of four digits is
    // kept whole.
    const auto jpeg = plan_frame_items(dir / "clip.mp4", dir.path(), "", every(10, 24), FrameFormat::Jpeg);
    ASSERT_TRUE(jpeg.has_value());
    EXPECT_EQ(jpeg->back().destination, dir / "clip-fotograma-024.jpg");
    EXPECT_EQ(frame_item_suffix("-s", 1000), "-s-fotograma-1000");

    // The character | in the suffix makes the entire call fail; no list with single blocked items
    // comes back.
    const auto refused = plan_frame_items(dir / "clip.mp4", dir.path(), "-a|b", {0}, FrameFormat::Png);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, MediaError::Code::NotPossible);
}

TEST(FrameMomentsByItem, MatchesEachOpenItemByItsPlaceAmongItsSourcesItems) {
    const std::filesystem::path a = "/videos/a.mp4";
    const std::filesystem::path b = "/videos/b.mp4";
    // Items are told apart by id, source and whether a blocked reason is set; only those without
    // one count as open.
    const auto item = [](std::uint64_t id, const std::filesystem::path& source, bool blocked = false) {
        PlanItem i = PlanItem::create(id, PlanAction::Copy, source);
        if (blocked) i.blocked_reason = "refused";
        return i;
    };
    // a's frames 1, 2, 4 and b's frame 3 interleaved; item 5 is a blocked item of a.
    const std::vector<PlanItem> plan{item(1, a), item(2, a), item(3, b), item(5, a, true), item(4, a)};
    const SourceMoments moments{{a, {0, 500, 1'000}}, {b, {0, 250}}};
    // The open items of a source take its moments in plan order. For a these are 1, 2 and 4, which
    // get 0, 500 and 1,000. Blocked item 5 stands before item 4 but uses up no place; if it did, 4
    // would need a fourth moment. Item 3 is b's first and gets 0, and b's unused 250 is no error.
    const auto matched = frame_moments_by_item(plan, {1, 2, 3, 4}, moments);
    ASSERT_TRUE(matched.has_value());
    EXPECT_EQ(*matched, (std::map<std::uint64_t, std::uint64_t>{{1, 0}, {2, 500}, {3, 0}, {4, 1'000}}));

    const std::string lost = "este item perdeu o seu lugar. Prepara de novo";
    const std::string changed = "os fotogramas mudaram desde a pré-visualização. Prepara de novo";
    struct Case {
        std::string name;
        std::vector<std::uint64_t> ids;
        SourceMoments moments;
        std::string text;
    };
    // The two texts separate two causes. "lost" is for an id that is not an open item of the plan.
    // "changed" is for an open item whose place has no moment now: item 4 is a's third, and two
    // moments no longer reach it.
    const Case cases[] = {
        {"an id the plan lacks", {9}, moments, lost},
        {"a blocked item", {5}, moments, lost},
        {"fewer moments than before", {4}, SourceMoments{{a, {0, 500}}, {b, {0}}}, changed},
        {"a source without moments", {3}, SourceMoments{{a, {0, 500, 1'000}}}, changed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto refused = frame_moments_by_item(plan, c.ids, c.moments);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error(), MediaError::of(MediaError::Code::NotPossible, c.text));
    }
}

struct Extracted {
    std::expected<ExtractedFrame, VideoError> frame;
    // Set only when a frame came out; after a refusal it stays empty and there is nothing to
    // probe.
    std::filesystem::path file;
};

Extracted extract(const testing::TempDir& dir, const std::filesystem::path& clip, std::uint64_t at_ms,
                  FrameFormat format, std::uint64_t sample_limit = max_video_samples) {
    std::atomic<bool> stop{false};
    Extracted out{extract_frames(clip.string(), at_ms, format, stop, sample_limit), {}};
    if (out.frame) {
        out.file = dir / (std::to_string(at_ms) + (format == FrameFormat::Png ? ".png" : ".jpg"));
        // The image is binary and may hold zero bytes, so the string is built from a range, which
        // keeps its full length. Writing it to a file lets ffprobe judge the encoded result
        // independently.
        testing::write_text(out.file, std::string(out.frame->bytes.begin(), out.frame->bytes.end()));
    }
    return out;
}

TEST(ExtractFrames, DecodesTheFirstFrameAtOrAfterTheMomentCroppedToTheDisplay) {
    testing::TempDir dir;
    // 25 fps with B-frames; coded 320×192, shown 320×180.
    const auto clip = testing::make_clip(dir / "clip.mp4", {});
    struct Case {
        std::uint64_t at_ms;
        FrameFormat format;
        std::uint64_t decoded_ms;
        std::string codec, pixels;
    };
    // A frame lasts 40 ms here. 1,010 falls between frames 25 and 26, so the later one at 26 × 40
    // = 1,040 is given; 1,000 and 1,960 are hit exactly, and 1,960 is the last of the 50 frames.
    const Case cases[] = {
        {0, FrameFormat::Png, 0, "png", "rgba"},
        {1'000, FrameFormat::Png, 1'000, "png", "rgba"},
        {1'010, FrameFormat::Jpeg, 1'040, "mjpeg", "yuvj420p"},
        {1'960, FrameFormat::Jpeg, 1'960, "mjpeg", "yuvj420p"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at_ms);
        const Extracted got = extract(dir, clip, c.at_ms, c.format);
        ASSERT_TRUE(got.frame.has_value()) << english(got.frame.error().message());
        // The answer carries the time of the frame that was decoded, which may be later than the
        // moment asked for.
        EXPECT_EQ(got.frame->at_ms, c.decoded_ms);
        EXPECT_EQ(got.frame->width, 320u);
        EXPECT_EQ(got.frame->height, 180u);
        EXPECT_EQ(testing::ffprobe_stream_entry(got.file, "v:0", "codec_name"), c.codec);
        EXPECT_EQ(testing::ffprobe_stream_entry(got.file, "v:0", "width"), "320");
        EXPECT_EQ(testing::ffprobe_stream_entry(got.file, "v:0", "height"), "180");
        EXPECT_EQ(testing::ffprobe_stream_entry(got.file, "v:0", "pix_fmt"), c.pixels);
    }
}

// A decoded frame as the engines take it: the first sample of the first video stream, cut to
// its display area.
RgbaImage first_decoded_frame(const std::filesystem::path& clip) {
    auto source = open_decoded_video(clip.string(), "backend.media.encode.videoTrackDoesNot");
    EXPECT_TRUE(source.has_value()) << english(source.error().message());
    // A value is returned here, so ASSERT cannot be used. Each failure gives back an empty image
    // instead, and the caller's check of the width then ends the test.
    if (!source) return {};
    for (;;) {
        auto read = source->reader.read_sample(source->video.index);
        EXPECT_TRUE(read.has_value());
        if (!read || read->kind == ReadOutcome::Kind::EndOfStream) return {};
        // A gap carries no sample to decode, so reading goes on until a sample or the end of the
        // stream comes.
        if (read->kind == ReadOutcome::Kind::Gap) continue;
        auto frame = decoded_frame(*source, read->sample);
        EXPECT_TRUE(frame.has_value()) << english(frame.error().message());
        return frame ? std::move(*frame) : RgbaImage{};
    }
}

TEST(DecodedFrame, IsThePictureFfmpegShowsForSizesStoredTallerThanShown) {
    // H.264 stores whole 16-row blocks: 360 rows are coded as 368 and 1080 as 1088.
    struct Case {
        std::string size;
        std::uint32_t width, height;
    };
    const Case cases[] = {{"640x360", 640, 360}, {"1920x1080", 1920, 1080}};
    testing::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const auto clip = testing::make_clip(dir / (c.size + ".mp4"), {.seconds = 0.2, .size = c.size});
        const RgbaImage frame = first_decoded_frame(clip);
        ASSERT_EQ(frame.width, c.width);
        ASSERT_EQ(frame.height, c.height);
        // One frame is enough, as only the first is compared. The width is widened before
        // multiplying, so the product is worked out as a size_t.
        const auto expected = testing::ffmpeg_rgba_frames(clip, std::size_t{c.width} * c.height * 4, 1);
        ASSERT_EQ(expected.size(), 1u);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(expected[0].data());
        // A mean below 1 of 255 leaves room for the rounding of two separate conversions from YUV
        // to RGB, but not for a picture that is shifted or scaled by the rows stored beyond its
        // height.
        EXPECT_LT(testing::mean_rgb_difference(frame.pixels, {bytes, expected[0].size()}), 1.0);
    }
}

TEST(ExtractFrames, RefusesWhatItCannotReach) {
    testing::TempDir dir;
    const auto clip = testing::make_clip(dir / "clip.mp4", {});
    const auto sound = dir / "sound.m4a";
    testing::make_media({"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac", sound.string()});
    struct Case {
        std::string name;
        std::filesystem::path file;
        std::uint64_t at_ms;
        std::uint64_t sample_limit;
        VideoError error;
    };
    // The clip's last frame is at 1,960 ms, so 2,000 already lies past the end. The two limits sit
    // on either side of the boundary: 1,000 / 40 = 25 frames come before the wanted one, so 25
    // samples are too few and 26 suffice.
    const Case cases[] = {
        {"past the end", clip, 2'000, max_video_samples,
         VideoError::of(VideoError::Kind::InvalidInterval, english_key("backend.media.frames.videoEndsBeforeThat"))},
        // The frame at 1,000 ms is the 26th: 25 earlier samples must be read.
        {"over the sample limit", clip, 1'000, 25,
         VideoError{.kind = VideoError::Kind::TooLarge, .number = 25, .maximum = 25}},
        {"within the sample limit", clip, 1'000, 26, VideoError{}},
        {"no video", sound, 0, max_video_samples, VideoError::of(VideoError::Kind::NoVideoTrack)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Extracted got = extract(dir, c.file, c.at_ms, FrameFormat::Png, c.sample_limit);
        // A default VideoError in the table marks a case that must succeed, so that value itself
        // cannot be expected as an error here.
        if (c.error == VideoError{}) {
            EXPECT_TRUE(got.frame.has_value());
            continue;
        }
        ASSERT_FALSE(got.frame.has_value());
        EXPECT_EQ(got.frame.error(), c.error);
    }
}

TEST(ExtractFrames, StopsBeforeReading) {
    testing::TempDir dir;
    const auto clip = testing::make_clip(dir / "clip.mp4", {});
    // The flag is raised before the call, with a clip and a moment that would otherwise give a
    // frame, so the Stopped answer can come from the flag alone.
    std::atomic<bool> stop{true};
    const auto frame = extract_frames(clip.string(), 1'000, FrameFormat::Png, stop);
    ASSERT_FALSE(frame.has_value());
    EXPECT_EQ(frame.error().kind, VideoError::Kind::Stopped);
}

TEST(SaveFrameImage, RefusesAnEmptyImageWithTheFormatsText) {
    // Both formats fail with the same kind and differ only in their text, so comparing the whole
    // error is what tells them apart.
    for (const auto& [format, key] : {std::pair{FrameFormat::Png, "backend.media.frames.frameCouldNotBe"},
                                      std::pair{FrameFormat::Jpeg, "backend.media.frames.frameCouldNotBe2"}}) {
        const auto bytes = save_frame_image(RgbaImage{}, format);
        ASSERT_FALSE(bytes.has_value());
        EXPECT_EQ(bytes.error(), VideoError::of(VideoError::Kind::CouldNotRead, english_key(key)));
    }
}

}  // namespace
}  // namespace zelvo::apps::media
