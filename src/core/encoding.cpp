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

std::string encode(std::span<const std::uint8_t> bytes, const Base64Alphabet& alphabet) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out += alphabet.digits[(group >> 18) & 0x3f];
        out += alphabet.digits[(group >> 12) & 0x3f];
        out += alphabet.digits[(group >> 6) & 0x3f];
        out += alphabet.digits[group & 0x3f];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 0) return out;
    const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) | (rest == 2 ? std::uint32_t{bytes[i + 1]} << 8 : 0);
    out += alphabet.digits[(group >> 18) & 0x3f];
    out += alphabet.digits[(group >> 12) & 0x3f];
    if (rest == 2) out += alphabet.digits[(group >> 6) & 0x3f];
    if (alphabet.padded) out.append(3 - rest, padding);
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

// Decodes unpadded digits: whole quanta, then a tail of 2 or 3 digits whose unused low
// bits must be zero.
std::expected<std::vector<std::uint8_t>, EncodingError> decode_digits(std::string_view digits,
                                                                      const SextetTable& sextets) {
    if (digits.size() % 4 == 1) return std::unexpected(EncodingError::InvalidLength);
    std::vector<std::uint8_t> out;
    out.reserve(digits.size() / 4 * 3 + 2);
    std::uint32_t bits = 0;
    int bit_count = 0;
    for (const char c : digits) {
        const std::uint8_t value = sextets[static_cast<unsigned char>(c)];
        if (value == no_sextet) return std::unexpected(EncodingError::InvalidCharacter);
        bits = (bits << 6) | value;
        bit_count += 6;
        if (bit_count >= 8) {
            bit_count -= 8;
            out.push_back(static_cast<std::uint8_t>(bits >> bit_count));
            bits &= (1u << bit_count) - 1;
        }
    }
    if (bits != 0) return std::unexpected(EncodingError::NonCanonical);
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
