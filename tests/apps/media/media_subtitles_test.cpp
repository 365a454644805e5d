// Subtitle re-timing: the lenient reader and its warnings, shift, scale and both renderings,
// and the command through the real zelvo-invoke.
#include <limits>

#include <nlohmann/json.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/media/subtitles/subtitles.hpp"
#include "support/english_messages.hpp"
#include "support/invoke_session.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::media {
namespace {

namespace fs = std::filesystem;
using testing::english;
using testing::english_key;
// The top of the 64-bit range, used below to reach overflow and saturation.
constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();

TEST(ParseCueTime, ReadsTheClockForms) {
    // An empty optional means the text is refused. The fraction's first three digits are
    // milliseconds, filled up with zeros: .5 is 500, .05 is 50 and .12345 is 123. Minutes and
    // seconds must stay below 60 even when minutes come first, so 75:00 is refused while 100 hours
    // pass. Signs and outer blanks are tolerated: +1:+02 is 62 seconds, or 62000. The last rows
    // sit at the 64-bit edge, where 5124095576030 whole hours still fit but 59 more minutes do
    // not.
    const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases = {
        {"00:00:01,500", 1500},
        {"00:01.500", 1500},
        {"00:00:01", 1000},
        {"00:00:01.5", 1500},
        {"00:00:01.05", 1050},
        {"00:00:01.12345", 1123},
        {"00:00:01.", 1000},
        {"00:00:01.5x7", 1570},  // only the fraction's digits count
        {" +1:+02 ", 62000},
        {"100:00:00,000", 360'000'000},
        {"00:61:00.000", std::nullopt},
        {"75:00.000", std::nullopt},
        {"00:00:60", std::nullopt},
        {"1:2:3:4", std::nullopt},
        {"5", std::nullopt},
        {":01", std::nullopt},
        {"+:01", std::nullopt},
        {"-1:00", std::nullopt},
        {"a:01", std::nullopt},
        {"18446744073709551616:00", std::nullopt},  // a field past 64 bits
        {"5124095576031:00:00", std::nullopt},      // hours whose milliseconds pass 64 bits
        {"5124095576030:59:59.999", std::nullopt},  // so do the minutes added to them
        {"5124095576030:00:00", std::uint64_t{5'124'095'576'030} * 3'600'000},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_cue_time(text), expected) << text;
}

SubtitleCue cue(std::uint64_t index, std::uint64_t start, std::uint64_t end, std::vector<std::string> lines) {
    return SubtitleCue{.index = index, .start_ms = start, .end_ms = end, .lines = std::move(lines)};
}

TEST(ParseSubtitles, ReadsLenientlyAndWarnsForWhatItSkips) {
    const std::string positioning = english_key("backend.media.subtitles.webvttSubtitlePositioningOptions");
    const std::string unreadable = english_key("backend.media.subtitles.timeLineCouldNot");
    // The warning quotes the start of the skipped block, at most 24 characters of it, so this
    // argument must already be cut to that length.
    const auto without_time = [](const char* start) {
        return english_key("backend.media.subtitles.blockWithoutTimeLine", {{"string", start}});
    };
    struct Case {
        const char* name;
        std::string text;
        std::vector<SubtitleCue> cues;
        std::vector<std::string> warnings;
    };
    // Cues are numbered by their place among those kept, not by numbers in the text: in the case
    // with unreadable times three blocks are dropped and the fourth becomes cue 1. That cue starts
    // and ends at 7000 and has no lines, which is allowed, whereas an end before the start drops
    // the cue with a warning. Positioning settings cost a warning for each cue that has them, but
    // the cue stays. A WEBVTT header and a cue name such as cue-2 pass without a warning.
    const std::vector<Case> cases = {
        {"numbered SRT, arrow without spaces",
         "1\n00:00:01,500 --> 00:00:03,000\nHello\n<i>there</i>\n\n2\n00:00:04,000-->00:00:05,000\nAgain\n",
         {cue(1, 1500, 3000, {"Hello", "<i>there</i>"}), cue(2, 4000, 5000, {"Again"})},
         {}},
        {"CR line ends, byte-order mark, titled header",
         "\xEF\xBB\xBFWEBVTT - My film\r\r00:01.500 --> 00:03.000\rHello\r\rcue-2\r00:04.000 --> 00:05.000\r  spaced "
         "\r \r",
         {cue(1, 1500, 3000, {"Hello"}), cue(2, 4000, 5000, {"  spaced "})},
         {}},
        {"CRLF and extra blank lines",
         "00:01.000 --> 00:02.000\r\nA\r\n\r\n\r\n\r\n00:03.000 --> 00:04.000\r\nB",
         {cue(1, 1000, 2000, {"A"}), cue(2, 3000, 4000, {"B"})},
         {}},
        {"positioning settings on two cues",
         "WEBVTT\n\n00:01.000 --> 00:02.000 align:start position:10%\nA\n\n00:03.000 --> 00:04.000 line:0\nB\n",
         {cue(1, 1000, 2000, {"A"}), cue(2, 3000, 4000, {"B"})},
         {positioning, positioning}},
        {"NOTE blocks quoted to 24 characters",
         "WEBVTT\n\nNOTE a comment that runs on to forty chars\n\nSTYLE\n::cue { color: red }\n\n00:01.000 --> "
         "00:02.000\nA",
         {cue(1, 1000, 2000, {"A"})},
         {without_time("NOTE a comment that runs"), without_time("STYLE")}},
        {"unreadable times and an end before the start",
         "00:61.000 --> 00:62.000\nA\n\n00:05.000 -->\nB\n\n00:00:05,250 --> 00:00:04,000\nC\n\n00:07.000 --> "
         "00:07.000\n",
         {cue(1, 7000, 7000, {})},
         {unreadable, unreadable,
          english_key("backend.media.subtitles.subtitleEndedBeforeIt", {{"srt", "00:00:05,250"}})}},
        {"nothing usable", "WEBVTT", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto track = parse_subtitles(c.text);
        // Skipped blocks end up as warnings, so even a text with nothing usable parses into an
        // empty track.
        ASSERT_TRUE(track.has_value());
        EXPECT_EQ(track->cues, c.cues);
        EXPECT_EQ(track->warnings, c.warnings);
    }
}

TEST(ParseSubtitles, StopsAtTheFirstBlockPastTwentyThousandCues) {
    std::string text;
    for (int i = 0; i < 20'000; ++i) text += "00:01.000 --> 00:02.000\nline\n\n";
    // Blank lines after the last allowed cue, one of them holding a space, must not count as
    // another block.
    const auto full = parse_subtitles(text + "\n \n\n");
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->cues.size(), 20'000u);
    EXPECT_EQ(full->cues.back().index, 20'000u);
    // A NOTE would only have earned a warning earlier on, but past 20,000 cues any further block
    // with text ends the parse. The limit is thus checked before the block is read, and the count
    // says 20,001.
    const auto over = parse_subtitles(text + "NOTE one more\n");
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().code, MediaError::Code::TooManyItems);
    EXPECT_EQ(over.error().count, 20'001u);
    EXPECT_EQ(english(over.error().message()),
              english_key("backend.media.main.zelvoProcessesMaximumOf", {{"maximum", "20000"}}));
}

SubtitleTrack track_of(std::vector<std::pair<std::uint64_t, std::uint64_t>> times) {
    SubtitleTrack track;
    // size() is read before the push, so the cues are numbered from 1.
    for (const auto& [start, end] : times) track.cues.push_back(cue(track.cues.size() + 1, start, end, {"x"}));
    return track;
}

// Leaves out numbers and lines, so that a comparison shows only what a shift or scale did to the
// times.
std::vector<std::pair<std::uint64_t, std::uint64_t>> times_of(const SubtitleTrack& track) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> times;
    for (const SubtitleCue& c : track.cues) times.emplace_back(c.start_ms, c.end_ms);
    return times;
}

TEST(ShiftAndScale, MoveEveryTimeAndStopAtTheEnds) {
    // By 2000 back, 1000 and 1500 both stop at 0, while 2000 lands on 0 exactly and loses nothing.
    // Only the first cue was cut short, so the warning counts 1.
    const auto clamped = shift_subtitles(track_of({{1000, 1500}, {2000, 4000}, {5000, 6000}}), -2000);
    EXPECT_EQ(times_of(clamped),
              (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 0}, {0, 2000}, {3000, 4000}}));
    EXPECT_EQ(clamped.warnings,
              std::vector<std::string>{english_key("backend.media.subtitles.subtitleSWouldOccur", {{"clamped", "1"}})});

    // The smallest signed value has no positive counterpart in 64 signed bits, so its size, 2 to
    // the power of 63, has to be worked out unsigned. Nothing reaches zero here and no warning is
    // due.
    const auto most_negative =
        shift_subtitles(track_of({{largest, largest}}), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(times_of(most_negative).front(),
              std::make_pair(largest - (std::uint64_t{1} << 63), largest - (std::uint64_t{1} << 63)));
    EXPECT_TRUE(most_negative.warnings.empty());
    // One past the largest value would wrap round to 0; the end time stops at the largest instead.
    EXPECT_EQ(times_of(shift_subtitles(track_of({{5, largest - 1}}), 2)).front(),
              std::make_pair(std::uint64_t{7}, largest));

    // 23000 and 24000 become 24000 and 25000, and then 25/24 of that: exactly 25000, and 26041.67,
    // which is cut to 26041 and not rounded up.
    const auto later = shift_subtitles(track_of({{23'000, 24'000}}), 1000);
    EXPECT_EQ(times_of(scale_subtitles(later, 25, 24).value()).front(),
              std::make_pair(std::uint64_t{25'000}, std::uint64_t{26'041}));
    // The product is exact past 64 bits; a result past them saturates.
    EXPECT_EQ(times_of(scale_subtitles(track_of({{largest, largest}}), largest - 1, largest).value()).front().first,
              largest - 1);
    EXPECT_EQ(times_of(scale_subtitles(track_of({{3, 4}}), largest, 2).value()).front(),
              std::make_pair(largest, largest));
    const std::string zero = english(
        MediaError::of(MediaError::Code::NotPossible, english_key("backend.media.subtitles.scaleFactorCannotBe"))
            .message());
    // A zero above or below the line is refused with the same message, the first because it would
    // put every time at 0, the second because it cannot be divided by.
    for (const auto& [numerator, denominator] : {std::pair<std::uint64_t, std::uint64_t>{0, 1}, {1, 0}}) {
        const auto refused = scale_subtitles(track_of({{1, 2}}), numerator, denominator);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(english(refused.error().message()), zero);
    }
}

TEST(RenderSubtitles, WritesSrtAndWebVtt) {
    SubtitleTrack track;
    // 3,723,004 ms is 1 h 2 min 3 s and 4 ms. The second cue starts at 100,000 hours, to show that
    // the hours grow past two digits, and has no lines, to show that its time line and blank line
    // are still written.
    track.cues = {cue(1, 1500, 3'723'004, {"Hello", "<b>world</b>"}), cue(2, 360'000'000'000, 360'000'000'001, {})};
    EXPECT_EQ(render_subtitles(track, SubtitleFormat::Srt),
              "1\n00:00:01,500 --> 01:02:03,004\nHello\n<b>world</b>\n\n"
              "2\n100000:00:00,000 --> 100000:00:00,001\n\n");
    // Unlike SRT, this form opens with a header, leaves out the cue numbers and puts a dot before
    // the milliseconds.
    EXPECT_EQ(render_subtitles(track, SubtitleFormat::Vtt),
              "WEBVTT\n\n00:00:01.500 --> 01:02:03.004\nHello\n<b>world</b>\n\n"
              "100000:00:00.000 --> 100000:00:00.001\n\n");
    // Without cues SRT is an empty text, but WebVTT keeps its header.
    EXPECT_EQ(render_subtitles({}, SubtitleFormat::Srt), "");
    EXPECT_EQ(render_subtitles({}, SubtitleFormat::Vtt), "WEBVTT\n\n");
}

TEST(MediaSubtitleCommand, AnswersThroughZelvoInvoke) {
    testing::TempDir data;
    testing::TempDir chosen;
    testing::write_text(
        chosen.path() / "film.srt",
        "1\n00:00:23,000 --> 00:00:24,000 align:start\nHi\n\nNOTE\n\n2\n00:00:00,500 --> 00:00:01,000\nEarly\n");
    // A lone E9 byte followed by a plain letter is not valid UTF-8, so this file can be picked but
    // not read as subtitles.
    testing::write_text(chosen.path() / "latin1.srt", "00:01.000 --> 00:02.000\n\xE9t\xE9\n");
    testing::InvokeSession invoke(data.path(), {});
    // Comes first because the answers further down are compared with English texts.
    ASSERT_EQ(invoke.ask(R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})"), R"({"ok":true})");
    // Supplies the dialog's answer ahead of time, so it must precede the pick command. The order
    // of the paths decides which token belongs to which file.
    invoke.ask(
        nlohmann::json{{"dialog", {(chosen.path() / "film.srt").string(), (chosen.path() / "latin1.srt").string()}}}
            .dump());
    const auto picked =
        nlohmann::json::parse(invoke.ask(R"({"cmd":"zelvo_media_pick_files","args":{"request":{}}})"))["ok"];
    // The shift is fixed at one second; the calls differ only in the file and the scale.
    const auto adjust = [&](const nlohmann::json& token, std::uint64_t numerator, std::uint64_t denominator) {
        const nlohmann::json request = {{"token", token},
                                        {"shiftMs", 1000},
                                        {"scaleNumerator", numerator},
                                        {"scaleDenominator", denominator},
                                        {"format", "vtt"}};
        return invoke.ask(
            nlohmann::json{{"cmd", "zelvo_media_adjust_subtitles"}, {"args", {{"request", request}}}}.dump());
    };
    // The shift comes before the scale: 23000 + 1000 = 24000, times 25/24 is 25000. The other way
    // round would give 24958. The second cue goes from 500 to 1500 to 1562.5, cut to 1562. It
    // keeps its place after the later cue, as in the file, since cues are not sorted by time.
    const auto answer = nlohmann::json::parse(adjust(picked["tokens"][0], 25, 24));
    const nlohmann::json expected = {
        {"track",
         {{"cues",
           {{{"index", 1}, {"startMs", 25000}, {"endMs", 26041}, {"lines", {"Hi"}}},
            {{"index", 2}, {"startMs", 1562}, {"endMs", 2083}, {"lines", {"Early"}}}}},
          {"warnings",
           {english_key("backend.media.subtitles.webvttSubtitlePositioningOptions"),
            english_key("backend.media.subtitles.blockWithoutTimeLine", {{"string", "NOTE"}})}}}},
        {"rendered", "WEBVTT\n\n00:00:25.000 --> 00:00:26.041\nHi\n\n00:00:01.562 --> 00:00:02.083\nEarly\n\n"},
        {"format", "vtt"}};
    EXPECT_EQ(answer["ok"], expected) << answer.dump();
    // The file itself is fine and was adjusted just before, so the refusal comes from the zero
    // denominator alone.
    EXPECT_EQ(nlohmann::json::parse(adjust(picked["tokens"][0], 1, 0))["err"],
              "It is not possible to do this: the scale factor cannot be zero.");
    EXPECT_EQ(
        nlohmann::json::parse(adjust(picked["tokens"][1], 1, 1))["err"],
        english(MediaError::of(MediaError::Code::CouldNotRead, english_key("backend.media.main.subtitleFileIsNot"))
                    .message()));
    // Refused commands are ordinary answers: the session goes on after them and still ends with
    // exit code 0.
    EXPECT_EQ(invoke.finish(), 0);
}

}  // namespace
}  // namespace zelvo::apps::media
