/*
 * Runs widget requests through fetch_widget_data against scripted answers and compares the compact
 * JSON that comes back. Service holds what a request needs: the scripts, the forecast cache, a
 * hand-set clock and the log of requests. Each call to reply builds a fresh context over that
 * shared state, so cached forecasts and logged requests carry over between calls on one Service
 * but not between two. The tests cover the reading of parameters, the addresses requested, the
 * exact reply for each kind, and the code given for each failure.
 */
#include "modules/widgets/widget_service.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "core/json_write.hpp"
#include "fake_client.hpp"

namespace zelvo::widgets {
namespace {

using testing::FakeClient;
using testing::fixture_endpoints;
using testing::ok_answer;
using testing::Request;

// The price of 110 against a previous close of 100 gives the changePct of 10.0 in the replies:
// (110 - 100) / 100 * 100.
constexpr std::string_view chart_body =
    R"({"chart":{"result":[{"meta":{"regularMarketPrice":110,"chartPreviousClose":100}}]}})";
// The amount is a string here, yet the reply carries the number 50000.5; an amount sent as a JSON
// number is answered with no-quote. The same body serves each crypto symbol, so its base is BTC
// even when ETH was asked for.
constexpr std::string_view spot_body = R"({"data":{"amount":"50000.5","base":"BTC","currency":"USD"}})";
// Holds a rate for each target that the accepted fx cases ask for. It has more than any one
// request wants: asked for USD and GBP, the reply lists just those two, in key order.
constexpr std::string_view rates_body =
    R"({"amount":1.0,"base":"EUR","date":"2026-12-18","rates":{"USD":1.05,"GBP":0.83,"JPY":160.2,"CHF":0.94,"BRL":6.4,"CAD":1.5,"AUD":1.6}})";
// The step's time becomes validAt, meta.updated becomes updatedAt, and the symbol comes from
// next_1_hours. The expected text of the weather replies depends on all three.
constexpr std::string_view forecast_body =
    R"({"properties":{"meta":{"updated":"2026-12-19T11:30:00Z"},"timeseries":[{"time":"2026-12-19T12:00:00Z","data":{"instant":{"details":{"air_temperature":14.5}},"next_1_hours":{"summary":{"symbol_code":"rain"}}}}]}})";

// Every service answers well, except what `scripts` puts first.
class Service {
public:
    // Takes the caller's scripts first and appends the defaults, because the order decides which
    // answer is used: a script for MSFT is met before the general one for quote.test, while AAPL
    // falls through to the default.
    explicit Service(std::vector<FakeClient::Script> scripts = {}) : scripts_(std::move(scripts)) {
        scripts_.push_back({"quote.test", ok_answer("quote.test", std::string(chart_body))});
        scripts_.push_back({"crypto.test", ok_answer("crypto.test", std::string(spot_body))});
        scripts_.push_back({"rates.test", ok_answer("rates.test", std::string(rates_body))});
        HttpAnswer forecast = ok_answer("forecast.test", std::string(forecast_body));
        // Half an hour after the time the clock is set to, so a forecast fetched by one reply is
        // still fresh for the next one on the same Service.
        forecast.expires = "Sat, 19 Dec 2026 12:30:00 GMT";
        scripts_.push_back({"forecast.test", forecast});
    }

    // Returns the whole reply as text, so the tests check key order and number format as well as
    // values. Faults in the request come back in that text too, as ok false with a code.
    std::string reply(std::string_view kind, std::string_view params) {
        // The context points into this object, and its lambda captures this, so it is built for
        // one call and dropped at its end. The cache and the clock live on in the Service.
        const WidgetContext context{
            .endpoints = fixture_endpoints(),
            .build_client = [this](const Endpoints&) -> std::expected<std::unique_ptr<WidgetClient>, std::string> {
                // Read when the client is built and not in the constructor, so a test may set
                // client_fails on a finished Service. The text given here becomes the reply's
                // error unchanged.
                if (client_fails) return std::unexpected("client-unavailable: no handle");
                // Each client gets the same scripts and writes to the same log, so requests adds
                // up over successive replies.
                return std::make_unique<FakeClient>(scripts_, &requests);
            },
            .cache = &cache,
            .now = &clock,
            .monotonic = &clock,
        };
        return json::write_compact(json::to_value(fetch_widget_data(kind, params, context))).value();
    }

