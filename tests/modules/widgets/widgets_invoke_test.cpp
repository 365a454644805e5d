// get_widget_data through the real zelvo-invoke, its services pointed at 127.0.0.1.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "fixture_services.hpp"
#include "support/test_support.hpp"
#include "support/zelvo_invoke_run.hpp"

namespace zelvo::widgets {
namespace {

// Builds one command line for the process. The parameters travel as a JSON string inside JSON, so
// their quotation marks need escaping: ["BTC"] is sent as [\"BTC\"].
std::string widget_call(std::string_view kind, std::string_view params) {
    std::string quoted;
    for (char c : params) {
        // Quotation marks and backslashes are the two characters escaped, so params must hold no
        // line breaks or other control characters. The kind is pasted in as it stands.
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return R"({"cmd":"get_widget_data","args":{"kind":")" + std::string(kind) + R"(","paramsJson":")" + quoted +
           R"("}})";
}

// Every service at `base`.
zelvo::testing::Environment services_at(const std::string& base) {
    // One base address can serve all four because their paths differ: /weatherapi/,
    // /v8/finance/chart/, /v1/latest and /v2/prices/.
    return {{"ZELVO_WIDGET_FORECAST_ENDPOINT", base},
            {"ZELVO_WIDGET_QUOTE_ENDPOINT", base},
            {"ZELVO_WIDGET_RATES_ENDPOINT", base},
            {"ZELVO_WIDGET_CRYPTO_ENDPOINT", base}};
}

