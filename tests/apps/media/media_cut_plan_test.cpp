/*
 * Checks how a lossless cut is planned from a list of key frames, and how a plan is then put into
 * words and into JSON. Hand-made probes and intervals in milliseconds go into plan_lossless_cut,
 * so no video is opened; the result is a stream copy, a report that no lossless point exists, or
 * an error. Small builders make the expected values in the same types, so whole plans are
 * compared. The wording and JSON tests start from such built plans without planning anything, and
 * the re-encoding plan appears only there.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/media/video/cut_plan.hpp"
#include "core/json.hpp"
#include "support/english_messages.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::media {
namespace {

using testing::english;

// Describes a scan that reached the end of a five-second video unless told otherwise. Pass
// std::nullopt for an unknown duration; leaving the argument out means 5000.
VideoProbe probe_of(std::vector<std::uint64_t> key_frames_ms, std::optional<std::uint64_t> duration_ms = 5000) {
    VideoProbe probe;
    probe.key_frames_ms = std::move(key_frames_ms);
    probe.duration_ms = duration_ms;
    probe.samples_scanned = 125;
    probe.complete = true;
    return probe;
}

// A probe whose stream's first sample is the key frame at `opening`.
VideoProbe opening_at(std::uint64_t opening, std::vector<std::uint64_t> key_frames_ms) {
    // Tells the planner that nothing comes before this key frame, which changes the answer for a
    // start earlier than it. The times still have to be listed separately.
    VideoProbe probe = probe_of(std::move(key_frames_ms));
    probe.opening_key_frame_ms = opening;
    return probe;
}

// exact is derived from the two times, so an expected plan cannot contradict itself: 2500 asked
// and 2000 used is not exact.
CutPlan copy_plan(std::uint64_t asked, std::uint64_t actual, std::uint64_t end) {
    return CutPlan{
        cut::StreamCopy{.asked_start_ms = asked, .actual_start_ms = actual, .exact = asked == actual, .end_ms = end}};
}

// An empty side means no such key frame was found. The neighbours come first and the interval
// last, unlike in copy_plan.
CutPlan no_point(std::optional<std::uint64_t> before, std::optional<std::uint64_t> after, std::uint64_t asked,
                 std::uint64_t end) {
    return CutPlan{cut::NoLosslessPoint{.before = before, .after = after, .asked_start_ms = asked, .end_ms = end}};
}

VideoError invalid(const std::string& detail) { return VideoError::of(VideoError::Kind::InvalidInterval, detail); }

TEST(PlanLosslessCut, FindsTheKeyFrameACopyStartsFrom) {
    // A copy starts at the last key frame at or before the start. If that is earlier than the
    // start, another one must lie inside the interval: 2500 to 4500 has 4000, but 2500 to 3500 has
    // none. The later neighbour is looked for beyond the end, so 500 to 3000 with key frames at
    // 1000 and 2000 reports neither side. A known opening key frame at 23 lets a start at 0 copy
    // from 23, provided the end is later than that.
    const struct {
        const char* name;
        VideoProbe probe;
        std::uint64_t start, end;
        CutPlan plan;
    } cases[] = {
        {"start on a key frame", probe_of({0, 2000, 4000}), 2000, 3000, copy_plan(2000, 2000, 3000)},
        {"earlier key frame, another inside", probe_of({0, 2000, 4000}), 2500, 4500, copy_plan(2500, 2000, 4500)},
        {"unsorted list with repeats", probe_of({4000, 0, 2000, 2000, 4000}), 2500, 4500, copy_plan(2500, 2000, 4500)},
        {"none inside", probe_of({0, 2000, 4000}), 2500, 3500, no_point(2000, 4000, 2500, 3500)},
        {"none after the end", probe_of({0, 2000}, 3000), 2500, 3000, no_point(2000, std::nullopt, 2500, 3000)},
        {"start before the first key frame", probe_of({1000, 2000}), 500, 3000,
         no_point(std::nullopt, std::nullopt, 500, 3000)},
        {"start before the first picture, a key frame", opening_at(23, {23, 1000}), 0, 3000, copy_plan(0, 23, 3000)},
        {"start before the first picture, past the end", opening_at(23, {23, 1000}), 0, 20,
         no_point(std::nullopt, 23, 0, 20)},
        {"start before the first, one after", probe_of({1000, 4000}), 500, 800, no_point(std::nullopt, 1000, 500, 800)},
        {"no key frames", probe_of({}), 0, 1000, no_point(std::nullopt, std::nullopt, 0, 1000)},
        {"end equal to the duration", probe_of({0, 2000, 4000}), 4000, 5000, copy_plan(4000, 4000, 5000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto plan = plan_lossless_cut(c.probe, c.start, c.end);
        // Fatal, because reading the plan out of a failed result is not allowed; the planner's
        // message is printed instead.
        ASSERT_TRUE(plan.has_value()) << english(plan.error().message());
        EXPECT_EQ(*plan, c.plan);
    }
}

TEST(PlanLosslessCut, RefusesIntervalsInOrder) {
    // Incomplete and without a duration at once, so several refusals apply and the one returned
    // shows which check runs first.
    VideoProbe stopped_at_limit = probe_of({0}, std::nullopt);
    stopped_at_limit.complete = false;
    stopped_at_limit.samples_scanned = 20'000;
    // The order is start against end, then the incomplete probe, then the missing duration, then
    // the end against the duration. The first case breaks the first three rules and must report
    // the interval. An end at 5001 is one millisecond too far for 5000, while an end equal to the
    // duration is accepted in the test above.
    const struct {
        const char* name;
        VideoProbe probe;
        std::uint64_t start, end;
        VideoError error;
    } cases[] = {
        {"start equal to end, incomplete probe", stopped_at_limit, 1000, 1000,
         invalid("the start must be before the end")},
        {"start after end", probe_of({0}), 2000, 1000, invalid("the start must be before the end")},
        {"probe at its limit", stopped_at_limit, 0, 1000, VideoError::too_large(20'000)},
        {"no duration", probe_of({0}, std::nullopt), 0, 1000, invalid("the video duration could not be determined")},
        {"end past the duration", probe_of({0}, 5000), 0, 5001, invalid("the video is only 00:05 long")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THAT(plan_lossless_cut(c.probe, c.start, c.end), testing::HoldsError(c.error));
    }
    EXPECT_EQ(english(VideoError::too_large(20'000).message()),
              "This video is too large for this version (limit: 20000 samples).");
}

TEST(DescribeCutPlan, WordsEveryPlan) {
    // Built by hand, since the lossless planner is not expected to return this kind in the tests
    // above.
    const CutPlan precise{cut::Precise{.from_ms = 1500, .codec = "H.264", .encoder = "libx264", .end_ms = 9000}};
    // Times drop a zero fraction: 9000 is 00:09 and 2500 is 00:02.5. A copy's sentence depends on
    // whether it is exact, and the sentence without a lossless point has four endings, one for
    // each combination of known and unknown neighbours.
    const struct {
        const char* name;
        CutPlan plan;
        std::string sentence;
    } cases[] = {
        {"exact copy", copy_plan(2000, 2000, 3000),
         "Lossless cut from 00:02 to 00:03: starts exactly where requested and does not re-encode anything."},
        {"earlier copy", copy_plan(2500, 2000, 4500),
         "The lossless cut starts at 00:02, not 00:02.5, because that is the nearest lossless cut point. To start "
         "exactly at 00:02.5, re-encoding is required."},
        {"precise", precise,
         "Precise cut from 00:01.5 to 00:09 with H.264 re-encoding (libx264): starts exactly where requested but "
         "loses quality due to re-encoding."},
        {"both neighbours", no_point(2000, 4000, 2500, 3500),
         "There are no lossless cut points between 00:02.5 and 00:03.5, so a lossless cut here would be empty. The "
         "closest lossless cut points are 00:02 and 00:04. This interval requires recoding, or choosing another "
         "starting point."},
        {"only before", no_point(2000, std::nullopt, 2500, 3000),
         "There are no lossless cut points between 00:02.5 and 00:03, so a lossless cut here would be empty. The "
         "closest lossless cut point before is 00:02; there is no other after 00:03. This interval requires "
         "recoding, or choosing another starting point."},
        {"only after", no_point(std::nullopt, 1000, 500, 800),
         "There are no lossless cut points between 00:00.5 and 00:00.8, so a lossless cut here would be empty. There "
         "are no lossless cut points before 00:00.5; the next is 00:01. This interval requires recoding, or choosing "
         "another starting point."},
        {"neither", no_point(std::nullopt, std::nullopt, 0, 1000),
         "There are no lossless cut points between 00:00 and 00:01, so a lossless cut here would be empty. No "
         "lossless cut point was found. This interval requires recoding, or choosing another starting point."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe_lossless_cut_plan(c.plan), c.sentence);
    }
    // The sentence of a stream copy takes the end it is given, not the plan's.
    EXPECT_EQ(describe_cut_plan(copy_plan(2000, 2000, 3000), 2800),
              "Lossless cut from 00:02 to 00:02.8: starts exactly where requested and does not re-encode anything.");
}

TEST(CutPlanSerialize, WritesTheTaggedFormWithoutTheEnd) {
    // The text is compared character by character, so the order of the keys counts too. A plan
    // without a lossless point becomes null and loses its neighbours. The precise case needs its
    // own raw string delimiter, because the codec name ends in a bracket followed by a quote,
    // which would close a plain one.
    const struct {
        const char* name;
        CutPlan plan;
        std::string json;
    } cases[] = {
        {"copy", copy_plan(2500, 2000, 4500),
         R"({"kind":"streamCopy","asked_start_ms":2500,"actual_start_ms":2000,"exact":false})"},
        {"precise", CutPlan{cut::Precise{.from_ms = 10, .codec = "HEVC (H.265)", .encoder = "x", .end_ms = 20}},
         R"json({"kind":"precise","from_ms":10,"codec":"HEVC (H.265)","encoder":"x"})json"},
        {"no lossless point", no_point(1, 2, 1, 2), "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(json::write_compact(c.plan.serialize()), c.json);
    }
}

}  // namespace
}  // namespace zelvo::apps::media
