/*
 * Sorts text into an address to open, a search or an error, and holds the host checks and text
 * clean-up that go with it. interpret_address_input tries the text as a full URL, then as a bare
 * host that still needs a scheme, and last hands it to build_search_url; validate_navigable_url
 * takes the first of these roads alone. Refusals travel as AddressInputError values until
 * address_error_message turns them into text for the user.
 */
#include "modules/browser/address.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "core/text.hpp"
#include "modules/browser/address_hosts.hpp"
#include "modules/browser/url_encode.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::browser {
namespace {

// The comparison is case-sensitive, so pass the scheme of a parsed Url and not raw text: "HTTP"
// would not match.
bool is_web_scheme(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

// Calls visit with each code point of the text, or a negative value for an ill-formed
// part; stops and answers false as soon as visit does.
template <class Visit>
bool all_code_points(std::string_view text, Visit visit) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t at = 0; at < length;) {
        UChar32 c;
        // U8_NEXT moves the position past what it read, even for an ill-formed part, so the loop
        // always ends. Empty text never reaches visit and gives true, which is why callers test
        // for emptiness themselves.
        U8_NEXT(bytes, at, length, c);
        if (!visit(c)) return false;
    }
    return true;
}

// Exactly four decimal numbers 0..255 without leading zeros, as people write addresses.
bool is_strict_dotted_quad(std::string_view host) {
    if (host.size() > 15) return false;
    int numbers = 0;
    // The bound is <= so that a trailing dot gets one more turn: after "1.2.3." the start equals
    // the size, the number is empty and the host is refused. Without a trailing dot the last step
    // sets start to size + 1 and ends the loop.
    for (std::size_t start = 0; start <= host.size(); ++numbers) {
        const std::size_t dot = std::min(host.find('.', start), host.size());
        const std::string_view number = host.substr(start, dot - start);
        // At most three ASCII digits get past this line, so std::stoi below can neither throw nor
        // overflow.
        if (number.empty() || number.size() > 3 || !std::ranges::all_of(number, is_ascii_digit)) return false;
        if ((number.size() > 1 && number[0] == '0') || std::stoi(std::string(number)) > 255) return false;
        start = dot + 1;
    }
    return numbers == 4;
}

// Labels of letters, digits, '-' and '_', the last one of two or more bytes of letters alone.
bool is_host_name(std::string_view host) {
    // label outlives the loop because the last one has a stricter rule. "example.com" passes;
    // "intranet" has one label, "file.7z" ends in a digit-bearing label, and "example.com." ends
    // in an empty one, so these three fail.
    std::size_t labels = 0;
    std::string_view label;
    for (std::size_t start = 0; start <= host.size(); ++labels) {
        const std::size_t dot = std::min(host.find('.', start), host.size());
        label = host.substr(start, dot - start);
        const bool fits =
            all_code_points(label, [](UChar32 c) { return c >= 0 && (u_isalnum(c) || c == '-' || c == '_'); });
        if (label.empty() || !fits) return false;
        start = dot + 1;
    }
    return labels >= 2 && label.size() >= 2 && all_code_points(label, [](UChar32 c) { return c >= 0 && u_isalpha(c); });
}

// The four numbers of a canonical dotted quad; none for any other host.
std::optional<std::array<int, 4>> dotted_quad(std::string_view host) {
    // The loop below checks neither the count nor the digits; it relies on this test for exactly
    // four short numbers.
    if (!is_strict_dotted_quad(host)) return std::nullopt;
    std::array<int, 4> numbers{};
    std::size_t start = 0;
    for (int& number : numbers) {
        const std::size_t dot = std::min(host.find('.', start), host.size());
        number = std::stoi(std::string(host.substr(start, dot - start)));
        start = dot + 1;
    }
    return numbers;
}

