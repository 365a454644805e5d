// The policy a page is served with: the application's directives, a script-src of the
// table's own scripts, and fresh nonces for the page's placeholders.
#include "webview/content_policy.hpp"

#include <gtest/gtest.h>

#include "core/encoding.hpp"
#include "support/test_support.hpp"
#include "webview/app_context.hpp"

namespace zelvo::webview {
namespace {

// Copies the text's bytes into a vector, the form in which these tests hand a body to serve_page;
// body_text turns the served body back into a string for comparing.
std::vector<std::uint8_t> page(std::string_view text) {
    const auto span = bytes_of(text);
    return {span.begin(), span.end()};
}

std::string body_text(const std::vector<std::uint8_t>& data) { return std::string(data.begin(), data.end()); }

// Each source carries its own single quotes because it appears verbatim in the policy. The digests
// match no script or style in the test pages: the tests check which directive a source lands in
// and in what order, not the hashing.
const CspHash script_a{HashKind::Script, "'sha256-aaa='"};
const CspHash script_b{HashKind::Script, "'sha256-bbb='"};
const CspHash style_c{HashKind::Style, "'sha256-ccc='"};

// Reads the policy back through parse_content_policy, so these checks depend on the parser too. A
// missing directive and one without sources both give an empty list, so an empty result alone does
// not prove that the directive is absent.
std::vector<std::string> sources_of(std::string_view policy, std::string_view directive) {
    for (const auto& d : parse_content_policy(policy))
        if (d.name == directive) return d.sources;
    return {};
}

TEST(ContentPolicy, ParsesTheApplicationPolicyInOrder) {
    const auto directives = parse_content_policy(app_content_security_policy());
    std::vector<std::string> names;
    for (const auto& d : directives) names.push_back(d.name);
    EXPECT_EQ(names, (std::vector<std::string>{"default-src", "worker-src", "img-src", "media-src", "style-src",
                                               "frame-src", "connect-src", "base-uri", "form-action", "object-src"}));
    // Positions 2 and 5 are img-src and frame-src in the order checked above; reordering the
    // application's policy means changing these indexes too.
    EXPECT_EQ(directives[2].sources, (std::vector<std::string>{"'self'", "asset:", "data:", "blob:"}));
    EXPECT_EQ(directives[5].sources, (std::vector<std::string>{"'self'", "asset:", "asset://localhost"}));
    // The round trip must give back the exact string, so the application's policy has to be
    // written with the same spacing and separators that content_policy_text produces.
    EXPECT_EQ(content_policy_text(directives), app_content_security_policy());
    // Blanks and empty directives do not count.
    EXPECT_EQ(parse_content_policy("  a  x\ty ;; b ;"), (std::vector<Directive>{{"a", {"x", "y"}}, {"b", {}}}));
}

TEST(ContentPolicy, AddsScriptSourcesToAPageWithoutPlaceholders) {
    const CspHash hashes[] = {script_a, script_b};
    FailingRandom no_randomness;  // needed only for placeholders
    auto served = serve_page(page("<html><script src=/a.js></script></html>"), app_content_security_policy(), hashes,
                             no_randomness);
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(body_text(served->body), "<html><script src=/a.js></script></html>");
    // The application's policy has no script-src, so one is appended at the end: 'self' first,
    // then the hashes in the order given.
    EXPECT_EQ(served->policy,
              std::string(app_content_security_policy()) + "; script-src 'self' 'sha256-aaa=' 'sha256-bbb='");
    EXPECT_EQ(sources_of(served->policy, "style-src"), (std::vector<std::string>{"'self'", "'unsafe-inline'"}));
}

TEST(ContentPolicy, GivesEachPlaceholderAFreshNonce) {
    const std::string body = std::string("<script nonce=\"") + std::string(script_nonce_placeholder) +
                             "\"></script><script nonce=\"" + std::string(script_nonce_placeholder) + "\"></script>";
    const CspHash hashes[] = {script_a};
    // Both calls get the same body, policy and hashes, so only the nonces can make their results
    // differ.
    auto first = serve_page(page(body), app_content_security_policy(), hashes);
    auto second = serve_page(page(body), app_content_security_policy(), hashes);
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(second.has_value());

    const auto sources = sources_of(first->policy, "script-src");
    // Four sources: 'self', one nonce for each of the two placeholders, then the single hash.
    ASSERT_EQ(sources.size(), 4u);
    EXPECT_EQ(sources[0], "'self'");
    EXPECT_EQ(sources[3], "'sha256-aaa='");
    std::vector<std::string> nonces;
    for (int i = 1; i <= 2; ++i) {
        ASSERT_TRUE(sources[i].starts_with("'nonce-") && sources[i].ends_with("'")) << sources[i];
        // The prefix 'nonce- with its opening quote is 7 characters and the closing quote is 1
        // more, so a 40-character source leaves a nonce of 40 - 8 = 32.
        nonces.push_back(sources[i].substr(7, sources[i].size() - 8));
        EXPECT_EQ(nonces.back().size(), 32u);
        // The browser runs a nonced script only if its attribute matches a nonce in the policy, so
        // each value must appear in both.
        EXPECT_NE(body_text(first->body).find("nonce=\"" + nonces.back() + "\""), std::string::npos);
    }
    EXPECT_NE(nonces[0], nonces[1]);
    EXPECT_EQ(body_text(first->body).find(script_nonce_placeholder), std::string::npos);
    EXPECT_NE(first->policy, second->policy) << "nonces are drawn anew for every request";
    // Styles are left alone: extending style-src would switch off 'unsafe-inline'.
    EXPECT_EQ(sources_of(first->policy, "style-src"), (std::vector<std::string>{"'self'", "'unsafe-inline'"}));
}

TEST(ContentPolicy, ExtendsStyleSourcesOnlyForStyleNoncesOrHashes) {
    const std::string body = "<style nonce=\"" + std::string(style_nonce_placeholder) + "\"></style>";
    auto with_nonce = serve_page(page(body), app_content_security_policy(), {});
    ASSERT_TRUE(with_nonce.has_value());
    const auto styles = sources_of(with_nonce->policy, "style-src");
    ASSERT_EQ(styles.size(), 3u);
    EXPECT_TRUE(styles[2].starts_with("'nonce-"));
    // A script-src is added even when the page has no script hashes or script placeholders.
    EXPECT_EQ(sources_of(with_nonce->policy, "script-src"), (std::vector<std::string>{"'self'"}));

    // One hash of each kind in the same list shows that the kind decides the directive.
    const CspHash hashes[] = {script_a, style_c};
    auto with_hash = serve_page(page("<p>"), app_content_security_policy(), hashes);
    ASSERT_TRUE(with_hash.has_value());
    EXPECT_EQ(sources_of(with_hash->policy, "style-src"),
              (std::vector<std::string>{"'self'", "'unsafe-inline'", "'sha256-ccc='"}));
    EXPECT_EQ(sources_of(with_hash->policy, "script-src"), (std::vector<std::string>{"'self'", "'sha256-aaa='"}));
}

TEST(ContentPolicy, ExtendsAnExistingScriptSourceOnce) {
    const CspHash hashes[] = {script_a};
    auto served = serve_page(page("<p>"), "default-src 'none'; script-src 'self' https://x", hashes);
    ASSERT_TRUE(served.has_value());
    // Browsers ignore a repeated directive, so the hash has to join the script-src already there,
    // after its existing sources.
    EXPECT_EQ(served->policy, "default-src 'none'; script-src 'self' https://x 'sha256-aaa='");
}

TEST(ContentPolicy, GivesEveryOtherResponseThePolicyWithItsOwnScripts) {
    EXPECT_EQ(resource_policy(app_content_security_policy()),
              std::string(app_content_security_policy()) + "; script-src 'self'");
    // An existing script-src without 'self' gets it in front of its own sources; the next case
    // shows that one already present is not repeated.
    EXPECT_EQ(resource_policy("default-src 'none'; script-src https://x"),
              "default-src 'none'; script-src 'self' https://x");
    EXPECT_EQ(resource_policy("script-src 'self'"), "script-src 'self'");
}

TEST(ContentPolicy, FailsWithoutRandomnessOnlyForPlaceholders) {
    // The body is the bare placeholder, outside any attribute, and still needs a nonce. The failed
    // draw must come back as an error with the same EIO rather than as a served page.
    FailingRandom broken(EIO);
    EXPECT_THAT(serve_page(page(std::string(script_nonce_placeholder)), "default-src 'self'", {}, broken),
                testing::HoldsError(RandomError{EIO}));
}

}  // namespace
}  // namespace zelvo::webview
