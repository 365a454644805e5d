#include "modules/browser/address.hpp"

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>

#include <gtest/gtest.h>

#include "services/i18n/i18n.hpp"
#include "support/test_support.hpp"

namespace zelvo::browser {

void PrintTo(const AddressInputError& error, std::ostream* out) {
    *out << "AddressInputError{kind " << static_cast<int>(error.kind) << ", limit " << error.limit << ", scheme \""
         << error.scheme_label << "\", template " << static_cast<int>(error.search_template) << "}";
}

namespace {

using zelvo::testing::HoldsError;
using InputError = AddressInputError;
using Kind = AddressErrorKind;

const ResolvedSearchTemplate duckduckgo_search = resolve_search_template(SearchProvider::DuckDuckGo, std::nullopt);

// "https://example.com/aaa…" of exactly `bytes` bytes.
std::string address_of_bytes(std::size_t bytes) {
    std::string address = "https://example.com/";
    return address + std::string(bytes - address.size(), 'a');
}

// What interpreting a text gives: a URL and its kind, or an error.
struct Outcome {
    std::optional<std::string> href;
    NavigationKind kind = NavigationKind::Address;
    std::optional<InputError> error;
};
Outcome opens(std::string href) { return {std::move(href), NavigationKind::Address, std::nullopt}; }
Outcome searches(std::string href) { return {std::move(href), NavigationKind::Search, std::nullopt}; }
Outcome fails(InputError error) { return {std::nullopt, NavigationKind::Address, std::move(error)}; }

TEST(InterpretAddressInput, OpensAddressesAndSearchesForTheRest) {
    const struct {
        std::string name;
        std::string in;
        Outcome out;
    } cases[] = {
        {"white space only", " \t\u3000 ", fails(InputError::of(Kind::Empty))},
        {"8192 bytes", address_of_bytes(8192), opens(address_of_bytes(8192))},
        {"8193 bytes", address_of_bytes(8193), fails(InputError::too_long())},
        {"8193 bytes before trimming", "  " + address_of_bytes(8191), opens(address_of_bytes(8191))},
        {"control character", "example.com/\x01", fails(InputError::of(Kind::ControlCharacters))},
        {"C1 control inside", "example\u0085.com", fails(InputError::of(Kind::ControlCharacters))},
        {"line feed at the end", "https://example.com/\n", opens("https://example.com/")},
        {"upper-case scheme and host", "HTTP://EXAMPLE.COM/Path", opens("http://example.com/Path")},
        {"file-like name", "readme.md", opens("https://readme.md/")},
        {"dotted name", "name.tld", opens("https://name.tld/")},
        {"unicode name", "müller.de/menü", opens("https://xn--mller-kva.de/men%C3%BC")},
        {"trimmed unicode white space", "\u00a0www.example.com\u2003", opens("https://www.example.com/")},
        {"localhost", "LocalHost", opens("http://localhost/")},
        {"localhost with port", "localhost:8080", opens("http://localhost:8080/")},
        {"name under localhost", "app.localhost", opens("http://app.localhost/")},
        {"IPv4 with port and path", "127.0.0.1:8765/status", opens("http://127.0.0.1:8765/status")},
        {"private IPv4 networks", "192.168.1.20", opens("http://192.168.1.20/")},
        {"private 10 network", "10.0.0.7:81", opens("http://10.0.0.7:81/")},
        {"private 172.16/12 network", "172.31.0.1", opens("http://172.31.0.1/")},
        {"172 outside the private range", "172.32.0.1", opens("https://172.32.0.1/")},
        {"link-local IPv4", "169.254.3.4", opens("http://169.254.3.4/")},
        {"public IPv4", "93.184.216.34", opens("https://93.184.216.34/")},
        {"IPv6 loopback with port", "[::1]:8080", opens("http://[::1]:8080/")},
        {"IPv6 unique local", "[fd00::5]", opens("http://[fd00::5]/")},
        {"IPv6 link-local", "[FE80::1]", opens("http://[fe80::1]/")},
        {"typed https on localhost stays", "https://localhost:8443/", opens("https://localhost:8443/")},
        {"IPv6 without port", "[2001:DB8::1]", opens("https://[2001:db8::1]/")},
        {"scheme alone", "http://", searches("https://duckduckgo.com/?q=http%3A%2F%2F")},
        {"mailto", "mailto:someone@example.com", fails(InputError::blocked_scheme("mailto"))},
        {"about", "about:blank", fails(InputError::blocked_scheme("about"))},
        {"file", "file:///etc/passwd", fails(InputError::blocked_scheme("file"))},
        {"ftp", "FTP://example.com/x", fails(InputError::blocked_scheme("ftp"))},
        {"javascript", "javascript:alert(1)", fails(InputError::blocked_scheme("javascript"))},
        {"30-letter scheme", "abcdefghijklmnopqrstuvwxyzabcd:x",
         fails(InputError::blocked_scheme("abcdefghijklmnopqrstuvwx"))},
        {"single word", "pizza", searches("https://duckduckgo.com/?q=pizza")},
        {"number with a dot", "3.14", searches("https://duckduckgo.com/?q=3.14")},
        {"digit in the last label", "a.b1", searches("https://duckduckgo.com/?q=a.b1")},
        {"trailing dot", "example.com.", searches("https://duckduckgo.com/?q=example.com.")},
        {"space inside", "how to bake", searches("https://duckduckgo.com/?q=how+to+bake")},
        {"name@host", "name@host.com", searches("https://duckduckgo.com/?q=name%40host.com")},
        {"leading zero in a quad", "010.0.0.1", searches("https://duckduckgo.com/?q=010.0.0.1")},
        {"search of 2048 bytes", std::string(2048, 'q'),
         searches("https://duckduckgo.com/?q=" + std::string(2048, 'q'))},
        {"search of 2049 bytes", std::string(2049, 'q'), fails(InputError::search_term_too_long())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto target = interpret_address_input(c.in, duckduckgo_search);
        if (c.out.error) {
            EXPECT_THAT(target, HoldsError(*c.out.error));
            continue;
        }
        ASSERT_TRUE(target.has_value()) << static_cast<int>(target.error().kind);
        EXPECT_EQ(target->url.href(), *c.out.href);
        EXPECT_EQ(target->kind, c.out.kind);
    }
}

TEST(InterpretAddressInput, SearchesWithTheTemplateGiven) {
    const auto google = resolve_search_template(SearchProvider::Google, std::nullopt);
    const auto target = interpret_address_input("a b&c ç", google);
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(target->url.href(), "https://www.google.com/search?q=a+b%26c+%C3%A7");

    // The placeholder in the host passes the template check; a term that makes no host
    // then fails as an address.
    const ResolvedSearchTemplate in_host{"https://{query}.example/", SearchProvider::Custom};
    EXPECT_EQ(interpret_address_input("weather", in_host)->url.href(), "https://weather.example/");
    EXPECT_THAT(interpret_address_input("a/b", in_host), HoldsError(InputError::of(Kind::Unparsable)));
}

// A URL with this serialisation, or this error.
using UrlOrError = std::variant<std::string, InputError>;
void expect_url(const std::expected<Url, InputError>& url, const UrlOrError& expected) {
    if (const auto* error = std::get_if<InputError>(&expected)) {
        EXPECT_THAT(url, HoldsError(*error));
    } else {
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->href(), std::get<std::string>(expected));
    }
}

TEST(ValidateNavigableUrl, OpensOnlyWebAddressesAsGiven) {
    const struct {
        std::string name;
        std::string in;
        UrlOrError out;
    } cases[] = {
        {"plain", "https://example.com/a?b#c", "https://example.com/a?b#c"},
        {"normalised", " HTTP://Example.COM:80 ", "http://example.com/"},
        {"empty", "  ", InputError::of(Kind::Empty)},
        {"8192 bytes", address_of_bytes(8192), address_of_bytes(8192)},
        {"8193 bytes", address_of_bytes(8193), InputError::too_long()},
        {"8193 bytes with the blank", address_of_bytes(8192) + " ", InputError::too_long()},
        {"trailing line feed", "https://example.com/\n", InputError::of(Kind::ControlCharacters)},
        {"tab inside", "https://exa\tmple.com/", InputError::of(Kind::ControlCharacters)},
        {"bare host", "example.com", InputError::of(Kind::Unparsable)},
        {"scheme alone", "https://", InputError::of(Kind::Unparsable)},
        {"mailto", "mailto:x@example.com", InputError::blocked_scheme("mailto")},
        {"javascript", "JavaScript:alert(1)", InputError::blocked_scheme("javascript")},
        {"localhost:port", "localhost:8080", InputError::blocked_scheme("localhost")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_url(validate_navigable_url(c.in), c.out);
    }
}

TEST(LooksLikeHostAddress, ReadsHostsIpLiteralsAndLocalhost) {
    const struct {
        std::string_view in;
        bool host;
    } cases[] = {
        {"example.com", true},
        {"www.example.co.uk/a?b#c", true},
        {"ex_ample-1.com", true},
        {"κείμενο.gr", true},
        {"example.com:8080", true},
        {"localhost", true},
        {"LOCALHOST:3000/api", true},
        {"192.168.0.1", true},
        {"255.255.255.255:80/x", true},
        {"[::1]", true},
        {"[::1]:443", true},
        {"", false},
        {"/path", false},
        {"example", false},
        {"example.c", false},
        {"example.c0m", false},
        {"example.com.", false},
        {"a..com", false},
        {"exa mple.com", false},
        {"example.com\u3000x", false},
        {"user@example.com", false},
        {"example.com:", false},
        {":8080", false},
        {"example.com:80a", false},
        {"example.com:8080:90", false},
        {"exa!mple.com", false},
        {"256.1.1.1", false},
        {"01.1.1.1", false},
        {"1.2.3", false},
        {"3.14", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(looks_like_host_address(c.in), c.host);
    }
}

TEST(BuildSearchUrl, EncodesTheTermIntoAnHttpsTemplate) {
    const std::string term_2048(2048, 'x');
    const struct {
        std::string name;
        std::string template_text;
        std::string term;
        UrlOrError out;
    } cases[] = {
        {"form encoding", duckduckgo_search.text, "a b&c", "https://duckduckgo.com/?q=a+b%26c"},
        {"UTF-8 bytes", duckduckgo_search.text, "ç", "https://duckduckgo.com/?q=%C3%A7"},
        {"every placeholder", "https://s.example/{query}?q={query}", "a b", "https://s.example/a+b?q=a+b"},
        {"2048 bytes", duckduckgo_search.text, term_2048, "https://duckduckgo.com/?q=" + term_2048},
        {"2049 bytes", duckduckgo_search.text, term_2048 + "x", InputError::search_term_too_long()},
        {"http template", "http://s.example/?q={query}", "a",
         InputError::template_error(SearchTemplateError::NotHttps)},
        {"no URL", "search {query}", "a", InputError::of(Kind::Unparsable)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_url(build_search_url(c.template_text, c.term), c.out);
    }
}

TEST(BlockedSchemeLabel, CutsToTwentyFourCharacters) {
    EXPECT_EQ(blocked_scheme_label("mailto"), "mailto");
    EXPECT_EQ(blocked_scheme_label("abcdefghijklmnopqrstuvwx"), "abcdefghijklmnopqrstuvwx");
    EXPECT_EQ(blocked_scheme_label("abcdefghijklmnopqrstuvwxyzabcd"), "abcdefghijklmnopqrstuvwx");
}

TEST(AddressWithoutCredentials, DropsCredentialsAndTheDefaultPort) {
    const struct {
        std::string_view in;
        std::string_view out;
    } cases[] = {
        {"https://user:secret@example.com:443/a?b#c", "https://example.com/a?b#c"},
        {"https://:secret@example.com:8443/", "https://example.com:8443/"},
        {"http://user@example.com:80", "http://example.com/"},
        {"https://example.com/?#", "https://example.com/?#"},
        {"mailto:user@example.com", "mailto:user@example.com"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        const auto url = parse_url(c.in);
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(address_without_credentials(*url), c.out);
    }
}

TEST(IsGoogleSignInHost, MatchesTheFourHostsInAnyCase) {
    const struct {
        std::string_view host;
        bool sign_in;
    } cases[] = {
        {"accounts.google.com", true},   {"ACCOUNTS.Google.COM..", true},
        {"oauth2.googleapis.com", true}, {"accounts.youtube.com", true},
        {"myaccount.google.com.", true}, {"google.com", false},
        {"www.google.com", false},       {"accounts.google.com.evil.example", false},
        {"xaccounts.google.com", false}, {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(is_google_sign_in_host(c.host), c.sign_in);
    }
}

TEST(CleanDisplayText, DropsControlsTrimsAndCutsOnACharacter) {
    const std::string a511(511, 'a');
    const struct {
        std::string name;
        std::string in;
        std::string out;
    } cases[] = {
        {"controls dropped", "\x01Ti\ttle\x7f\u0085", "Title"},
        {"trimmed", " \u00a0Title\u3000 ", "Title"},
        {"512 bytes kept", std::string(512, 'a'), std::string(512, 'a')},
        {"character across byte 512", a511 + "é" + std::string(87, 'b'), a511},
        {"white space before the cut", std::string(510, 'a') + " é" + std::string(88, 'b'), std::string(510, 'a')},
        {"control before the cut", "\x01" + a511 + "é", a511},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(clean_display_text(c.in, 512), c.out);
    }
}

// Sets the active locale for one test, and puts English back.
class LocaleScope {
public:
    explicit LocaleScope(std::string tag) { EXPECT_TRUE(i18n::set_locale(std::move(tag))); }
    ~LocaleScope() { EXPECT_TRUE(i18n::set_locale("en-US")); }
    LocaleScope(const LocaleScope&) = delete;
    LocaleScope& operator=(const LocaleScope&) = delete;
};

TEST(AddressErrorMessage, SpeaksTheActiveLanguage) {
    const struct {
        InputError error;
        std::string_view english;
        std::string_view portuguese;
    } cases[] = {
        {InputError::of(Kind::Empty), "Enter an address or a search term.",
         "Escreve um endereço ou um termo de pesquisa."},
        {InputError::too_long(), "The address is too long to be opened.",
         "O endereço é demasiado comprido para ser aberto."},
        {InputError::of(Kind::ControlCharacters), "The address contains control characters and cannot be opened.",
         "O endereço tem caracteres de controlo e não pode ser aberto."},
        {InputError::blocked_scheme("mailto"),
         "Zelvo Browser only opens http and https addresses. The scheme “mailto” is blocked.",
         "O Zelvo Browser só abre endereços http e https. O esquema «mailto» está bloqueado."},
        {InputError::of(Kind::Unparsable), "Could not interpret this address.",
         "Não foi possível interpretar este endereço."},
        {InputError::of(Kind::NoServer), "This address does not name a server.",
         "Este endereço não indica nenhum servidor."},
        {InputError::search_term_too_long(), "The search term is too long.",
         "O termo de pesquisa é demasiado comprido."},
        {InputError::template_error(SearchTemplateError::NotHttps), "The custom search engine must use https.",
         "O motor de pesquisa personalizado tem de usar https."},
        {InputError::template_error(SearchTemplateError::RepeatedPlaceholder),
         "The pattern can contain {query} only once.", "O modelo só pode conter {query} uma vez."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.english);
        EXPECT_EQ(address_error_message(c.error), c.english);
        const LocaleScope portuguese("pt-PT");
        EXPECT_EQ(address_error_message(c.error), c.portuguese);
    }
}

}  // namespace
}  // namespace zelvo::browser
