/*
 * Turns a choice of search provider into a template whose placeholder a search term later
 * replaces. Built-in templates are assembled from known hosts, while a custom one has to pass
 * `validate_custom_search_template` every time it is resolved and gives way to DuckDuckGo when it
 * fails. Validation fills the template with a sample term through `fill_search_template` and
 * parses the result, so what is checked has the shape of a real search address. Nothing here keeps
 * state between calls.
 */
#include "modules/browser/search_template.hpp"

#include "core/text.hpp"
#include "modules/browser/address_hosts.hpp"
#include "modules/browser/url.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::browser {
namespace {

// The test term a custom template is parsed with.
constexpr std::string_view sample_term = "zelvo";

// The host and path are joined directly, so the path must bring its own leading "/". The result
// skips validation and relies on neither part holding a placeholder.
std::string built_in_template(std::string_view host, std::string_view path) {
    return "https://" + std::string(host) + std::string(path) + "?q=" + std::string(search_placeholder);
}

ResolvedSearchTemplate duckduckgo() {
    return {built_in_template(known_hosts.duckduckgo_search, "/"), SearchProvider::DuckDuckGo};
}

// Continues after each match, so matches do not overlap. In "a{query}b{query}" the first is at 1,
// the search resumes at 8, finds the second at 9 and ends with 2.
std::size_t count_placeholders(std::string_view text) {
    std::size_t count = 0;
    for (auto at = text.find(search_placeholder); at != std::string_view::npos;
         at = text.find(search_placeholder, at + search_placeholder.size()))
        ++count;
    return count;
}

}  // namespace

ResolvedSearchTemplate resolve_search_template(SearchProvider provider,
                                               const std::optional<std::string>& custom_template) {
    switch (provider) {
        case SearchProvider::DuckDuckGo: return duckduckgo();
        case SearchProvider::Google:
            return {built_in_template(known_hosts.google_search, "/search"), SearchProvider::Google};
        case SearchProvider::Bing: return {built_in_template(known_hosts.bing_search, "/search"), SearchProvider::Bing};
        case SearchProvider::Custom:
            // The returned provider is DuckDuckGo here, not Custom, so the caller can tell that
            // the fallback was used.
            if (!custom_template) return duckduckgo();
            if (auto valid = validate_custom_search_template(*custom_template))
                return {std::move(*valid), SearchProvider::Custom};
            return duckduckgo();
    }
    // Reached only by a value outside the enumerators.
    return duckduckgo();
}

std::expected<std::string, SearchTemplateError> validate_custom_search_template(std::string_view text) {
    // The order of the checks decides which error is reported when several apply. The length is
    // measured after trimming and in bytes, so surrounding spaces do not count and exactly 512 is
    // accepted.
    const std::string_view trimmed = trim_unicode_whitespace(text);
    if (trimmed.empty()) return std::unexpected(SearchTemplateError::Empty);
    if (trimmed.size() > max_custom_search_template_bytes) return std::unexpected(SearchTemplateError::TooLong);
    // The accepted text is returned as typed, so a control character let through here would stay
    // in the template.
    if (contains_control_character(trimmed)) return std::unexpected(SearchTemplateError::Unparsable);
    switch (count_placeholders(trimmed)) {
        case 0: return std::unexpected(SearchTemplateError::MissingPlaceholder);
        case 1: break;
        default: return std::unexpected(SearchTemplateError::RepeatedPlaceholder);
    }
    // The address is parsed with the term in place: "q={query}" is read as "q=zelvo". The parsed
    // form serves only the checks below and is then dropped.
    const auto url = parse_url(fill_search_template(trimmed, sample_term));
    if (!url) return std::unexpected(SearchTemplateError::Unparsable);
    if (url->scheme != "https") return std::unexpected(SearchTemplateError::NotHttps);
    if (!url->host) return std::unexpected(SearchTemplateError::NoServer);
    if (!url->username.empty() || !url->password.empty()) return std::unexpected(SearchTemplateError::Credentials);
    return std::string(trimmed);
}

std::string fill_search_template(std::string_view template_text, std::string_view encoded_term) {
    std::string out;
    out.reserve(template_text.size() + encoded_term.size());
    // The view shrinks past each placeholder and the inserted term is not searched again, so a
    // term that itself contains "{query}" is not expanded. "a{query}b" with "x" appends "a" and
    // "x", leaves "b", and gives "axb".
    for (auto at = template_text.find(search_placeholder); at != std::string_view::npos;
         at = template_text.find(search_placeholder)) {
        out.append(template_text.substr(0, at)).append(encoded_term);
        template_text.remove_prefix(at + search_placeholder.size());
    }
    return out.append(template_text);
}

std::string search_template_error_message(SearchTemplateError error) {
    switch (error) {
        case SearchTemplateError::Empty: return i18n::translate("backend.browser.navigation.enterSearchEngineAddress");
        case SearchTemplateError::TooLong: return i18n::translate("backend.browser.navigation.searchPatternIsToo");
        case SearchTemplateError::NotHttps:
            return i18n::translate("backend.browser.navigation.searchTemplateNeedsHttps");
        case SearchTemplateError::MissingPlaceholder:
            // The placeholder is passed in from the constant, so the message names the same text
            // the check looks for.
            return i18n::translate_with("backend.browser.navigation.templateMustContainPlaceholder",
                                        {{"placeholder", std::string(search_placeholder)}});
        case SearchTemplateError::RepeatedPlaceholder:
            return i18n::translate_with("backend.browser.navigation.templatePlaceholderOnce",
                                        {{"placeholder", std::string(search_placeholder)}});
        case SearchTemplateError::NoServer: return i18n::translate("backend.browser.navigation.searchPatternDoesNot");
        case SearchTemplateError::Credentials:
            return i18n::translate("backend.browser.navigation.searchPatternCannotContain");
        case SearchTemplateError::Unparsable:
            return i18n::translate("backend.browser.navigation.couldNotInterpretSearch");
    }
    return i18n::translate("backend.browser.navigation.couldNotInterpretSearch");
}

}  // namespace zelvo::browser
