/*
 * Pins down the hex and base64 codecs by fixed tables, by refusals with their exact error and by
 * round trips. Encoders take bytes and answer text, decoders answer bytes or an EncodingError. The
 * refusal tables matter most for a change: the decoders accept one base64 spelling for each byte
 * sequence, so loosening them would let different texts stand for the same bytes.
 */
#include "core/encoding.hpp"

#include <gtest/gtest.h>

#include <numeric>

#include "support/test_support.hpp"

namespace zelvo {
namespace {

using testing::HoldsError;
using testing::HoldsValue;
using Bytes = std::vector<std::uint8_t>;

Bytes all_byte_values() {
    Bytes bytes(256);
    // The vector has exactly 256 places, so the counter runs from 0 to 255 and wraps only after
    // the last byte is written.
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
    return bytes;
}

Bytes plain_bytes(std::string_view text) {
    const auto view = bytes_of(text);
    // Copies the viewed bytes into a vector, since the matchers compare with an owned Bytes. The
    // braces select the iterator range constructor because iterators are not byte values.
    return {view.begin(), view.end()};
}

TEST(HexLower, EncodesTwoLowercaseDigitsPerByteInOrder) {
    // Small bytes keep their leading zero: 10 gives 0a, not a, or the text could not be split back
    // into pairs.
    const struct {
        Bytes in;
        std::string_view out;
    } cases[] = {
        {{}, ""},
        {{0, 10, 255}, "000aff"},
        {{0xab, 0xcd, 0xef}, "abcdef"},
        {{0x01, 0x23, 0x45, 0x67, 0x89}, "0123456789"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(hex_lower(c.in), c.out);
    }
}

TEST(DecodeHex, AcceptsEitherLetterCase) {
    const struct {
        std::string_view in;
        Bytes out;
    } cases[] = {
        {"", {}},
        {"000aff", {0, 10, 255}},
        {"000AFF", {0, 10, 255}},
        {"aBcD", {0xab, 0xcd}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_THAT(decode_hex(c.in), HoldsValue(c.out));
    }
}

TEST(DecodeHex, RefusesOddLengthAndForeignCharacters) {
    // The rows expecting InvalidCharacter have an even length, so the length cannot be what
    // refuses them. The last row needs its explicit length of 2: as a plain literal it would end
    // at the NUL and be refused as the single digit 0.
    const struct {
        std::string_view in;
        EncodingError error;
    } cases[] = {
        {"0", EncodingError::InvalidLength},
        {"abc", EncodingError::InvalidLength},
        {"0g", EncodingError::InvalidCharacter},
        {"g0", EncodingError::InvalidCharacter},
        {"0x1f", EncodingError::InvalidCharacter},
        {" 0a ", EncodingError::InvalidCharacter},
        {"0a\n0", EncodingError::InvalidCharacter},
        {"-1", EncodingError::InvalidCharacter},
        {"\xc3\xa9", EncodingError::InvalidCharacter},  // é: non-ASCII bytes are not digits
        {std::string_view("0\0", 2), EncodingError::InvalidCharacter},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_THAT(decode_hex(c.in), HoldsError(c.error));
    }
}

TEST(DecodeHex, RoundTripsEveryByteValue) {
    const Bytes every = all_byte_values();
    EXPECT_THAT(decode_hex(hex_lower(every)), HoldsValue(every));
}

// RFC 4648 section 10.
TEST(Base64, EncodesAndDecodesTheStandardVectors) {
    // The url column is the standard one without its padding. Four bytes, as in foob, are one full
    // group of three and one byte over, which gives four digits, then two digits and two padding
    // signs.
    const struct {
        std::string_view plain;
        std::string_view standard;
        std::string_view url;
    } cases[] = {
        {"", "", ""},
        {"f", "Zg==", "Zg"},
        {"fo", "Zm8=", "Zm8"},
        {"foo", "Zm9v", "Zm9v"},
        {"foob", "Zm9vYg==", "Zm9vYg"},
        {"fooba", "Zm9vYmE=", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plain);
        EXPECT_EQ(encode_base64(bytes_of(c.plain)), c.standard);
        EXPECT_THAT(decode_base64(c.standard), HoldsValue(plain_bytes(c.plain)));
        EXPECT_EQ(encode_base64url(bytes_of(c.plain)), c.url);
        EXPECT_THAT(decode_base64url(c.url), HoldsValue(plain_bytes(c.plain)));
    }
}

TEST(Base64, TheTwoAlphabetsDifferInTheLastTwoDigits) {
    // These bytes split into the six-bit values 62, 63, 62, 63, the only two on which the
    // alphabets disagree.
    const Bytes high = {0xfb, 0xff, 0xbf};
    EXPECT_EQ(encode_base64(high), "+/+/");
    EXPECT_EQ(encode_base64url(high), "-_-_");
    EXPECT_THAT(decode_base64("+/+/"), HoldsValue(high));
    EXPECT_THAT(decode_base64url("-_-_"), HoldsValue(high));
}

TEST(Base64, RoundTripsEveryLengthAndByteValue) {
    const Bytes every = all_byte_values();
    // The upper end is included, so the last round holds each byte value once. Running through the
    // lengths covers all three remainders of a division by 3, and so both padded forms and the
    // unpadded one.
    for (std::size_t length = 0; length <= every.size(); ++length) {
        SCOPED_TRACE(length);
        const Bytes in(every.begin(), every.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_THAT(decode_base64(encode_base64(in)), HoldsValue(in));
        EXPECT_THAT(decode_base64url(encode_base64url(in)), HoldsValue(in));
    }
}

TEST(Base64, KeyAndSignatureSizesHaveTheirFixedTextLengths) {
    // Each started group of three bytes takes four characters: 32 bytes make 11 groups and 44
    // characters, 64 bytes make 22 groups and 88.
    EXPECT_EQ(encode_base64(Bytes(32, 0x5a)).size(), 44u);
    EXPECT_EQ(encode_base64(Bytes(64, 0x5a)).size(), 88u);
}

TEST(DecodeBase64, RefusesAnythingButTheCanonicalPaddedText) {
    // The length is judged before the characters, so the five characters of the row with a
    // trailing space give InvalidLength. In Zh== the h is 33, binary 100001; its upper two bits
    // complete the byte and the lower four must be zero, but the last one is set. Accepting it
    // would give f a second spelling.
    const struct {
        std::string_view in;
        EncodingError error;
    } cases[] = {
        {"Zg", EncodingError::InvalidLength},   // padding left out
        {"Zg=", EncodingError::InvalidLength},  // padding cut short
        {"Zm9vY", EncodingError::InvalidLength},
        {"Z===", EncodingError::InvalidPadding},  // a single digit cannot end a quantum
        {"====", EncodingError::InvalidPadding},
        {"Z=g=", EncodingError::InvalidPadding},      // padding inside the text
        {"Zg==Zg==", EncodingError::InvalidPadding},  // two padded texts run together
        {"Zm8=Zm9v", EncodingError::InvalidPadding},
        {"Zh==", EncodingError::NonCanonical},  // "f" with a stray low bit
        {"Zm9=", EncodingError::NonCanonical},  // "fo" with a stray low bit
        {"Zm9v ", EncodingError::InvalidLength},
        {"Zm 9", EncodingError::InvalidCharacter},  // white space is not skipped
        {"Zm9\n", EncodingError::InvalidCharacter},
        {"Zm9-", EncodingError::InvalidCharacter},  // URL-safe digits are foreign here
        {"Zm9_", EncodingError::InvalidCharacter},
        {"Zm9.", EncodingError::InvalidCharacter},
        {"Zm\xc3\xa9", EncodingError::InvalidCharacter},
        {std::string_view("Zm9\0", 4), EncodingError::InvalidCharacter},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_THAT(decode_base64(c.in), HoldsError(c.error));
    }
}

TEST(DecodeBase64Url, RefusesPaddingStandardDigitsAndStrayBits) {
    // Without padding a length of 2 or 3 past a multiple of four is normal, and only 1 is
    // impossible, as six bits do not fill a byte. A padding sign is thus just a foreign character
    // here, even where the total length would suit the standard form.
    const struct {
        std::string_view in;
        EncodingError error;
    } cases[] = {
        {"Z", EncodingError::InvalidLength},  // a single digit cannot end a quantum
        {"Zm9vY", EncodingError::InvalidLength},
        {"Zg==", EncodingError::InvalidCharacter},  // padding is not written in this form
        {"Zm8=", EncodingError::InvalidCharacter},
        {"+/8", EncodingError::InvalidCharacter},
        {"Zm 9", EncodingError::InvalidCharacter},
        {"Zh", EncodingError::NonCanonical},
        {"Zm9", EncodingError::NonCanonical},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_THAT(decode_base64url(c.in), HoldsError(c.error));
    }
}

}  // namespace
}  // namespace zelvo
