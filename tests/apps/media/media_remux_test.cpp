/*
 * Runs the copy, join, track and sound extraction operations on small generated clips and checks
 * the written files through ffprobe. Where packets are copied, the hashes of the source's packets
 * are the expected value, so an output passes only with the same packets in the same order.
 * Re-encoded sound cannot match by hash and is judged by codec, length and loudness instead. Tests
 * of refusals, stops and failed writes check the returned error and then that no output file is
 * left behind. Most tests build a Sources first, which makes its clips in a temporary directory
 * before any operation runs.
 */
#include <cmath>
#include <functional>
#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/media/video/remux.hpp"
#include "core/faults.hpp"
#include "media_fixtures.hpp"
#include "support/english_messages.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::media {
namespace {

namespace pm = platform::media;
using testing::ClipSound;
using testing::english;
using testing::ffprobe_packets;
using testing::hashes_of;
using testing::make_clip;
using testing::Packet;

// Rounds to the nearest millisecond instead of cutting off, so a time read as 0.99999 s still
// counts as 1000. A key frame at 466.7 ms becomes 467, which still passes a lower bound planned as
// 466.
std::int64_t ms_of(const Packet& packet) { return std::llround(packet.time * 1000); }

// The range is half open: a packet at `from` is kept and one at `to` is not. Selection goes by
// each packet's time, but the list's own order is kept, so the result can be compared hash by hash
// with a copied file.
std::vector<Packet> between_ms(const std::vector<Packet>& packets, std::int64_t from, std::int64_t to) {
    std::vector<Packet> kept;
    for (const Packet& packet : packets)
        if (ms_of(packet) >= from && ms_of(packet) < to) kept.push_back(packet);
    return kept;
}

// Takes the minimum over the range, not its first packet, because B-frames make packets come in
// decoding order, where times go back and forth. The range is cut at the end of the list. An empty
// range gives the largest double, which no closeness check would accept.
double earliest(const std::vector<Packet>& packets, std::size_t from, std::size_t count) {
    double time = std::numeric_limits<double>::max();
    for (std::size_t i = from; i < from + count && i < packets.size(); ++i) time = std::min(time, packets[i].time);
    return time;
}

// For errors described by a kind and perhaps a detail text. Cases that carry a number or a track
// index fill in the VideoError directly.
VideoError video_error(VideoError::Kind kind, std::string detail = {}) {
    return VideoError::of(kind, std::move(detail));
}

// Four seconds at 25 frames per second, a key frame every second, B-frames, AAC stereo.
struct Sources {
    // Must stay the first member: members are initialised in order of declaration, and the clips
    // below are written into this directory. It is also destroyed last, after the paths that point
    // into it.
    testing::TempDir dir;
    // The tests address its tracks by number: 0 is the picture and 1 is the sound.
    std::filesystem::path clip =
        make_clip(dir / "clip.mp4", {.seconds = 4, .key_interval = 25, .sound = ClipSound::Aac});
    // Holds the picture track alone, so track 1 does not exist here and removing track 0 would
    // leave nothing.
    std::filesystem::path silent = make_clip(dir / "silent.mp4", {.seconds = 2, .key_interval = 25});
    // One second shorter than the clip, so a replaced sound that was stretched or padded to the
    // picture would show in its length. It also serves as a source that has no pictures.
    std::filesystem::path sound = testing::make_sound(dir / "sound.wav", 3, 44'100, 2);
    // Only builds the path and creates nothing, so a later check that the file does not exist
    // speaks for the operation alone.
    [[nodiscard]] std::filesystem::path out(const std::string& name) const { return dir / name; }
};

// Shared by the calls that should run to their end. Being const, it cannot be raised by one test
// and stop another.
const std::atomic<bool> not_stopped{false};

// All in milliseconds: `start` and `end` are what is asked for, `actual` is the key frame at or
// before `start` where the copy has to begin.
struct CutCase {
    std::uint64_t start, end, actual;
};

// Each cut of the clip starts at its key frame, with every packet from there to the end as
// the clip holds it, the key frame moved to 0.
void expect_exact_cuts(const testing::TempDir& dir, const std::filesystem::path& clip,
                       std::initializer_list<CutCase> cases) {
    const auto probe = probe_video(clip.string());
    // A fatal assertion leaves only this helper, not the test that called it, so a second call in
    // the same test still runs.
    ASSERT_TRUE(probe.has_value());
    const auto video = ffprobe_packets(clip, "v:0");
    const auto audio = ffprobe_packets(clip, "a:0");
    for (const CutCase& c : cases) {
        SCOPED_TRACE(clip.filename().string() + " " + std::to_string(c.start) + " to " + std::to_string(c.end));
        // The end is limited to the clip's duration, which lets a case write the largest 64-bit
        // number for "up to the end".
        const auto plan = plan_lossless_cut(*probe, c.start, std::min(c.end, *probe->duration_ms));
        ASSERT_TRUE(plan.has_value());
        // The expectations below use the plan's end rather than the case's, since the two differ
        // when the asked end was limited.
        const std::uint64_t end = plan->end_ms();
        const auto output = dir / ("cut-" + std::to_string(c.start) + ".mp4");
        auto outcome = copy_video_interval(clip.string(), *plan, output, not_stopped);
        ASSERT_TRUE(outcome.has_value()) << english(outcome.error().message());
        // Choosing by time from the key frame on leaves out pictures that are decoded after it but
        // shown before it, and sound packets that begin before it.
        const auto kept_video = between_ms(video, c.actual, end);
        const auto kept_audio = between_ms(audio, c.actual, end);
        // For the case 1500 to 3500 with a key frame at 1000, a plan ending at 3500 gives start
        // 1000, end 3500 and duration 2500. `exact` is false there because the copy starts 500 ms
        // before the asked point.
        EXPECT_EQ(*outcome, (RemuxOutcome{.engine = "MP4 writer of FFmpeg's libraries (copy without recoding)",
                                          .start_ms = c.actual,
                                          .end_ms = end,
                                          .duration_ms = end - c.actual,
                                          .video_copied = static_cast<std::uint32_t>(kept_video.size()),
                                          .audio_copied = static_cast<std::uint32_t>(kept_audio.size()),
                                          .exact = c.start == c.actual}));
        const auto copied_video = ffprobe_packets(output, "v:0");
        // Equal hash lists show that no packet was changed, dropped, repeated or reordered.
        EXPECT_EQ(hashes_of(copied_video), hashes_of(kept_video));
        EXPECT_EQ(hashes_of(ffprobe_packets(output, "a:0")), hashes_of(kept_audio));
        ASSERT_FALSE(copied_video.empty());
        // The first packet in decoding order has to be a key frame, as a decoder cannot start from
        // a picture that depends on earlier ones.
        EXPECT_TRUE(copied_video.front().key);
        EXPECT_NEAR(earliest(copied_video, 0, copied_video.size()), 0.0, 0.0005);  // the key frame moved to 0
        // The name depends on the start alone, and a start of 2000 appears for both clips in the
        // same directory, so the file is removed before another cut can meet it.
        std::filesystem::remove(output);
    }
}

TEST(CopyVideoInterval, CopiesFromTheKeyFrameWithEveryPacketUnchanged) {
    Sources sources;
    // With key frames at each whole second, 1500 falls back to 1000, 2000 is met exactly, and the
    // last case runs from 1000 to the end of the clip.
    expect_exact_cuts(
        sources.dir, sources.clip,
        {{1500, 3500, 1000}, {2000, 3000, 2000}, {1000, std::numeric_limits<std::uint64_t>::max(), 1000}});
    // Key frames every 7 frames at 30 per second fall between whole milliseconds (the one at
    // 466.7 ms is planned as 466), and with B-frames each is decoded before frames shown
    // ahead of it, so the copy's seek cannot simply take where the demuxer lands.
    const auto odd = make_clip(sources.dir / "odd.mp4",
                               {.seconds = 3, .rate = "30", .key_interval = 7, .b_frames = 2, .sound = ClipSound::Aac});
    // Key frames lie 7/30 s apart, about 233.3 ms: 500 falls back to the third one at 466.7, and
    // 2000 to the ninth at 1866.7. Frame 42 is shown at exactly 1400 ms, so only that cut is
    // exact.
    expect_exact_cuts(sources.dir, odd, {{500, 2000, 466}, {1400, 2500, 1400}, {2000, 2900, 1866}});
}

TEST(CopyVideoInterval, RefusesPlansItCannotCopyAndLeavesNoFile) {
    Sources sources;
    // Writes a copy plan by hand, without asking plan_lossless_cut, so that it can claim a key
    // frame where the clip has none.
    const auto copy_from = [](std::uint64_t actual, std::uint64_t end) {
        return CutPlan{
            cut::StreamCopy{.asked_start_ms = actual, .actual_start_ms = actual, .exact = true, .end_ms = end}};
    };
    // The first and third cases give the same error by different routes. In the first, the plan
    // itself says that no lossless point exists. In the third, the plan claims a start at 1100,
    // but the clip's key frames around it are at 1000 and 2000, so none lies between 1100 and
    // 1900.
    const struct {
        const char* name;
        std::filesystem::path source;
        CutPlan plan;
        VideoError error;
    } cases[] = {
        {"no lossless point", sources.clip,
         CutPlan{cut::NoLosslessPoint{.before = 1000, .after = 2000, .asked_start_ms = 1100, .end_ms = 1900}},
         VideoError{.kind = VideoError::Kind::NoLosslessCutPoint, .number = 1100}},
        {"precise", sources.clip,
         CutPlan{cut::Precise{.from_ms = 100, .codec = "H.264", .encoder = "x", .end_ms = 900}},
         video_error(VideoError::Kind::InvalidInterval, "this precise cut plan cannot run as a lossless copy")},
        {"no key frame from the start on", sources.clip, copy_from(1100, 1900),
         VideoError{.kind = VideoError::Kind::NoLosslessCutPoint, .number = 1100}},
        {"no pictures", sources.sound, copy_from(0, 1000), video_error(VideoError::Kind::NoVideoTrack)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto output = sources.out("refused.mp4");
        EXPECT_THAT(copy_video_interval(c.source.string(), c.plan, output, not_stopped), testing::HoldsError(c.error));
        // The cases share one output name, so a file left by one refusal would also fail the cases
        // after it.
        EXPECT_FALSE(std::filesystem::exists(output));
    }
}

TEST(JoinVideosByCopy, LastsTheSumAndStartsEachSegmentsSoundWithItsPicture) {
    testing::TempDir dir;
    // Different lengths and tones give the segments different sound, so a swapped pair would
    // change the order of the hashes. Size, key frame interval and sound format are the same, as
    // joining by copy needs matching tracks.
    const std::vector<std::filesystem::path> clips{
        make_clip(dir / "a.mp4", {.seconds = 2, .key_interval = 25, .sound = ClipSound::Aac, .frequency = 440}),
        make_clip(dir / "b.mp4", {.seconds = 3, .key_interval = 25, .sound = ClipSound::Aac, .frequency = 550}),
        make_clip(dir / "c.mp4", {.seconds = 2, .key_interval = 25, .sound = ClipSound::Aac, .frequency = 660}),
    };
    std::vector<std::string> paths;
    std::vector<Packet> source_video, source_audio;
    std::vector<std::size_t> video_counts, audio_counts;
    std::vector<double> source_lead;  // how far each clip's sound starts before its picture
    for (const auto& clip : clips) {
        paths.push_back(clip.string());
        const auto video = ffprobe_packets(clip, "v:0");
        const auto audio = ffprobe_packets(clip, "a:0");
        video_counts.push_back(video.size());
        audio_counts.push_back(audio.size());
        // Positive when the sound comes first: a picture at 0 and a sound at -0.021 give 0.021.
        // The picture needs a search for its earliest packet because of reordering, while sound
        // packets are already in time order and the first one is enough.
        source_lead.push_back(earliest(video, 0, video.size()) - audio.front().time);
        // Appended in list order, the packets of all clips form the exact sequence that the joined
        // file has to hold.
        source_video.insert(source_video.end(), video.begin(), video.end());
        source_audio.insert(source_audio.end(), audio.begin(), audio.end());
    }
    const auto output = dir / "joined.mp4";
    auto outcome = join_videos_by_copy(paths, output, not_stopped);
    ASSERT_TRUE(outcome.has_value()) << english(outcome.error().message());
    EXPECT_EQ(outcome->engine, "MP4 writer of FFmpeg's libraries (join by copy, without recoding)");
    EXPECT_EQ(outcome->segments, 3u);
    EXPECT_EQ(outcome->video_copied, source_video.size());
    EXPECT_EQ(outcome->audio_copied, source_audio.size());
    // The clips last 2, 3 and 2 seconds. Sound comes in whole AAC packets, so a clip's sound need
    // not end exactly with its picture, and the sum is allowed 50 ms either way.
    EXPECT_NEAR(static_cast<double>(outcome->duration_ms), 7000.0, 50.0);
    EXPECT_NEAR(testing::ffprobe_number(output, "v:0", "duration"), 7.0, 0.05);

    const auto video = ffprobe_packets(output, "v:0");
    const auto audio = ffprobe_packets(output, "a:0");
    EXPECT_EQ(hashes_of(video), hashes_of(source_video));
    EXPECT_EQ(hashes_of(audio), hashes_of(source_audio));
    // Positions of the current segment's first packets in the joined lists. They can be advanced
    // by the source counts because the joined file holds the sources' packets in the same order,
    // one clip after another.
    std::size_t video_at = 0, audio_at = 0;
    for (std::size_t segment = 0; segment < clips.size(); ++segment) {
        SCOPED_TRACE(segment);
        const double picture = earliest(video, video_at, video_counts[segment]);
        const double sound = audio[audio_at].time;
        // Compares the distance between sound and picture, not their places in the file. A join
        // that laid each sound exactly at its picture's start would lose the lead and drift out of
        // step, although every hash would still match.
        EXPECT_NEAR(picture - sound, source_lead[segment], 0.001);
        video_at += video_counts[segment];
        audio_at += audio_counts[segment];
    }
}

// A list longer than the sources the join keeps open from their comparison to their copy:
// the later ones are opened again, and every segment still comes in the list's order.
TEST(JoinVideosByCopy, JoinsALongListInItsOrder) {
    testing::TempDir dir;
    // Clips that differ only in tone can be joined by copy, yet their sound packets tell them
    // apart.
    const auto tone = [](int frequency) {
        return testing::ClipSpec{
            .seconds = 0.4, .size = "160x90", .key_interval = 5, .sound = ClipSound::Aac, .frequency = frequency};
    };
    const std::filesystem::path low = make_clip(dir / "low.mp4", tone(330));
    const std::filesystem::path high = make_clip(dir / "high.mp4", tone(880));
    const auto low_sound = hashes_of(ffprobe_packets(low, "a:0"));
    const auto high_sound = hashes_of(ffprobe_packets(high, "a:0"));
    std::vector<std::string> paths;
    std::vector<std::string> expected_sound;
    for (int i = 0; i < 21; ++i) {
        // Each segment its own file, the tone changing in an order no two halves share.
        const bool is_high = i % 3 == 1 || i == 19;
        const auto segment = dir / ("segment-" + std::to_string(i) + ".mp4");
        std::filesystem::copy_file(is_high ? high : low, segment);
        paths.push_back(segment.string());
        const auto& sound = is_high ? high_sound : low_sound;
        // Grows in step with `paths`, so a high segment that traded places with a low one would
        // show up as a different sequence.
        expected_sound.insert(expected_sound.end(), sound.begin(), sound.end());
    }
    const auto output = dir / "joined.mp4";
    const auto outcome = join_videos_by_copy(paths, output, not_stopped);
    ASSERT_TRUE(outcome.has_value()) << english(outcome.error().message());
    EXPECT_EQ(outcome->segments, 21u);
    EXPECT_EQ(hashes_of(ffprobe_packets(output, "a:0")), expected_sound);
    // The pictures are checked by number alone, and the low clip's count serves for both because
    // the two have the same length and key frame interval. The order of the segments is proved by
    // the sound above.
    EXPECT_EQ(ffprobe_packets(output, "v:0").size(), 21 * ffprobe_packets(low, "v:0").size());
}

TEST(JoinVideosByCopy, RefusesListsItCannotJoin) {
    testing::TempDir dir;
    const auto a = make_clip(dir / "a.mp4", {.seconds = 1, .key_interval = 25, .sound = ClipSound::Aac});
    const auto small =
        make_clip(dir / "small.mp4", {.seconds = 1, .size = "160x90", .key_interval = 25, .sound = ClipSound::Aac});
    const auto silent = make_clip(dir / "silent.mp4", {.seconds = 1, .key_interval = 25});
    // Each input is compared with the first one, which sets what the joined file would be: in the
    // messages "here" is the refused input and "there" is the first. Inputs are counted from 1,
    // and repeating a.mp4 before the small clip makes the number 3. The last two cases hold the
    // same pair in both orders, which turns the message round.
    const struct {
        const char* name;
        std::vector<std::string> sources;
        VideoError error;
    } cases[] = {
        {"none", {}, video_error(VideoError::Kind::InvalidInterval, "joining requires at least one video")},
        {"one",
         {a.string()},
         video_error(VideoError::Kind::InvalidInterval, "joining only one video does nothing; choose at least two")},
        {"another size",
         {a.string(), a.string(), small.string()},
         video_error(VideoError::Kind::NotJoinable,
                     "input 3 cannot be joined to «a.mp4» by copying: size is 160×90 here and 320×180 there. "
                     "Joining would require converting to size 320×180.")},
        {"a later one without sound",
         {a.string(), silent.string()},
         video_error(VideoError::Kind::NotJoinable,
                     "input 2 cannot be joined to «a.mp4» by copying: audio track is without sound here and with sound "
                     "there. Joining would require converting to audio track with sound.")},
        {"a first one without sound",
         {silent.string(), a.string()},
         video_error(VideoError::Kind::NotJoinable,
                     "input 2 cannot be joined to «silent.mp4» by copying: audio track is with sound here and without "
                     "sound there. Joining would require converting to audio track without sound.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THAT(join_videos_by_copy(c.sources, dir / "joined.mp4", not_stopped), testing::HoldsError(c.error));
        EXPECT_FALSE(std::filesystem::exists(dir / "joined.mp4"));
    }
}

TEST(RemoveTrack, LeavesTheOtherTracksUntouched) {
    Sources sources;
    const struct {
        // The track to remove, so each case keeps the other one.
        std::uint32_t index;
        std::string kept;   // the stream that stays
        std::string codec;  // and its codec
    } cases[] = {{1, "v:0", "h264"}, {0, "a:0", "aac"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        const auto output = sources.out("removed-" + std::to_string(c.index) + ".mp4");
        auto outcome = remove_track(sources.clip.string(), c.index, output, not_stopped);
        ASSERT_TRUE(outcome.has_value()) << english(outcome.error().message());
        const auto kept = ffprobe_packets(sources.clip, c.kept);
        // Fields not named here must hold their default values, so start, end and duration stay
        // unset for a removal. The number of kept packets is expected in `video_copied` even when
        // the track that stays is the sound.
        EXPECT_EQ(*outcome, (RemuxOutcome{.engine = "MP4 writer of FFmpeg's libraries (copy without recoding)",
                                          .video_copied = static_cast<std::uint32_t>(kept.size()),
                                          .exact = true}));
        EXPECT_EQ(testing::ffprobe_stream_count(output), 1u);
        // ffprobe's "a:0" means the first sound stream whatever its place in the file, so it still
        // finds the sound after the picture before it is gone.
        EXPECT_EQ(testing::ffprobe_stream_entry(output, c.kept, "codec_name"), c.codec);
        EXPECT_EQ(hashes_of(ffprobe_packets(output, c.kept)), hashes_of(kept));
    }
    // The clip has only tracks 0 and 1, and the error gives the asked index back.
    EXPECT_THAT(remove_track(sources.clip.string(), 5, sources.out("x.mp4"), not_stopped),
                testing::HoldsError(VideoError{.kind = VideoError::Kind::MissingTrack, .index = 5}));
    EXPECT_THAT(remove_track(sources.silent.string(), 0, sources.out("x.mp4"), not_stopped),
                testing::HoldsError(video_error(VideoError::Kind::InvalidInterval,
                                                "removing the only track would leave an empty file")));
    // Both refusals above were given this same output, so one look covers them.
    EXPECT_FALSE(std::filesystem::exists(sources.out("x.mp4")));
}

TEST(ReplaceAudioTrack, PutsTheWholeReplacementSoundBesideTheCopiedPictures) {
    Sources sources;
    const auto output = sources.out("replaced.mp4");
    auto outcome = replace_audio_track(sources.clip.string(), 1, sources.sound, output, not_stopped);
    ASSERT_TRUE(outcome.has_value()) << english(outcome.error().message());
    const auto video = ffprobe_packets(sources.clip, "v:0");
    // The end and the duration are those of the new sound, 3 seconds, while the count of pictures
    // is that of the whole 4-second clip. `audio_copied` is 1 for the one replaced track, not a
    // number of packets as it is for a cut.
    EXPECT_EQ(*outcome,
              (RemuxOutcome{.engine = "MP4 writer of FFmpeg's libraries (picture by copy, sound replaced and encoded "
                                      "in AAC)",
                            .start_ms = 0,
                            .end_ms = 3000,
                            .duration_ms = 3000,
                            .video_copied = static_cast<std::uint32_t>(video.size()),
                            .audio_copied = 1,
                            .exact = true}));
    EXPECT_EQ(hashes_of(ffprobe_packets(output, "v:0")), hashes_of(video));
    EXPECT_EQ(testing::ffprobe_stream_entry(output, "a:0", "codec_name,sample_rate,channels"), "aac,44100,2");
    EXPECT_NEAR(testing::ffprobe_number(output, "a:0", "duration"), 3.0, 0.05);  // not stretched to the picture's 4 s
    // The encoded sound has no source packets to be compared with, so its loudness shows that the
    // track is not silent.
    EXPECT_GT(testing::ffmpeg_sound_rms(output), 1000.0);
}

TEST(ReplaceAudioTrack, RefusesWhatItCannotReplace) {
    Sources sources;
    // The file exists and can be opened, so the refusal has to come from its content and not from
    // a missing path.
    testing::write_text(sources.out("notes.txt"), "not a sound");
    // In the last case index 0 does name a track, the sound of the WAV file, but without pictures
    // the answer is NoVideoTrack and not InvalidInterval as in the first case.
    const struct {
        const char* name;
        std::filesystem::path source;
        std::uint32_t index;
        std::filesystem::path replacement;
        VideoError::Kind kind;
    } cases[] = {
        {"the picture's track", sources.clip, 0, sources.sound, VideoError::Kind::InvalidInterval},
        {"a video without sound", sources.silent, 1, sources.sound, VideoError::Kind::MissingTrack},
        {"a replacement without sound", sources.clip, 1, sources.silent, VideoError::Kind::NoAudioTrack},
        {"a replacement that is no sound file", sources.clip, 1, sources.out("notes.txt"),
         VideoError::Kind::CouldNotRead},
        {"no pictures", sources.sound, 0, sources.sound, VideoError::Kind::NoVideoTrack},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome =
            replace_audio_track(c.source.string(), c.index, c.replacement, sources.out("r.mp4"), not_stopped);
        ASSERT_FALSE(outcome.has_value());
        // Only the kind is compared. The message is printed when the check fails.
        EXPECT_EQ(outcome.error().kind, c.kind) << english(outcome.error().message());
        EXPECT_FALSE(std::filesystem::exists(sources.out("r.mp4")));
    }
}

TEST(Pcm16Chunk, ClampsRoundsAndPadsWithSilence) {
    // Three frames of two interleaved channels: (1.5, -1.0), (0.5, -0.5) and (NaN, 0.25).
    const DecodedAudio audio{
        .samples = {1.5F, -1.0F, 0.5F, -0.5F, std::nanf(""), 0.25F}, .sample_rate = 8'000, .channels = 2};
    // Joins each pair of bytes with the low one first. The cast brings back the sign: the bytes
    // 0x01 and 0x80 make 0x8001, or 32769, which becomes -32767. An odd byte at the end would be
    // skipped.
    const auto values = [](const std::vector<std::uint8_t>& bytes) {
        std::vector<std::int16_t> out;
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            out.push_back(static_cast<std::int16_t>(bytes[i] | bytes[i + 1] << 8));
        return out;
    };
    // `first` and `count` are in frames, so 3 frames give 6 values. The scale is 32767 on both
    // sides: 1.5 is limited to 1.0 and gives 32767, -1.0 gives -32767, and 0.5 gives 16383.5,
    // rounded away from zero to 16384. NaN becomes 0, and 0.25 gives 8191.75, rounded to 8192.
    const struct {
        std::uint64_t first, count;
        std::vector<std::int16_t> expected;
    } cases[] = {
        {0, 3, {32767, -32767, 16384, -16384, 0, 8192}},
        {2, 2, {0, 8192, 0, 0}},  // the frame past the end is silence
        {0, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(values(pcm16_chunk(audio, c.first, c.count)), c.expected);
    }
}

TEST(ExtractAudio, CopiesRecodesAndDecodesTheSound) {
    Sources sources;
    const auto source_audio = ffprobe_packets(sources.clip, "a:0");

    const auto copied = sources.out("copy.m4a");
    auto copy = extract_audio_copy(sources.clip.string(), 1, copied, not_stopped);
    ASSERT_TRUE(copy.has_value()) << english(copy.error().message());
    EXPECT_EQ(copy->engine, "file writer of FFmpeg's libraries (audio track copy)");
    EXPECT_EQ(copy->format, AudioExtractFormat::Copy);
    // `audio_samples` counts packets for a copy and for a re-encoding, but decoded frames for a
    // WAV file, as the checks further down show.
    EXPECT_EQ(copy->audio_samples, source_audio.size());
    EXPECT_EQ(copy->measured_bytes, std::filesystem::file_size(copied));
    EXPECT_NEAR(static_cast<double>(copy->duration_ms), 4000.0, 50.0);
    EXPECT_EQ(hashes_of(ffprobe_packets(copied, "a:0")), hashes_of(source_audio));
    EXPECT_EQ(testing::ffprobe_stream_count(copied), 1u);

    const struct {
        MediaCodec codec;
        const char* name;
        const char* codec_name;
        AudioExtractFormat format;
    } recodings[] = {{MediaCodec::Aac, "aac.m4a", "aac", AudioExtractFormat::Aac},
                     {MediaCodec::Mp3, "mp3.mp3", "mp3", AudioExtractFormat::Mp3}};
    for (const auto& c : recodings) {
        SCOPED_TRACE(c.name);
        const auto output = sources.out(c.name);
        auto recoded = recode_audio_track(sources.clip.string(), 1, c.codec, output, not_stopped);
        ASSERT_TRUE(recoded.has_value()) << english(recoded.error().message());
        EXPECT_EQ(recoded->engine, "Zelvo's in-process audio decoder and the " + std::string(label(c.codec)) +
                                       " encoder of FFmpeg's libraries");
        EXPECT_EQ(recoded->format, c.format);
        EXPECT_EQ(recoded->audio_samples, testing::ffprobe_packet_count(output, "a:0"));
        EXPECT_EQ(recoded->measured_bytes, std::filesystem::file_size(output));
        // Encoders write whole packets, 1024 samples for AAC and 1152 for MP3. Four seconds at
        // 48,000 Hz are 192,000 samples, a multiple of neither, so the length cannot be expected
        // to be exactly 4000 ms.
        EXPECT_NEAR(static_cast<double>(recoded->duration_ms), 4000.0, 30.0);
        EXPECT_EQ(testing::ffprobe_stream_entry(output, "a:0", "codec_name,sample_rate,channels"),
                  std::string(c.codec_name) + ",48000,2");
        EXPECT_GT(testing::ffmpeg_sound_rms(output), 1000.0);  // sound, not silence
    }

    const auto wav = sources.out("extracted.wav");
    auto decoded = extract_audio_wav(sources.clip.string(), 1, wav, not_stopped);
    ASSERT_TRUE(decoded.has_value()) << english(decoded.error().message());
    EXPECT_EQ(decoded->engine, "Zelvo's built-in sound decoder and Zelvo's own WAV writer");
    EXPECT_EQ(decoded->format, AudioExtractFormat::Wav);
    EXPECT_EQ(decoded->measured_bytes, std::filesystem::file_size(wav));
    // FFmpeg decodes the same track separately, which gives a frame count that does not depend on
    // the decoder under test.
    EXPECT_EQ(decoded->audio_samples, testing::ffmpeg_decoded_frames(sources.clip, 2));
    // Multiplying before the whole-number division keeps the milliseconds, and the rest is cut
    // off: 192,512 frames would give 4010, not 4011.
    EXPECT_EQ(decoded->duration_ms, decoded->audio_samples * 1000 / 48'000);
    EXPECT_EQ(testing::ffprobe_stream_entry(wav, "a:0", "codec_name,sample_rate,channels"), "pcm_s16le,48000,2");
}

TEST(ExtractAudio, RefusesMissingTracksAndOtherCodecs) {
    Sources sources;
    using Extract = std::function<std::expected<AudioExtractOutcome, VideoError>(const std::string&, std::uint32_t,
                                                                                 const std::filesystem::path&)>;
    // The three extractions take different arguments, so each is wrapped in the same signature and
    // has to give the same refusals.
    const Extract extractions[] = {
        [](const auto& source, auto index, const auto& out) {
            return extract_audio_copy(source, index, out, not_stopped);
        },
        [](const auto& source, auto index, const auto& out) {
            return recode_audio_track(source, index, MediaCodec::Aac, out, not_stopped);
        },
        [](const auto& source, auto index, const auto& out) {
            return extract_audio_wav(source, index, out, not_stopped);
        },
    };
    for (const auto& extract : extractions) {
        // Without any sound the answer is NoAudioTrack, although track 1 is missing as well. When
        // the file has sound but the index names the picture, as below, it is MissingTrack with
        // that index.
        EXPECT_THAT(extract(sources.silent.string(), 1, sources.out("x.m4a")),
                    testing::HoldsError(video_error(VideoError::Kind::NoAudioTrack)));
        EXPECT_THAT(extract(sources.clip.string(), 0, sources.out("x.m4a")),
                    testing::HoldsError(VideoError{.kind = VideoError::Kind::MissingTrack, .index = 0}));
    }
    // Four of these are picture codecs. FLAC is a sound codec, but it is refused as a target here
    // all the same, and the error's detail is the codec's label.
    for (const MediaCodec codec :
         {MediaCodec::H264, MediaCodec::Hevc, MediaCodec::Vp9, MediaCodec::Av1, MediaCodec::Flac}) {
        SCOPED_TRACE(label(codec));
        EXPECT_THAT(recode_audio_track(sources.clip.string(), 1, codec, sources.out("x.m4a"), not_stopped),
                    testing::HoldsError(video_error(VideoError::Kind::UnsupportedAudio, std::string(label(codec)))));
    }
    EXPECT_FALSE(std::filesystem::exists(sources.out("x.m4a")));
}

// Every operation, stopped in the middle of its work (a stop flag raised by the test face
// just before the named call), answers Stopped and leaves no output.
TEST(RemuxStop, StoppedOperationsLeaveNoOutput) {
    Sources sources;
    const auto video_samples = testing::ffprobe_packet_count(sources.clip, "v:0");
    const auto plan = plan_lossless_cut(*probe_video(sources.clip.string()), 1000, 3000);
    ASSERT_TRUE(plan.has_value());
    using Run = std::function<std::expected<void, VideoError>(const std::filesystem::path&, const std::atomic<bool>&)>;
    // Throws away the value and passes on the error, so that operations with different outcome
    // types fit the one Run signature.
    const auto drop = [](auto result) -> std::expected<void, VideoError> {
        if (!result) return std::unexpected(result.error());
        return {};
    };
    const std::string clip = sources.clip.string();
    // The nth call is chosen to land inside the work. For the sound replacement, if each picture
    // packet takes one write, call `video_samples + 2` can only come once sound is being written
    // too. The WAV case waits for the source reader instead, because its file is written by
    // Zelvo's own writer and not by a sink writer.
    const struct {
        const char* name;
        const char* output;
        std::string_view call;  // the stop comes just before the nth call of this name
        std::uint64_t nth;
        Run run;
    } cases[] = {
        {"lossless cut", "cut.mp4", "IMFSinkWriter::WriteSample", 5,
         [&](const auto& out, const auto& stop) { return drop(copy_video_interval(clip, *plan, out, stop)); }},
        {"join", "join.mp4", "IMFSinkWriter::WriteSample", video_samples + 5,
         [&](const auto& out, const auto& stop) {
             return drop(join_videos_by_copy({clip, clip}, out, stop));
         }},
        {"track removal", "removed.mp4", "IMFSinkWriter::WriteSample", 5,
         [&](const auto& out, const auto& stop) { return drop(remove_track(clip, 1, out, stop)); }},
        {"sound replacement", "replaced.mp4", "IMFSinkWriter::WriteSample", video_samples + 2,
         [&](const auto& out, const auto& stop) {
             return drop(replace_audio_track(clip, 1, sources.sound, out, stop));
         }},
        {"sound copy", "copy.m4a", "IMFSinkWriter::WriteSample", 5,
         [&](const auto& out, const auto& stop) { return drop(extract_audio_copy(clip, 1, out, stop)); }},
        {"re-encoding", "recoded.mp3", "IMFSinkWriter::WriteSample", 2,
         [&](const auto& out, const auto& stop) {
             return drop(recode_audio_track(clip, 1, MediaCodec::Mp3, out, stop));
         }},
        {"WAV", "extracted.wav", "MFCreateSourceReaderFromURL", 1,
         [&](const auto& out, const auto& stop) { return drop(extract_audio_wav(clip, 1, out, stop)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto output = sources.out(c.output);
        faults::Scope scope;
        std::atomic<bool> stop{false};
        // The flag is down when the operation starts and goes up from inside one of its own calls,
        // so the stop always lands at the same point, without threads or waiting.
        faults::run_before_call(c.call, c.nth, [&stop] { stop = true; });
        EXPECT_THAT(c.run(output, stop), testing::HoldsError(video_error(VideoError::Kind::Stopped)));
        // Shows that the named call was really reached. If its nth call never came, the flag would
        // still be down.
        EXPECT_TRUE(stop.load());
        EXPECT_FALSE(std::filesystem::exists(output));

        // The second run begins with the flag already up and must answer in the same way, again
        // without creating the output.
        const std::atomic<bool> stopped_before{true};
        EXPECT_THAT(c.run(output, stopped_before), testing::HoldsError(video_error(VideoError::Kind::Stopped)));
        EXPECT_FALSE(std::filesystem::exists(output));
    }
}

TEST(RemuxFailure, AFailedWriteLeavesNoOutput) {
    Sources sources;
    faults::Scope scope;
    // A write needs a sink writer that is already set up, so this failure comes after the output
    // was begun, and the operation has to clear away what it started.
    faults::fail_next("IMFSinkWriter::WriteSample", pm::status::e_fail);
    const auto output = sources.out("removed.mp4");
    auto outcome = remove_track(sources.clip.string(), 1, output, not_stopped);
    ASSERT_FALSE(outcome.has_value());
    // A failing platform call is reported under its own kind, apart from the refusals that are
    // found by checking the input.
    EXPECT_EQ(outcome.error().kind, VideoError::Kind::MediaFoundation);
    EXPECT_FALSE(std::filesystem::exists(output));
}

}  // namespace
}  // namespace zelvo::apps::media
