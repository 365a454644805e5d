/*
 * Checks how answers are accepted, refused and cached, with no network: a scripted client hands
 * over ready answers and a manual clock stands at noon. The tests climb in layers, from picking
 * the expected host and reading one body, through mapping statuses, to the forecast cache that
 * sits on top of both. Results are flattened to strings, so each table states the whole outcome.
 * In the cache tests one cache, clock and request log persist across the fetches of a test, so the
 * order of calls matters there. The date reader comes last, as freshness depends on it.
 */
#include "modules/widgets/widget_fetch.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "fake_client.hpp"

namespace zelvo::widgets {
namespace {

using testing::FakeClient;
using testing::fixture_endpoints;
using testing::ok_answer;
using testing::Request;

// Sat, 19 Dec 2026 12:00:00 GMT.
constexpr std::uint64_t noon_ms = 1'797'681'600'000;
// Both the request address and the cache key, so a seeded entry is found only if this exact text
// is used.
constexpr std::string_view forecast_address =
    "https://forecast.test/weatherapi/locationforecast/2.0/compact?lat=1&lon=2";

// Shows both headers after reading, with "-" for one that was absent or dropped.
std::string outcome_of(const std::expected<FetchedText, std::string>& fetched) {
    if (!fetched) return fetched.error();
    return "body=" + fetched->body + " expires=" + fetched->expires.value_or("-") +
           " lastModified=" + fetched->last_modified.value_or("-");
}

// The overload for finished fetches: it ends in "cached" or "fetched", which tells a renewed or
// fresh entry from a new body.
std::string outcome_of(const std::expected<Fetched, std::string>& fetched) {
    if (!fetched) return fetched.error();
    return "body=" + fetched->body + " expires=" + fetched->expires.value_or("-") +
           (fetched->cached ? " cached" : " fetched");
}

TEST(ExpectedHost, IsTheFirstEndpointHostInTheAddressElseTheCryptoHost) {
    const Endpoints endpoints{.forecast = "https://127.0.0.1:4431",
                              .quote = "https://quote.test",
                              .rates = "https://rates.test:8443",
                              .crypto = "https://crypto.test"};
    const struct {
        std::string_view address;
        std::string_view host;
    } cases[] = {
        {"https://127.0.0.1:4431/weatherapi/x", "127.0.0.1"},
        {"https://quote.test/v8/finance/chart/AAPL", "quote.test"},
        {"https://rates.test:8443/v1/latest", "rates.test"},
        {"https://localhost:4431/weatherapi/x", "crypto.test"},
    };
    for (const auto& c : cases) EXPECT_EQ(expected_host(c.address, endpoints), c.host) << c.address;
}

// The cap itself is allowed and one byte more is refused, whether announced or actually read.
// Unreadable body bytes fail the whole answer, while an unprintable header is merely dropped: 0x7f
// is 127, just above the last byte allowed, and a carriage return is a control byte. A tab is the
// exception that stays.
TEST(ReadLimitedBody, RefusesOtherHostsLargeBodiesAndBytesThatAreNoText) {
    const std::string at_cap(max_body_bytes, 'a');
    // Returns its argument unchanged; the parameter gives the braces their type, so a case names
    // just the fields it cares about.
    const auto answer = [](HttpAnswer changed) { return changed; };
    const struct {
        std::string_view name;
        HttpAnswer answer;
        std::string outcome;
    } cases[] = {
        {"plain", ok_answer("quote.test", "{}"), "body={} expires=- lastModified=-"},
        {"another host", ok_answer("localhost", "{}"), "unexpected-redirect"},
        {"no host", ok_answer("", "{}"), "unexpected-redirect"},
        {"announced above the cap, nothing read",
         answer({.status = 200, .host = "quote.test", .announced_length = max_body_bytes + 1, .body = ""}),
         "response-too-large"},
        {"read above the cap without an announcement",
         answer({.status = 200, .host = "quote.test", .body = std::string(max_body_bytes + 1, 'a')}),
         "response-too-large"},
        {"exactly the cap", ok_answer("quote.test", at_cap), "body=" + at_cap + " expires=- lastModified=-"},
        {"not UTF-8", ok_answer("quote.test", "\xff\xfe"), "invalid-body"},
        {"read failure", answer({.status = 200, .host = "quote.test", .body = std::unexpected("timed out")}),
         "read-failed: timed out"},
        {"visible headers and a tab kept",
         answer({.status = 200,
                 .host = "quote.test",
                 .expires = "Sat, 19 Dec 2026 12:00:01 GMT",
                 .last_modified = "Sat,\t19 Dec 2026 11:00:00 GMT",
                 .body = "x"}),
         "body=x expires=Sat, 19 Dec 2026 12:00:01 GMT lastModified=Sat,\t19 Dec 2026 11:00:00 GMT"},
        {"a byte above 126 or a control byte drops the header",
         answer({.status = 200,
                 .host = "quote.test",
                 .expires = "Sat, 19 Dec 2026 12:00:01 GMT\x7f",
                 .last_modified = "Sat, 19 Dec\r2026",
                 .body = "x"}),
         "body=x expires=- lastModified=-"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome_of(read_limited_body(c.answer, "quote.test")), c.outcome) << c.name;
}

// The 301 comes from another host and yet reports its status, so the status is checked before the
// host. The 200 from localhost passes the status check and is then stopped by the host check.
TEST(FetchText, MapsStatusesBeforeTheBodyIsLookedAt) {
    const struct {
        std::string_view name;
        std::expected<HttpAnswer, std::string> answer;
        std::string outcome;
    } cases[] = {
        {"200", ok_answer("rates.test", "{\"a\":1}"), "body={\"a\":1} expires=- fetched"},
        {"429", HttpAnswer{.status = 429, .host = "rates.test"}, "rate-limited"},
        {"301 not followed", HttpAnswer{.status = 301, .host = "elsewhere.test"}, "provider-status-301"},
        {"304 without a cache", HttpAnswer{.status = 304, .host = "rates.test"}, "provider-status-304"},
        {"503", HttpAnswer{.status = 503, .host = "rates.test"}, "provider-status-503"},
        {"no answer head", std::unexpected("Couldn't connect to server"), "fetch-failed: Couldn't connect to server"},
        {"200 from another host", ok_answer("localhost", "{}"), "unexpected-redirect"},
    };
    for (const auto& c : cases) {
        // The fragment is part of the address fetched below, so this one script answers the
        // request.
        FakeClient client({{"rates.test", c.answer}});
        EXPECT_EQ(outcome_of(fetch_text(client, fixture_endpoints(), "https://rates.test/v1/latest")), c.outcome)
            << c.name;
    }
}

// A forecast answer with the given headers.
HttpAnswer forecast_answer(long status, std::string body, std::optional<std::string> expires,
                           std::optional<std::string> last_modified = std::nullopt) {
    // The host must equal that of the forecast endpoint, or a 200 would be refused as a redirect
    // before its body counted.
    return {.status = status,
            .host = "forecast.test",
            .expires = std::move(expires),
            .last_modified = std::move(last_modified),
            .body = std::move(body)};
}

class ForecastCacheTest : public ::testing::Test {
protected:
    // The client is new on each call, but the cache, clock and log are the fixture's, so a second
    // fetch sees what the first one stored.
    std::expected<Fetched, std::string> fetch(std::expected<HttpAnswer, std::string> answer) {
        FakeClient client({{"forecast.test", std::move(answer)}}, &requests);
        return fetch_forecast_cached(client, fixture_endpoints(), std::string(forecast_address), cache, clock);
    }
    // Puts an entry straight into the cache, without a request, so the log stays empty until the
    // test fetches.
    void seed(std::optional<std::string> expires, std::optional<std::string> last_modified) {
        cache.store(std::string(forecast_address),
                    {.body = "old", .expires = std::move(expires), .last_modified = std::move(last_modified)});
    }

    ForecastCache cache;
    // Stands still, so freshness turns on the entry alone: an expiry of 12:00:01 is one second
    // ahead and fresh, 11:59:59 is one second past and stale.
    ManualClock clock{noon_ms};
    std::vector<Request> requests;
};

TEST_F(ForecastCacheTest, AFreshEntryIsServedWithoutARequest) {
    seed("Sat, 19 Dec 2026 12:00:01 GMT", std::nullopt);
    // If the client were asked, this error would come back as "fetch-failed", so the cached
    // outcome already proves that it was not.
    EXPECT_EQ(outcome_of(fetch(std::unexpected("must not be asked"))),
              "body=old expires=Sat, 19 Dec 2026 12:00:01 GMT cached");
    EXPECT_TRUE(requests.empty());
}

// The 304 brings no body: the old one is kept and just the expiry is replaced, from 11:59:59 to
// 13:00.
TEST_F(ForecastCacheTest, AStaleEntryIsRevalidatedAndA304RenewsIt) {
    seed("Sat, 19 Dec 2026 11:59:59 GMT", "Sat, 19 Dec 2026 11:00:00 GMT");
    EXPECT_EQ(outcome_of(fetch(forecast_answer(304, "", "Sat, 19 Dec 2026 13:00:00 GMT"))),
              "body=old expires=Sat, 19 Dec 2026 13:00:00 GMT cached");
    ASSERT_EQ(requests.size(), 1u);
    // Compares the full list, so an extra header would fail too.
    EXPECT_EQ(requests[0].headers, std::vector<std::string>{"if-modified-since: Sat, 19 Dec 2026 11:00:00 GMT"});
    // Fresh again: the next call asks nothing.
    EXPECT_EQ(outcome_of(fetch(std::unexpected("must not be asked"))),
              "body=old expires=Sat, 19 Dec 2026 13:00:00 GMT cached");
    EXPECT_EQ(requests.size(), 1u);
}

// Keeping the old expiry means that the entry is still stale at noon. It is served this once, on
// the strength of the 304.
TEST_F(ForecastCacheTest, A304WithoutItsOwnExpiresKeepsTheEntrysAndWithoutAnEntryIsNoForecast) {
    seed("Sat, 19 Dec 2026 11:59:59 GMT", "Sat, 19 Dec 2026 11:00:00 GMT");
    EXPECT_EQ(outcome_of(fetch(forecast_answer(304, "", std::nullopt))),
              "body=old expires=Sat, 19 Dec 2026 11:59:59 GMT cached");
    // Separate from the fixture's cache, which does hold an entry and would answer the 304 with
    // it.
    ForecastCache empty;
    FakeClient client({{"forecast.test", forecast_answer(304, "", std::nullopt)}});
    EXPECT_EQ(
        outcome_of(fetch_forecast_cached(client, fixture_endpoints(), std::string(forecast_address), empty, clock)),
        "no-forecast");
}

// Without a stored Last-Modified there is no date to make the request conditional, so it goes out
// with no headers.
TEST_F(ForecastCacheTest, AStaleEntryWithoutLastModifiedIsFetchedPlainAndReplaced) {
    seed("Sat, 19 Dec 2026 11:59:59 GMT", std::nullopt);
    EXPECT_EQ(outcome_of(
                  fetch(forecast_answer(200, "new", "Sat, 19 Dec 2026 12:30:00 GMT", "Sat, 19 Dec 2026 12:00:00 GMT"))),
              "body=new expires=Sat, 19 Dec 2026 12:30:00 GMT fetched");
    EXPECT_TRUE(requests.at(0).headers.empty());
    // Looks into the cache itself, since the outcome above shows what was returned but not what
    // was stored. The new Last-Modified makes the next refresh conditional.
    const auto entry = cache.find(std::string(forecast_address));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->body, "new");
    EXPECT_EQ(entry->last_modified, "Sat, 19 Dec 2026 12:00:00 GMT");
}

// An expired forecast is not used as a substitute when the refresh fails; the caller gets the
// error. The entry stays, so a later refresh can still be conditional. The body "\xc3" opens a
// two-byte UTF-8 sequence and has no second byte.
TEST_F(ForecastCacheTest, AFailedRefreshServesNothingStaleAndLeavesTheEntry) {
    seed("Sat, 19 Dec 2026 11:59:59 GMT", "Sat, 19 Dec 2026 11:00:00 GMT");
    const struct {
        std::string_view name;
        std::expected<HttpAnswer, std::string> answer;
        std::string outcome;
    } cases[] = {
        {"503", forecast_answer(503, "", std::nullopt), "provider-status-503"},
        {"429", forecast_answer(429, "", std::nullopt), "rate-limited"},
        {"no answer", std::unexpected("Timeout was reached"), "fetch-failed: Timeout was reached"},
        {"not UTF-8", forecast_answer(200, "\xc3", std::nullopt), "invalid-body"},
    };
    // The cases share one cache. Each leaves the entry stale and unchanged, so the next starts
    // from the same state and asks again.
    for (const auto& c : cases) {
        EXPECT_EQ(outcome_of(fetch(c.answer)), c.outcome) << c.name;
        const auto entry = cache.find(std::string(forecast_address));
        ASSERT_TRUE(entry) << c.name;
        EXPECT_EQ(entry->body, "old") << c.name;
        EXPECT_EQ(entry->expires, "Sat, 19 Dec 2026 11:59:59 GMT") << c.name;
    }
}

// The header is dropped on reading, so the stored entry has no expiry. The second call therefore
// asks again, although the text named a time an hour ahead.
TEST_F(ForecastCacheTest, AnExpiresWithAByteAbove126IsNeverFresh) {
    EXPECT_EQ(outcome_of(fetch(forecast_answer(200, "new", "Sat, 19 Dec 2026 13:00:00 GMT\xe9"))),
              "body=new expires=- fetched");
    EXPECT_EQ(outcome_of(fetch(forecast_answer(200, "newer", std::nullopt))), "body=newer expires=- fetched");
    EXPECT_EQ(requests.size(), 2u);
}

TEST_F(ForecastCacheTest, HoldsAtMost32Entries) {
    for (int i = 0; i < 40; ++i) {
        cache.store("https://forecast.test/" + std::to_string(i), {.body = "b"});
        EXPECT_LE(cache.size(), ForecastCache::max_entries);
    }
    // Equality also rules out emptying the whole cache when it is full: a clear at the 33rd store
    // would leave 8 entries after the 40th.
    EXPECT_EQ(cache.size(), ForecastCache::max_entries);
    // This address was the last one stored, so it is already present: storing it again must
    // replace its body without growing the cache.
    cache.store("https://forecast.test/39", {.body = "again"});
    EXPECT_LE(cache.size(), ForecastCache::max_entries);
    EXPECT_EQ(cache.find("https://forecast.test/39")->body, "again");
}

// The seeded entry would be fresh until 13:00, yet the first call asks the service. The 304 on the
// second then finds neither the seed nor the answer just fetched, which shows that nothing was
// stored.
TEST_F(ForecastCacheTest, APoisonedCacheFetchesEveryTimeAndStoresNothing) {
    seed("Sat, 19 Dec 2026 13:00:00 GMT", std::nullopt);
    cache.poison_for_test();
    EXPECT_EQ(outcome_of(fetch(forecast_answer(200, "new", "Sat, 19 Dec 2026 13:00:00 GMT"))),
              "body=new expires=Sat, 19 Dec 2026 13:00:00 GMT fetched");
    EXPECT_EQ(outcome_of(fetch(forecast_answer(304, "", std::nullopt))), "no-forecast");
    EXPECT_EQ(requests.size(), 2u);
}

// The accepted zones reduce to one instant: 09:49:37 +0100, 03:49:37 EST (five hours behind) and
// 00:49:37 PST (eight behind) are all 08:49:37 GMT. Seconds may be left out and count as zero,
// hence the 37 s less. The zone may not be left out, the weekday must fit the date, and 31
// November or hour 24 is refused rather than rolled over.
TEST(Rfc2822, ReadsHttpDatesNumericZonesAndTheObsoleteNames) {
    constexpr std::int64_t sample = 784'111'777'000;  // Sun, 06 Nov 1994 08:49:37 GMT
    const struct {
        std::string_view text;
        std::optional<std::int64_t> ms;
    } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", sample},
        {"Sun, 6 Nov 1994 08:49:37 +0000", sample},
        {"6 Nov 1994 09:49:37 +0100", sample},
        {"Sun, 06 Nov 1994 03:49:37 EST", sample},
        {"Sun, 06 Nov 1994 00:49:37 PST", sample},
        {"Sun, 06 Nov 94 08:49:37 UT", sample},
        {"Sun, 06 Nov 1994 08:49 GMT", sample - 37'000},
        {"Sun, 06 Nov 1994 08:49:37 Z", sample},
        {"  Sun ,  06 Nov 1994 08:49:37 GMT  ", sample},
        {"Mon, 06 Nov 1994 08:49:37 GMT", std::nullopt},  // the wrong day
        {"Sun, 31 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 GMT junk", std::nullopt},
        {"Sunday, 06-Nov-94 08:49:37 GMT", std::nullopt},
        {"1994-11-06T08:49:37Z", std::nullopt},
        {"0", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(read_rfc2822_ms(c.text), c.ms) << c.text;
}

}  // namespace
}  // namespace zelvo::widgets
