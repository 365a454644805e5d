// The history on its own: what one change does (each reason a change is not captured, the
// repeat check, de-duplication against the newest entry), the trim after a capture, the
// preview, the search, and how clipboard bytes become text.
#include "apps/clipboard/clipboard_history.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sim/sim_clipboard.hpp"

namespace zelvo::apps::clipboard {
namespace {

// Drives evaluate_change with an in-memory clipboard and a ClipboardHistory built by hand, so each
// case sets the state, the entries and the time itself and needs no listener or clock. Two
// parameterised suites share that path: one puts content on the clipboard and checks the outcome
// with the counters, the other seeds old entries and checks which ids survive the capture. The
// remaining tests call the preview, search and byte decoding functions directly. Marker values are
// built lowest byte first, so 1 becomes the bytes 01 00 00 00.
std::string bytes_of(std::uint32_t value) {
    std::string bytes(4, '\0');
    for (std::size_t at = 0; at < 4; ++at) bytes[at] = static_cast<char>((value >> (8 * at)) & 0xFFU);
    return bytes;
}

// The cases below fill this by position, so a new field belongs at the end with a default, or
// later values land in the wrong field.
struct ChangeCase {
    std::string name;
    platform::SimClipboardContent content;
    ChangeOutcome outcome;
    CollectingState state = CollectingState::Collecting;
    bool seen_before = false;  // the change's sequence number is the last one recorded
    std::string newest{};      // the newest entry's text, when not empty
};

class EvaluationTest : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(EvaluationTest, CapturesOrCountsTheChange) {
    const ChangeCase& change = GetParam();
    platform::SimClipboard clipboard;
    clipboard.put(change.content);
    ClipboardHistory history;
    history.state = change.state;
    history.excluded_applications = {"keepassxc"};
    // Read after the put, so it is the number of this very change; read before, it would be an
    // older number and the case would be captured instead of Unchanged.
    if (change.seen_before) history.last_sequence = clipboard.sequence_number();
    if (!change.newest.empty()) {
        history.entries.push_back({.id = 1, .text = change.newest, .bytes = change.newest.size()});
        // The seeded entry took id 1 by hand, so the counter has to move on too, or the captured
        // entry would get the same id.
        history.next_id = 2;
    }
    const std::size_t entries_before = history.entries.size();

