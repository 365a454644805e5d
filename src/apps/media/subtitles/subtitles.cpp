/*
 * Re-times a subtitle file in one pass: the token is resolved to a path, the file is read and
 * checked as UTF-8, the text is cut into blocks at empty lines, and each block becomes a cue or a
 * warning. The cues are then shifted, scaled and rendered as text. A block that cannot be used
 * does not stop the reading, but too many cues, an unreadable file or a zero scale factor fail the
 * whole request. Times are unsigned 64-bit milliseconds throughout, and arithmetic that would pass
 * either end is refused while parsing and clamped while re-timing.
 */
#include "apps/media/subtitles/subtitles.hpp"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "core/file_ops.hpp"
#include "core/message.hpp"
#include "core/result.hpp"
#include "core/text.hpp"

namespace zelvo::apps::media {
namespace {

// Wide enough for the product of two 64-bit numbers, which scale_subtitles needs before it
// divides.
__extension__ using Unsigned128 = unsigned __int128;

constexpr std::uint64_t largest_time = std::numeric_limits<std::uint64_t>::max();
constexpr std::size_t quoted_start_characters = 24;

std::string subtitle_text(const char* key, Message::Values values = {}) {
    return render(Message::key(key, std::move(values)));
}

// The length in bytes of the white-space character at the start of the text (the Unicode
// White_Space property), or 0.
std::size_t whitespace_length(std::string_view text) {
    if (text.empty()) return 0;
    // A position past the end reads as 0, which matches none of the tests below, so a character
    // cut off at the end of the text is not taken for white space.
    const auto byte = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    const unsigned lead = byte(0);
    if (lead == ' ' || (lead >= '\t' && lead <= '\r')) return 1;
    if (lead == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;
    if (lead == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80) return 3;  // U+1680
    if (lead == 0xE2 && byte(1) == 0x80) {
        // U+2000 to U+200A, U+2028, U+2029 and U+202F share their first two bytes, so the third
        // decides.
        const unsigned last = byte(2);
        if ((last >= 0x80 && last <= 0x8A) || last == 0xA8 || last == 0xA9 || last == 0xAF) return 3;
    }
    if (lead == 0xE2 && byte(1) == 0x81 && byte(2) == 0x9F) return 3;  // U+205F
    if (lead == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) return 3;  // U+3000
    return 0;
}

// The words of the text between runs of white space.
std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    std::optional<std::size_t> word_start;
    while (at < text.size()) {
        if (const std::size_t space = whitespace_length(text.substr(at)); space > 0) {
            if (word_start) words.push_back(text.substr(*word_start, at - *word_start));
            word_start.reset();
            at += space;
        } else {
            if (!word_start) word_start = at;
            // Stepping by single bytes is enough: in UTF-8 a continuation byte lies in 0x80 to
            // 0xBF and so cannot equal a lead byte that whitespace_length looks for. The words are
            // views into the caller's text.
            ++at;
        }
    }
    if (word_start) words.push_back(text.substr(*word_start));
    return words;
}

bool is_blank(std::string_view text) { return trim_unicode_whitespace(text).empty(); }

// Keeps empty parts, so "a::b" split at ":" gives three, and returns at least one part even for
// empty text, which is why read_block can take lines[0] unchecked. The separator must not be
// empty, or the loop would not advance.
std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> parts;
    for (std::size_t at = 0;;) {
        const std::size_t next = text.find(separator, at);
        if (next == std::string_view::npos) {
            parts.push_back(text.substr(at));
            return parts;
        }
        parts.push_back(text.substr(at, next - at));
        at = next + separator.size();
    }
}

// A field of a cue time: decimal digits with an optional leading "+", within 64 bits.
std::optional<std::uint64_t> parse_time_field(std::string_view field) {
    if (field.starts_with('+')) field.remove_prefix(1);
    if (field.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : field) {
        if (c < '0' || c > '9') return std::nullopt;
        // Both steps are checked, so a number past 64 bits is refused and does not wrap round to a
        // small time.
        if (__builtin_mul_overflow(value, 10u, &value) || __builtin_add_overflow(value, c - '0', &value))
            return std::nullopt;
    }
    return value;
}

// CR LF and a lone CR both become one LF, so the later search for "\n\n" finds the empty lines
// whatever the file's line ends.
std::string line_ends_normalised(std::string_view text) {
    std::string normal;
    normal.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            normal.push_back(text[i]);
        } else {
            normal.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        }
    }
    return normal;
}

