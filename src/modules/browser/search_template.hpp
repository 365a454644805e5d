#pragma once
// The search the address bar falls back to: the built-in providers' templates, the user's
// own template and its checks, and the texts of its refusals.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo::browser {

enum class SearchProvider { DuckDuckGo, Google, Bing, Custom };

// Where the encoded search term goes in a template.
inline constexpr std::string_view search_placeholder = "{query}";
// A custom template may have this many bytes after trimming.
inline constexpr std::size_t max_custom_search_template_bytes = 512;

struct ResolvedSearchTemplate {
    std::string text;         // holds search_placeholder once
    SearchProvider provider;  // the provider whose template this is

    friend bool operator==(const ResolvedSearchTemplate&, const ResolvedSearchTemplate&) = default;
};

enum class SearchTemplateError {
    Empty,
    TooLong,
    NotHttps,
    MissingPlaceholder,
    RepeatedPlaceholder,
    NoServer,
    Credentials,
    Unparsable,
};

// The template a search uses. A custom provider whose template is missing or refused
// searches with DuckDuckGo, and says so: the search road never shows a template error.
[[nodiscard]] ResolvedSearchTemplate resolve_search_template(SearchProvider provider,
                                                             const std::optional<std::string>& custom_template);

// The trimmed template as typed (not normalised), when it is an https address with a host,
// no credentials and the placeholder exactly once (in that letter case).
[[nodiscard]] std::expected<std::string, SearchTemplateError> validate_custom_search_template(std::string_view text);

// The template with every placeholder replaced by the term, which must already be encoded.
[[nodiscard]] std::string fill_search_template(std::string_view template_text, std::string_view encoded_term);

// The refusal in the active language. NotHttps has no catalogue key: its Portuguese text is
// the same in every language.
[[nodiscard]] std::string search_template_error_message(SearchTemplateError error);

}  // namespace zelvo::browser
