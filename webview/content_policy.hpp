#pragma once
// The content security policy a page of the interface is served with: the application's
// policy, parsed into its directives, with a script-src added that admits the table's own
// scripts ('self', their hashes) and a fresh nonce for each nonce placeholder of the page.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/random.hpp"
#include "webview/assets.hpp"

namespace zelvo::webview {

// Written into a page where an inline script or style needs a nonce; each occurrence is
// replaced by a nonce of its own, drawn anew for every request of the page.
inline constexpr std::string_view script_nonce_placeholder = "__ZELVO_SCRIPT_NONCE__";
inline constexpr std::string_view style_nonce_placeholder = "__ZELVO_STYLE_NONCE__";

struct Directive {
    std::string name;
    std::vector<std::string> sources;
    friend bool operator==(const Directive&, const Directive&) = default;
};

// Directives are separated by ';', sources by white space; empty directives are dropped.
[[nodiscard]] std::vector<Directive> parse_content_policy(std::string_view text);
// "name source source; name source".
[[nodiscard]] std::string content_policy_text(const std::vector<Directive>& directives);

// The policy every other response of the scheme (a script, a style sheet, an image) is
// served with: the application's, with a script-src that holds 'self'. Such a response has
// no inline script, so it gets no nonce and no hash.
[[nodiscard]] std::string resource_policy(std::string_view policy);

struct ServedPage {
    std::vector<std::uint8_t> body;  // the page with its placeholders replaced
    std::string policy;              // the Content-Security-Policy header's value
};

// The page as served: script-src holds 'self', one 'nonce-…' per script placeholder and the
// script hashes; style-src is extended the same way only when the page has style
// placeholders or style hashes (extending it would otherwise switch off 'unsafe-inline').
// Nonces are 16 random bytes in hex. Fails only when the generator does, and only for a page
// that has placeholders.
[[nodiscard]] std::expected<ServedPage, RandomError> serve_page(std::vector<std::uint8_t> body, std::string_view policy,
                                                                std::span<const CspHash> hashes,
                                                                RandomSource& random = system_random());

}  // namespace zelvo::webview
