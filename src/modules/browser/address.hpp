#pragma once
// What the address bar's text means, and the checks every other road into the browser
// shares: an address to open, a search, or a refusal. Only http and https URLs come out,
// always in the parser's normal form. Pure functions: no state, no I/O.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "modules/browser/search_template.hpp"
#include "modules/browser/url.hpp"

namespace zelvo::browser {

// Limits in bytes of UTF-8.
inline constexpr std::size_t max_address_bytes = 8192;
inline constexpr std::size_t max_search_term_bytes = 2048;
// A blocked scheme is named by at most this many characters.
inline constexpr std::size_t max_scheme_label_length = 24;

enum class NavigationKind { Address, Search };

struct NavigationTarget {
    Url url;
    NavigationKind kind;

    friend bool operator==(const NavigationTarget&, const NavigationTarget&) = default;
};

enum class AddressErrorKind {
    Empty,              // nothing but white space
    TooLong,            // limit: max_address_bytes
    ControlCharacters,  // U+0000..U+001F, U+007F..U+009F
    BlockedScheme,      // scheme_label: an absolute URL of a scheme other than http and https
    Unparsable,
    NoServer,           // an http or https URL without a host
    SearchTermTooLong,  // limit: max_search_term_bytes
    SearchTemplate,     // search_template: the template is at fault
};

struct AddressInputError {
    AddressErrorKind kind;
    std::size_t limit = 0;
    std::string scheme_label;
    SearchTemplateError search_template = SearchTemplateError::Empty;

    [[nodiscard]] static AddressInputError of(AddressErrorKind kind) { return {kind, 0, {}, {}}; }
    [[nodiscard]] static AddressInputError too_long() { return {AddressErrorKind::TooLong, max_address_bytes, {}, {}}; }
    [[nodiscard]] static AddressInputError search_term_too_long() {
        return {AddressErrorKind::SearchTermTooLong, max_search_term_bytes, {}, {}};
    }
    [[nodiscard]] static AddressInputError blocked_scheme(std::string label) {
        return {AddressErrorKind::BlockedScheme, 0, std::move(label), {}};
    }
    [[nodiscard]] static AddressInputError template_error(SearchTemplateError error) {
        return {AddressErrorKind::SearchTemplate, 0, {}, error};
    }

    friend bool operator==(const AddressInputError&, const AddressInputError&) = default;
};

// Typed text as an address or a search. A URL of http or https opens as it is; a bare
// host, IP literal or "localhost" (with port and path) opens over https; anything else is
// searched for with the template.
[[nodiscard]] std::expected<NavigationTarget, AddressInputError> interpret_address_input(
    std::string_view text, const ResolvedSearchTemplate& search);

// An address from a bookmark, a restored tab, a page or a reload: never completed and never
// searched for. Length and control characters are checked before trimming, so a stored
// address ending in a line feed is refused.
[[nodiscard]] std::expected<Url, AddressInputError> validate_navigable_url(std::string_view text);

// Whether the text reads as a host name with a letter-only top label, an IP literal or
// "localhost", with an optional port and path. A bracketed IPv6 literal counts with or
// without a port.
[[nodiscard]] bool looks_like_host_address(std::string_view text);

// The template with the term form-encoded into its placeholder; only an https result counts.
[[nodiscard]] std::expected<Url, AddressInputError> build_search_url(std::string_view template_text,
                                                                     std::string_view term);

// The scheme as the parser gives it, cut to max_scheme_label_length characters.
[[nodiscard]] std::string blocked_scheme_label(std::string_view scheme);

// The address as the user sees it: no user name or password, no default port.
[[nodiscard]] std::string address_without_credentials(const Url& url);

// Whether the host (any letter case, trailing dots ignored) is one of Google's sign-in hosts.
[[nodiscard]] bool is_google_sign_in_host(std::string_view host);

// A title or name for display: control characters dropped, trimmed, cut to at most
// max_bytes on a character boundary, trimmed again.
[[nodiscard]] std::string clean_display_text(std::string_view text, std::size_t max_bytes);

// The refusal in the active language.
[[nodiscard]] std::string address_error_message(const AddressInputError& error);

}  // namespace zelvo::browser
