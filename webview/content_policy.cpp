#include "webview/content_policy.hpp"

#include <algorithm>

#include "core/result.hpp"

namespace zelvo::webview {
namespace {

constexpr std::size_t nonce_bytes = 16;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_space(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !is_space(text[i])) ++i;
        if (i > start) words.emplace_back(text.substr(start, i - start));
    }
    return words;
}

// Replaces each occurrence of `placeholder` in `body` by a fresh nonce; answers the nonces.
std::expected<std::vector<std::string>, RandomError> fill_nonces(std::vector<std::uint8_t>& body,
                                                                 std::string_view placeholder, RandomSource& random) {
    std::vector<std::string> nonces;
    auto at = body.begin();
    while (true) {
        at = std::search(at, body.end(), placeholder.begin(), placeholder.end());
        if (at == body.end()) return nonces;
        auto nonce = TRY(random_hex(nonce_bytes, random));
        at = body.erase(at, at + static_cast<std::ptrdiff_t>(placeholder.size()));
        at = body.insert(at, nonce.begin(), nonce.end()) + static_cast<std::ptrdiff_t>(nonce.size());
        nonces.push_back(std::move(nonce));
    }
}

Directive& directive_named(std::vector<Directive>& directives, std::string_view name) {
    auto found = std::ranges::find(directives, name, &Directive::name);
    if (found != directives.end()) return *found;
    return directives.emplace_back(Directive{std::string(name), {}});
}

// The policy's script-src, made to hold 'self' first.
Directive& self_script_source(std::vector<Directive>& directives) {
    auto& script = directive_named(directives, "script-src");
    if (std::ranges::find(script.sources, "'self'") == script.sources.end())
        script.sources.insert(script.sources.begin(), "'self'");
    return script;
}

void add_sources(Directive& directive, const std::vector<std::string>& nonces, std::span<const CspHash> hashes,
                 HashKind kind) {
    for (const auto& nonce : nonces) directive.sources.push_back("'nonce-" + nonce + "'");
    for (const auto& hash : hashes)
        if (hash.kind == kind) directive.sources.emplace_back(hash.text);
}

}  // namespace

std::vector<Directive> parse_content_policy(std::string_view text) {
    std::vector<Directive> directives;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = std::min(text.find(';', start), text.size());
        auto words = split_words(text.substr(start, end - start));
        if (!words.empty()) {
            Directive directive{std::move(words.front()), {}};
            directive.sources.assign(std::make_move_iterator(words.begin() + 1), std::make_move_iterator(words.end()));
            directives.push_back(std::move(directive));
        }
        start = end + 1;
    }
    return directives;
}

std::string content_policy_text(const std::vector<Directive>& directives) {
    std::string text;
    for (const auto& directive : directives) {
        if (!text.empty()) text += "; ";
        text += directive.name;
        for (const auto& source : directive.sources) text += " " + source;
    }
    return text;
}

std::string resource_policy(std::string_view policy) {
    auto directives = parse_content_policy(policy);
    (void)self_script_source(directives);  // added in place
    return content_policy_text(directives);
}

std::expected<ServedPage, RandomError> serve_page(std::vector<std::uint8_t> body, std::string_view policy,
                                                  std::span<const CspHash> hashes, RandomSource& random) {
    const auto script_nonces = TRY(fill_nonces(body, script_nonce_placeholder, random));
    const auto style_nonces = TRY(fill_nonces(body, style_nonce_placeholder, random));
    auto directives = parse_content_policy(policy);

    add_sources(self_script_source(directives), script_nonces, hashes, HashKind::Script);

    const bool style_hashes = std::ranges::any_of(hashes, [](const CspHash& h) { return h.kind == HashKind::Style; });
    if (!style_nonces.empty() || style_hashes)
        add_sources(directive_named(directives, "style-src"), style_nonces, hashes, HashKind::Style);
    return ServedPage{std::move(body), content_policy_text(directives)};
}

}  // namespace zelvo::webview
