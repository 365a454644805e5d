#pragma once
// Characters and percent-encoding for the URL parser: the Standard's encode sets, and
// percent-decoding for hosts.
#include <optional>
#include <string>
#include <string_view>

namespace zelvo::browser {

[[nodiscard]] constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
[[nodiscard]] constexpr bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// The value of a hexadecimal digit of either letter case.
[[nodiscard]] constexpr std::optional<unsigned> hex_digit_value(char c) {
    if (is_ascii_digit(c)) return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    return std::nullopt;
}

// Every set encodes the C0 controls and every byte above '~' (so all of UTF-8 beyond ASCII).
enum class EncodeSet {
    C0Control,     // opaque paths and opaque hosts
    Fragment,      // adds space " < > `
    Query,         // C0 set plus space " # < >
    SpecialQuery,  // the query set plus ' (queries of http, https, ws, wss, ftp, file)
    Path,          // the query set plus ? ` { }
    Userinfo,      // the path set plus / : ; = @ [ \ ] ^ |
};

[[nodiscard]] bool needs_encoding(unsigned char byte, EncodeSet set);
// Appends the bytes to `out`, each one of the set as "%XX" in upper-case hexadecimal.
void append_percent_encoded(std::string& out, std::string_view bytes, EncodeSet set);
// Each "%XX" with two hexadecimal digits becomes its byte; any other '%' stays.
[[nodiscard]] std::string percent_decode(std::string_view text);

}  // namespace zelvo::browser
