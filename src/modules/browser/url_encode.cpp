/*
 * Percent-encoding and decoding of single bytes for the URL parser, and the separate form
 * encoding. needs_encoding alone decides which bytes a URL part escapes, and
 * append_percent_encoded applies it byte by byte, so a character beyond ASCII becomes one escape
 * for each of its UTF-8 bytes. form_urlencode has its own list of bytes to keep and shares only
 * append_escape.
 */
#include "modules/browser/url_encode.hpp"

#include "modules/browser/url.hpp"

namespace zelvo::browser {
namespace {

constexpr std::string_view upper_hex = "0123456789ABCDEF";

void append_escape(std::string& out, unsigned char byte) {
    out += '%';
    out += upper_hex[byte >> 4];
    out += upper_hex[byte & 0x0f];
}

bool is_form_safe(unsigned char byte) {
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
           byte == '*' || byte == '-' || byte == '.' || byte == '_';
}

}  // namespace

bool needs_encoding(unsigned char byte, EncodeSet set) {
    // '%' falls in neither this range nor a set below, so text that is already escaped stays as it
    // is: "a%20b" does not become "a%2520b".
    if (byte < 0x20 || byte > 0x7e) return true;
    const auto in = [byte](std::string_view bytes) { return bytes.find(static_cast<char>(byte)) != bytes.npos; };
    switch (set) {
        case EncodeSet::C0Control: return false;
        case EncodeSet::Fragment: return in(" \"<>`");
        case EncodeSet::Query: return in(" \"#<>");
        case EncodeSet::SpecialQuery: return in(" \"#<>'");
        case EncodeSet::Path: return in(" \"#<>?`{}");
        case EncodeSet::Userinfo: return in(" \"#<>?`{}/:;=@[\\]^|");
    }
    return true;
}

void append_percent_encoded(std::string& out, std::string_view bytes, EncodeSet set) {
    for (const char c : bytes) {
        // Plain char may be signed; unconverted, bytes from 0x80 up could be negative and miss the
        // range test.
        const auto byte = static_cast<unsigned char>(c);
        if (needs_encoding(byte, set)) append_escape(out, byte);
        else out += c;
    }
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text, so a cut-off "%4" at the end is copied as it
        // stands.
        if (text[i] == '%' && i + 2 < text.size()) {
            const auto high = hex_digit_value(text[i + 1]);
            const auto low = hex_digit_value(text[i + 2]);
            if (high && low) {
                out += static_cast<char>(*high << 4 | *low);
                // Decoded output is not read again: "%2541" becomes "%41", not "A".
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::string form_urlencode(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // Here '%' and '+' are escaped too, so "a b+c" becomes "a+b%2Bc" and the plus that stands
        // for a space stays distinct.
        if (is_form_safe(byte)) out += c;
        else if (byte == ' ') out += '+';
        else append_escape(out, byte);
    }
    return out;
}

}  // namespace zelvo::browser