// Whether the canonical host names this machine or the local network, where servers mostly
// speak plain http and have no certificate for their address.
bool is_local_network_host(std::string_view host) {
    if (host == "localhost" || host.ends_with(".localhost")) return true;
    // IPv6 hosts are matched as text, bracket included, so the host must come from a parsed Url:
    // "[::1]" matches, the long spelling of the same address does not.
    if (host == "[::1]" || host.starts_with("[fc") || host.starts_with("[fd") || host.starts_with("[fe80:"))
        return true;
    const auto quad = dotted_quad(host);
    if (!quad) return false;
    const auto [a, b, c, d] = *quad;
    return a == 127 || a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168) || (a == 169 && b == 254);
}

}  // namespace

std::expected<NavigationTarget, AddressInputError> interpret_address_input(std::string_view text,
                                                                           const ResolvedSearchTemplate& search) {
    const std::string_view trimmed = trim_unicode_whitespace(text);
    if (trimmed.empty()) return std::unexpected(AddressInputError::of(AddressErrorKind::Empty));
    // Measured after trimming, so white space around typed text does not count towards the limit.
    if (trimmed.size() > max_address_bytes) return std::unexpected(AddressInputError::too_long());
    if (contains_control_character(trimmed))
        return std::unexpected(AddressInputError::of(AddressErrorKind::ControlCharacters));
    if (auto url = parse_url(trimmed)) {
        if (is_web_scheme(url->scheme)) {
            if (!url->host) return std::unexpected(AddressInputError::of(AddressErrorKind::NoServer));
            return NavigationTarget{std::move(*url), NavigationKind::Address};
        }
        // "localhost:8080" parses with "localhost" as its scheme: a host it is, not a scheme.
        if (!looks_like_host_address(trimmed))
            return std::unexpected(AddressInputError::blocked_scheme(blocked_scheme_label(url->scheme)));
    }
    if (looks_like_host_address(trimmed)) {
        auto url = parse_url("https://" + std::string(trimmed));
        if (url && url->host && is_local_network_host(*url->host)) url = parse_url("http://" + std::string(trimmed));
        // looks_like_host_address tests that a port is digits but not its range, so the parser may
        // still refuse the text; it then becomes a search.
        if (url && url->host) return NavigationTarget{std::move(*url), NavigationKind::Address};
    }
    auto url = build_search_url(search.text, trimmed);
    if (!url) return std::unexpected(std::move(url).error());
    return NavigationTarget{std::move(*url), NavigationKind::Search};
}

std::expected<Url, AddressInputError> validate_navigable_url(std::string_view text) {
    const std::string_view trimmed = trim_unicode_whitespace(text);
    if (trimmed.empty()) return std::unexpected(AddressInputError::of(AddressErrorKind::Empty));
    // Text of white space alone has already been reported as Empty, however long it is.
    if (text.size() > max_address_bytes) return std::unexpected(AddressInputError::too_long());
    if (contains_control_character(text))
        return std::unexpected(AddressInputError::of(AddressErrorKind::ControlCharacters));
    auto url = parse_url(trimmed);
    if (!url) return std::unexpected(AddressInputError::of(AddressErrorKind::Unparsable));
    if (!is_web_scheme(url->scheme))
        return std::unexpected(AddressInputError::blocked_scheme(blocked_scheme_label(url->scheme)));
    if (!url->host) return std::unexpected(AddressInputError::of(AddressErrorKind::NoServer));
    return std::move(*url);
}

bool looks_like_host_address(std::string_view text) {
    text = trim_unicode_whitespace(text);
    // Ill-formed bytes pass this test, which looks for inner white space alone; in a host name
    // they fail later, in is_host_name.
    if (!all_code_points(text, [](UChar32 c) { return c < 0 || !is_unicode_whitespace(static_cast<char32_t>(c)); }))
        return false;
    const std::string_view authority = text.substr(0, text.find_first_of("/?#"));
    if (authority.empty() || authority.contains('@')) return false;
    // A bracketed IPv6 literal opens with or without a port.
    if (authority.starts_with('[') && authority.ends_with(']')) return true;
    std::string_view host = authority;
    // The last colon parts the port, so "[::1]:80" gives the host "[::1]". The bracket test above
    // must come first, or "[::1]" would be split inside the literal and refused for its port "1]".
    if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        const std::string_view port = authority.substr(colon + 1);
        host = authority.substr(0, colon);
        if (host.empty() || port.empty() || !std::ranges::all_of(port, is_ascii_digit)) return false;
    }
    if (host.starts_with('[') && host.ends_with(']')) return true;
    if (ascii_lowercase(host) == "localhost") return true;
    return is_strict_dotted_quad(host) || is_host_name(host);
}

