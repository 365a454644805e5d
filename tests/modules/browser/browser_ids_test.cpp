/*
 * Checks how browser ids are accepted, read, written and made. Text goes through one validation
 * that trims it and then tests length and characters; the JSON reader relies on the same rule and
 * adds a refusal naming the kind of id. The generator tests pin exact output for known seeds, then
 * uniqueness over many calls, then seeding from a random source. The last two meet the first:
 * generated ids are put through the validation as well.
 */
#include "modules/browser/browser_ids.hpp"

#include <cstring>
#include <set>

#include <gtest/gtest.h>

#include "core/json_read.hpp"
#include "core/json_write.hpp"

namespace zelvo::browser {
namespace {

// The length is counted after trimming: 32 letters with a blank on either side pass, 33 letters do
// not. Blanks are removed at the ends only, so one in the middle refuses the id even at 32
// characters.
TEST(ValidateBrowserId, TrimsThenAcceptsOneToThirtyTwoAsciiLettersDigitsOrDashes) {
    const std::string letters32(32, 'a');
    // Trimming covers Unicode blanks such as the no-break space, but a soft hyphen is not a blank
    // and refuses the id. The text with a NUL is built with its length, or it would end at the NUL
    // and pass as a plain id.
    const struct {
        std::string text;
        std::optional<std::string_view> id;
    } cases[] = {
        {"tab-0123456789abcdef", "tab-0123456789abcdef"},
        {" \ttab-1\r\n", "tab-1"},
        {"\u00a0\u3000bm-2\u2028", "bm-2"},
        {"ABC-def-09", "ABC-def-09"},
        {"-", "-"},
        {letters32, letters32},
        {" " + letters32 + "\n", letters32},
        {letters32 + "a", std::nullopt},
        {std::string(15, 'a') + " " + std::string(16, 'a'), std::nullopt},
        {"tab_1", std::nullopt},
        {"tab.1", std::nullopt},
        {"", std::nullopt},
        {" \t\n\u3000", std::nullopt},
        {"caf\u00e9", std::nullopt},
        {"tab-1\u00ad", std::nullopt},
        {std::string("tab\0", 4), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(validate_browser_id(c.text), c.id);
    }
}

TEST(BrowserIdJson, RefusesWithTheKindsTextAndWritesTheTrimmedText) {
    const json::Value padded(" hs-1 ");
    EXPECT_EQ(json::read<TabId>(padded)->text(), "hs-1");
    // Any kind's prefix passes: the lookup, not the reader, finds nothing.
    EXPECT_EQ(json::read<BookmarkId>(padded)->text(), "hs-1");
    EXPECT_EQ(json::to_value(*json::read<DownloadId>(padded)), json::Value("hs-1"));

    const json::Value bad("a b");
    EXPECT_EQ(json::read<TabId>(bad).error().text(), "not a valid Zelvo Browser TabId");
    EXPECT_EQ(json::read<BookmarkId>(bad).error().text(), "not a valid Zelvo Browser BookmarkId");
    EXPECT_EQ(json::read<HistoryId>(bad).error().text(), "not a valid Zelvo Browser HistoryId");
    EXPECT_EQ(json::read<DownloadId>(bad).error().text(), "not a valid Zelvo Browser DownloadId");
    // A value of the wrong type is refused before any id check, with the general type message.
    EXPECT_EQ(json::read<TabId>(json::Value(7)).error().text(), "invalid type: integer `7`, expected a string");
    // Read from text, as the data files read, the refusal points past the value.
    EXPECT_EQ(json::read_text<std::vector<HistoryId>>("[\"hs-1\",\n \"hs 2\"]").error().text(),
              "not a valid Zelvo Browser HistoryId at line 2 column 7");
}

TEST(BrowserIdGenerator, MixesEachCounterValueWithTheSeed) {
    BrowserIdGenerator ids(1);
    // The prefix is put in front of 16 hex digits and has no part in them: the seed 0 generator
    // below gives the same digits under another prefix.
    EXPECT_EQ(ids.next(tab_id_prefix), "tab-a4d2eef182d40215");
    EXPECT_EQ(ids.next(""), "022038162eda8a13");

    // The lowest bit is set whatever the seed: 0 and 1 make the same sequence.
    BrowserIdGenerator even(0);
    EXPECT_EQ(even.next(bookmark_id_prefix), "bm-a4d2eef182d40215");
}

TEST(BrowserIdGenerator, NeverRepeatsWithinOneGeneratorWhateverThePrefix) {
    BrowserIdGenerator ids(0x5eed'0000'0000'0001);
    const std::string_view prefixes[] = {tab_id_prefix, bookmark_id_prefix, history_id_prefix, notice_id_prefix, ""};
    std::set<std::string> digits;
    for (int i = 0; i < 5000; ++i) {
        const std::string id = ids.next(prefixes[i % 5]);
        ASSERT_TRUE(validate_browser_id(id).has_value()) << id;
        // Only the digits are compared. With the prefixes left on, equal digits under two prefixes
        // would go unnoticed.
        digits.insert(id.substr(id.size() - 16));
    }
    EXPECT_EQ(digits.size(), 5000u);
}

// A random source with a known answer, so that the seed taken from it can be worked out by hand.
class FixedRandom final : public RandomSource {
public:
    explicit FixedRandom(std::uint64_t value) : value_(value) {}
    std::expected<void, RandomError> fill(std::span<std::uint8_t> out) override {
        // Writes the value lowest byte first and starts over after eight bytes: 2 gives one byte
        // of 2, then seven zeros.
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(value_ >> (8 * (i % 8)));
        return {};
    }

private:
    std::uint64_t value_;
};

TEST(BrowserIdGenerator, SeedsFromTheRandomSourceOrReportsItsFailure) {
    FixedRandom two(2);  // the lowest bit set makes it seed 3
    auto seeded = BrowserIdGenerator::from_random(two);
    ASSERT_TRUE(seeded.has_value());
    BrowserIdGenerator three(3);
    EXPECT_EQ(seeded->next(tab_id_prefix), three.next(tab_id_prefix));

    // The source's error must come back unchanged, with no generator on a weaker seed in its
    // place.
    FailingRandom failing(EIO);
    EXPECT_EQ(BrowserIdGenerator::from_random(failing).error(), RandomError{EIO});
}

}  // namespace
}  // namespace zelvo::browser