// A run of three line ends leaves one at the start of the next block, as "a\n\n\nb" splits into
// "a" and "\nb". Left there, it would push the time line one line further down than read_block
// looks.
std::string_view strip_newlines(std::string_view block) {
    while (block.starts_with('\n')) block.remove_prefix(1);
    while (block.ends_with('\n')) block.remove_suffix(1);
    return block;
}

// Hours have at least two digits and grow as needed: 3'723'004 with ',' gives "01:02:03,004".
std::string format_time(std::uint64_t t, char fraction_separator) {
    return fmt::format("{:02}:{:02}:{:02}{}{:03}", t / 3'600'000, t % 3'600'000 / 60'000, t % 60'000 / 1'000,
                       fraction_separator, t % 1'000);
}

// Adds the cue of one block, or the warning that says why the block was skipped.
void read_block(std::string_view block, SubtitleTrack& track) {
    std::vector<std::string_view> lines = split(block, "\n");
    std::size_t time_line = 0;
    // The time line is the first line or, after a cue number or identifier, the second. The
    // identifier itself is not kept.
    if (lines[0].find("-->") == std::string_view::npos) {
        if (lines.size() < 2 || lines[1].find("-->") == std::string_view::npos) {
            track.warnings.push_back(
                subtitle_text("backend.media.subtitles.blockWithoutTimeLine",
                              {{"string", std::string(truncate_to_characters(lines[0], quoted_start_characters))}}));
            return;
        }
        time_line = 1;
    }
    std::vector<std::string_view> text(lines.begin() + static_cast<std::ptrdiff_t>(time_line) + 1, lines.end());
    while (!text.empty() && is_blank(text.back())) text.pop_back();

    const std::string_view timing = lines[time_line];
    const std::size_t arrow = timing.find("-->");
    const auto after = split_words(timing.substr(arrow + 3));
    const auto start = parse_cue_time(timing.substr(0, arrow));
    // Only the first word after the arrow is the end time; further words are positioning settings,
    // which cost a warning but not the cue.
    const auto end = after.empty() ? std::nullopt : parse_cue_time(after.front());
    if (!start || !end) {
        track.warnings.push_back(subtitle_text("backend.media.subtitles.timeLineCouldNot"));
        return;
    }
    // Equal times pass, so a cue of zero length is kept.
    if (*end < *start) {
        track.warnings.push_back(
            subtitle_text("backend.media.subtitles.subtitleEndedBeforeIt", {{"srt", format_time(*start, ',')}}));
        return;
    }
    if (after.size() > 1)
        track.warnings.push_back(subtitle_text("backend.media.subtitles.webvttSubtitlePositioningOptions"));
    // The index counts kept cues, so a skipped block leaves no gap. The lines are copied because
    // the views point into text that parse_subtitles owns and drops on return.
    track.cues.push_back(SubtitleCue{.index = track.cues.size() + 1,
                                     .start_ms = *start,
                                     .end_ms = *end,
                                     .lines = std::vector<std::string>(text.begin(), text.end())});
}

MediaResult<std::string> read_subtitle_file(const std::filesystem::path& path) {
    const auto unreadable = [] {
        return std::unexpected(
            MediaError::of(MediaError::Code::CouldNotRead, subtitle_text("backend.media.main.subtitleFileIsNot")));
    };
    auto file = file_ops::open_regular(AT_FDCWD, path);
    if (!file) return unreadable();
    std::string text;
    std::array<char, 64 * 1024> buffer{};
    for (;;) {
        const auto read = file_ops::read_some(file->fd.get(), buffer.data(), buffer.size());
        if (!read) return unreadable();
        if (*read == 0) break;
        text.append(buffer.data(), *read);
    }
    // Checked once on the whole text, because a character may be split between two reads of the
    // buffer.
    if (!is_valid_utf8(text)) return unreadable();
    return text;
}

}  // namespace