    // What the clients were asked for, in order. An empty log after a reply shows that the
    // parameters were turned down before any service was contacted.
    std::vector<Request> requests;
    bool client_fails = false;

private:
    std::vector<FakeClient::Script> scripts_;
    ForecastCache cache;
    // Serves as both the wall clock and the monotonic one, and no test moves it. That is why
    // fetchedAt can be compared as fixed text.
    ManualClock clock{1'797'681'600'000};  // 2026-12-19T12:00:00Z
};

// The exact reply for a failure. Kind and code are pasted in without JSON escaping, so neither may
// hold a quotation mark or a backslash; the apostrophe in "Couldn't connect to server" needs no
// escape.
std::string failed(std::string_view kind, std::string_view code) {
    return R"({"ok":false,"kind":")" + std::string(kind) + R"(","error":")" + std::string(code) +
           R"(","cached":false})";
}

// The kind is judged before the parameters are parsed, so "quotes" with text that is not JSON is
// an unknown kind. Parameters come as an object or as an array in field order; extra or repeated
// keys, trailing text and wrong types are invalid-params.
TEST(WidgetParameters, AreReadStrictlyAndCheckedAtEachBoundary) {
    // Many rows sit in pairs on either side of a limit: eight stock symbols pass and nine do not,
    // six fx targets pass and seven do not, latitude 90 passes and 90.00001 does not. Stock
    // symbols must match exactly, while currencies are trimmed and upper-cased before the checks,
    // so "USD" with "usd" is a duplicate. Weather is checked as latitude, longitude, then unit, so
    // a request wrong in all three reports the latitude.
    const struct {
        std::string_view kind;
        std::string_view params;
        std::string_view code;  // "" when the call gets as far as the services
    } cases[] = {
        {"Stocks", R"({"symbols":["AAPL"]})", "unknown-kind"},
        {"quotes", "not even json", "unknown-kind"},
        {"stocks", R"({"symbols":["AAPL"],"extra":1})", "invalid-params"},
        {"stocks", R"({"symbols":["AAPL"]} {"symbols":[]})", "invalid-params"},
        {"stocks", R"({"symbols":["AAPL"],"symbols":["MSFT"]})", "invalid-params"},
        {"stocks", R"({"symbols":"AAPL"})", "invalid-params"},
        {"stocks", R"({})", "invalid-params"},
        {"stocks", R"([["AAPL"]])", ""},
        {"stocks", R"([["AAPL"],1])", "invalid-params"},
        {"stocks", R"([])", "invalid-params"},
        {"stocks", R"({"symbols":[]})", "empty-watchlist"},
        {"stocks", R"({"symbols":["^GSPC","^IXIC","^GDAXI","^FTSE","^N225","AAPL","MSFT","NVDA","SAP.DE"]})",
         "empty-watchlist"},
        {"stocks", R"({"symbols":["^GSPC","^IXIC","^GDAXI","^FTSE","^N225","AAPL","MSFT","NVDA"]})", ""},
        {"stocks", R"({"symbols":["AAPL","aapl"]})", "unknown-symbol"},
        {"stocks", R"({"symbols":["AAPL","AAPL"]})", "unknown-symbol"},
        {"stocks", R"({"symbols":[" AAPL"]})", "unknown-symbol"},
        {"stocks", R"({"symbols":["BTC"]})", "unknown-symbol"},
        {"crypto", R"({"symbols":["BTC","ETH","SOL","ADA","DOT","LTC"]})", ""},
        {"crypto", R"({"symbols":["AAPL"]})", "unknown-symbol"},
        {"fx", R"({"base":" eur ","targets":["usd"]})", ""},
        {"fx", R"(["EUR",["USD"]])", ""},
        {"fx", R"({"base":"EUR","targets":["EUR"]})", "unknown-currency"},
        {"fx", R"({"base":"EUR","targets":[" eur"]})", "unknown-currency"},
        {"fx", R"({"base":"EUR","targets":["USD","usd"]})", "unknown-currency"},
        {"fx", R"({"base":"EUR","targets":["USD","GBP","JPY","CHF","BRL","CAD"]})", ""},
        {"fx", R"({"base":"EUR","targets":["USD","GBP","JPY","CHF","BRL","CAD","AUD"]})", "unknown-currency"},
        {"fx", R"({"base":"EUR","targets":[]})", "unknown-currency"},
        {"fx", R"({"base":"XYZ","targets":["USD"]})", "unknown-currency"},
        {"fx", R"({"base":"EUR","targets":["USD","SEK"]})", "unknown-currency"},
        {"fx", R"({"base":"EUR"})", "invalid-params"},
        {"weather", R"({"lat":90,"lon":-180,"unit":"c"})", ""},
        {"weather", R"({"lat":-90,"lon":180,"unit":"f"})", ""},
        {"weather", R"({"lat":90.00001,"lon":0,"unit":"c"})", "invalid-latitude"},
        {"weather", R"({"lat":91,"lon":181,"unit":"x"})", "invalid-latitude"},
        {"weather", R"({"lat":10,"lon":181,"unit":"x"})", "invalid-longitude"},
        {"weather", R"({"lat":10,"lon":180.00001,"unit":"c"})", "invalid-longitude"},
        {"weather", R"({"lat":10,"lon":10,"unit":"C"})", "invalid-unit"},
        {"weather", R"({"lat":10,"lon":10,"unit":"celsius"})", "invalid-unit"},
        {"weather", R"({"lat":1e400,"lon":10,"unit":"c"})", "invalid-params"},
        {"weather", R"({"lat":"10","lon":10,"unit":"c"})", "invalid-params"},
        {"weather", R"([10,10,"c"])", ""},
        {"weather", R"([10,10])", "invalid-params"},
    };
    for (const auto& c : cases) {
        // A new Service for each row: a request or a cached forecast left by an earlier row would
        // spoil the checks on the log below.
        Service service;
        const std::string reply = service.reply(c.kind, c.params);
        if (c.code.empty()) {
            // Accepted rows are checked by the start of the reply alone, since the exact forms
            // have a test of their own. The log must then hold at least one request.
            EXPECT_TRUE(reply.starts_with(R"({"ok":true)")) << c.kind << " " << c.params << ": " << reply;
            EXPECT_FALSE(service.requests.empty()) << c.kind << " " << c.params;
        } else {
            EXPECT_EQ(reply, failed(c.kind, c.code)) << c.params;
            EXPECT_TRUE(service.requests.empty()) << c.kind << " " << c.params;
        }
    }
}

