#include "modules/browser/search_template.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <gtest/gtest.h>

#include "services/i18n/i18n.hpp"
#include "support/test_support.hpp"

namespace zelvo::browser {
namespace {

using zelvo::testing::HoldsError;
using zelvo::testing::HoldsValue;
using TemplateError = SearchTemplateError;

TEST(ResolveSearchTemplate, FallsBackToDuckDuckGo) {
    const std::string duckduckgo_text = "https://duckduckgo.com/?q={query}";
    const std::string mine = "https://search.example/find?term={query}";
    const struct {
        std::string name;
        SearchProvider provider;
        std::optional<std::string> custom;
        ResolvedSearchTemplate out;
    } cases[] = {
        {"duckduckgo_text", SearchProvider::DuckDuckGo, mine, {duckduckgo_text, SearchProvider::DuckDuckGo}},
        {"google",
         SearchProvider::Google,
         std::nullopt,
         {"https://www.google.com/search?q={query}", SearchProvider::Google}},
        {"bing", SearchProvider::Bing, std::nullopt, {"https://www.bing.com/search?q={query}", SearchProvider::Bing}},
        {"custom", SearchProvider::Custom, "  " + mine + "\n", {mine, SearchProvider::Custom}},
        {"custom without a template",
         SearchProvider::Custom,
         std::nullopt,
         {duckduckgo_text, SearchProvider::DuckDuckGo}},
        {"custom refused",
         SearchProvider::Custom,
         "http://search.example/?q={query}",
         {duckduckgo_text, SearchProvider::DuckDuckGo}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto resolved = resolve_search_template(c.provider, c.custom);
        EXPECT_EQ(resolved.text, c.out.text);
        EXPECT_EQ(resolved.provider, c.out.provider);
    }
}

// "https://s.example/?q={query}&p=xxx…" of exactly `bytes` bytes.
std::string template_of_bytes(std::size_t bytes) {
    std::string text = "https://s.example/?q={query}&p=";
    return text + std::string(bytes - text.size(), 'x');
}

TEST(ValidateCustomSearchTemplate, ChecksInOrderAndKeepsTheTextAsTyped) {
    const struct {
        std::string name;
        std::string in;
        std::variant<std::string, TemplateError> out;
    } cases[] = {
        {"as typed, not normalised", " HTTPS://Search.Example/?q={query} ", "HTTPS://Search.Example/?q={query}"},
        {"placeholder in the host", "https://{query}.example/", "https://{query}.example/"},
        {"512 bytes", template_of_bytes(512), template_of_bytes(512)},
        {"512 bytes and blanks", "\t " + template_of_bytes(512) + "\u3000", template_of_bytes(512)},
        {"513 bytes", template_of_bytes(513), TemplateError::TooLong},
        {"empty", "", TemplateError::Empty},
        {"blanks", " \n ", TemplateError::Empty},
        {"too long before anything else", template_of_bytes(513) + "\x01", TemplateError::TooLong},
        {"tab inside", "https://s.example/?q={query}\t&x", TemplateError::Unparsable},
        {"control before placeholders", "https://s.example/\x01", TemplateError::Unparsable},
        {"no placeholder", "https://s.example/?q=", TemplateError::MissingPlaceholder},
        {"placeholder in other case", "https://s.example/?q={QUERY}", TemplateError::MissingPlaceholder},
        {"placeholder twice", "https://s.example/{query}?q={query}", TemplateError::RepeatedPlaceholder},
        {"no URL", "search for {query}", TemplateError::Unparsable},
        {"http", "http://s.example/?q={query}", TemplateError::NotHttps},
        {"user name", "https://me@s.example/?q={query}", TemplateError::Credentials},
        {"password alone", "https://:secret@s.example/?q={query}", TemplateError::Credentials},
        {"bad host", "https://s example/?q={query}", TemplateError::Unparsable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto valid = validate_custom_search_template(c.in);
        if (const auto* error = std::get_if<TemplateError>(&c.out)) EXPECT_THAT(valid, HoldsError(*error));
        else EXPECT_THAT(valid, HoldsValue(std::get<std::string>(c.out)));
    }
}

TEST(SearchTemplateErrorMessage, ReadsInPortugueseAndEnglish) {
    const struct {
        TemplateError error;
        std::string_view english;
        std::string_view portuguese;
    } cases[] = {
        {TemplateError::Empty, "Enter the search engine's address.", "Indica o endereço do motor de pesquisa."},
        {TemplateError::TooLong, "The search pattern is too long.", "O modelo de pesquisa é demasiado comprido."},
        {TemplateError::NotHttps, "The custom search engine must use https.",
         "O motor de pesquisa personalizado tem de usar https."},
        {TemplateError::MissingPlaceholder, "The pattern must contain {query} where the search term goes.",
         "O modelo tem de conter {query} no sítio do termo pesquisado."},
        {TemplateError::RepeatedPlaceholder, "The pattern can contain {query} only once.",
         "O modelo só pode conter {query} uma vez."},
        {TemplateError::NoServer, "The search pattern does not name a server.",
         "O modelo de pesquisa não indica nenhum servidor."},
        {TemplateError::Credentials, "The search pattern cannot contain a user name or password.",
         "O modelo de pesquisa não pode conter utilizador nem palavra-passe."},
        {TemplateError::Unparsable, "Could not interpret the search pattern.",
         "Não foi possível interpretar o modelo de pesquisa."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.english);
        EXPECT_EQ(search_template_error_message(c.error), c.english);
        ASSERT_TRUE(i18n::set_locale("pt-PT"));
        EXPECT_EQ(search_template_error_message(c.error), c.portuguese);
        ASSERT_TRUE(i18n::set_locale("en-US"));
    }
}

}  // namespace
}  // namespace zelvo::browser
