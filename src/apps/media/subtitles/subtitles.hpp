#pragma once
// Subtitle re-timing: an SRT or WebVTT file read leniently into cues (blocks it cannot use
// are skipped with a warning, positioning settings dropped with one), every time shifted and
// then scaled by a fraction, and the cues written back as SRT or WebVTT text. Nothing here
// writes a file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/media/media_requests.hpp"
#include "apps/media/media_state.hpp"
#include "core/json_table.hpp"

namespace zelvo::apps::media {

// Cues past this many end the reading with TooManyItems.
inline constexpr std::uint64_t max_subtitle_cues = 20'000;

struct SubtitleCue {
    std::uint64_t index = 0;  // 1-based position in the file read; the file's own numbers are dropped
    std::uint64_t start_ms = 0;
    std::uint64_t end_ms = 0;          // never before start_ms
    std::vector<std::string> lines{};  // as written, markup kept
    friend bool operator==(const SubtitleCue&, const SubtitleCue&) = default;
};
constexpr auto json_record(json::For<SubtitleCue>) {
    using json::field;
    return json::record("SubtitleCue", field("index", &SubtitleCue::index), field("startMs", &SubtitleCue::start_ms),
                        field("endMs", &SubtitleCue::end_ms), field("lines", &SubtitleCue::lines));
}

struct SubtitleTrack {
    std::vector<SubtitleCue> cues{};
    std::vector<std::string> warnings{};  // translated, in the order they arose
    friend bool operator==(const SubtitleTrack&, const SubtitleTrack&) = default;
};
constexpr auto json_record(json::For<SubtitleTrack>) {
    using json::field;
    return json::record("SubtitleTrack", field("cues", &SubtitleTrack::cues),
                        field("warnings", &SubtitleTrack::warnings));
}

struct SubtitleAdjustment {
    SubtitleTrack track{};
    std::string rendered{};
    SubtitleFormat format = SubtitleFormat::Srt;
};
constexpr auto json_record(json::For<SubtitleAdjustment>) {
    using json::field;
    return json::record("SubtitleAdjustment", field("track", &SubtitleAdjustment::track),
                        field("rendered", &SubtitleAdjustment::rendered), field("format", &SubtitleAdjustment::format));
}

// "[h:]mm:ss[.,]fff" in milliseconds: hours unbounded, minutes and seconds at most 59, a
// fraction of any length read to its first three digits. None when it is not a time or its
// value would not fit 64 bits.
[[nodiscard]] std::optional<std::uint64_t> parse_cue_time(std::string_view text);

// Reads SRT or WebVTT (recognised by its "WEBVTT" header) with any line ends and an optional
// byte-order mark. Fails only with TooManyItems, at the first non-empty block after
// max_subtitle_cues cues.
[[nodiscard]] MediaResult<SubtitleTrack> parse_subtitles(std::string_view text);

// Moves every time by shift_ms. Later times saturate at the largest value; earlier ones stop
// at 0, with one warning counting the cues that started before -shift_ms.
[[nodiscard]] SubtitleTrack shift_subtitles(SubtitleTrack track, std::int64_t shift_ms);

// Every time t becomes floor(t * numerator / denominator) from the exact product, saturating
// at the largest 64-bit value. Both must be above 0 (NotPossible otherwise).
[[nodiscard]] MediaResult<SubtitleTrack> scale_subtitles(SubtitleTrack track, std::uint64_t numerator,
                                                         std::uint64_t denominator);

[[nodiscard]] std::string render_subtitles(const SubtitleTrack& track, SubtitleFormat format);

// zelvo_media_adjust_subtitles: the token's file read as UTF-8, parsed, shifted, scaled and
// rendered. HandleRefused for a refused token, NotPossible when it names no file,
// CouldNotRead when the file cannot be read or is not UTF-8.
[[nodiscard]] MediaResult<SubtitleAdjustment> adjust_subtitles(MediaState& state, const SubtitlesRequest& request);

}  // namespace zelvo::apps::media