// The no-break space counts as blank around a currency code. Coordinates are rounded to four
// decimals and trailing zeros are dropped: 38.70004 becomes 38.7 and -9.13995 becomes -9.14.
TEST(WidgetParameters, FxIsRequestedNormalisedAndWeatherAtFourDecimals) {
    Service service;
    static_cast<void>(service.reply("fx", R"({"base":"\u00a0eur ","targets":["usd","Gbp"]})"));
    static_cast<void>(service.reply("weather", R"({"lat":38.70004,"lon":-9.13995,"unit":"f"})"));
    // Stops the test here if the count is off, because the lines below index the log.
    ASSERT_EQ(service.requests.size(), 2u);
    EXPECT_EQ(service.requests[0].address, "https://rates.test/v1/latest?base=EUR&symbols=USD,GBP");
    EXPECT_EQ(service.requests[1].address,
              "https://forecast.test/weatherapi/locationforecast/2.0/compact?lat=38.7&lon=-9.14");
}

TEST(WidgetReplies, AreWrittenInTheirFixedFormForEachKind) {
    // MSFT alone is refused. One failed symbol does not fail the stocks reply: it is listed under
    // missing, and the rows keep the order asked for.
    Service service({{"MSFT", HttpAnswer{.status = 429, .host = "quote.test"}}});
    EXPECT_EQ(service.reply("stocks", R"({"symbols":["AAPL","MSFT","^GSPC"]})"),
              R"({"ok":true,"kind":"stocks","rows":[{"symbol":"AAPL","price":110.0,"changePct":10.0},)"
              R"({"symbol":"^GSPC","price":110.0,"changePct":10.0}],"missing":["MSFT"],"source":"Yahoo Finance",)"
              R"("note":"unofficial-delayed","cached":false})");
    // With nothing missing, the missing key is left out altogether rather than written as an empty
    // list.
    EXPECT_EQ(service.reply("stocks", R"({"symbols":["AAPL"]})"),
              R"({"ok":true,"kind":"stocks","rows":[{"symbol":"AAPL","price":110.0,"changePct":10.0}],)"
              R"("source":"Yahoo Finance","note":"unofficial-delayed","cached":false})");
    EXPECT_EQ(service.reply("crypto", R"({"symbols":["BTC"]})"),
              R"({"ok":true,"kind":"crypto","rows":[{"symbol":"BTC","price":50000.5}],"source":"Coinbase spot",)"
              R"("note":"spot-no-24h-change","cached":false})");
    EXPECT_EQ(service.reply("fx", R"({"base":"EUR","targets":["USD","GBP"]})"),
              R"({"ok":true,"kind":"fx","reading":{"base":"EUR","date":"2026-12-18","rates":{"GBP":0.83,"USD":1.05}},)"
              R"("source":"Frankfurter","note":"ecb-daily-reference","cached":false})");
    // Ends just before the value of cached, the one part in which the two weather replies differ.
    const std::string weather =
        R"({"ok":true,"kind":"weather","reading":{"tempC":14.5,"symbol":"rain","fetchedAt":"2026-12-19T12:00:00Z",)"
        R"("expiresAt":"Sat, 19 Dec 2026 12:30:00 GMT","validAt":"2026-12-19T12:00:00Z",)"
        R"("updatedAt":"2026-12-19T11:30:00Z"},"source":"MET Norway","cached":)";
    EXPECT_EQ(service.reply("weather", R"({"lat":38.7,"lon":-9.1,"unit":"c"})"), weather + "false}");
    // A hit on the entry stored by the call above: 38.70001 rounds to 38.7, and the unit does not
    // split the cache. The reply still gives tempC although the unit is "f".
    EXPECT_EQ(service.reply("weather", R"({"lat":38.70001,"lon":-9.1,"unit":"f"})"), weather + "true}");
    // Three stock symbols, one more stock symbol, one crypto, one fx and one forecast: 3 + 1 + 1 +
    // 1 + 1 = 7. Each symbol costs a request, while the two fx targets share one.
    EXPECT_EQ(service.requests.size(), 7u);  // the second forecast came from the cache
}

