/*
 * Exercises the video layer from its lowest calls up to the cut planner, on clips generated into
 * temporary folders. Sessions are started and moved into readers, readers feed the probes, and
 * what the probes report is compared with ffprobe or with a full scan of the same clip. Later
 * tests convert decoded frames to RGB images, write MP4 files by stream copy and by encoding, and
 * list codecs. Failures are injected by call name through the fault helpers, with a scope object
 * opened before the faults are set. Times passed to readers, seeks and samples count units of 100
 * ns, while probes and cuts use milliseconds.
 */
#include <algorithm>
#include <cstring>
#include <optional>
#include <sstream>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/media/video/cut_plan.hpp"
#include "apps/media/video/mf/sample.hpp"
#include "apps/media/video/mf/source_reader.hpp"
#include "core/faults.hpp"
#include "media_fixtures.hpp"
#include "support/english_messages.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::media {
namespace {

namespace pm = platform::media;
using testing::english;
using testing::ffprobe_key_frames_ms;
using testing::make_media;

TEST(MediaFoundationSession, CountsUsersAcrossTheProcess) {
    faults::Scope scope;
    // The counters belong to the whole process and other tests move them too, so the checks
    // compare against these starting values, not against 0 and 1.
    const auto starts = pm::startups();
    const auto stops = pm::shutdowns();
    {
        auto first = MediaFoundationSession::start();
        ASSERT_TRUE(first.has_value());
        auto second = MediaFoundationSession::start();
        ASSERT_TRUE(second.has_value());
        // Two sessions are alive but the platform was started once: only the step from no users to
        // one reaches it.
        EXPECT_EQ(pm::startups(), starts + 1);
        first->release();
        first->release();  // a second release gives back nothing more
        // The second session is still in use here. If the repeated release were counted, the count
        // would fall from 2 to 0 and shut the platform down under it.
        EXPECT_EQ(pm::shutdowns(), stops);
    }
    // Leaving the block destroys the second session, the last user, and that alone brings the one
    // shutdown.
    EXPECT_EQ(pm::shutdowns(), stops + 1);
}

TEST(MediaFoundationSession, ReportsThreadAndPlatformFailures) {
    faults::Scope scope;
    faults::fail_next("CoInitializeEx", pm::status::rpc_e_changed_mode);
    // A thread already set up for another COM apartment is no failure: the session starts, but
    // records that it did not initialise COM itself, since COM wants an uninitialise only for each
    // successful initialise.
    auto other_apartment = MediaFoundationSession::start();
    ASSERT_TRUE(other_apartment.has_value());
    EXPECT_FALSE(other_apartment->com_initialized());

    // Two faults wait for the same call, and the error must carry the status of the first. Neither
    // may still be pending when the later start runs, because that one has to get past
    // CoInitializeEx to fail at MFStartup.
    faults::fail_next("CoInitializeEx", pm::status::e_outofmemory);
    faults::fail_next("CoInitializeEx", pm::status::e_fail);
    EXPECT_THAT(MediaFoundationSession::start(),
                testing::HoldsError(MediaFoundationError::com_setup_failed(pm::status::e_outofmemory)));

    other_apartment->release();  // the count is back at 0, so the next start reaches the platform
    faults::fail_next("MFStartup", pm::status::mf_e_platform_not_initialized);
    EXPECT_THAT(MediaFoundationSession::start(),
                testing::HoldsError(MediaFoundationError::platform_missing(pm::status::mf_e_platform_not_initialized)));
}

TEST(MfSourceReaderOpen, RefusesPathsThatAreNotLocalFiles) {
    testing::TempDir dir;
    const std::string missing = english(Message::key("backend.media.reader.sourceFileIsNo"));
    // The network path and the lower-case web addresses each have their own text. The upper-case
    // scheme expects the missing-file text, which pins the address check as case-sensitive; a
    // folder and an absent file give that same text.
    const struct {
        std::string path;
        std::string text;
    } cases[] = {
        {"\\\\server\\share\\a.mp4",
         "O Zelvo só abre ficheiros de vídeo guardados neste computador, não caminhos de rede."},
        {"https://example.com/a.mp4",
         "O Zelvo só abre ficheiros de vídeo guardados neste computador, não endereços da internet."},
        {"http://example.com/a.mp4",
         "O Zelvo só abre ficheiros de vídeo guardados neste computador, não endereços da internet."},
        {"HTTPS://example.com/a.mp4", missing},
        {dir.path().string(), missing},
        {(dir / "absent.mp4").string(), missing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Opening takes the session by move, so each case needs a fresh one.
        auto session = MediaFoundationSession::start();
        ASSERT_TRUE(session.has_value());
        auto reader = MfSourceReader::open(c.path, std::move(*session));
        ASSERT_FALSE(reader.has_value());
        EXPECT_EQ(english(reader.error().message()), c.text);
    }
}

TEST(MfSourceReaderOpen, RefusesAListThatNamesOtherFiles) {
    testing::TempDir dir;
    const auto clip = testing::make_clip(dir / "clip.mp4", {});
    // FFmpeg can read such a list as a script and play the files it names. The clip it points to
    // really exists, so a refusal here comes from the list itself and not from a missing target.
    testing::write_text(dir / "list.txt", "ffconcat version 1.0\nfile '" + clip.string() + "'\n");
    auto session = MediaFoundationSession::start();
    ASSERT_TRUE(session.has_value());
    auto reader = MfSourceReader::open((dir / "list.txt").string(), std::move(*session));
    ASSERT_FALSE(reader.has_value());
    EXPECT_EQ(reader.error().call, "MFCreateSourceReaderFromURL");
}

// A file the FFmpeg libraries cannot open fails with their own words, never a status code.
TEST(MfSourceReaderOpen, CarriesLibavsDescriptionOfAFileItCannotOpen) {
    testing::TempDir dir;
    testing::write_text(dir / "broken.mp4", std::string(4096, 'x'));
    testing::write_text(dir / "empty.mp4", "");
    // Garbage and an empty file must give the same description, while a file that is absent keeps
    // the system's wording.
    const struct {
        std::filesystem::path path;
        std::string description;
    } cases[] = {
        {dir / "broken.mp4", "Invalid data found when processing input"},
        {dir / "empty.mp4", "Invalid data found when processing input"},
        {dir / "absent.mp4", "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.filename().string());
        // This goes straight to the platform layer, below the path checks of MfSourceReader::open,
        // so the absent file reaches the libraries too.
        auto reader = pm::open_source_reader(c.path);
        ASSERT_FALSE(reader.has_value());
        EXPECT_EQ(reader.error().description, c.description);
    }
    // What the page and the command's error say of the broken file.
    auto probe = probe_video((dir / "broken.mp4").string());
    ASSERT_FALSE(probe.has_value());
    EXPECT_EQ(english(probe.error().message()),
              "FFmpeg's video libraries failed: Invalid data found when processing input.");
}

TEST(CodecLabel, NamesKnownCodecsAndSaysOtherFormatInTheUsersLanguage) {
    // The last row is a real code that has no label of its own, so it shows the fallback text.
    const struct {
        std::uint32_t code;
        std::string_view label;
    } cases[] = {
        {pm::codes::h264, "H.264"}, {pm::codes::hevc, "HEVC (H.265)"},      {pm::codes::aac, "AAC"},
        {pm::codes::pcm, "PCM"},    {pm::codes::float_pcm, "other format"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(codec_label(pm::fourcc_subtype(c.code)), c.label);
    }
}

// One clip and what the probe must say of it. An empty audio_codec stands for a clip without
// sound, and rotation is in degrees clockwise.
struct ProbeCase {
    std::string name;
    testing::ClipSound sound;
    std::optional<std::string> audio_codec;
    std::uint32_t rotation;
};

TEST(ProbeVideo, AgreesWithFfprobe) {
    testing::TempDir dir;
    const ProbeCase cases[] = {
        {"aac.mp4", testing::ClipSound::Aac, "AAC", 0},
        {"pcm.mov", testing::ClipSound::Pcm, "PCM", 0},
        {"silent.mp4", testing::ClipSound::None, std::nullopt, 0},
        {"rotated.mp4", testing::ClipSound::None, std::nullopt, 90},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = testing::make_clip(dir / c.name, {.sound = c.sound});
        // ffprobe gives the angle counter-clockwise, so its -90 is the probe's 90. Checking the
        // file first keeps a fixture that failed to rotate from looking like a probe error.
        if (c.rotation != 0) {
            testing::rotate_first_track(file);
            EXPECT_THAT(
                testing::probe_media({"-show_entries", "stream_side_data=rotation", "-of", "csv=p=0", file.string()}),
                ::testing::HasSubstr("-90"));
        }
        auto probe = probe_video(file.string());
        ASSERT_TRUE(probe.has_value()) << english(probe.error().message());
        // At 25 frames per second a key frame every 12 frames falls at 0, 480, 960, 1440 and 1920
        // ms, which is why five are expected below.
        EXPECT_EQ(probe->key_frames_ms, ffprobe_key_frames_ms(file));
        EXPECT_EQ(probe->key_frames_ms.size(), 5u);  // 50 frames, a key frame every 12
        EXPECT_EQ(probe->samples_scanned, testing::ffprobe_packet_count(file, "v:0"));
        EXPECT_TRUE(probe->complete);
        ASSERT_TRUE(probe->duration_ms.has_value());
        EXPECT_EQ(*probe->duration_ms, 2000u);
        EXPECT_EQ(probe->video_codec, "H.264");
        EXPECT_EQ(probe->audio_codec, c.audio_codec);
        EXPECT_EQ(probe->has_audio, c.audio_codec.has_value());
        EXPECT_EQ(probe->video_stream_index, std::stoul(testing::ffprobe_stream_entry(file, "v:0", "index")));
        // A silent clip has no sound stream to ask ffprobe for, so the index is compared only when
        // there is one.
        if (c.audio_codec) {
            EXPECT_EQ(probe->audio_stream_index, std::stoul(testing::ffprobe_stream_entry(file, "a:0", "index")));
        }
        EXPECT_EQ(probe->rotation, c.rotation);
        // These sizes hold for the rotated clip as well: the probe reports width and height as
        // stored, and leaves the turn to the rotation field.
        EXPECT_EQ(probe->display_width, 320u);
        EXPECT_EQ(probe->display_height, 180u);
        EXPECT_EQ(probe->frame_width, 320u);
        // 180 rows do not divide by 16: 11.25 macroblocks round up to 12, and 12 × 16 is 192.
        EXPECT_EQ(probe->frame_height, 192u);  // the coded size: whole macroblocks
        EXPECT_EQ(probe->frame_rate_numerator, 25u);
        EXPECT_EQ(probe->frame_rate_denominator, 1u);
        EXPECT_EQ(probe->container, c.name.ends_with(".mov") ? "MOV" : "MP4");  // by the brand ffmpeg writes
    }
}

TEST(ProbeVideo, StopsAtTheSampleLimitWithoutADuration) {
    testing::TempDir dir;
    const auto file = testing::make_clip(dir / "clip.mp4", {});
    // Reaching the limit counts as stopping early even when no sample is left, because the end of
    // the stream has not been seen. One more allowed sample, 51, lets the probe find the end and
    // call itself complete.
    auto at_limit = probe_video(file.string(), 50);  // exactly the clip's 50 samples
    ASSERT_TRUE(at_limit.has_value());
    EXPECT_FALSE(at_limit->complete);
    EXPECT_FALSE(at_limit->duration_ms.has_value());
    EXPECT_EQ(at_limit->samples_scanned, 50u);
    auto above = probe_video(file.string(), 51);
    ASSERT_TRUE(above.has_value());
    EXPECT_TRUE(above->complete);
}

// With B-frames the last sample in decode order is not the last one shown: the length is the
// latest end of any sample.
TEST(ProbeVideo, MeasuresTheLengthToTheLatestEndWithBFrames) {
    testing::TempDir dir;
    const auto file = testing::make_clip(dir / "bframes.mp4", {.seconds = 4, .key_interval = 25});
    const auto probe = probe_video(file.string());
    ASSERT_TRUE(probe.has_value());
    EXPECT_EQ(probe->duration_ms, 4000u);
}

// The probe of a cut reads around the cut's start and the last key frame only, yet plans
// every cut as the whole scan does: the same key frame to copy from, the same refusals, the
// same length, at the clip's start, on and between key frames, in the last stretch and at or
// past the end, in MP4 and Matroska, with and without B-frames.
TEST(ProbeVideoAround, PlansEveryCutAsTheWholeScanDoes) {
    testing::TempDir dir;
    // The clips place their key frames differently: every 12 frames at 25 per second is 480 ms,
    // every 7 at 30 per second is 233.33 ms and so mostly not a whole millisecond, and every 25 at
    // 25 per second is 1000 ms.
    const struct {
        const char* name;
        testing::ClipSpec spec;
    } clips[] = {
        {"bframes.mp4", {.seconds = 6, .key_interval = 12, .b_frames = 2, .sound = testing::ClipSound::Aac}},
        {"odd.mp4", {.seconds = 3, .rate = "30", .key_interval = 7, .b_frames = 2, .sound = testing::ClipSound::Aac}},
        {"plain.mkv", {.seconds = 4, .key_interval = 25, .b_frames = 0}},
    };
    // The same cuts run on all three clips, so one pair can be inside one clip and past the end of
    // another. 466 lies just below the odd clip's key frame at 466.67 ms, 2999 to 3001 straddles
    // its end at 3000, 6001 is one millisecond beyond the longest clip, and 500 to 400 ends before
    // it starts.
    const std::pair<std::uint64_t, std::uint64_t> cuts[] = {
        {0, 100},     {0, 480},     {10, 470},    {466, 1000},  {480, 960},   {500, 2000},  {1400, 2500},
        {1000, 1200}, {2000, 2900}, {2500, 3000}, {2900, 3000}, {3500, 3990}, {3600, 4000}, {3960, 4000},
        {5500, 6000}, {5990, 6000}, {0, 6000},    {5000, 6001}, {2999, 3001}, {7000, 8000}, {500, 400},
    };
    for (const auto& clip : clips) {
        const auto file = testing::make_clip(dir / clip.name, clip.spec);
        const auto whole = probe_video(file.string());
        ASSERT_TRUE(whole.has_value()) << clip.name;
        for (const auto& [start, end] : cuts) {
            SCOPED_TRACE(std::string(clip.name) + " " + std::to_string(start) + " to " + std::to_string(end));
            // The partial probe is told only the start; the end of the cut enters at planning. Its
            // result must therefore serve any end for that start.
            const auto around = probe_video_around(file.string(), start);
            ASSERT_TRUE(around.has_value()) << english(around.error().message());
            EXPECT_TRUE(around->complete);
            EXPECT_EQ(around->duration_ms, whole->duration_ms);
            // The whole results are compared, so a refusal must match in its error just as a plan
            // must match in its values.
            EXPECT_EQ(plan_lossless_cut(*around, start, end), plan_lossless_cut(*whole, start, end));
        }
    }
}

// What the cut's probe reads follows the cut: a stretch from the key frame before its start
// to the one after, and the last stretch of the video, whatever the video's length.
TEST(ProbeVideoAround, ReadsTheStretchesAroundTheCutNotTheWholeVideo) {
    testing::TempDir dir;
    const auto file = testing::make_clip(dir / "long.mp4", {.seconds = 20, .key_interval = 25});
    const auto whole = probe_video(file.string());
    ASSERT_TRUE(whole.has_value());
    ASSERT_EQ(whole->samples_scanned, 500u);
    // With a key frame each second, 4100 lies between two of them, 12000 on one, and 19500 after
    // the last one at 19000, where the stretch around the start and the last stretch meet. The
    // bound of 76 samples is far below the 500 of the full scan.
    for (const std::uint64_t start : {0, 4100, 12000, 19500}) {
        SCOPED_TRACE(start);
        const auto around = probe_video_around(file.string(), start);
        ASSERT_TRUE(around.has_value());
        // At most two key frame intervals around the start and one at the end.
        EXPECT_LE(around->samples_scanned, 3u * 25 + 1);
        EXPECT_EQ(around->duration_ms, 20'000u);
    }
    // The sample limit still bounds what it reads.
    const auto limited = probe_video_around(file.string(), 4100, 10);
    // Ten samples are fewer than one key frame interval of 25, so the probe must stop short and,
    // as the full scan does at its limit, give no duration.
    ASSERT_TRUE(limited.has_value());
    EXPECT_FALSE(limited->complete);
    EXPECT_FALSE(limited->duration_ms.has_value());
}

TEST(ProbeVideo, RefusesSoundOnlyAndPassesOnReadFailures) {
    testing::TempDir dir;
    make_media({"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac", (dir / "sound.m4a").string()});
    EXPECT_THAT(probe_video((dir / "sound.m4a").string()),
                testing::HoldsError(VideoError::of(VideoError::Kind::NoVideoTrack)));

    const auto file = testing::make_clip(dir / "clip.mp4", {});
    // The fault is set after the clip exists, so it can only strike the probe's own reading.
    faults::Scope scope;
    faults::fail_next("IMFSourceReader::ReadSample", pm::status::e_fail);
    // The status and the name of the failed call must both survive the wrapping into a VideoError.
    EXPECT_THAT(probe_video(file.string()), testing::HoldsError(VideoError::from(MediaFoundationError::call_failed(
                                                pm::status::e_fail, "IMFSourceReader::ReadSample"))));
}

TEST(MfSourceReader, DeliversDecodedFramesAsRgb32) {
    testing::TempDir dir;
    const auto file = testing::make_clip(dir / "clip.mp4", {});
    auto session = MediaFoundationSession::start();
    ASSERT_TRUE(session.has_value());
    auto reader = MfSourceReader::open(file.string(), std::move(*session));
    ASSERT_TRUE(reader.has_value());
    // Asking for half the clip's 320 by 180 shows that the reader scales the frames as well as
    // converting their colours.
    ASSERT_TRUE(reader->set_output_type(0, 160, 90).has_value());
    // Read after the output type is set, since the conversion below takes the frame's layout from
    // this type and must see the new size.
    const auto type = reader->current_media_type(0);
    ASSERT_TRUE(type.has_value());
    std::uint64_t frames = 0;
    for (;;) {
        auto outcome = reader->read_sample(0);
        ASSERT_TRUE(outcome.has_value());
        if (outcome->kind == ReadOutcome::Kind::EndOfStream) break;
        // An outcome can be neither a sample nor the end; it carries no frame, so the loop just
        // reads again.
        if (outcome->kind != ReadOutcome::Kind::Sample) continue;
        auto image = sample_to_rgb32_image(outcome->sample, *type, 0, 0);
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->width, 160u);
        EXPECT_EQ(image->height, 90u);
        ++frames;
    }
    // All 50 frames must arrive, including those a decoder still holds back when the file's last
    // packet has been read.
    EXPECT_EQ(frames, 50u);
}

// What identifies a sample when two readings of a stream are compared; the defaulted equality lets
// std::equal match whole runs.
struct Read {
    std::int64_t time = 0;
    bool key = false;
    friend bool operator==(const Read&, const Read&) = default;
};

// Every sample of the stream from where the reader stands.
std::vector<Read> rest_of(MfSourceReader& reader, std::uint32_t stream) {
    std::vector<Read> read;
    for (;;) {
        auto outcome = reader.read_sample(stream);
        EXPECT_TRUE(outcome.has_value());
        // A failed read ends the loop as well, or the function could spin forever. EXPECT is used
        // because the ASSERT macros return without a value and do not compile in a function that
        // returns one.
        if (!outcome || outcome->kind == ReadOutcome::Kind::EndOfStream) return read;
        // A sample that does not say whether it is a key frame counts as not being one.
        if (outcome->kind == ReadOutcome::Kind::Sample)
            read.push_back(Read{outcome->time, outcome->sample.clean_point.value_or(false)});
    }
}

// Each call gives a new reader at the start of the file, with its own session moved in, so a seek
// in one case cannot affect the next.
MfSourceReader open_reader(const std::filesystem::path& file) {
    auto session = MediaFoundationSession::start();
    EXPECT_TRUE(session.has_value());
    auto reader = MfSourceReader::open(file.string(), std::move(*session));
    EXPECT_TRUE(reader.has_value());
    return std::move(*reader);
}

TEST(MfSourceReader, EveryStreamReadsTheFileTheReaderOpened) {
    testing::TempDir dir;
    const auto source = testing::make_clip(dir / "source.mp4", {.seconds = 1, .sound = testing::ClipSound::Aac});
    // The counts are taken before the swap, while the name still belongs to the first clip.
    const std::uint64_t video_packets = testing::ffprobe_packet_count(source, "v:0");
    const std::uint64_t sound_packets = testing::ffprobe_packet_count(source, "a:0");
    auto reader = pm::open_source_reader(source);
    ASSERT_TRUE(reader.has_value());
    // Another clip takes the name before any stream is read.
    testing::make_clip(dir / "other.mp4", {.seconds = 2, .sound = testing::ClipSound::Aac});
    // The rename replaces what the path points to, but the reader already has the first file open.
    // The newcomer is twice as long, so a stream that opened the path again would give a different
    // count.
    std::filesystem::rename(dir / "other.mp4", source);
    const std::uint64_t expected[] = {video_packets, sound_packets};
    // The pictures are read to their end before the sound is touched, so the sound must still be
    // delivered in full from its first sample.
    for (std::uint32_t stream = 0; stream < 2; ++stream) {
        std::uint64_t samples = 0;
        for (;;) {
            auto read = (*reader)->read_sample(stream);
            ASSERT_TRUE(read.has_value()) << stream;
            if (read->kind == pm::ReadResult::Kind::EndOfStream) break;
            ++samples;
        }
        EXPECT_EQ(samples, expected[stream]) << stream;
    }
}

TEST(MfSourceReader, SeeksToAKeyFrameAtOrBeforeTheTimeAndReadsOnAsFromTheStart) {
    // Key frames every 7 frames at 30 per second fall between whole milliseconds, and with
    // B-frames each is decoded before the frames shown ahead of it: the demuxer, which seeks
    // by decode time, can land on the key frame shown just after the time asked.
    testing::TempDir dir;
    const auto file = testing::make_clip(
        dir / "clip.mp4",
        {.seconds = 3, .rate = "30", .key_interval = 7, .b_frames = 2, .sound = testing::ClipSound::Aac});
    for (const std::uint32_t stream : {0u, 1u}) {
        auto whole = open_reader(file);
        const std::vector<Read> all = rest_of(whole, stream);
        std::vector<std::int64_t> keys;
        for (const Read& read : all)
            if (read.key) keys.push_back(read.time);
        // The cases below use keys[2] and keys[3] and need more key frames after them.
        ASSERT_GT(keys.size(), 4u);
        // The times are a second before the start and ten seconds in, well past this three-second
        // clip. Where the landing point is left empty, an earlier key frame is acceptable too, and
        // only the general rules below apply.
        const struct {
            const char* name;
            std::int64_t time;
            std::optional<std::int64_t> lands_on;  // where it must land, when that is certain
        } cases[] = {
            {"before the first sample", -10'000'000, all.front().time},
            {"on a key frame", keys[2], keys[2]},
            {"just after a key frame", keys[2] + 1, keys[2]},
            {"just before a key frame", keys[3] - 1, std::nullopt},
            {"past the end", 100'000'000, std::nullopt},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(stream == 0 ? "pictures, " : "sound, ") + c.name);
            auto reader = open_reader(file);
            ASSERT_TRUE(reader.seek(stream, c.time).has_value());
            const std::vector<Read> rest = rest_of(reader, stream);
            ASSERT_FALSE(rest.empty());
            if (c.lands_on) {
                EXPECT_EQ(rest.front().time, *c.lands_on);
            }
            // A full-length result means the seek went back to the very start, which may lie after
            // the time asked, as with the negative time. Only a shorter one must begin on a key
            // frame no later than that time.
            if (rest.size() != all.size()) {
                EXPECT_TRUE(rest.front().key);
                EXPECT_LE(rest.front().time, c.time);
            }
            // Must come before the comparison, which steps back from the end of all by this many
            // samples and would leave the vector if there were more.
            ASSERT_LE(rest.size(), all.size());
            // What follows a seek must be exactly the tail of a full reading: nothing skipped,
            // repeated or reordered.
            EXPECT_TRUE(std::equal(rest.begin(), rest.end(), all.end() - static_cast<std::ptrdiff_t>(rest.size())));
        }
    }
}

// A frame whose row r holds the value r in every byte of blue, and 255 − r in red.
pm::Sample striped_frame(std::uint32_t width, std::uint32_t height, std::size_t length) {
    pm::Sample sample;
    // Green and the fourth byte stay 0, so an opaque pixel in a converted image cannot have come
    // from the frame.
    sample.bytes.assign(length, 0);
    for (std::uint32_t row = 0; row < height; ++row)
        for (std::uint32_t x = 0; x < width; ++x) {
            // Four bytes per pixel in the order blue, green, red, unused, with rows packed without
            // padding.
            const std::size_t at = (static_cast<std::size_t>(row) * width + x) * 4;
            // A length too small for the picture ends the filling early, which lets tests build
            // truncated frames without writing past the buffer.
            if (at + 3 >= length) return sample;
            sample.bytes[at] = static_cast<std::uint8_t>(row);
            // Both colours wrap after 255: row 300 gives blue 44 and red 211.
            sample.bytes[at + 2] = static_cast<std::uint8_t>(255 - (row & 0xFF));
        }
    return sample;
}

// A missing stride leaves the row length to be worked out from the width; a negative one means the
// rows are stored bottom-up.
pm::MediaType rgb32_type(std::uint32_t width, std::uint32_t height, std::optional<std::int32_t> stride = std::nullopt) {
    pm::MediaType type;
    type.major = pm::StreamKind::Video;
    type.frame_size = pm::Ratio{width, height};
    type.default_stride = stride;
    return type;
}

TEST(SampleToRgb32Image, CropsAndTurnsBottomUpFramesUpright) {
    // 1088 is 1080 rounded up to whole macroblocks of 16 rows; the aperture says that only the
    // first 1080 rows are picture.
    auto cropped_type = rgb32_type(1920, 1088);
    cropped_type.minimum_display_aperture = pm::Area{0, 0, 1920, 1080};
    const auto frame = striped_frame(1920, 1088, 1920 * 1088 * 4);
    auto cropped = sample_to_rgb32_image(frame, cropped_type, 0, 0);
    ASSERT_TRUE(cropped.has_value());
    EXPECT_EQ(cropped->width, 1920u);
    EXPECT_EQ(cropped->height, 1080u);
    EXPECT_EQ(cropped->pixels.size(), 1920u * 1080 * 4);
    EXPECT_EQ(cropped->pixels[0], 255);  // R from the frame's red of row 0
    EXPECT_EQ(cropped->pixels[2], 0);    // B
    EXPECT_EQ(cropped->pixels[3], 255);  // A

    // A row of 4 pixels takes 16 bytes, so the stride of -16 describes the same tightly packed
    // memory read from the last row up. Blue holds the row number, which shows directly where each
    // image row came from: offset 2 × 16 + 2 is the blue byte of the third row.
    const auto small = striped_frame(4, 3, 4 * 3 * 4);
    auto upright = sample_to_rgb32_image(small, rgb32_type(4, 3, -16), 0, 0);
    ASSERT_TRUE(upright.has_value());
    EXPECT_EQ(upright->pixels[2], 2);           // the image's first row is the last in memory
    EXPECT_EQ(upright->pixels[2 * 16 + 2], 0);  // and its last row the first

    auto hinted = sample_to_rgb32_image(small, rgb32_type(4, 3), 2, 2);  // no aperture: the hint decides
    ASSERT_TRUE(hinted.has_value());
    EXPECT_EQ(hinted->width, 2u);
    EXPECT_EQ(hinted->height, 2u);
}

TEST(SampleToRgb32Image, RefusesFramesItCannotRead) {
    // Each case breaks one condition and all get the same error: a width of 8193, a buffer of 47
    // bytes where 48 are needed, a stride of 12 under a 16-byte row, and a width of zero.
    const auto refused = testing::HoldsError(
        VideoError::from(MediaFoundationError::call_failed(pm::status::e_invalidarg, "rgb32_image")));
    EXPECT_THAT(sample_to_rgb32_image(striped_frame(8193, 1, 8193 * 4), rgb32_type(8193, 1), 0, 0), refused);
    EXPECT_THAT(sample_to_rgb32_image(striped_frame(4, 3, 4 * 3 * 4 - 1), rgb32_type(4, 3), 0, 0), refused);
    EXPECT_THAT(sample_to_rgb32_image(striped_frame(4, 3, 4 * 3 * 4), rgb32_type(4, 3, 12), 0, 0), refused);
    EXPECT_THAT(sample_to_rgb32_image(striped_frame(4, 3, 0), rgb32_type(0, 3), 0, 0), refused);
}

TEST(SampleTimes, RebaseAndCleanPoint) {
    pm::Sample sample = sample_from_bytes({1, 2, 3}, 5000, 400);
    EXPECT_FALSE(is_clean_point(sample));
    sample.clean_point = true;
    EXPECT_TRUE(is_clean_point(sample));
    // Rebasing subtracts the offset: 5000 - 5000 is 0.
    ASSERT_TRUE(rebase_sample_time(sample, 5000).has_value());
    EXPECT_EQ(sample.time, 0);
    // Taking 1 from time 0 would make the time negative, so it is refused. The next step reaches
    // exactly 100 from 0 - (-100), which shows that the refused call left the sample's time alone.
    EXPECT_THAT(rebase_sample_time(sample, 1), testing::HoldsError(VideoError::from(MediaFoundationError::call_failed(
                                                   pm::status::e_invalidarg, "remux::rebase"))));
    ASSERT_TRUE(rebase_sample_time(sample, -100).has_value());
    EXPECT_EQ(sample.time, 100);
}

}  // namespace
}  // namespace zelvo::apps::media

namespace zelvo::apps::media {
namespace {

// Every video packet's decode time, in stream order.
std::vector<std::int64_t> decode_times(const std::filesystem::path& file) {
    const std::string lines = testing::probe_media(
        {"-select_streams", "v:0", "-show_entries", "packet=dts", "-of", "csv=p=0", file.string()});
    std::vector<std::int64_t> times;
    std::istringstream in(lines);
    // Each line holds one number. Blank lines are skipped because std::stoll throws on text
    // without digits.
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) times.push_back(std::stoll(line));
    return times;
}

TEST(SinkWriter, StreamCopyKeepsEverySampleOfABFrameStream) {
    testing::TempDir dir;
    const auto source = testing::make_clip(dir / "source.mp4", {.sound = testing::ClipSound::Aac});
    auto reader = pm::open_source_reader(source);
    ASSERT_TRUE(reader.has_value());
    auto writer = pm::create_sink_writer(dir / "copy.mp4", pm::Hardware::Refused);
    ASSERT_TRUE(writer.has_value());
    for (std::uint32_t stream = 0; stream < 2; ++stream) {
        auto type = (*reader)->current_media_type(stream);
        ASSERT_TRUE(type.has_value());
        // The writer numbers its streams in the order they are added. The copy loop relies on this
        // when it uses one index for both reader and writer.
        ASSERT_EQ((*writer)->add_stream(*type), stream);
    }
    ASSERT_TRUE((*writer)->begin().has_value());
    // Copied streams have no encoder, and that is a successful answer with nothing in it, not an
    // error.
    EXPECT_EQ((*writer)->encoder_identity(0), pm::Result<std::optional<pm::EncoderIdentity>>(std::nullopt));
    // All the pictures are handed over before any sound, so the writer has to cope with streams
    // the caller does not interleave.
    for (std::uint32_t stream = 0; stream < 2; ++stream) {
        for (;;) {
            auto read = (*reader)->read_sample(stream);
            ASSERT_TRUE(read.has_value());
            if (read->kind == pm::ReadResult::Kind::EndOfStream) break;
            ASSERT_TRUE((*writer)->write_sample(stream, *read->sample).has_value());
        }
    }
    // The file is complete only after this call, so every check of the copy comes later.
    ASSERT_TRUE((*writer)->finalize().has_value());
    for (const std::string stream : {"v:0", "a:0"}) {
        SCOPED_TRACE(stream);
        EXPECT_EQ(testing::ffprobe_packet_count(dir / "copy.mp4", stream),
                  testing::ffprobe_packet_count(source, stream));
    }
    const auto times = decode_times(dir / "copy.mp4");
    // Sorted and without equal neighbours means strictly rising decode times. Comparing times with
    // B-frames by display order would not be sorted even in a correct file.
    EXPECT_TRUE(std::ranges::is_sorted(times) && std::ranges::adjacent_find(times) == times.end());
    auto probe = probe_video((dir / "copy.mp4").string());
    ASSERT_TRUE(probe.has_value());
    EXPECT_EQ(probe->key_frames_ms, ffprobe_key_frames_ms(source));
    EXPECT_EQ(probe->samples_scanned, 50u);
}

TEST(SinkWriter, EncodesRgbFramesToH264) {
    testing::TempDir dir;
    auto writer = pm::create_sink_writer(dir / "new.mp4", pm::Hardware::Allowed);
    ASSERT_TRUE(writer.has_value());
    pm::MediaType output;
    output.major = pm::StreamKind::Video;
    output.subtype = pm::fourcc_subtype(pm::codes::h264);
    output.frame_size = pm::Ratio{64, 48};
    output.frame_rate = pm::Ratio{30, 1};
    output.average_bitrate = 500'000;
    auto stream = (*writer)->add_stream(output);
    ASSERT_TRUE(stream.has_value());
    // Starting without an input type fails for an encoded stream. The same writer is then given
    // the type and started again, so the failed attempt must leave it usable.
    EXPECT_THAT((*writer)->begin(),
                testing::HoldsError(pm::Failure{pm::status::mf_e_transform_type_not_set, "IMFSinkWriter::BeginWriting",
                                                "Invalid argument"}));
    pm::MediaType input;
    input.major = pm::StreamKind::Video;
    input.subtype = pm::fourcc_subtype(pm::codes::rgb32);
    input.frame_size = pm::Ratio{64, 48};
    ASSERT_TRUE((*writer)->set_input_type(*stream, input).has_value());
    ASSERT_TRUE((*writer)->begin().has_value());
    auto identity = (*writer)->encoder_identity(*stream);
    // Two layers are checked: the call succeeded, and it names an encoder, unlike for a copied
    // stream.
    ASSERT_TRUE(identity.has_value() && identity->has_value());
    EXPECT_FALSE((*identity)->friendly_name.empty());
    for (std::int64_t frame = 0; frame < 30; ++frame) {
        // Every byte of a frame has the same value, so the pictures are plain greys that brighten
        // by 8 each time; the last, 29 × 8 = 232, still fits a byte. A step of 333,333 units is
        // one thirtieth of a second, matching the declared rate.
        pm::Sample sample = sample_from_bytes(
            std::vector<std::uint8_t>(64 * 48 * 4, static_cast<std::uint8_t>(frame * 8)), frame * 333'333, 333'333);
        ASSERT_TRUE((*writer)->write_sample(*stream, sample).has_value());
    }
    ASSERT_TRUE((*writer)->finalize().has_value());
    EXPECT_EQ(testing::ffprobe_stream_entry(dir / "new.mp4", "v:0", "codec_name,width,height"), "h264,64,48");
    EXPECT_EQ(testing::ffprobe_packet_count(dir / "new.mp4", "v:0"), 30u);
}

TEST(SinkWriter, RefusesUnknownContainersAndFailsNamedCalls) {
    testing::TempDir dir;
    // The container is chosen from the file name's extension, and the refusal comes at creation,
    // before any stream is added.
    EXPECT_THAT(
        pm::create_sink_writer(dir / "x.avi", pm::Hardware::Refused),
        testing::HoldsError(pm::Failure{pm::status::mf_e_not_found, "MFCreateSinkWriterFromURL", "Muxer not found"}));
    faults::Scope scope;
    faults::fail_next("MFCreateMPEG4MediaSink", pm::status::e_outofmemory);
    EXPECT_THAT(pm::check_mp4_writer(),
                testing::HoldsError(pm::Failure{pm::status::e_outofmemory, "MFCreateMPEG4MediaSink"}));
    // An injected fault is used up by the call it fails, so the same check now passes.
    EXPECT_TRUE(pm::check_mp4_writer().has_value());
}

TEST(CodecInventory, ListsWhatThisMachineOpens) {
    auto h264_decoders =
        pm::enumerate_codecs(pm::Direction::Decode, pm::StreamKind::Video, pm::fourcc_subtype(pm::codes::h264));
    // This needs FFmpeg libraries built with an H.264 decoder, and the check below an AAC encoder.
    ASSERT_TRUE(h264_decoders.has_value());
    EXPECT_FALSE(h264_decoders->empty());
    auto aac_encoders =
        pm::enumerate_codecs(pm::Direction::Encode, pm::StreamKind::Audio, pm::fourcc_subtype(pm::codes::aac));
    ASSERT_TRUE(aac_encoders.has_value());
    EXPECT_FALSE(aac_encoders->empty());
    auto pcm = pm::enumerate_codecs(pm::Direction::Encode, pm::StreamKind::Audio, pm::fourcc_subtype(pm::codes::pcm));
    ASSERT_TRUE(pcm.has_value());
    // Finding no encoder for a format is a normal, empty answer; callers must check for emptiness
    // as well as for failure.
    EXPECT_TRUE(pcm->empty());
}

}  // namespace
}  // namespace zelvo::apps::media
