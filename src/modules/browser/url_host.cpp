/*
 * Reads the host of a URL and gives back its one serialised form. parse_host chooses the kind:
 * brackets mean IPv6, a non-special scheme an opaque host, and the rest is a domain that is
 * decoded, mapped to ASCII and only then tested for forbidden bytes and for being an IPv4 address.
 * That order matters, because decoding and mapping can bring out dots, digits or delimiters that
 * the raw text did not show.
 */
#include "modules/browser/url_host.hpp"

#include <unicode/uidna.h>

#include <array>
#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "core/text.hpp"
#include "modules/browser/url_encode.hpp"

namespace zelvo::browser {
namespace {

// The length is given because the list starts with a NUL byte, which would otherwise end it at
// once.
constexpr std::string_view forbidden_host_code_points{"\0\t\n\r #/:<>?@[\\]^|", 17};

// Stricter than the test for opaque hosts: '%' and the remaining control characters are refused as
// well.
bool is_forbidden_domain_byte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f || c == '%' || forbidden_host_code_points.find(c) != std::string_view::npos;
}

// There is always at least one part, even for empty text, so callers may use back(). The parts are
// views into `text`.
std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    for (std::size_t dot; (dot = text.find('.')) != std::string_view::npos; text.remove_prefix(dot + 1))
        parts.push_back(text.substr(0, dot));
    parts.push_back(text);
    return parts;
}

// ---- IPv4 ----

// Past this every number is refused anyway; stopping here keeps the sum from overflowing.
constexpr std::uint64_t ipv4_number_cap = std::uint64_t{1} << 40;

// One number of an IPv4 address: decimal, octal after a leading "0", hexadecimal after
// "0x" or "0X" (which alone is zero).
std::optional<std::uint64_t> parse_ipv4_number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    unsigned radix = 10;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        radix = 16;
        text.remove_prefix(2);
    } else if (text.size() >= 2 && text[0] == '0') {
        radix = 8;
        text.remove_prefix(1);
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        // Digits are read as hexadecimal first and then held against the radix, so "08" fails: 8
        // is no octal digit.
        const auto digit = hex_digit_value(c);
        if (!digit || *digit >= radix) return std::nullopt;
        value = std::min(value * radix + *digit, ipv4_number_cap);
    }
    return value;
}

// Whether a domain's last label is a number, so that the domain must be an IPv4 address.
bool ends_in_a_number(std::string_view domain) {
    auto parts = split_dots(domain);
    // One closing dot is ignored, so "1.2.3.4." still counts as an address.
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    // Catches labels such as "09", which are all digits but no valid number. They count as numeric
    // here, so parse_ipv4 then refuses the host instead of letting it pass as a domain.
    if (!last.empty() && std::ranges::all_of(last, is_ascii_digit)) return true;
    return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view domain) {
    auto parts = split_dots(domain);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (const auto part : parts) {
        const auto number = parse_ipv4_number(part);
        if (!number) return std::nullopt;
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return std::nullopt;
    // The last number fills all the bytes the others leave: after one other number it may take
    // three bytes, so its limit is 2^24.
    const std::uint64_t last_limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
    if (numbers.back() >= last_limit) return std::nullopt;
    std::uint64_t address = numbers.back();
    // For "127.1" the sum starts at 1 and adds 127 << 24, which gives 127.0.0.1.
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    return fmt::format("{}.{}.{}.{}", address >> 24, (address >> 16) & 0xff, (address >> 8) & 0xff, address & 0xff);
}

// ---- IPv6 ----

using Ipv6Pieces = std::array<std::uint16_t, 8>;

// The dotted IPv4 tail of an IPv6 address ("::ffff:1.2.3.4"), into two pieces from `index`.
bool parse_ipv4_tail(std::string_view text, Ipv6Pieces& pieces, std::size_t index) {
    // The tail fills two pieces, so 6 is the last index where it fits.
    if (index > 6) return false;
    int numbers_seen = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        if (numbers_seen > 0) {
            if (text[at] != '.' || numbers_seen >= 4) return false;
            ++at;
        }
        if (at >= text.size() || !is_ascii_digit(text[at])) return false;
        int value = -1;
        for (; at < text.size() && is_ascii_digit(text[at]); ++at) {
            const int digit = text[at] - '0';
            if (value == 0) return false;  // a leading zero
            value = value < 0 ? digit : value * 10 + digit;
            if (value > 255) return false;
        }
        // Two numbers share a piece: 1 and 2 make 1 * 0x100 + 2 = 0x0102. The index moves on after
        // the second and the fourth.
        pieces[index] = static_cast<std::uint16_t>(pieces[index] * 0x100 + value);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++index;
    }
    return numbers_seen == 4;
}

