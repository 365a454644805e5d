/*
 * Checks which differences keep two clips from being joined by copying, and how each one is put
 * into words. The first test makes small real clips that depart from a common base and compares
 * the list returned for each pair, in order. The second makes a source missing and then injects a
 * failing call, and expects the error itself instead of a list. The last needs no media: it fills
 * in differences by hand and checks the sentences built from them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/media/video/join_check.hpp"
#include "core/faults.hpp"
#include "media_fixtures.hpp"
#include "support/english_messages.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::media {
namespace {

namespace pm = platform::media;
using testing::ClipSound;
using testing::ClipSpec;
using testing::make_clip;

struct Expected {
    std::string_view field;
    std::string first;
    std::string second;
};

TEST(CheckJoinCompatibility, ListsEveryDifferenceInOrder) {
    testing::TempDir dir;
    const auto base = make_clip(dir / "base.mp4", {.seconds = 1, .sound = ClipSound::Aac});
    // Only the pitch of the tone changes, so the content differs while the format stays the same,
    // and no difference may be reported.
    const auto same = make_clip(dir / "same.mp4", {.seconds = 1, .sound = ClipSound::Aac, .frequency = 660});
    const auto smaller = make_clip(dir / "smaller.mp4", {.seconds = 1, .size = "160x90", .sound = ClipSound::Aac});
    const auto faster = make_clip(dir / "faster.mp4", {.seconds = 1, .rate = "30", .sound = ClipSound::Aac});
    const auto silent = make_clip(dir / "silent.mp4", {.seconds = 1});
    const auto mono_44 = dir / "mono44.mp4";
    // The pictures are copied rather than encoded again, so only the sample rate and the channel
    // count can differ from the base.
    testing::make_media(
        {"-i", base.string(), "-c:v", "copy", "-c:a", "aac", "-ac", "1", "-ar", "44100", mono_44.string()});
    const auto turned = make_clip(dir / "turned.mp4", {.seconds = 1, .sound = ClipSound::Aac});
    // The file is changed after it was made, so the rotation is all that separates it from a clip
    // with the base's settings.
    testing::rotate_first_track(turned);
    const auto pcm_a = make_clip(dir / "a.mov", {.seconds = 1, .sound = ClipSound::Pcm});
    const auto pcm_b = make_clip(dir / "b.mov", {.seconds = 1, .sound = ClipSound::Pcm});
    const auto sound_only = dir / "sound.m4a";
    testing::make_media({"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac", sound_only.string()});

    // Fields are compared by the names the code uses, and rates as fractions such as 25/1. When
    // only one side has sound, the single entry for the track is expected, with no rate or channel
    // entries beside it. Swapping the two clips swaps the values. Two PCM clips made with the same
    // settings are still expected to differ in the sound codec.
    const struct {
        const char* name;
        std::filesystem::path first, compared;
        std::vector<Expected> differences;
    } cases[] = {
        {"matching", base, same, {}},
        {"smaller", base, smaller, {{"dimensão", "320×180", "160×90"}}},
        {"faster", base, faster, {{"cadência", "25/1", "30/1"}}},
        {"sound against none", base, silent, {{"faixa de som", "with sound", "without sound"}}},
        {"none against sound", silent, base, {{"faixa de som", "without sound", "with sound"}}},
        {"sound format", base, mono_44, {{"cadência do som", "48000 Hz", "44100 Hz"}, {"canais de som", "2", "1"}}},
        {"rotation", base, turned, {{"rotação", "0°", "90°"}}},
        {"both in PCM", pcm_a, pcm_b, {{"codec de som", "recognised", "unknown"}}},
        {"no pictures on either side", sound_only, sound_only, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto found = check_join_compatibility(c.first.string(), c.compared.string(), 1);
        ASSERT_TRUE(found.has_value()) << testing::english(found.error().message());
        // Stops before the loop, which indexes both lists by the same position.
        ASSERT_EQ(found->size(), c.differences.size());
        for (std::size_t i = 0; i < found->size(); ++i) {
            EXPECT_EQ((*found)[i].field, c.differences[i].field);
            EXPECT_EQ((*found)[i].first, c.differences[i].first);
            EXPECT_EQ((*found)[i].second, c.differences[i].second);
            // The number passed as the last argument of the check comes back unchanged in each
            // difference.
            EXPECT_EQ((*found)[i].index, 1u);
        }
    }
}

TEST(CheckJoinCompatibility, PassesOnTheFirstFailure) {
    testing::TempDir dir;
    const auto base = make_clip(dir / "base.mp4", {.seconds = 1, .sound = ClipSound::Aac});
    auto missing = check_join_compatibility(base.string(), (dir / "absent.mp4").string(), 1);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(testing::english(missing.error().message()), testing::english_key("backend.media.reader.sourceFileIsNo"));

    faults::Scope scope;
    faults::fail_next("MFCreateSourceReaderFromURL", pm::status::e_outofmemory);
    // The same good clip stands on both sides, so the injected failure is the only possible cause,
    // and its status and call name must arrive unaltered.
    EXPECT_THAT(check_join_compatibility(base.string(), base.string(), 1),
                testing::HoldsError(
                    MediaFoundationError::call_failed(pm::status::e_outofmemory, "MFCreateSourceReaderFromURL")));
}

TEST(CompatibilityDifference, SaysWhichInputDiffersAndHow) {
    // The values are given in the order first, second, field, index. The index counts from zero
    // and the sentence from one, so 1 reads "input 2" and 3 reads "input 4". A known field is
    // translated, "dimensão" to "size", while an unknown one appears as it stands.
    const struct {
        CompatibilityDifference difference;
        std::string sentence;
    } cases[] = {
        {{"1920×1080", "1280×720", "dimensão", 1},
         "input 2 cannot be joined to «first.mp4» by copying: size is 1280×720 here and 1920×1080 there. Joining "
         "would require converting to size 1920×1080."},
        {{"with sound", "without sound", "faixa de som", 3},
         "input 4 cannot be joined to «first.mp4» by copying: audio track is without sound here and with sound there. "
         "Joining would require converting to audio track with sound."},
        {{"a", "b", "outra coisa", 1},
         "input 2 cannot be joined to «first.mp4» by copying: outra coisa is b here and a there. Joining would "
         "require converting to outra coisa a."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sentence);
        EXPECT_EQ(c.difference.message("first.mp4"), c.sentence);
    }
}

}  // namespace
}  // namespace zelvo::apps::media
