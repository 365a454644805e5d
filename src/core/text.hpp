#pragma once
// Unicode text helpers over UTF-8 std::string: validation, UTF-16 conversion, white-space
// trimming, control-character filters and counting in characters (code points).
//
// Ill-formed UTF-8 is handled the way Unicode recommends: each maximal ill-formed subpart
// (a bad lead byte alone, or a lead byte with the continuation bytes that were still
// valid for it) counts as one unit, and lossy conversions replace it with one U+FFFD.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo {

enum class TextError { InvalidUtf8, InvalidUtf16 };

inline constexpr char32_t replacement_character = U'\uFFFD';

[[nodiscard]] bool is_valid_utf8(std::string_view text);

// Strict conversions refuse any ill-formed input (surrogates encoded in UTF-8, overlong
// forms and unpaired UTF-16 surrogates included).
[[nodiscard]] std::expected<std::u16string, TextError> utf8_to_utf16(std::string_view text);
[[nodiscard]] std::expected<std::string, TextError> utf16_to_utf8(std::u16string_view text);

// Lossy conversions never fail: ill-formed parts become U+FFFD.
[[nodiscard]] std::u16string utf8_to_utf16_lossy(std::string_view text);
[[nodiscard]] std::string utf16_to_utf8_lossy(std::u16string_view text);
// Well-formed UTF-8 of the bytes given, for texts that come from the file system or a peer.
[[nodiscard]] std::string utf8_lossy(std::string_view bytes);

// The Unicode White_Space property: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
[[nodiscard]] bool is_unicode_whitespace(char32_t c);
// The text without leading and trailing white space; characters inside are kept.
[[nodiscard]] std::string_view trim_unicode_whitespace(std::string_view text);
// Absent stays absent; a text that is empty or only white space becomes absent, so a
// field of blanks counts as not given. Otherwise the trimmed text.
[[nodiscard]] std::optional<std::string> trim_optional_text(std::optional<std::string> text);
// Whether every byte is below 0x80.
[[nodiscard]] bool is_ascii(std::string_view text);
// A to Z lowered; every other byte kept.
[[nodiscard]] constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// The text with A to Z lowered; every other byte kept.
[[nodiscard]] std::string ascii_lowercase(std::string_view text);
// The text with a to z raised; every other byte kept.
[[nodiscard]] std::string ascii_uppercase(std::string_view text);

// C0 (U+0000..U+001F, tab and line breaks included), DEL (U+007F) and C1 (U+0080..U+009F).
[[nodiscard]] bool is_control_character(char32_t c);
[[nodiscard]] bool contains_control_character(std::string_view text);
// Drops every control character but those in `kept`; ill-formed bytes are not characters and
// pass unchanged.
[[nodiscard]] std::string remove_control_characters(std::string_view text, std::u32string_view kept = {});

// The embedding, override and isolate controls (U+202A..U+202E, U+2066..U+2069) and the
// direction marks (U+200E, U+200F, U+061C), which make a name read in another order than its
// characters stand (a "\u202Egpj.exe" shows as "exe.jpg").
[[nodiscard]] bool is_bidi_control(char32_t c);
// Drops every bidi control; for any name shown to a person. Ill-formed bytes pass unchanged.
[[nodiscard]] std::string remove_bidi_controls(std::string_view text);

// Code points in the text; each ill-formed subpart counts as one (it shows as one U+FFFD).
[[nodiscard]] std::size_t count_characters(std::string_view text);
// The longest prefix of at most max_characters characters, cut between two characters.
[[nodiscard]] std::string_view truncate_to_characters(std::string_view text, std::size_t max_characters);

}  // namespace zelvo
