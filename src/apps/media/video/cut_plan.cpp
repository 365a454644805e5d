/*
 * Works out where a cut made by copying compressed samples can start, and words or serializes the
 * outcome. plan_lossless_cut checks the request against the probe, passes once over the key frame
 * times and chooses the alternative that CutPlan holds. The other functions only read that
 * alternative: serialize turns it into JSON, and the describe functions pick a message key from
 * it. plan_lossless_cut never yields a Precise plan, yet the readers handle one. Times are in
 * milliseconds, and no state is kept between calls.
 */
#include "apps/media/video/cut_plan.hpp"

#include "core/message.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::apps::media {

namespace {

[[nodiscard]] VideoError invalid_interval(Message detail) {
    return VideoError::of(VideoError::Kind::InvalidInterval, render(detail));
}

// One pass over the key frames, which are neither sorted nor free of repeats.
struct KeyFrameSearch {
    std::optional<std::uint64_t> inside{};           // start <= time < end
    std::optional<std::uint64_t> at_or_before{};     // the latest time <= start
    std::optional<std::uint64_t> strictly_before{};  // the latest time < start
    std::optional<std::uint64_t> at_or_after_end{};  // the earliest time >= end
};

// The three neighbour bounds are running bests, so the order of the list and its repeats do not
// change them. Times 4000, 0, 2000 with the interval 2500 to 5000 give inside 4000, at_or_before
// 2000, strictly_before 2000 and no at_or_after_end.
[[nodiscard]] KeyFrameSearch search_key_frames(const std::vector<std::uint64_t>& key_frames_ms, std::uint64_t start,
                                               std::uint64_t end) {
    KeyFrameSearch found;
    for (const std::uint64_t time : key_frames_ms) {
        // The last match in list order wins, so inside tells only that some key frame lies in the
        // interval, not which is the first.
        if (time >= start && time < end) found.inside = time;
        if (time <= start && (!found.at_or_before || time > *found.at_or_before)) found.at_or_before = time;
        if (time < start && (!found.strictly_before || time > *found.strictly_before)) found.strictly_before = time;
        if (time >= end && (!found.at_or_after_end || time < *found.at_or_after_end)) found.at_or_after_end = time;
    }
    return found;
}

// The case with both neighbours has to be tested first, or the single-neighbour branches would
// catch it and drop one of the two times. An empty key frame list ends in the last sentence, which
// names no time.
[[nodiscard]] std::string neighbours_sentence(const cut::NoLosslessPoint& plan, std::uint64_t end_ms) {
    if (plan.before && plan.after)
        return render(Message::key(
            "backend.media.remux.closestLosslessCutPoints",
            {{"before", i18n::clock_in_locale(*plan.before)}, {"after", i18n::clock_in_locale(*plan.after)}}));
    if (plan.before)
        return render(
            Message::key("backend.media.remux.closestLosslessCutPoint",
                         {{"before", i18n::clock_in_locale(*plan.before)}, {"endMs", i18n::clock_in_locale(end_ms)}}));
    if (plan.after)
        return render(Message::key("backend.media.remux.thereAreNoLossless",
                                   {{"askedStartMs", i18n::clock_in_locale(plan.asked_start_ms)},
                                    {"after", i18n::clock_in_locale(*plan.after)}}));
    return render(Message::key("backend.media.remux.noLosslessCutPoint"));
}

// The neighbour sentence is rendered beforehand and goes into the outer message as an ordinary
// value.
[[nodiscard]] std::string no_lossless_sentence(const cut::NoLosslessPoint& plan, std::uint64_t end_ms) {
    return render(Message::key("backend.media.remux.thereAreNoLossless2",
                               {{"askedStartMs", i18n::clock_in_locale(plan.asked_start_ms)},
                                {"endMs", i18n::clock_in_locale(end_ms)},
                                {"neighbours", neighbours_sentence(plan, end_ms)}}));
}

}  // namespace

// The generic lambda is compiled for each alternative, so a new plan type needs an end_ms of the
// same type or this does not build.
std::uint64_t CutPlan::end_ms() const {
    return std::visit([](const auto& plan) { return plan.end_ms; }, form);
}

json::Value CutPlan::serialize() const {
    if (const auto* copy = std::get_if<cut::StreamCopy>(&form)) {
        json::Value value = json::Value::object();
        value["kind"] = "streamCopy";
        value["asked_start_ms"] = copy->asked_start_ms;
        value["actual_start_ms"] = copy->actual_start_ms;
        value["exact"] = copy->exact;
        return value;
    }
    if (const auto* precise = std::get_if<cut::Precise>(&form)) {
        json::Value value = json::Value::object();
        value["kind"] = "precise";
        value["from_ms"] = precise->from_ms;
        value["codec"] = precise->codec;
        value["encoder"] = precise->encoder;
        return value;
    }
    return nullptr;
}

