#include "core/encoding.hpp"

#include <array>
#include <cstddef>

namespace zelvo {
namespace {

constexpr std::string_view hex_digits = "0123456789abcdef";

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

struct Base64Alphabet {
    std::string_view digits;  // 64 characters, value order
    bool padded;
};

constexpr Base64Alphabet standard_alphabet{"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", true};
constexpr Base64Alphabet url_alphabet{"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", false};

constexpr char padding = '=';
constexpr std::uint8_t no_sextet = 0xff;

using SextetTable = std::array<std::uint8_t, 256>;

constexpr SextetTable sextet_table(const Base64Alphabet& alphabet) {
    SextetTable table{};
    table.fill(no_sextet);
    for (std::size_t i = 0; i < alphabet.digits.size(); ++i)
        table[static_cast<unsigned char>(alphabet.digits[i])] = static_cast<std::uint8_t>(i);
    return table;
}

constexpr SextetTable standard_sextets = sextet_table(standard_alphabet);
constexpr SextetTable url_sextets = sextet_table(url_alphabet);

// Written straight into a text of its final length, four digits per three bytes.
std::string encode(std::span<const std::uint8_t> bytes, const Base64Alphabet& alphabet) {
    const std::size_t whole = bytes.size() / 3;
    const std::size_t rest = bytes.size() % 3;
    const std::size_t tail = rest == 0 ? 0 : alphabet.padded ? 4 : rest + 1;
    const std::size_t size = whole * 4 + tail;
    std::string out;
    // The size is ours: libstdc++ 12 hands the writer the room it made, which may be more.
    out.resize_and_overwrite(size, [&](char* at, std::size_t) {
        const char* digits = alphabet.digits.data();
        const std::uint8_t* in = bytes.data();
        for (std::size_t i = 0; i < whole; ++i, in += 3, at += 4) {
            const std::uint32_t group = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
            at[0] = digits[group >> 18];
            at[1] = digits[(group >> 12) & 0x3f];
            at[2] = digits[(group >> 6) & 0x3f];
            at[3] = digits[group & 0x3f];
        }
        if (rest == 0) return size;
        const std::uint32_t group = (std::uint32_t{in[0]} << 16) | (rest == 2 ? std::uint32_t{in[1]} << 8 : 0);
        at[0] = digits[(group >> 18) & 0x3f];
        at[1] = digits[(group >> 12) & 0x3f];
        if (rest == 2) at[2] = digits[(group >> 6) & 0x3f];
        if (alphabet.padded) {
            if (rest == 1) at[2] = padding;
            at[3] = padding;
        }
        return size;
    });
    return out;
}

// The text without its padding; refuses padding that a canonical encoder would not write.
std::expected<std::string_view, EncodingError> strip_padding(std::string_view text) {
    if (text.size() % 4 != 0) return std::unexpected(EncodingError::InvalidLength);
    const std::size_t first_pad = text.find(padding);
    if (first_pad == std::string_view::npos) return text;
    const std::size_t pad_count = text.size() - first_pad;
    if (pad_count > 2 || text.find_first_not_of(padding, first_pad) != std::string_view::npos)
        return std::unexpected(EncodingError::InvalidPadding);
    return text.substr(0, first_pad);
}

// Decodes unpadded digits: whole quanta, four digits at a time, then a tail of 2 or 3 digits
// whose unused low bits must be zero.
std::expected<std::vector<std::uint8_t>, EncodingError> decode_digits(std::string_view digits,
                                                                      const SextetTable& sextets) {
    const std::size_t rest = digits.size() % 4;
    if (rest == 1) return std::unexpected(EncodingError::InvalidLength);
    const std::size_t whole = digits.size() / 4;
    std::vector<std::uint8_t> out(whole * 3 + (rest == 0 ? 0 : rest - 1));
    const auto sextet = [&](std::size_t at) { return sextets[static_cast<unsigned char>(digits[at])]; };
    std::uint8_t* to = out.data();
    for (std::size_t i = 0; i < whole * 4; i += 4, to += 3) {
        const std::uint8_t a = sextet(i), b = sextet(i + 1), c = sextet(i + 2), d = sextet(i + 3);
        // A digit outside the alphabet is the only value with its high bit set.
        if (((a | b | c | d) & 0x80) != 0) return std::unexpected(EncodingError::InvalidCharacter);
        const std::uint32_t group = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6) | d;
        to[0] = static_cast<std::uint8_t>(group >> 16);
        to[1] = static_cast<std::uint8_t>(group >> 8);
        to[2] = static_cast<std::uint8_t>(group);
    }
    if (rest == 0) return out;
    std::uint32_t group = 0;
    for (std::size_t i = whole * 4; i < digits.size(); ++i) {
        const std::uint8_t value = sextet(i);
        if (value == no_sextet) return std::unexpected(EncodingError::InvalidCharacter);
        group = (group << 6) | value;
    }
    // Two digits carry one byte and four spare bits, three carry two bytes and two spare bits.
    const int spare = rest == 2 ? 4 : 2;
    if ((group & ((1u << spare) - 1)) != 0) return std::unexpected(EncodingError::NonCanonical);
    group >>= spare;
    if (rest == 3) *to++ = static_cast<std::uint8_t>(group >> 8);
    *to = static_cast<std::uint8_t>(group);
    return out;
}

}  // namespace

std::string hex_lower(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        out += hex_digits[byte >> 4];
        out += hex_digits[byte & 0x0f];
    }
    return out;
}

std::expected<std::vector<std::uint8_t>, EncodingError> decode_hex(std::string_view text) {
    if (text.size() % 2 != 0) return std::unexpected(EncodingError::InvalidLength);
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = hex_value(text[i]);
        const int low = hex_value(text[i + 1]);
        if (high < 0 || low < 0) return std::unexpected(EncodingError::InvalidCharacter);
        out.push_back(static_cast<std::uint8_t>((high << 4) | low));
    }
    return out;
}

std::string encode_base64(std::span<const std::uint8_t> bytes) { return encode(bytes, standard_alphabet); }

std::expected<std::vector<std::uint8_t>, EncodingError> decode_base64(std::string_view text) {
    const auto digits = strip_padding(text);
    if (!digits) return std::unexpected(digits.error());
    return decode_digits(*digits, standard_sextets);
}

std::string encode_base64url(std::span<const std::uint8_t> bytes) { return encode(bytes, url_alphabet); }

std::expected<std::vector<std::uint8_t>, EncodingError> decode_base64url(std::string_view text) {
    return decode_digits(text, url_sextets);
}

}  // namespace zelvo
