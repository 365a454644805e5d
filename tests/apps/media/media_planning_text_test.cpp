/*
 * Checks the words and figures shown for planned media work: profile descriptions, size estimates,
 * output names and one-sentence summaries of video operations. No clip is encoded here; the inputs
 * are literals, hand-filled probes and JSON text. Many expected sentences are built with
 * english_key from a message key and its arguments, so those checks cover the choice of message
 * and the formatting of its values, while a few full literals pin the wording itself. The locale
 * is shared state: the profile test switches it and has to switch back to en-US before other
 * checks compare English text.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/media/output_profile.hpp"
#include "apps/media/video/estimates.hpp"
#include "apps/media/video/operation_text.hpp"
#include "core/json_write.hpp"
#include "services/i18n/i18n.hpp"
#include "support/english_messages.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::media {
namespace {

namespace fs = std::filesystem;
using testing::english_key;

// The lines come in the order of all_output_profiles and in whatever locale is active at the time
// of the call. That lets one function give both the English and the Portuguese list, provided the
// caller sets the locale first.
std::vector<std::string> descriptions() {
    std::vector<std::string> lines;
    for (const OutputProfile profile : all_output_profiles) lines.push_back(describe_output_profile(profile));
    return lines;
}

TEST(OutputProfiles, DescribeTheirStillImagesInEachLanguage) {
    // ElementsAre fixes order and count, so a fourth profile would fail here until its line is
    // added. This check runs before any set_locale call and so relies on English being the
    // starting locale. The leading :: names GoogleMock's namespace, as plain testing:: is used
    // here for the project's helpers.
    EXPECT_THAT(descriptions(), ::testing::ElementsAre("longest side up to 1600 pixels, JPEG with 78 quality.",
                                                       "longest side up to 2048 pixels, JPEG with 85 quality.",
                                                       "original size, PNG (lossless)."));
    ASSERT_TRUE(i18n::set_locale("pt-PT"));
    // Both results are taken while Portuguese is active and compared only after the switch back,
    // so a failed comparison still leaves en-US in place for tests that run later in the same
    // process.
    const auto portuguese = descriptions();
    const auto listed = json::to_value(describe_output_profiles());
    ASSERT_TRUE(i18n::set_locale("en-US"));
    EXPECT_THAT(portuguese, ::testing::ElementsAre("lado maior até 1600 pixels, JPEG com qualidade 78.",
                                                   "lado maior até 2048 pixels, JPEG com qualidade 85.",
                                                   "tamanho original, PNG (sem perdas)."));
    // Compared as parsed values, so the layout of the literal does not matter. The profile
    // identifier stays "send" whatever the language; the label and description follow the locale.
    EXPECT_EQ(listed, json::parse(R"([
        {"profile":"send","label":"Enviar","description":"lado maior até 1600 pixels, JPEG com qualidade 78."},
        {"profile":"site","label":"Site","description":"lado maior até 2048 pixels, JPEG com qualidade 85."},
        {"profile":"keep","label":"Guardar","description":"tamanho original, PNG (sem perdas)."}])")
                          ->value());
}

TEST(SizeEstimates, FollowTheirRules) {
    // One basis text serves every cut without an estimate: a missing or zero duration, an end past
    // the video, and an interval of no length.
    const std::string no_duration = english_key("backend.media.estimate.withoutVideoDurationZelvo");
    // The estimate is the source size scaled by the share kept, plus 100,000 bytes: 10,000,000 ×
    // (4,000 − 2,000) / 10,000 = 2,000,000, giving 2,100,000. An end equal to the duration is
    // accepted; one millisecond more gives no estimate. In the last row 2^62 × 8 would be 2^65, so
    // the product is held at 2^64 − 1 before the division by 8.
    const struct {
        std::uint64_t source;
        std::optional<std::uint64_t> duration;
        std::uint64_t from;
        std::uint64_t to;
        std::uint64_t bytes;  // 0: no estimate
    } cuts[] = {
        {10'000'000, 10'000, 2'000, 4'000, 2'100'000},
        {10'000'000, 10'000, 2'000, 10'000, 8'100'000},
        {10'000'000, 10'000, 2'000, 10'001, 0},
        {10'000'000, 10'000, 4'000, 4'000, 0},
        {10'000'000, 0, 0, 1, 0},
        {10'000'000, std::nullopt, 0, 1, 0},
        // The source size times the kept length does not fit 64 bits: it stops at the largest value.
        {std::uint64_t{1} << 62, 8, 0, 8, std::numeric_limits<std::uint64_t>::max() / 8 + 100'000},
    };
    for (const auto& c : cuts) {
        const SizeEstimate estimate = estimate_lossless_cut_bytes(c.source, c.duration, c.from, c.to);
        EXPECT_EQ(estimate.bytes, c.bytes) << c.to;
        // Zero can stand for "no estimate" in the table because a cut that can be estimated
        // carries the extra 100,000 bytes and so never comes to zero.
        EXPECT_EQ(estimate.unavailable, c.bytes == 0);
        if (c.bytes == 0) {
            EXPECT_EQ(estimate.basis, no_duration);
        }
    }
    // Sizes are shown in steps of 1,024: 2,100,000 / 1,048,576 is 2.003, shown as "2.0 MB", and
    // 10,000,000 gives 9.54, shown as "9.5 MB". Times on a whole second carry no fraction.
    EXPECT_EQ(estimate_sentence(estimate_lossless_cut_bytes(10'000'000, 10'000, 2'000, 4'000)),
              english_key(
                  "backend.media.job.estimateBytesWithBasis",
                  {{"bytes", "2.0 MB"},
                   {"basis", english_key("backend.media.estimate.estimateBasedOnBytes", {{"sourceBytes", "9.5 MB"},
                                                                                         {"fromMs", "00:02"},
                                                                                         {"toMs", "00:04"},
                                                                                         {"durationMs", "00:10"}})}}));

    VideoProbe probe;
    probe.duration_ms = 10'000;
    // Without an interval the length comes from the probe. 2,500,000 bits per second for 10 s is
    // 3,125,000 bytes of picture; the other 260,000 bytes expected are what the estimate adds to
    // it.
    const SizeEstimate reencode = estimate_reencode_bytes(EncodeSettings{.bitrate = 2'500'000}, probe);
    EXPECT_EQ(reencode, (SizeEstimate{english_key("backend.media.estimate.estimateBasedOnKbit",
                                                  {{"limit", "2500"}, {"durationMs", "00:10"}}),
                                      3'385'000, false}));
    // An interval in the settings takes precedence over the probe: the probe has a usable
    // duration, yet an interval whose start equals its end gives no estimate. The check on an
    // empty VideoProbe covers the other way to have no length, with neither interval nor duration.
    const SizeEstimate empty_interval =
        estimate_reencode_bytes(EncodeSettings{.interval = EncodeInterval{5'000, 5'000}, .bitrate = 1}, probe);
    EXPECT_TRUE(empty_interval.unavailable);
    EXPECT_EQ(estimate_sentence(empty_interval), english_key("backend.media.estimate.withoutValidIntervalZelvo"));
    EXPECT_TRUE(estimate_reencode_bytes(EncodeSettings{.bitrate = 1}, VideoProbe{}).unavailable);
    // The interval ends far beyond the probe's 10 s and still gets an estimate, so this function
    // does not hold intervals to the video's length. The product is held at the largest 64-bit
    // value; wrapping round could give a small and believable size.
    const SizeEstimate huge =
        estimate_reencode_bytes(EncodeSettings{.interval = EncodeInterval{0, std::numeric_limits<std::uint64_t>::max()},
                                               .bitrate = 4'000'000'000},
                                probe);
    EXPECT_EQ(huge.bytes, std::numeric_limits<std::uint64_t>::max());

    // A length of 1,001 ms shows that the odd millisecond counts: Aac at 16 bytes per millisecond
    // gives 16,016 and Mp3 at 40 gives 40,040. Copy has no estimate, as its size depends on the
    // source track's own rate, which the call does not receive.
    const struct {
        AudioExtractFormat format;
        std::optional<std::uint64_t> bytes;
    } audio[] = {{AudioExtractFormat::Aac, 16'016},
                 {AudioExtractFormat::Mp3, 40'040},
                 {AudioExtractFormat::Wav, 88'289},
                 {AudioExtractFormat::Copy, std::nullopt}};
    for (const auto& c : audio) {
        const auto estimate = estimate_audio_extraction(1'001, c.format);
        EXPECT_EQ(estimate.has_value(), c.bytes.has_value());
        if (estimate && c.bytes) {
            EXPECT_EQ(estimate->bytes, *c.bytes);
        }
    }
    EXPECT_EQ(estimate_audio_extraction(1'001, AudioExtractFormat::Wav)->sentence,
              english_key("backend.media.job.estimateBytesEstimateBased", {{"bytes", "86 KB"}}));
    EXPECT_EQ(size_limit_sentence(std::nullopt), "");
    // The sentence brings its own leading space, so it can be appended straight after another one;
    // with no limit it is empty and leaves no stray space behind.
    EXPECT_EQ(size_limit_sentence(5), " " + english_key("backend.media.job.chosenLimitBytes", {{"limit", "5 B"}}));
}

TEST(BuildOutputPath, RefusesNamesWindowsCannotHold) {
    const fs::path out = "/out";
    // The limit of 255 is counted in UTF-16 units, not bytes. These 249 letters and ".mp4" leave
    // room for a suffix of two units. "\xC3\xA9" is two bytes but one unit, so that name has 254
    // and passes; "a" with the four-byte character after it makes three units, 256 in all, and is
    // refused.
    const std::string ascii_253(253 - 4, 'a');  // + ".mp4" = 253 units
    // Only the last extension is dropped, so "clip.final" survives, and a source without a file
    // name becomes "ficheiro". Separators, a colon, a wildcard and control characters in the
    // suffix are refused. Device names are refused in either letter case, and adding ".mp4" does
    // not make them acceptable.
    const struct {
        fs::path source;
        std::string suffix;
        std::optional<fs::path> path;  // none: refused
    } cases[] = {
        {"/in/clip.final.mov", "-web", "/out/clip.final-web.mp4"},
        {"/in/", "-x", "/out/ficheiro-x.mp4"},
        {"/in/" + ascii_253 + ".mov", "ab", "/out/" + ascii_253 + "ab.mp4"},  // 255 units
        {"/in/" + ascii_253 + ".mov", "abc", std::nullopt},                   // 256 units
        {"/in/" + ascii_253 + ".mov", "a\xF0\x9F\x8E\xAC", std::nullopt},     // an astral character is two units
        {"/in/" + ascii_253 + ".mov", "\xC3\xA9", "/out/" + ascii_253 + "\xC3\xA9.mp4"},
        {"/in/a.mov", "/b", std::nullopt},
        {"/in/a.mov", ":b", std::nullopt},
        {"/in/a.mov", "\\b", std::nullopt},
        {"/in/a.mov", "?", std::nullopt},
        {"/in/a.mov", "\t", std::nullopt},
        {"/in/a.mov", "\xC2\x85", std::nullopt},  // U+0085
        {"/in/con.mov", "", std::nullopt},
        {"/in/COM1.mov", "", std::nullopt},
    };
    const MediaError refused =
        MediaError::of(MediaError::Code::NotPossible, english_key("backend.media.queue.suffixCreatesInvalidFilename"));
    for (const auto& c : cases) {
        const auto path = build_output_path(c.source, out, c.suffix, "mp4");
        if (c.path) EXPECT_THAT(path, testing::HoldsValue(*c.path)) << c.source << c.suffix;
        else EXPECT_THAT(path, testing::HoldsError(refused)) << c.source << c.suffix;
    }
    EXPECT_THAT(build_output_path("/in/a.mov", out, "", "."), testing::HoldsError(refused));  // trailing dot
}

// Building operations from JSON makes the cases cover the reader too: the spelling of the kinds,
// keys, formats and profile names.
VideoOperation read_operation(std::string_view text) {
    return json::read<VideoOperation>(json::parse(text)->value()).value();
}

TEST(VideoOperationText, NamesWhatEachKindDoesAndWhatItWrites) {
    // The extension follows the format written, not the spelling in the JSON: "jpeg" gives "jpg",
    // "webm_av1" gives "webm" and copied sound goes into "m4a". Trailing zeros of a fraction are
    // dropped, so 900 ms reads "00:00.9" while 5 ms reads "00:00.005". Without a size limit its
    // argument is an empty string; with one it is the limit sentence, leading space included.
    const struct {
        const char* operation;
        const char* extension;
        std::string sentence;
    } cases[] = {
        {R"({"kind":"extractFrames","every_n":25,"format":"jpeg"})", "jpg",
         english_key("backend.media.job.oneFrameEveryNAs", {{"everyN", "25"}, {"everyN2", "25"}, {"format", "JPEG"}})},
        {R"({"kind":"extractFrame","at_ms":5,"format":"png"})", "png",
         english_key("backend.media.job.frameAtMsAs", {{"atMs", "00:00.005"}, {"format", "PNG"}})},
        {R"({"kind":"convert","target":"mkv"})", "mkv",
         english_key("backend.media.job.copyTracksToUsing", {{"target", "MKV (the same tracks, not re-encoded)"}})},
        {R"({"kind":"convert","target":"webm_av1"})", "webm",
         english_key("backend.media.job.convertEntireVideoTo", {{"target", "WebM (AV1 + Opus)"}})},
        {R"({"kind":"extractAudio","index":2,"format":"copy"})", "m4a",
         english_key("backend.media.job.extractAudioTrackTo",
                     {{"index", "2"},
                      {"format", "the same format"},
                      {"text", english_key("backend.media.job.audioTravelsWithoutReencoding")}})},
        {R"({"kind":"extractAudio","index":0,"format":"wav"})", "wav",
         english_key("backend.media.job.extractAudioTrackTo",
                     {{"index", "0"},
                      {"format", "WAV"},
                      {"text", english_key("backend.media.job.audioDecodedToUncompressedWav")}})},
        {R"({"kind":"preciseCut","from_ms":1,"to_ms":2,"profile":"site","hardware":true,"size_limit_bytes":900})",
         "mp4",
         english_key(
             "backend.media.job.preciseCutFromMs",
             {{"fromMs", "00:00.001"},
              {"toMs", "00:00.002"},
              {"profile", "Site"},
              {"else", english_key("backend.media.job.hardwareAccelerationOptional")},
              {"sizeLimitBytes", " " + english_key("backend.media.job.chosenLimitBytes", {{"limit", "900 B"}})}})},
        {R"({"kind":"rotate","quarter_turns":1,"profile":"guardar","hardware":false})", "mp4",
         english_key("backend.media.job.rotatePixelsQuarterS",
                     {{"quarterTurns", "1"},
                      {"profile", "Save"},
                      {"else", english_key("backend.text.mediaVideoJob.programa")},
                      {"sizeLimitBytes", ""}})},
        {R"({"kind":"segmentGif","from_ms":0,"to_ms":900,"fps":10})", "gif",
         english_key("backend.media.job.gifSegmentFromTo", {{"fromMs", "00:00"}, {"toMs", "00:00.9"}, {"fps", "10"}})},
        {R"({"kind":"concat"})", "mp4",
         "Join the videos by copy, in the order of the list, only if the check says they are compatible."},
    };
    for (const auto& c : cases) {
        const VideoOperation operation = read_operation(c.operation);
        EXPECT_EQ(describe_video_operation(operation), c.sentence) << c.operation;
        EXPECT_EQ(output_extension(operation), c.extension) << c.operation;
    }
    // The whole sentence is spelled out here, so a change of wording shows up. The profile name
    // "enviar" is read as the one displayed as Send, just as "guardar" above is displayed as Save.
    EXPECT_EQ(describe_video_operation(read_operation(R"({"kind":"resize","longest_edge":720,"profile":"enviar",
                                                          "hardware":false})")),
              "Resize to 720 pixels on the longer side, re-encoded in H.264 with the Send profile (program).");
}

}  // namespace
}  // namespace zelvo::apps::media