// The checks run from the request itself to what the probe knows, and duration_ms is dereferenced
// only once it is known to be set. An end equal to the duration is accepted.
std::expected<CutPlan, VideoError> plan_lossless_cut(const VideoProbe& probe, std::uint64_t start_ms,
                                                     std::uint64_t end_ms) {
    if (start_ms >= end_ms)
        return std::unexpected(invalid_interval(Message::key("backend.media.remux.startMustBeBefore")));
    // A scan that stopped early may lack key frames, so a start chosen from its list could be
    // wrong.
    if (!probe.complete) return std::unexpected(VideoError::too_large(probe.samples_scanned));
    if (!probe.duration_ms)
        return std::unexpected(invalid_interval(Message::key("backend.media.remux.videoDurationCouldNot")));
    if (*probe.duration_ms < end_ms)
        return std::unexpected(invalid_interval(Message::key(
            "backend.media.remux.videoIsOnlyMs", {{"durationMs", i18n::clock_in_locale(*probe.duration_ms)}})));
    const KeyFrameSearch found = search_key_frames(probe.key_frames_ms, start_ms, end_ms);
    // Both conditions are needed: a key frame before the start, with none inside, gives no copy.
    // With key frames at 0, 2000 and 4000, a cut from 2500 to 5000 copies from 2000 and is not
    // exact, one from 2000 to 3000 is exact, and one from 2500 to 3500 falls through.
    if (found.inside && found.at_or_before)
        return CutPlan{cut::StreamCopy{.asked_start_ms = start_ms,
                                       .actual_start_ms = *found.at_or_before,
                                       .exact = *found.at_or_before == start_ms,
                                       .end_ms = end_ms}};
    // A start before the video's first picture, which is a key frame (a Matroska file whose
    // pictures begin a few milliseconds in, after the sound's priming): the copy starts there.
    if (const auto& opening = probe.opening_key_frame_ms; opening && start_ms < *opening && *opening < end_ms)
        return CutPlan{
            // Here the copy starts later than asked, so exact is false: asked 0 with an opening
            // key frame at 7 starts at 7.
            cut::StreamCopy{.asked_start_ms = start_ms, .actual_start_ms = *opening, .exact = false, .end_ms = end_ms}};
    // No key frame sits on start_ms by now, since it would have counted both as inside and as
    // at_or_before. Either neighbour may be empty.
    return CutPlan{cut::NoLosslessPoint{
        .before = found.strictly_before, .after = found.at_or_after_end, .asked_start_ms = start_ms, .end_ms = end_ms}};
}

// The end in the sentence comes from the argument, not from the plan, so a caller can word a plan
// with another end.
std::string describe_cut_plan(const CutPlan& plan, std::uint64_t end_ms) {
    if (const auto* copy = std::get_if<cut::StreamCopy>(&plan.form)) {
        if (copy->exact)
            return render(Message::key("backend.media.remux.losslessCutFromMs",
                                       {{"askedStartMs", i18n::clock_in_locale(copy->asked_start_ms)},
                                        {"endMs", i18n::clock_in_locale(end_ms)}}));
        return render(Message::key("backend.media.remux.losslessCutStartsAt",
                                   {{"actualStartMs", i18n::clock_in_locale(copy->actual_start_ms)},
                                    {"askedStartMs", i18n::clock_in_locale(copy->asked_start_ms)},
                                    {"askedStartMs2", i18n::clock_in_locale(copy->asked_start_ms)}}));
    }
    if (const auto* precise = std::get_if<cut::Precise>(&plan.form))
        return render(
            Message::key("backend.media.remux.preciseCutFromMs", {{"fromMs", i18n::clock_in_locale(precise->from_ms)},
                                                                  {"endMs", i18n::clock_in_locale(end_ms)},
                                                                  {"codec", precise->codec},
                                                                  {"encoder", precise->encoder}}));
    // std::get throws if the variant holds anything else, so a new alternative needs its own
    // branch above.
    return no_lossless_sentence(std::get<cut::NoLosslessPoint>(plan.form), end_ms);
}

std::string describe_lossless_cut_plan(const CutPlan& plan) { return describe_cut_plan(plan, plan.end_ms()); }

}  // namespace zelvo::apps::media