    EXPECT_EQ(evaluate_change(history, clipboard, 5'000), change.outcome);

    const bool captured = change.outcome == ChangeOutcome::Captured;
    EXPECT_EQ(history.ignored, captured ? 0U : 1U);
    EXPECT_EQ(history.entries.size(), entries_before + (captured ? 1 : 0));
    // Off and Paused return without recording the sequence number. Other refusals do record it, so
    // the same change is not judged a second time.
    const bool judged = change.outcome != ChangeOutcome::Off && change.outcome != ChangeOutcome::Paused;
    EXPECT_EQ(history.last_sequence.has_value(), judged || change.seen_before);
    // The text may only be read on this branch: the no_text case holds an empty optional.
    if (captured) {
        const ClipboardEntry& entry = history.entries.back();
        EXPECT_EQ(entry.id, entries_before + 1);
        EXPECT_EQ(entry.text, *change.content.text);
        EXPECT_EQ(entry.at_ms, 5'000U);
        EXPECT_EQ(entry.source, change.content.source);
        EXPECT_FALSE(entry.pinned);
    }
}

// The pair sits on both sides of the default entry limit: 65,536 bytes are still captured, one
// more is TooLarge.
const std::string limit_text(65'536, 'x');
const std::string over_limit_text(65'537, 'x');

// The case name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores. Some cases fix finer rules: a history marker of 0 blocks the capture, but one
// of two bytes cannot be read as a number and blocks nothing; an excluded name matches in any
// case; no-break and ideographic spaces count as blank; and the comparison with the newest entry
// is exact, so " a " after "a" is a new entry.
INSTANTIATE_TEST_SUITE_P(
    Changes, EvaluationTest,
    ::testing::Values(
        ChangeCase{"off", {.text = "a"}, ChangeOutcome::Off, CollectingState::Off},
        ChangeCase{"paused", {.text = "a"}, ChangeOutcome::Paused, CollectingState::Paused},
        ChangeCase{"unchanged_sequence", {.text = "a"}, ChangeOutcome::Unchanged, CollectingState::Collecting, true},
        ChangeCase{"exclusion_marker",
                   {.text = "a", .formats = {{"ExcludeClipboardContentFromMonitorProcessing", ""}}},
                   ChangeOutcome::PrivateContent},
        ChangeCase{"history_marker_zero",
                   {.text = "a", .formats = {{"CanIncludeInClipboardHistory", bytes_of(0)}}},
                   ChangeOutcome::PrivateContent},
        ChangeCase{"history_marker_one",
                   {.text = "a", .formats = {{"CanIncludeInClipboardHistory", bytes_of(1)}}},
                   ChangeOutcome::Captured},
        ChangeCase{"history_marker_unreadable",
                   {.text = "a", .formats = {{"CanIncludeInClipboardHistory", std::string(2, '\0')}}},
                   ChangeOutcome::Captured},
        ChangeCase{"excluded_source", {.text = "a", .source = "KeePassXC"}, ChangeOutcome::ExcludedApplication},
        ChangeCase{"other_source", {.text = "a", .source = "gedit"}, ChangeOutcome::Captured},
        ChangeCase{"no_text", {}, ChangeOutcome::NotText},
        ChangeCase{"blank", {.text = " \t\r\n\u00A0\u3000"}, ChangeOutcome::Empty},
        ChangeCase{"bytes_at_limit", {.text = limit_text}, ChangeOutcome::Captured},
        ChangeCase{"bytes_over_limit", {.text = over_limit_text}, ChangeOutcome::TooLarge},
        ChangeCase{
            "same_as_newest", {.text = " a "}, ChangeOutcome::SameAsNewest, CollectingState::Collecting, false, " a "},
        ChangeCase{"newest_differs_by_blanks",
                   {.text = " a "},
                   ChangeOutcome::Captured,
                   CollectingState::Collecting,
                   false,
                   "a"}),
    [](const auto& test) { return test.param.name; });

// Only the newest entry is compared, so the second A is captured as id 3 because B stands between
// the two.
TEST(Evaluation, TheSameTextFurtherBackIsCapturedAgain) {
    platform::SimClipboard clipboard;
    ClipboardHistory history;
    history.state = CollectingState::Collecting;
    for (const char* copied : {"A", "B", "A"}) {
        clipboard.put({.text = copied});
        EXPECT_EQ(evaluate_change(history, clipboard, 0), ChangeOutcome::Captured) << copied;
    }
    ASSERT_EQ(history.entries.size(), 3U);
    EXPECT_EQ(history.entries[2].id, 3U);
    EXPECT_EQ(history.ignored, 0U);
}

// ---- the trim ----

struct Seeded {
    std::uint64_t at_ms = 0;
    bool pinned = false;
    std::string text = "old";
};

// The byte limit comes last and defaults to the policy's own, so only the cases about total size
// need to give it.
struct TrimCase {
    std::string name;
    std::vector<Seeded> seeded;  // ids 1, 2, ...
    std::uint64_t now_ms;
    std::string copied;
    std::vector<std::uint64_t> kept;  // ids, oldest first
    std::uint64_t max_total_bytes = HistoryPolicy{}.max_total_bytes;
};

std::vector<Seeded> many(std::size_t count, bool pinned) { return std::vector<Seeded>(count, Seeded{0, pinned}); }

std::vector<std::uint64_t> ids(std::uint64_t first, std::uint64_t last) {
    std::vector<std::uint64_t> range;
    for (std::uint64_t id = first; id <= last; ++id) range.push_back(id);
    return range;
}

// Takes the list by value, so the erase works on a copy and the result can be used directly in a
// case.
std::vector<std::uint64_t> without(std::vector<std::uint64_t> range, std::uint64_t id) {
    std::erase(range, id);
    return range;
}

class TrimTest : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimTest, KeepsTheseEntriesAfterTheCapture) {
    const TrimCase& trim = GetParam();
    ClipboardHistory history;
    history.state = CollectingState::Collecting;
    history.policy.max_total_bytes = trim.max_total_bytes;
    for (const Seeded& seeded : trim.seeded)
        history.entries.push_back({.id = history.next_id++,
                                   .text = seeded.text,
                                   .bytes = seeded.text.size(),
                                   .at_ms = seeded.at_ms,
                                   .pinned = seeded.pinned});
    platform::SimClipboard clipboard;
    clipboard.put({.text = trim.copied});

    // The outcome stays Captured even where the trim then drops the new entry itself, as when the
    // older ones are all pinned.
    EXPECT_EQ(evaluate_change(history, clipboard, trim.now_ms), ChangeOutcome::Captured);

    std::vector<std::uint64_t> kept;
    for (const ClipboardEntry& entry : history.entries) kept.push_back(entry.id);
    EXPECT_EQ(kept, trim.kept);
    // Seeds take ids 1 to n and the capture n + 1, so the next is n + 2. A trimmed id is not
    // handed out again.
    EXPECT_EQ(history.next_id, trim.seeded.size() + 2);
    EXPECT_EQ(history.ignored, 0U);
}

constexpr std::uint64_t day_ms = 86'400'000;

// Age applies to pinned entries too, and an age of exactly one day is already too old: at day_ms +
// 1 the entries from 0 and 1 go, the one from 2 stays. The count and byte limits spare pinned
// entries and drop the oldest unpinned one: with a limit of 10 bytes, 4 + 4 + 4 = 12 loses "bbbb"
// and leaves 8. If the older entries are all pinned, the new one is what goes.
INSTANTIATE_TEST_SUITE_P(
    Trims, TrimTest,
    ::testing::Values(
        TrimCase{"age_spares_no_pinned_entry", {{0, true}, {1, false}, {2, true}}, day_ms + 1, "new", {3, 4}},
        TrimCase{"entry_from_the_future_has_age_zero", {{2 * day_ms, false}}, day_ms, "new", {1, 2}},
        TrimCase{"hundred_and_first_capture", many(100, false), 10, "new", ids(2, 101)},
        TrimCase{"oldest_unpinned_goes",
                 [] {
                     auto seeded = many(100, false);
                     seeded[0].pinned = true;
                     return seeded;
                 }(),
                 10, "new", without(ids(1, 101), 2)},
        TrimCase{"every_older_entry_pinned", many(100, true), 10, "new", ids(1, 100)},
        TrimCase{"total_bytes_spare_pinned", {{0, true, "aaaa"}, {0, false, "bbbb"}}, 10, "cccc", {1, 3}, 10},
        TrimCase{"total_bytes_older_all_pinned", {{0, true, "aaaa"}, {0, true, "bbbb"}}, 10, "cccc", {1, 2}, 10}),
    [](const auto& test) { return test.param.name; });

// ---- preview, search, text ----

TEST(Preview, IsOneLineOfAtMostHundredTwentyCharacters) {
    // The limit counts characters, not bytes, and the ellipsis comes on top of it: 119 letters and
    // "ção" make 122 characters, so the cut falls after the two-byte "ç". Control characters act
    // as blanks, and a run of blanks shrinks to one space.
    const std::string hundred_twenty(120, 'p');
    const struct {
        std::string text;
        std::string preview;
    } cases[] = {
        {"first line\r\nsecond\tcolumn", "first line second column"},
        {"  \u00A0spaced \u3000  out\u2028 ", "spaced out"},
        {"bell\u0007and\u0085next\u009Fend", "bell and next end"},
        {hundred_twenty, hundred_twenty},
        {hundred_twenty + "q", hundred_twenty + "\u2026"},
        {std::string(119, 'p') + "\u00E7\u00E3o", std::string(119, 'p') + "\u00E7\u2026"},
    };
    for (const auto& [text, preview] : cases) EXPECT_EQ(preview_of(text), preview) << text;
}

// Entry 2 has "mundo" only as its source, so it must not be found. Results come newest first, and
// a blank query lists everything.
TEST(Search, FindsTheQueryInAnyCaseInTheTextOnly) {
    ClipboardHistory history;
    history.entries = {make_entry(1, "Olá MUNDO", 0, std::nullopt), make_entry(2, "nothing here", 0, "mundo"),
                       make_entry(3, "ÉCOLE du monde", 0, std::nullopt),
                       make_entry(4, "o mundo é grande", 0, std::nullopt)};
    const auto found = [&](std::string_view query) {
        std::vector<std::uint64_t> ids;
        for (const auto& entry : search_entries(history, query)) ids.push_back(entry.id);
        return ids;
    };
    EXPECT_EQ(found(""), (std::vector<std::uint64_t>{4, 3, 2, 1}));
    EXPECT_EQ(found(" \t "), (std::vector<std::uint64_t>{4, 3, 2, 1}));
    EXPECT_EQ(found("  MuNdO "), (std::vector<std::uint64_t>{4, 1}));
    EXPECT_EQ(found("école"), (std::vector<std::uint64_t>{3}));
    EXPECT_EQ(found("absent"), (std::vector<std::uint64_t>{}));
    // What is listed is the entry as the interface sees it.
    EXPECT_EQ(search_entries(history, "grande").at(0).folded, "");
}

// The limit counts UTF-16 units: the emoji takes two, so "ab" plus the emoji fits in 4, while a
// limit of 3 drops it whole rather than splitting it. An é is one unit although it has two bytes.
// In the ill-formed case each bad byte gives its own replacement character, and the "(" after the
// broken lead byte is kept.
TEST(ClipboardText, ReplacesIllFormedBytesAndCutsAtTheUnitLimit) {
    const struct {
        std::string bytes;
        std::size_t max_units;
        std::string text;
    } cases[] = {
        {"plain", 100, "plain"},
        {"bad\xFF\xC3(end", 100, "bad\uFFFD\uFFFD(end"},
        {"ab\U0001F600c", 4, "ab\U0001F600"},
        {"ab\U0001F600c", 3, "ab"},
        {"\u00E9\u00E9\u00E9", 2, "\u00E9\u00E9"},
        {"", 10, ""},
    };
    for (const auto& [bytes, max_units, text] : cases) EXPECT_EQ(platform::clipboard_text_of(bytes, max_units), text);
}

}  // namespace
}  // namespace zelvo::apps::clipboard