std::optional<std::uint64_t> parse_cue_time(std::string_view text) {
    text = trim_unicode_whitespace(text);
    std::uint64_t fraction = 0;
    if (const std::size_t separator = text.find_last_of(".,"); separator != std::string_view::npos) {
        std::uint64_t digits = 0;
        // Characters other than digits are passed over, and digits after the third are dropped
        // without rounding. The fraction is then padded on the right: ",5" is 500 ms, ",05" is 50
        // ms and ",1239" is 123 ms.
        for (const char c : text.substr(separator + 1)) {
            if (c < '0' || c > '9' || digits == 3) continue;
            fraction = fraction * 10 + static_cast<std::uint64_t>(c - '0');
            ++digits;
        }
        for (; digits < 3; ++digits) fraction *= 10;
        text = text.substr(0, separator);
    }
    const auto fields = split(text, ":");
    if (fields.size() != 2 && fields.size() != 3) return std::nullopt;
    std::array<std::uint64_t, 3> clock{};  // hours, minutes, seconds
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto value = parse_time_field(fields[i]);
        if (!value) return std::nullopt;
        // Fields are aligned to the right, so with two of them the hours stay 0. "1:02,5" fills
        // minutes 1 and seconds 2, and the total is 60'000 + 2'000 + 500 = 62'500.
        clock[3 - fields.size() + i] = *value;
    }
    const auto [hours, minutes, seconds] = clock;
    if (minutes > 59 || seconds > 59) return std::nullopt;
    std::uint64_t total = 0;
    if (__builtin_mul_overflow(hours, 3'600'000u, &total) || __builtin_add_overflow(total, minutes * 60'000, &total) ||
        __builtin_add_overflow(total, seconds * 1'000 + fraction, &total))
        return std::nullopt;
    return total;
}

MediaResult<SubtitleTrack> parse_subtitles(std::string_view input) {
    std::string text = line_ends_normalised(input);
    // The byte-order mark has to go before the header test, which looks only at the very start of
    // the text.
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    if (text.starts_with("WEBVTT")) {
        const std::size_t header_end = text.find('\n');
        text.erase(0, header_end == std::string::npos ? text.size() : header_end + 1);
    }
    SubtitleTrack track;
    for (std::string_view block : split(text, "\n\n")) {
        block = strip_newlines(block);
        if (is_blank(block)) continue;
        // Tested before the block is read, so one that would only have given a warning also ends
        // the reading here.
        if (track.cues.size() == max_subtitle_cues) {
            MediaError error = MediaError::with_number(MediaError::Code::TooManyItems, max_subtitle_cues);
            // Reading stops at the first block too many, so the count given is the limit plus one,
            // not the file's real total.
            error.count = max_subtitle_cues + 1;
            return std::unexpected(std::move(error));
        }
        read_block(block, track);
    }
    return track;
}

SubtitleTrack shift_subtitles(SubtitleTrack track, std::int64_t shift_ms) {
    if (shift_ms >= 0) {
        const auto later = [&](std::uint64_t t) {
            std::uint64_t moved = 0;
            return __builtin_add_overflow(t, static_cast<std::uint64_t>(shift_ms), &moved) ? largest_time : moved;
        };
        for (SubtitleCue& cue : track.cues) {
            cue.start_ms = later(cue.start_ms);
            cue.end_ms = later(cue.end_ms);
        }
        return track;
    }
    // -shift_ms as unsigned, also for the smallest value.
    const std::uint64_t back = static_cast<std::uint64_t>(-(shift_ms + 1)) + 1;
    // With a shift of -2000, a cue from 1500 to 3000 becomes 0 to 1000 and is counted as clamped.
    // One starting at exactly 2000 also lands on 0 but is not counted, since it lost nothing.
    const auto earlier = [&](std::uint64_t t) { return t > back ? t - back : 0; };
    std::uint64_t clamped = 0;
    for (SubtitleCue& cue : track.cues) {
        if (cue.start_ms < back) ++clamped;
        cue.start_ms = earlier(cue.start_ms);
        cue.end_ms = std::max(earlier(cue.end_ms), cue.start_ms);
    }
    if (clamped > 0)
        track.warnings.push_back(
            subtitle_text("backend.media.subtitles.subtitleSWouldOccur", {{"clamped", std::to_string(clamped)}}));
    return track;
}

MediaResult<SubtitleTrack> scale_subtitles(SubtitleTrack track, std::uint64_t numerator, std::uint64_t denominator) {
    if (numerator == 0 || denominator == 0) {
        return std::unexpected(MediaError::of(MediaError::Code::NotPossible,
                                              subtitle_text("backend.media.subtitles.scaleFactorCannotBe")));
    }
    const auto scaled = [&](std::uint64_t t) {
        // Multiplying before dividing keeps the precision: 1001 * 24 / 25 is 960, from 24'024 /
        // 25. Start and end go through the same non-decreasing function, so a cue's end stays at
        // or after its start.
        const Unsigned128 exact = static_cast<Unsigned128>(t) * numerator / denominator;
        return exact > largest_time ? largest_time : static_cast<std::uint64_t>(exact);
    };
    for (SubtitleCue& cue : track.cues) {
        cue.start_ms = scaled(cue.start_ms);
        cue.end_ms = scaled(cue.end_ms);
    }
    return track;
}

// SRT cues are numbered afresh from 1 and use a comma before the milliseconds; WebVTT cues get no
// number and use a dot. An empty line closes each cue, and a track without cues gives just the
// header or an empty string.
std::string render_subtitles(const SubtitleTrack& track, SubtitleFormat format) {
    const bool vtt = format == SubtitleFormat::Vtt;
    std::string out = vtt ? "WEBVTT\n\n" : "";
    std::uint64_t position = 0;
    for (const SubtitleCue& cue : track.cues) {
        ++position;
        if (!vtt) out += fmt::format("{}\n", position);
        const char separator = vtt ? '.' : ',';
        out += format_time(cue.start_ms, separator) + " --> " + format_time(cue.end_ms, separator) + "\n";
        for (const std::string& line : cue.lines) out += line + "\n";
        out += "\n";
    }
    return out;
}

MediaResult<SubtitleAdjustment> adjust_subtitles(MediaState& state, const SubtitlesRequest& request) {
    auto target = state.handles().resolve(request.token, app_work::AppId::Media, HandleKind::File);
    if (!target) return std::unexpected(MediaError{.code = MediaError::Code::HandleRefused, .nested = target.error()});
    const auto* path = std::get_if<std::filesystem::path>(&*target);
    if (path == nullptr) {
        return std::unexpected(
            MediaError::of(MediaError::Code::NotPossible, subtitle_text("backend.media.main.thisItemIsNot")));
    }
    const std::string text = TRY(read_subtitle_file(*path));
    // The shift comes before the scaling, so it is scaled too: 500 shifted by 1000 and scaled by
    // 2/1 gives 3000, where the other order would give 2000. Warnings from parsing and shifting
    // travel with the track into the result.
    SubtitleTrack track = shift_subtitles(TRY(parse_subtitles(text)), request.shift_ms);
    track = TRY(scale_subtitles(std::move(track), request.scale_numerator, request.scale_denominator));
    // Rendered before the track is moved into the result, which would leave nothing to render
    // from.
    std::string rendered = render_subtitles(track, request.format);
    return SubtitleAdjustment{.track = std::move(track), .rendered = std::move(rendered), .format = request.format};
}

}  // namespace zelvo::apps::media
