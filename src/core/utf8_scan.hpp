#pragma once
// The one scan of where well-formed UTF-8 ends, behind the text helpers' validation and the
// JSON reader's and writer's: Unicode's table 3-7 (no overlong forms, no surrogates, nothing
// past U+10FFFF), eight ASCII bytes at a time.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace zelvo {

// The length of the well-formed UTF-8 sequence that starts at bytes[i], a byte of 0x80 or
// more; 0 when none does (a stray continuation, an overlong or surrogate form, a code point
// past U+10FFFF, or a sequence cut short).
[[nodiscard]] inline std::size_t utf8_sequence_length(std::string_view bytes, std::size_t i) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (bytes.size() - i < length) return 0;
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    if (second < low || second > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        const auto next = static_cast<unsigned char>(bytes[i + k]);
        if (next < 0x80 || next > 0xBF) return 0;
    }
    return length;
}

// The offset of the first byte that does not belong to well-formed UTF-8, or nullopt.
[[nodiscard]] inline std::optional<std::size_t> first_invalid_utf8(std::string_view bytes) {
    constexpr std::uint64_t high_bits = 0x8080'8080'8080'8080;
    std::size_t i = 0;
    while (i < bytes.size()) {
        // Eight ASCII bytes at a time.
        std::uint64_t word = 0;
        if (bytes.size() - i >= sizeof word) {
            std::memcpy(&word, bytes.data() + i, sizeof word);
            if ((word & high_bits) == 0) {
                i += sizeof word;
                continue;
            }
        }
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = utf8_sequence_length(bytes, i);
        if (length == 0) return i;
        i += length;
    }
    return std::nullopt;
}

}  // namespace zelvo
