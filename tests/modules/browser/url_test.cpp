#include "modules/browser/url.hpp"

#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace zelvo::browser {
namespace {

TEST(FormUrlencode, KeepsOnlyTheSafeBytes) {
    const struct {
        std::string_view in;
        std::string_view out;
    } cases[] = {
        {"", ""},
        {"a b&c", "a+b%26c"},
        {"ç", "%C3%A7"},
        {"AZaz09*-._", "AZaz09*-._"},
        {"~+%/?#=", "%7E%2B%25%2F%3F%23%3D"},
        {std::string_view("\0\x7f\xff", 3), "%00%7F%FF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(form_urlencode(c.in), c.out);
    }
}

// The forms the address bar leans on; the differential test covers the parser at large.
TEST(ParseUrl, SerialisesInTheNormalForm) {
    const struct {
        std::string_view in;
        std::optional<std::string_view> href;
    } cases[] = {
        {"HTTPS://Example.COM", "https://example.com/"},
        {"https://example.com:443/a", "https://example.com/a"},
        {"http://example.com:0080/a", "http://example.com/a"},
        {"https://example.com:8443", "https://example.com:8443/"},
        {"http:example.com\\a\\..\\b", "http://example.com/b"},
        {"https://example.com/a/./b/%2e%2E/c/..", "https://example.com/a/"},
        {"https://u s:p@ss@example.com/", "https://u%20s:p%40ss@example.com/"},
        {"https://example.com/a b?c d#e f", "https://example.com/a%20b?c%20d#e%20f"},
        {"https://example.com/?it's", "https://example.com/?it%27s"},
        {"https://bücher.de/", "https://xn--bcher-kva.de/"},
        {"https://0x7f.1/", "https://127.0.0.1/"},
        {"https://017700000001/", "https://127.0.0.1/"},
        {"https://[0:0:0:0:0:0:0:1]:8080/", "https://[::1]:8080/"},
        {"https://[1:0:0:2:0:0:0:3]/", "https://[1:0:0:2::3]/"},
        {" \t https://exa\nmple.com/\r\n", "https://example.com/"},
        {"mailto:Someone@Example.com", "mailto:Someone@Example.com"},
        {"file:///C|/x/../..", "file:///C:/"},
        {"web+x:/.//p", "web+x:/.//p"},
        {"https://", std::nullopt},
        {"example.com", std::nullopt},
        {"https://example.com:65536/", std::nullopt},
        {"https://exa mple.com/", std::nullopt},
        {"https://1.2.3.256/", std::nullopt},
        {"https://[1::2::3]/", std::nullopt},
        {"https://user@/", std::nullopt},
        {"https://xn--a.de/", std::nullopt},
        // UTS #46 as the standard asks for it (ICU), where the JavaScript runtime's parser is
        // laxer: a label led by an Arabic-Indic digit breaks the bidi rule, a punycode label
        // that decodes to plain ASCII is no valid ACE label, and a lone joiner breaks CONTEXTJ.
        {"https://\u0661/", std::nullopt},
        {"https://a\u0661.com/", std::nullopt},
        {"https://xn--nxasmq6b-/", std::nullopt},
        {"https://xn--example-/", std::nullopt},
        {"https://a\u200d.com/", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        const auto url = parse_url(c.in);
        ASSERT_EQ(url.has_value(), c.href.has_value());
        if (url) {
            EXPECT_EQ(url->href(), *c.href);
        }
    }
}

TEST(ParseUrl, SeparatesTheParts) {
    const auto url = parse_url("HTTPS://user:pw@Example.com:8443/a/b?q=1#top");
    ASSERT_TRUE(url);
    EXPECT_EQ(*url, (Url{.scheme = "https",
                         .username = "user",
                         .password = "pw",
                         .host = "example.com",
                         .port = 8443,
                         .path = "/a/b",
                         .opaque_path = false,
                         .query = "q=1",
                         .fragment = "top"}));

    const auto mail = parse_url("mailto:a@b.com");
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->host, std::nullopt);
    EXPECT_TRUE(mail->opaque_path);
    EXPECT_EQ(mail->path, "a@b.com");

    const auto bare = parse_url("https://example.com?");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->port, std::nullopt);
    EXPECT_EQ(bare->query, "");
    EXPECT_EQ(bare->fragment, std::nullopt);
}

}  // namespace
}  // namespace zelvo::browser
