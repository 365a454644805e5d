// The libcurl client against an HTTPS fixture on 127.0.0.1: its headers, its limits and every
// way an answer is refused.
#include "modules/widgets/widget_client.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "fixture_services.hpp"
#include "modules/widgets/widget_fetch.hpp"

namespace zelvo::widgets {
namespace {

using hub_fixture::Answer;
using testing::FixtureServices;

// Serves twice: as the key the fixture's script is stored under and as the tail of the address
// that is fetched, so the two cannot drift apart.
constexpr std::string_view path = "/v1/latest?base=EUR&symbols=USD";

// Flattens a result to one line, so a table can compare successes and refusals alike. The body
// appears as its size only, which keeps the case at the cap readable, and a missing expires shows
// as "-".
std::string fetched_outcome(const std::expected<Fetched, std::string>& fetched) {
    if (!fetched) return fetched.error();
    return "body of " + std::to_string(fetched->body.size()) + " expires=" + fetched->expires.value_or("-") +
           (fetched->cached ? " cached" : " fetched");
}

// Each test gets its own running fixture, so the request counts below start from zero.
class WidgetClientTest : public ::testing::Test {
protected:
    // Builds a new client on each call, told to trust the fixture's own authority. Without that
    // trust the TLS connection fails, as the last test shows.
    std::unique_ptr<WidgetClient> client() {
        auto built = build_widget_client(services.endpoints(), services.trust());
        EXPECT_TRUE(built.has_value()) << built.error();
        return std::move(*built);
    }
    // Scripts the answers first and fetches second, since the request is made inside this call. An
    // empty base means the rates endpoint.
    std::string fetch(std::vector<Answer> answers, const std::string& base = {}) {
        services.server().script(std::string(path), std::move(answers));
        const auto endpoints = services.endpoints();
        // The temporary that client() returns lives to the end of this full expression, so the
        // client outlasts the fetch that uses it.
        return fetched_outcome(
            fetch_text(*client(), endpoints, (base.empty() ? endpoints.rates : base) + std::string(path)));
    }

