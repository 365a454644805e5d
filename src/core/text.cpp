#include "core/text.hpp"

#include <algorithm>

#include "core/utf8_scan.hpp"

namespace zelvo {
namespace {

// One step of UTF-8 decoding: a code point, or one maximal ill-formed subpart.
struct Decoded {
    char32_t code_point;
    std::size_t length;
    bool valid;
};

// The well-formed byte sequences of Unicode's table 3-7: the second byte's range depends
// on the lead byte, which rules out overlong forms, surrogates and values above U+10FFFF.
Decoded decode_utf8(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return {lead, 1, true};
    std::size_t continuation = 0;
    char32_t code_point = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuation = 1;
        code_point = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuation = 2;
        code_point = lead & 0x0Fu;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuation = 3;
        code_point = lead & 0x07u;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {replacement_character, 1, false};
    }
    std::size_t length = 1;
    for (std::size_t i = 0; i < continuation; ++i) {
        if (at + length >= text.size()) return {replacement_character, length, false};
        const auto byte = static_cast<unsigned char>(text[at + length]);
        if (byte < low || byte > high) return {replacement_character, length, false};
        code_point = static_cast<char32_t>((code_point << 6) | (byte & 0x3Fu));
        ++length;
        low = 0x80;
        high = 0xBF;
    }
    return {code_point, length, true};
}

// Calls step(decoded, offset) for each character or ill-formed subpart; stops early when
// step returns false.
template <typename Step>
void walk_utf8(std::string_view text, Step step) {
    for (std::size_t at = 0; at < text.size();) {
        const Decoded decoded = decode_utf8(text, at);
        if (!step(decoded, at)) return;
        at += decoded.length;
    }
}

// The text without the characters `dropped` names; ill-formed subparts are kept as they are.
template <typename Dropped>
std::string without_characters(std::string_view text, Dropped dropped) {
    std::string out;
    out.reserve(text.size());
    walk_utf8(text, [&](const Decoded& d, std::size_t at) {
        if (!d.valid || !dropped(d.code_point)) out.append(text.substr(at, d.length));
        return true;
    });
    return out;
}

void append_utf8(std::string& out, char32_t c) {
    const auto byte = [](char32_t bits) { return static_cast<char>(static_cast<unsigned char>(bits)); };
    if (c < 0x80) {
        out += byte(c);
    } else if (c < 0x800) {
        out += byte(0xC0 | (c >> 6));
        out += byte(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += byte(0xE0 | (c >> 12));
        out += byte(0x80 | ((c >> 6) & 0x3F));
        out += byte(0x80 | (c & 0x3F));
    } else {
        out += byte(0xF0 | (c >> 18));
        out += byte(0x80 | ((c >> 12) & 0x3F));
        out += byte(0x80 | ((c >> 6) & 0x3F));
        out += byte(0x80 | (c & 0x3F));
    }
}

void append_utf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
        return;
    }
    const char32_t offset = c - 0x10000;
    out += static_cast<char16_t>(0xD800 + (offset >> 10));
    out += static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
}

bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// One step of UTF-16 decoding; an unpaired surrogate is one invalid unit.
Decoded decode_utf16(std::u16string_view text, std::size_t at) {
    const char32_t unit = text[at];
    if (is_high_surrogate(unit) && at + 1 < text.size() && is_low_surrogate(text[at + 1])) {
        const char32_t low = text[at + 1];
        return {0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), 2, true};
    }
    if (is_high_surrogate(unit) || is_low_surrogate(unit)) return {replacement_character, 1, false};
    return {unit, 1, true};
}

}  // namespace

bool is_valid_utf8(std::string_view text) { return !first_invalid_utf8(text).has_value(); }

std::expected<std::u16string, TextError> utf8_to_utf16(std::string_view text) {
    if (!is_valid_utf8(text)) return std::unexpected(TextError::InvalidUtf8);
    return utf8_to_utf16_lossy(text);
}

std::u16string utf8_to_utf16_lossy(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    walk_utf8(text, [&](const Decoded& d, std::size_t) {
        append_utf16(out, d.code_point);
        return true;
    });
    return out;
}

std::expected<std::string, TextError> utf16_to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const Decoded decoded = decode_utf16(text, at);
        if (!decoded.valid) return std::unexpected(TextError::InvalidUtf16);
        append_utf8(out, decoded.code_point);
        at += decoded.length;
    }
    return out;
}

std::string utf16_to_utf8_lossy(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const Decoded decoded = decode_utf16(text, at);
        append_utf8(out, decoded.code_point);
        at += decoded.length;
    }
    return out;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    walk_utf8(bytes, [&](const Decoded& d, std::size_t at) {
        if (d.valid) out.append(bytes.substr(at, d.length));
        else append_utf8(out, replacement_character);
        return true;
    });
    return out;
}

bool is_unicode_whitespace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
    std::size_t begin = text.size();
    std::size_t end = text.size();
    walk_utf8(text, [&](const Decoded& d, std::size_t at) {
        // An ill-formed subpart is not white space: it stops the trim.
        if (d.valid && is_unicode_whitespace(d.code_point)) return true;
        if (begin == text.size()) begin = at;
        end = at + d.length;
        return true;
    });
    if (begin == text.size()) return text.substr(0, 0);
    return text.substr(begin, end - begin);
}

bool is_ascii(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string ascii_lowercase(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) c = ascii_lower(c);
    return lowered;
}

std::string ascii_uppercase(std::string_view text) {
    std::string raised(text);
    for (char& c : raised)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return raised;
}

std::optional<std::string> trim_optional_text(std::optional<std::string> text) {
    if (!text) return std::nullopt;
    const std::string_view trimmed = trim_unicode_whitespace(*text);
    if (trimmed.empty()) return std::nullopt;
    if (trimmed.size() == text->size()) return text;
    return std::string(trimmed);
}

bool is_control_character(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// An ASCII byte is a whole character however the text goes on, so the ASCII part before the
// first other byte is looked at byte by byte, without decoding.
bool contains_control_character(std::string_view text) {
    const auto first_other = std::ranges::find_if(text, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    if (std::any_of(text.begin(), first_other,
                    [](char c) { return is_control_character(static_cast<unsigned char>(c)); }))
        return true;
    text.remove_prefix(static_cast<std::size_t>(first_other - text.begin()));
    bool found = false;
    walk_utf8(text, [&](const Decoded& d, std::size_t) {
        found = d.valid && is_control_character(d.code_point);
        return !found;
    });
    return found;
}

std::string remove_control_characters(std::string_view text, std::u32string_view kept) {
    return without_characters(
        text, [&](char32_t c) { return is_control_character(c) && kept.find(c) == std::u32string_view::npos; });
}

bool is_bidi_control(char32_t c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C;
}

std::string remove_bidi_controls(std::string_view text) { return without_characters(text, is_bidi_control); }

std::size_t count_characters(std::string_view text) {
    std::size_t count = 0;
    walk_utf8(text, [&](const Decoded&, std::size_t) {
        ++count;
        return true;
    });
    return count;
}

std::string_view truncate_to_characters(std::string_view text, std::size_t max_characters) {
    std::size_t count = 0;
    std::size_t end = 0;
    walk_utf8(text, [&](const Decoded& d, std::size_t at) {
        if (count == max_characters) return false;
        ++count;
        end = at + d.length;
        return true;
    });
    return text.substr(0, end);
}

}  // namespace zelvo