TEST(WidgetReplies, DataFailuresComeBackAsCodes) {
    // With every symbol failing, the code is that of the last one: AAPL's 503 gives way to MSFT's
    // 429, which reads rate-limited. Fx is stricter than stocks, as one absent rate fails the
    // whole reply. An answer whose host is not the one asked counts as a redirect, even with a
    // good status and body.
    const struct {
        std::string_view name;
        std::vector<FakeClient::Script> scripts;
        std::string_view kind;
        std::string_view params;
        std::string_view code;
    } cases[] = {
        {"every symbol fails: the last failure",
         {{"AAPL", HttpAnswer{.status = 503, .host = "quote.test"}},
          {"MSFT", HttpAnswer{.status = 429, .host = "quote.test"}}},
         "stocks",
         R"({"symbols":["AAPL","MSFT"]})",
         "rate-limited"},
        {"no quote and no failure",
         {{"AAPL", ok_answer("quote.test", R"({"chart":{"result":[{"meta":{"regularMarketPrice":0}}]}})")}},
         "stocks",
         R"({"symbols":["AAPL"]})",
         "no-quote"},
        {"spot price as a number",
         {{"BTC", ok_answer("crypto.test", R"({"data":{"amount":5}})")}},
         "crypto",
         R"({"symbols":["BTC"]})",
         "no-quote"},
        {"rates from another host",
         {{"rates.test", ok_answer("localhost", std::string(rates_body))}},
         "fx",
         R"({"base":"EUR","targets":["USD"]})",
         "unexpected-redirect"},
        {"a missing rate",
         {{"rates.test", ok_answer("rates.test", R"({"date":"2026-12-18","rates":{"USD":1.05}})")}},
         "fx",
         R"({"base":"EUR","targets":["USD","JPY"]})",
         "no-rates"},
        {"forecast refused",
         {{"forecast.test", HttpAnswer{.status = 500, .host = "forecast.test"}}},
         "weather",
         R"({"lat":1,"lon":2,"unit":"c"})",
         "provider-status-500"},
        {"forecast without steps",
         {{"forecast.test", ok_answer("forecast.test", R"({"properties":{}})")}},
         "weather",
         R"({"lat":1,"lon":2,"unit":"c"})",
         "no-forecast"},
        {"unreachable",
         {{"rates.test", std::unexpected("Couldn't connect to server")}},
         "fx",
         R"({"base":"EUR","targets":["USD"]})",
         "fetch-failed: Couldn't connect to server"},
    };
    for (const auto& c : cases) {
        // The row's scripts are copied in ahead of the defaults, so whatever a row does not
        // override still answers well.
        Service service(c.scripts);
        EXPECT_EQ(service.reply(c.kind, c.params), failed(c.kind, c.code)) << c.name;
    }
    // No client can be built here, so the failure arises before any script is consulted.
    Service service;
    service.client_fails = true;
    EXPECT_EQ(service.reply("crypto", R"({"symbols":["BTC"]})"), failed("crypto", "client-unavailable: no handle"));
}

}  // namespace
}  // namespace zelvo::widgets