std::expected<Url, AddressInputError> build_search_url(std::string_view template_text, std::string_view term) {
    // The limit applies to the term before encoding, which can turn one byte into three. It is
    // lower than the address limit, so 3000 bytes of plain words pass interpret_address_input's
    // own check and are refused here.
    if (term.size() > max_search_term_bytes) return std::unexpected(AddressInputError::search_term_too_long());
    auto url = parse_url(fill_search_template(template_text, form_urlencode(term)));
    if (!url) return std::unexpected(AddressInputError::of(AddressErrorKind::Unparsable));
    // Checked on the filled-in result, so it holds for whatever template the caller passes.
    if (url->scheme != "https")
        return std::unexpected(AddressInputError::template_error(SearchTemplateError::NotHttps));
    return std::move(*url);
}

std::string blocked_scheme_label(std::string_view scheme) {
    return std::string(scheme.substr(0, max_scheme_label_length));
}

std::string address_without_credentials(const Url& url) {
    if (!url.host) return url.href();
    std::string out = url.scheme + "://" + *url.host;
    if (url.port) out += ':' + std::to_string(*url.port);
    out += url.path;
    if (url.query) out += '?' + *url.query;
    if (url.fragment) out += '#' + *url.fragment;
    return out;
}

bool is_google_sign_in_host(std::string_view host) {
    while (host.ends_with('.')) host.remove_suffix(1);
    const std::string name = ascii_lowercase(host);
    // The whole name has to match; a subdomain of a listed host does not count.
    return std::ranges::find(known_hosts.google_sign_in, name) != known_hosts.google_sign_in.end();
}

std::string clean_display_text(std::string_view text, std::size_t max_bytes) {
    const std::string visible = remove_control_characters(text);
    // cleaned is a view into visible, so visible has to live until the copy in the return
    // statement is made.
    std::string_view cleaned = trim_unicode_whitespace(visible);
    if (cleaned.size() > max_bytes) {
        // Steps back over UTF-8 continuation bytes, so no character is split. For "aé" (3 bytes)
        // and a limit of 2, byte 2 is a continuation byte, cut drops to 1 and "a" remains.
        std::size_t cut = max_bytes;
        while (cut > 0 && (static_cast<unsigned char>(cleaned[cut]) & 0xc0) == 0x80) --cut;
        cleaned = trim_unicode_whitespace(cleaned.substr(0, cut));
    }
    return std::string(cleaned);
}

std::string address_error_message(const AddressInputError& error) {
    switch (error.kind) {
        case AddressErrorKind::Empty: return i18n::translate("backend.browser.navigation.enterAddressOrSearch");
        case AddressErrorKind::TooLong: return i18n::translate("backend.browser.navigation.addressIsTooLong");
        case AddressErrorKind::ControlCharacters:
            return i18n::translate("backend.browser.navigation.addressContainsControlCharacters");
        case AddressErrorKind::BlockedScheme:
            return i18n::translate_with(
                "backend.browser.navigation.blockedScheme",
                {{"plainScheme", "http"}, {"secureScheme", "https"}, {"scheme", error.scheme_label}});
        case AddressErrorKind::Unparsable: return i18n::translate("backend.browser.navigation.couldNotInterpretThis");
        case AddressErrorKind::NoServer: return i18n::translate("backend.browser.navigation.thisAddressDoesNot");
        case AddressErrorKind::SearchTermTooLong: return i18n::translate("backend.browser.navigation.searchTermIsToo");
        case AddressErrorKind::SearchTemplate: return search_template_error_message(error.search_template);
    }
    // Reached only if kind holds a value outside the enumerators. The switch has no default, so a
    // compiler can warn when a new kind lacks a case.
    return i18n::translate("backend.browser.navigation.couldNotInterpretThis");
}

}  // namespace zelvo::browser