    FixtureServices services;
};

// The contact address in the endpoints is what ends up in the user agent. A plain fetch carries no
// condition, because only the forecast cache has a date to send.
TEST_F(WidgetClientTest, SendsItsUserAgentAndNothingElseOfItsOwn) {
    EXPECT_EQ(fetch({Answer{.body = "{}"}}), "body of 2 expires=- fetched");
    const auto requests = services.server().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, path);
    EXPECT_EQ(requests[0].headers.at("user-agent"), "Zelvo/0.3 (ops@zelvo.test)");
    EXPECT_FALSE(requests[0].headers.contains("if-modified-since"));
}

// The cap is inclusive: 524288 bytes pass. One byte more is refused both when the length header
// announces it and when, with no length given, it only shows while the body streams in. A bad byte
// in Expires costs that header alone, not the body.
TEST_F(WidgetClientTest, RefusesWhatTheServiceMisbehavesWith) {
    const std::string at_cap(max_body_bytes, 'a');
    const struct {
        std::string_view name;
        Answer answer;
        std::string outcome;
    } cases[] = {
        {"429", {.status = 429}, "rate-limited"},
        {"301 not followed", {.status = 301, .headers = {{"Location", "/elsewhere"}}}, "provider-status-301"},
        {"304 without a cache", {.status = 304}, "provider-status-304"},
        {"exactly the cap", {.body = at_cap}, "body of 524288 expires=- fetched"},
        {"announced above the cap",
         {.body = "{}", .content_length = max_body_bytes + 1, .cut_after = 2},
         "response-too-large"},
        {"streamed above the cap", {.body = at_cap + "a", .no_length = true}, "response-too-large"},
        {"not UTF-8", {.body = "\xff\xfe{}"}, "invalid-body"},
        {"cut short", {.body = "{\"a\":1}", .cut_after = 3}, "read-failed: "},
        {"expires with a byte above 126",
         {.headers = {{"Expires", "Sat, 19 Dec 2026 12:00:00 GMT\xe9"}}, .body = "x"},
         "body of 1 expires=- fetched"},
    };
    for (const auto& c : cases) {
        const std::string outcome = fetch({c.answer});
        // An expected outcome ending in ": " is only a prefix, because the reason after it is the
        // transport's own wording.
        if (c.outcome.ends_with(": ")) EXPECT_TRUE(outcome.starts_with(c.outcome)) << c.name << ": " << outcome;
        else EXPECT_EQ(outcome, c.outcome) << c.name;
    }
    // Each answer was asked for once: the redirect was not followed.
    EXPECT_EQ(services.server().requests().size(), std::size(cases));
}

TEST_F(WidgetClientTest, RefusesAnAnswerFromAnotherHostName) {
    // The endpoints name the service "localhost"; an address at 127.0.0.1 answers from elsewhere.
    Endpoints named = services.endpoints();
    const std::string port = named.rates.substr(named.rates.rfind(':'));
    // All four names change together, so the expected host is "localhost" whichever endpoint is
    // picked, including the crypto fallback for an address that matches none.
    named.forecast = named.quote = named.rates = named.crypto = "https://localhost" + port;
    services.server().script(std::string(path), {Answer{.body = "{}"}});
    EXPECT_EQ(fetched_outcome(fetch_text(*client(), named, services.server().base_url() + std::string(path))),
              "unexpected-redirect");
}

// At noon the first answer has already expired at 11:00, so the second call must ask again and
// sends the stored Last-Modified. The 304 moves the expiry to 13:00, which lets the third call be
// served from the cache.
TEST_F(WidgetClientTest, ConfirmsAForecastWithAConditionalRequest) {
    const std::string forecast_path = "/weatherapi/locationforecast/2.0/compact?lat=1&lon=2";
    services.server().script(forecast_path,
                             {Answer{.headers = {{"Expires", "Sat, 19 Dec 2026 11:00:00 GMT"},
                                                 {"Last-Modified", "Sat, 19 Dec 2026 10:00:00 GMT"}},
                                     .body = "{\"v\":1}"},
                              Answer{.status = 304, .headers = {{"Expires", "Sat, 19 Dec 2026 13:00:00 GMT"}}}});
    const auto endpoints = services.endpoints();
    const std::string address = endpoints.forecast + forecast_path;
    ForecastCache cache;
    const ManualClock noon(1'797'681'600'000);  // Sat, 19 Dec 2026 12:00:00 GMT
    EXPECT_EQ(fetched_outcome(fetch_forecast_cached(*client(), endpoints, address, cache, noon)),
              "body of 7 expires=Sat, 19 Dec 2026 11:00:00 GMT fetched");
    EXPECT_EQ(fetched_outcome(fetch_forecast_cached(*client(), endpoints, address, cache, noon)),
              "body of 7 expires=Sat, 19 Dec 2026 13:00:00 GMT cached");
    EXPECT_EQ(fetched_outcome(fetch_forecast_cached(*client(), endpoints, address, cache, noon)),
              "body of 7 expires=Sat, 19 Dec 2026 13:00:00 GMT cached");
    // Copied before the last call below, so the count covers the first three calls only.
    const auto requests = services.server().requests();
    ASSERT_EQ(requests.size(), 2u);  // the third call was fresh
    EXPECT_EQ(requests[1].headers.at("if-modified-since"), "Sat, 19 Dec 2026 10:00:00 GMT");
    // With no entry to renew, a 304 has no body to offer and ends as "no-forecast".
    ForecastCache empty;
    EXPECT_EQ(fetched_outcome(fetch_forecast_cached(*client(), endpoints, address, empty, noon)), "no-forecast");
}

// The body has 13 bytes and arrives one per second, so data never stops for long and only a limit
// on the whole request can end it. The head has arrived by then, hence "read-failed" and not
// "fetch-failed".
TEST_F(WidgetClientTest, GivesUpOnABodySlowerThanTheRequestLimit) {
    const auto started = std::chrono::steady_clock::now();
    const std::string outcome =
        fetch({Answer{.body = "{\"slow\":true}", .piece = 1, .pause = std::chrono::milliseconds(1'000)}});
    EXPECT_TRUE(outcome.starts_with("read-failed: ")) << outcome;
    const auto took = std::chrono::steady_clock::now() - started;
    // The lower bound shows that the limit ended the request and not an earlier error; the upper
    // one leaves 4 s of slack for a busy machine.
    EXPECT_GE(took, std::chrono::milliseconds(request_timeout_ms));
    EXPECT_LT(took, std::chrono::milliseconds(request_timeout_ms + 4'000));
}

// Leaves out the trust argument, so the fixture's certificate has no known issuer. The handshake
// fails before any answer head exists, which is why the error is "fetch-failed".
TEST(WidgetClient, WithoutTheFixturesAuthorityTheServiceIsNotTrusted) {
    FixtureServices services;
    services.server().script(std::string(path), {Answer{.body = "{}"}});
    auto client = build_widget_client(services.endpoints());
    ASSERT_TRUE(client.has_value());
    const auto fetched = fetch_text(**client, services.endpoints(), services.endpoints().rates + std::string(path));
    ASSERT_FALSE(fetched.has_value());
    EXPECT_TRUE(fetched.error().starts_with("fetch-failed: ")) << fetched.error();
}

}  // namespace
}  // namespace zelvo::widgets
