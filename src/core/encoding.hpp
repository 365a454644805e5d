#pragma once
// Byte-to-text encodings: lowercase hexadecimal and Base64 (RFC 4648), with strict decoders.
//
// Decoders refuse anything a canonical encoder would not have written (white space, wrong
// or missing padding, non-zero bits left over after the last byte), so one byte string has
// exactly one accepted text: signatures and keys read from documents cannot be re-spelled.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo {

enum class EncodingError {
    InvalidLength,     // a length no encoder writes (odd hex; Base64 not a whole quantum)
    InvalidCharacter,  // a character outside the alphabet, white space included
    InvalidPadding,    // "=" missing, misplaced or in excess
    NonCanonical,      // bits after the last whole byte are not zero
};

// The bytes of a text, for hashing, signing or MAC-ing it without a copy.
[[nodiscard]] inline std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Two lowercase hexadecimal digits per byte, in byte order: {0, 10, 255} gives "000aff".
[[nodiscard]] std::string hex_lower(std::span<const std::uint8_t> bytes);
// Pairs of hexadecimal digits, either letter case. Refuses an odd length and any other
// character. Callers that require lowercase (identifiers compared byte for byte) check that
// themselves.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, EncodingError> decode_hex(std::string_view text);

// Standard alphabet ("+", "/") with "=" padding to a multiple of four characters.
[[nodiscard]] std::string encode_base64(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::expected<std::vector<std::uint8_t>, EncodingError> decode_base64(std::string_view text);

// URL- and file-name-safe alphabet ("-", "_") without padding; "=" is refused on decoding.
[[nodiscard]] std::string encode_base64url(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::expected<std::vector<std::uint8_t>, EncodingError> decode_base64url(std::string_view text);

}  // namespace zelvo