// Two layers of result are told apart. A widget fault is a successful command whose inner object
// says ok false, while a missing argument fails the command itself and gives err.
TEST(WidgetsInvoke, AnswersFaultsInTheReplyAndOnlyArgumentsAsFailures) {
    zelvo::testing::TempDir data;
    // Nothing listens on port 1: every request fails to connect.
    const auto lines = zelvo::testing::invoke_lines(
        data.path(),
        {widget_call("weather", R"({"lat":91,"lon":0,"unit":"c"})"), widget_call("Stocks", "not read"),
         widget_call("fx", R"({"base":"EUR","targets":["USD"]})"), R"({"cmd":"get_widget_data","args":{"kind":"fx"}})"},
        services_at("https://127.0.0.1:1"));
    // One line is expected for each command, in the order sent. The count is asserted first
    // because the lines are indexed below.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], R"({"ok":{"ok":false,"kind":"weather","error":"invalid-latitude","cached":false}})");
    EXPECT_EQ(lines[1], R"({"ok":{"ok":false,"kind":"Stocks","error":"unknown-kind","cached":false}})");
    // Compared by its start alone, since what follows fetch-failed is the transport's own wording.
    EXPECT_TRUE(lines[2].starts_with(R"({"ok":{"ok":false,"kind":"fx","error":"fetch-failed: )")) << lines[2];
    EXPECT_TRUE(lines[3].starts_with(R"({"err":"invalid args `paramsJson`)")) << lines[3];
}

// The same replies as with a fake client, but over real requests from the process to a local
// server. The last two calls also check that the forecast cache outlives a single command.
TEST(WidgetsInvoke, AnswersTheFourKindsFromTheServices) {
    using hub_fixture::Answer;
    testing::FixtureServices services;
    auto& server = services.server();
    // The caret of ^GSPC must arrive percent-encoded as %5E.
    server.script(
        "/v8/finance/chart/%5EGSPC?range=1d&interval=1d",
        {Answer{.body = R"({"chart":{"result":[{"meta":{"regularMarketPrice":110,"chartPreviousClose":100}}]}})"}});
    // The dot is encoded as well, as %2E. The 404 puts SAP.DE under missing while ^GSPC still gets
    // its row.
    server.script("/v8/finance/chart/SAP%2EDE?range=1d&interval=1d", {Answer{.status = 404}});
    server.script("/v2/prices/BTC-USD/spot", {Answer{.body = R"({"data":{"amount":"50000.5","currency":"USD"}})"}});
    // The call sends "eur" and "gbp", so this path shows the codes already upper-cased. Targets
    // keep the order asked for, USD then GBP, whereas the reply lists GBP first.
    server.script(
        "/v1/latest?base=EUR&symbols=USD,GBP",
        {Answer{.body = R"({"amount":1.0,"base":"EUR","date":"2026-12-18","rates":{"GBP":0.83,"USD":1.05}})"}});
    // The far-off Expires keeps the forecast fresh whatever the date on which the test runs. The
    // step has no next_1_hours, and the reply then gives the symbol as "fair".
    server.script(
        "/weatherapi/locationforecast/2.0/compact?lat=38.7&lon=-9.1",
        {Answer{.headers = {{"Expires", "Fri, 31 Dec 9999 23:59:59 GMT"}},
                .body = R"({"properties":{"meta":{"updated":"2026-12-19T11:30:00Z"},"timeseries":[{"time":)"
                        R"("2026-12-19T12:00:00Z","data":{"instant":{"details":{"air_temperature":14.5}}}}]}})"}});
    zelvo::testing::Environment environment = services_at(server.base_url());
    // Hands the process the path of the fixture's certificate authority, beside the endpoints that
    // point at its server.
    environment.emplace_back("ZELVO_TEST_HUB_CA", services.authority().string());
    zelvo::testing::TempDir data;
    const auto lines = zelvo::testing::invoke_lines(
        data.path(),
        {widget_call("stocks", R"({"symbols":["^GSPC","SAP.DE"]})"), widget_call("crypto", R"([["BTC"]])"),
         widget_call("fx", R"({"base":"eur","targets":["USD","gbp"]})"),
         widget_call("weather", R"({"lat":38.7,"lon":-9.1,"unit":"c"})"),
         widget_call("weather", R"({"lat":38.70001,"lon":-9.1,"unit":"f"})")},
        std::move(environment));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0],
              R"({"ok":{"ok":true,"kind":"stocks","rows":[{"symbol":"^GSPC","price":110.0,"changePct":10.0}],)"
              R"("missing":["SAP.DE"],"source":"Yahoo Finance","note":"unofficial-delayed","cached":false}})");
    EXPECT_EQ(lines[1], R"({"ok":{"ok":true,"kind":"crypto","rows":[{"symbol":"BTC","price":50000.5}],)"
                        R"("source":"Coinbase spot","note":"spot-no-24h-change","cached":false}})");
    EXPECT_EQ(lines[2], R"({"ok":{"ok":true,"kind":"fx","reading":{"base":"EUR","date":"2026-12-18",)"
                        R"("rates":{"GBP":0.83,"USD":1.05}},"source":"Frankfurter","note":"ecb-daily-reference",)"
                        R"("cached":false}})");
    for (std::size_t i : {3u, 4u}) {
        // Copies the inner object out of the parsed line, so it can be edited after the parsed
        // document is gone.
        auto reply = json::Value::parse(lines[i]).at("ok");
        const std::string fetched_at = reply.at("reading").at("fetchedAt").get<std::string>();
        // The fetch time changes from run to run, so its shape is checked instead: a text such as
        // 2026-12-19T12:00:00Z has 20 characters and ends in Z.
        EXPECT_TRUE(fetched_at.ends_with("Z") && fetched_at.size() >= 20) << fetched_at;
        // Must go before the comparison below, which is exact. That comparison also relies on
        // json::Value keeping the keys in the order they were read.
        reply["reading"].erase("fetchedAt");
        EXPECT_EQ(reply.dump(), std::string(R"({"ok":true,"kind":"weather","reading":{"tempC":14.5,"symbol":"fair",)"
                                            R"("expiresAt":"Fri, 31 Dec 9999 23:59:59 GMT","validAt":)"
                                            R"("2026-12-19T12:00:00Z","updatedAt":"2026-12-19T11:30:00Z"},)"
                                            R"("source":"MET Norway","cached":)") +
                                    (i == 3 ? "false}" : "true}"));
    }
    // The second forecast came from the cache of the same process.
    std::size_t forecasts = 0;
    // The other services share this server, so its requests are sorted out by path.
    for (const auto& request : server.requests()) forecasts += request.path.starts_with("/weatherapi/") ? 1 : 0;
    EXPECT_EQ(forecasts, 1u);
}

}  // namespace
}  // namespace zelvo::widgets