std::optional<Ipv6Pieces> parse_ipv6(std::string_view text) {
    Ipv6Pieces pieces{};
    std::size_t index = 0;
    std::optional<std::size_t> compress;
    std::size_t at = 0;
    // Gives NUL past the end, so the tests for ':' and '.' need no bounds check of their own.
    const auto current = [&] { return at < text.size() ? text[at] : '\0'; };
    if (current() == ':') {
        if (at + 1 >= text.size() || text[at + 1] != ':') return std::nullopt;
        at += 2;
        // "::" takes one piece itself, which stays zero. compress holds the index after it, where
        // the pieces to be moved to the end begin.
        compress = ++index;
    }
    while (at < text.size()) {
        if (index == 8) return std::nullopt;
        if (current() == ':') {
            if (compress) return std::nullopt;
            ++at;
            compress = ++index;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        for (; length < 4 && at < text.size() && hex_digit_value(text[at]); ++length, ++at)
            value = value * 16 + *hex_digit_value(text[at]);
        if (current() == '.') {
            // The digits just read as hexadecimal were the first decimal number, so the tail is
            // parsed again from where they began. It must use up all the remaining text.
            if (length == 0 || !parse_ipv4_tail(text.substr(at - length), pieces, index)) return std::nullopt;
            index += 2;
            at = text.size();
            break;
        }
        if (current() == ':') {
            // A single colon may not end the address: "1:" is refused, while "1::" goes on to the
            // compression branch.
            if (++at >= text.size()) return std::nullopt;
        } else if (at < text.size()) {
            return std::nullopt;
        }
        pieces[index++] = static_cast<std::uint16_t>(value);
    }
    if (compress) {
        // Moves the pieces read after "::" to the end and leaves zeros between. For "::1" the
        // index is 2 and compress 1, so one swap takes the 1 from piece 1 to piece 7.
        std::size_t swaps = index - *compress;
        for (std::size_t last = 7; last != 0 && swaps > 0; --last, --swaps)
            std::swap(pieces[last], pieces[*compress + swaps - 1]);
    } else if (index != 8) {
        return std::nullopt;
    }
    return pieces;
}

// Lower-case hexadecimal pieces with the first longest run of two or more zero pieces as "::".
std::string serialise_ipv6(const Ipv6Pieces& pieces) {
    // Starting at length 1 leaves a lone zero piece written out, and start 8 matches no piece when
    // there is no run. The strict comparison below keeps the first of equal runs: 1:0:0:2:0:0:3:4
    // becomes "[1::2:0:0:3:4]".
    std::size_t best_start = 8, best_length = 1;
    for (std::size_t i = 0; i < 8;) {
        std::size_t end = i;
        while (end < 8 && pieces[end] == 0) ++end;
        if (end - i > best_length) best_start = i, best_length = end - i;
        i = end == i ? i + 1 : end;
    }
    std::string out = "[";
    for (std::size_t i = 0; i < 8; ++i) {
        if (i == best_start) {
            // After another piece one colon is already written, so a second completes the "::".
            out += i == 0 ? "::" : ":";
            i += best_length - 1;
            continue;
        }
        out += fmt::format("{:x}", pieces[i]);
        if (i != 7) out += ':';
    }
    return out + "]";
}

// ---- Domains ----

bool has_punycode_label(std::string_view domain) {
    return std::ranges::any_of(split_dots(domain), [](std::string_view label) {
        // The prefix is matched in either letter case. Such labels must go through ICU, even in
        // plain ASCII, to have their punycode checked.
        return label.size() >= 4 && ascii_lowercase(label.substr(0, 4)) == "xn--";
    });
}

// UTS #46 errors that a browser lets pass: hyphen placement and DNS lengths are not checked.
constexpr std::uint32_t tolerated_idna_errors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                                UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                                UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

const UIDNA* uts46() {
    // Immutable once made, so one instance serves every thread.
    static const UIDNA* const instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* made =
            uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ, &status);
        // If ICU cannot open, the null is kept for the life of the process and domains that need
        // mapping are refused.
        return U_SUCCESS(status) ? made : nullptr;
    }();
    return instance;
}

std::optional<std::string> domain_to_ascii(std::string_view domain) {
    // Plain ASCII without punycode maps to itself, lower-cased: no need for ICU.
    if (is_ascii(domain) && !has_punycode_label(domain)) return ascii_lowercase(domain);
    const UIDNA* idna = uts46();
    if (idna == nullptr) return std::nullopt;
    std::string out(std::max<std::size_t>(domain.size() * 4, 64), '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        const auto length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<std::int32_t>(domain.size()),
                                                   out.data(), static_cast<std::int32_t>(out.size()), &info, &status);
        // ICU reports the length it needs on overflow, so the second attempt runs with a buffer of
        // that size.
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(static_cast<std::size_t>(length));
            continue;
        }
        // ICU reports faults in the name through info.errors while status still shows success, so
        // both must be looked at.
        if (U_FAILURE(status) || (info.errors & ~tolerated_idna_errors) != 0) return std::nullopt;
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
    return std::nullopt;
}

std::optional<std::string> parse_opaque_host(std::string_view input) {
    if (input.find_first_of(forbidden_host_code_points) != std::string_view::npos) return std::nullopt;
    std::string out;
    append_percent_encoded(out, input, EncodeSet::C0Control);
    return out;
}

}  // namespace

std::optional<std::string> parse_host(std::string_view input, bool special) {
    if (input.starts_with('[')) {
        if (!input.ends_with(']') || input.size() < 2) return std::nullopt;
        const auto pieces = parse_ipv6(input.substr(1, input.size() - 2));
        if (!pieces) return std::nullopt;
        return serialise_ipv6(*pieces);
    }
    if (!special) return parse_opaque_host(input);
    // Decoding can produce bytes that are not UTF-8, so the text is repaired again before it is
    // mapped.
    auto domain = domain_to_ascii(utf8_lossy(percent_decode(input)));
    // "a%2Fb" is refused here, since its slash appears only after decoding.
    if (!domain || domain->empty() || std::ranges::any_of(*domain, is_forbidden_domain_byte)) return std::nullopt;
    // There is no way back to a domain from here: "foo.1" ends in a number, fails as an address
    // and is refused.
    if (ends_in_a_number(*domain)) return parse_ipv4(*domain);
    return domain;
}

}  // namespace zelvo::browser
