#include "core/text.hpp"
#include "core/text_case.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "support/test_support.hpp"

namespace zelvo {
namespace {

using zelvo::testing::HoldsError;
using zelvo::testing::HoldsValue;

TEST(TrimOptionalText, BlanksCountAsAbsent) {
    const struct {
        std::optional<std::string> in;
        std::optional<std::string> out;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"  word  ", "word"},
        {"   \u3000 ", std::nullopt},
        {"two  words", "two  words"},
        {"\t\n\v\f\r word \u0085\u00A0", "word"},
        {" a\u00A0\u3000b ", "a\u00A0\u3000b"},
        // Not White_Space: zero-width space, byte order mark, Mongolian vowel separator.
        {"\u200Bword\uFEFF", "\u200Bword\uFEFF"},
        {"\u180E", "\u180E"},
        // An ill-formed byte is not white space and stops the trim.
        {" \xFF ", "\xFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.value_or("<absent>"));
        EXPECT_EQ(trim_optional_text(c.in), c.out);
    }
}

TEST(TrimUnicodeWhitespace, RemovesEveryWhiteSpaceCharacterAndNoNeighbour) {
    const std::string_view white[] = {"\t",     "\n",     "\v",     "\f",     "\r",     " ",
                                      "\u0085", "\u00A0", "\u1680", "\u2000", "\u2005", "\u200A",
                                      "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};
    for (const auto w : white) {
        SCOPED_TRACE(::testing::PrintToString(std::string(w)));
        const std::string text = std::string(w) + "x" + std::string(w) + "y" + std::string(w);
        EXPECT_EQ(trim_unicode_whitespace(text), std::string("x") + std::string(w) + "y");
    }
    // The code points on either side of each range are kept.
    const std::string_view kept[] = {"\x08",   "\x0E",   "\x1F",   "\x21",   "\u0084", "\u0086", "\u009F",
                                     "\u00A1", "\u167F", "\u1681", "\u1FFF", "\u200B", "\u2027", "\u202A",
                                     "\u202E", "\u2030", "\u205E", "\u2060", "\u2FFF", "\u3001"};
    for (const auto k : kept) {
        SCOPED_TRACE(::testing::PrintToString(std::string(k)));
        const std::string text = " " + std::string(k) + " ";
        EXPECT_EQ(trim_unicode_whitespace(text), k);
    }
}

TEST(Utf8Validation, FollowsTheWellFormedTable) {
    const struct {
        std::string_view text;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain ascii", true},
        {"\x7F", true},
        {"\xC2\x80", true},           // U+0080
        {"\xDF\xBF", true},           // U+07FF
        {"\xE0\xA0\x80", true},       // U+0800
        {"\xED\x9F\xBF", true},       // U+D7FF
        {"\xEE\x80\x80", true},       // U+E000
        {"\xEF\xBF\xBF", true},       // U+FFFF
        {"\xF0\x90\x80\x80", true},   // U+10000
        {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
        {"\xC0\x80", false},          // overlong NUL
        {"\xC1\xBF", false},          // overlong
        {"\xE0\x9F\xBF", false},      // overlong
        {"\xF0\x8F\xBF\xBF", false},  // overlong
        {"\xED\xA0\x80", false},      // surrogate U+D800
        {"\xED\xBF\xBF", false},      // surrogate U+DFFF
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"\xFF", false},
        {"\x80", false},      // continuation without a lead
        {"\xE2\x82", false},  // cut short
        {"a\xE2\x82\xACz\xF0\x9F\x98", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
        EXPECT_EQ(is_valid_utf8(c.text), c.valid);
        EXPECT_EQ(utf8_to_utf16(c.text).has_value(), c.valid);
        if (c.valid) {
            EXPECT_EQ(utf8_lossy(c.text), c.text);
        }
    }
}

TEST(Utf8Lossy, ReplacesEachMaximalIllFormedSubpartOnce) {
    const struct {
        std::string_view in;
        std::string_view out;
    } cases[] = {
        // Unicode's own example: 61 F1 80 80 E1 80 C2 62 80 63 80 BF 64.
        {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", "a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // a surrogate's second byte is not valid after ED
        {"\xC0\xAF", "\uFFFD\uFFFD"},
        {"\xF0\x9F\x98", "\uFFFD"},  // one cut-short sequence
        {"\xF0\x9F\x98!", "\uFFFD!"},
        {"caf\xC3\xA9", "caf\u00E9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.in)));
        EXPECT_EQ(utf8_lossy(c.in), c.out);
        EXPECT_EQ(utf8_to_utf16_lossy(c.in), *utf8_to_utf16(c.out));
    }
}

TEST(Utf16, ConvertsBothWaysAndReplacesUnpairedSurrogates) {
    const std::string_view mixed = "a\u00E9\u20AC\U0001F600\U0010FFFF";
    const std::u16string mixed16 = u"a\u00E9\u20AC\U0001F600\U0010FFFF";
    EXPECT_THAT(utf8_to_utf16(mixed), HoldsValue(mixed16));
    EXPECT_THAT(utf16_to_utf8(mixed16), HoldsValue(std::string(mixed)));

    const struct {
        std::u16string in;
        std::string_view lossy;
    } broken[] = {
        {{u'a', char16_t(0xD800)}, "a\uFFFD"},                   // high surrogate at the end
        {{char16_t(0xDC00), u'b'}, "\uFFFDb"},                   // low surrogate alone
        {{char16_t(0xDC00), char16_t(0xD800)}, "\uFFFD\uFFFD"},  // pair in the wrong order
        {{char16_t(0xD800), char16_t(0xD800), char16_t(0xDC00)}, "\uFFFD\U00010000"},
    };
    for (const auto& c : broken) {
        SCOPED_TRACE(std::string(c.lossy));
        EXPECT_THAT(utf16_to_utf8(c.in), HoldsError(TextError::InvalidUtf16));
        EXPECT_EQ(utf16_to_utf8_lossy(c.in), c.lossy);
    }
    EXPECT_THAT(utf8_to_utf16("\xED\xA0\x80"), HoldsError(TextError::InvalidUtf8));
}

TEST(ControlCharacters, DetectsAndRemovesC0DelAndC1) {
    const struct {
        std::string_view in;
        bool has_control;
        std::string_view removed;
    } cases[] = {
        {"plain text", false, "plain text"},
        {std::string_view("a\0b", 3), true, "ab"},
        {"tab\there", true, "tabhere"},
        {"line\r\n", true, "line"},
        {"\x1F|\x20", true, "| "},
        {"del\x7F", true, "del"},
        {"c1\u0080\u0085\u009F", true, "c1"},
        {"nbsp\u00A0", false, "nbsp\u00A0"},
        {"bad\xFF\xC2", false, "bad\xFF\xC2"},  // ill-formed bytes are not characters: kept
        {"\xC2\x9F\xC2", true, "\xC2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.in)));
        EXPECT_EQ(contains_control_character(c.in), c.has_control);
        EXPECT_EQ(remove_control_characters(c.in), c.removed);
    }
}

TEST(ControlCharacters, KeepsTheNamedOnes) {
    const struct {
        std::string_view in;
        std::u32string_view kept;
        std::string_view removed;
    } cases[] = {
        {"a\tb\nc\rd", U"\t", "a\tbcd"},
        {"a\tb\nc\rd", U"\t\n", "a\tb\ncd"},
        {std::string_view("\0x\x1B[1m\u0085", 8), U"\t", "x[1m"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.in)));
        EXPECT_EQ(remove_control_characters(c.in, c.kept), c.removed);
    }
}

TEST(BidiControls, AreRemovedFromNames) {
    const struct {
        std::string_view in;
        std::string_view removed;
    } cases[] = {
        {"photo\u202Egpj.exe", "photogpj.exe"},
        {"\u202A\u202B\u202C\u202D\u202Ename", "name"},
        {"\u2066a\u2067b\u2068c\u2069", "abc"},
        // The direction marks go too (a mark before a name's extension reorders it); their
        // neighbours are ordinary characters: separators, unassigned and deprecated controls.
        {"\u200E\u200F\u2029\u202F\u2065\u206A\u061C", "\u2029\u202F\u2065\u206A"},
        {"\u05E9\u05DC\u05D5\u05DD\u200F.txt", "\u05E9\u05DC\u05D5\u05DD.txt"},
        {"\u05E9\u05DC\u05D5\u05DD \u202Bx", "\u05E9\u05DC\u05D5\u05DD x"},
        {"bad\xE2\x80\xAE\xFF\xE2\x80", "bad\xFF\xE2\x80"},  // ill-formed bytes are kept
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.in)));
        EXPECT_EQ(remove_bidi_controls(c.in), c.removed);
    }
    EXPECT_TRUE(is_bidi_control(U'\u202E'));
    EXPECT_TRUE(is_bidi_control(U'\u200F'));
    EXPECT_FALSE(is_bidi_control(U'\u2029'));
}

TEST(CharacterCount, CountsAndCutsOnCodePointBoundaries) {
    const std::string_view text = "a\u00E9\u20AC\U0001F600";  // 1, 2, 3 and 4 bytes
    EXPECT_EQ(count_characters(text), 4u);
    const std::string_view prefixes[] = {"", "a", "a\u00E9", "a\u00E9\u20AC", text, text};
    for (std::size_t max = 0; max < std::size(prefixes); ++max) {
        SCOPED_TRACE(max);
        EXPECT_EQ(truncate_to_characters(text, max), prefixes[max]);
    }
    // An ill-formed subpart counts as the one U+FFFD it would show as, and is never split.
    const std::string_view broken = "a\xE2\x82z";
    EXPECT_EQ(count_characters(broken), 3u);
    EXPECT_EQ(truncate_to_characters(broken, 2), "a\xE2\x82");
    EXPECT_EQ(count_characters(""), 0u);
}

TEST(UnicodeCase, UsesFullMappingsOfTheRootLocale) {
    const struct {
        std::string_view in;
        std::string_view lower;
        std::string_view upper;
    } cases[] = {
        {"Straße", "straße", "STRASSE"},
        {"ΟΔΥΣΣΕΥΣ", "οδυσσευς", "ΟΔΥΣΣΕΥΣ"},        // the last sigma lowers to its final form
        {"İstanbul", "i\u0307stanbul", "İSTANBUL"},  // no Turkish rules in the root locale
        {"a\xFF"
         "b",
         "a\uFFFDb", "A\uFFFDB"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unicode_lower(c.in), c.lower) << c.in;
        EXPECT_EQ(unicode_upper(c.in), c.upper) << c.in;
    }
}

}  // namespace
}  // namespace zelvo
