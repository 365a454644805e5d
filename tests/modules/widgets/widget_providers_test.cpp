/*
 * Checks the step from provider answers to widget rows: building each service's address, parsing
 * its JSON, and running a watchlist within a time budget. The parsers are fed literal bodies and
 * need no client, so their tables concentrate on fields that are missing, of the wrong type or out
 * of range. They separate a body that is not JSON, "invalid-body", from JSON that lacks the needed
 * data, which gets an error of its own kind. The loop is driven by a manual clock, and the last
 * test joins addresses, client, parser and loop.
 */
#include "modules/widgets/widget_providers.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "core/json.hpp"
#include "core/json_write.hpp"
#include "fake_client.hpp"

namespace zelvo::widgets {
namespace {

using testing::FakeClient;
using testing::fixture_endpoints;
using testing::ok_answer;
using testing::Request;

// Writes the parsed row as compact JSON, so one string compares every field written, including
// which optional ones are left out and which are null.
template <class T>
std::string outcome_of(const std::expected<T, std::string>& parsed) {
    if (!parsed) return parsed.error();
    return json::write_compact(json::to_value(*parsed)).value();
}

// Symbols have even the dot encoded, so "SAP.DE" becomes "SAP%2EDE", while the comma between rate
// targets stays as it is.
TEST(Addresses, EncodeSymbolsAndWriteCoordinatesShort) {
    const Endpoints endpoints = fixture_endpoints();
    EXPECT_EQ(quote_url(endpoints, "^GSPC"), "https://quote.test/v8/finance/chart/%5EGSPC?range=1d&interval=1d");
    EXPECT_EQ(quote_url(endpoints, "SAP.DE"), "https://quote.test/v8/finance/chart/SAP%2EDE?range=1d&interval=1d");
    EXPECT_EQ(encode_symbol("EUR=X^.="), "EUR%3DX%5E%2E%3D");
    EXPECT_EQ(spot_url(endpoints, "BTC"), "https://crypto.test/v2/prices/BTC-USD/spot");
    const std::vector<std::string> targets{"USD", "GBP"};
    EXPECT_EQ(rates_url(endpoints, "EUR", targets), "https://rates.test/v1/latest?base=EUR&symbols=USD,GBP");

    // At most four decimals, with trailing zeros cut: 41.123449 becomes 41.1234, and -9.10004
    // rounds to -9.1000 and then shortens to -9.1. The sign survives rounding to zero, so -0.00001
    // gives "-0".
    const struct {
        double value;
        std::string_view text;
    } coordinates[] = {
        {38.7, "38.7"}, {10, "10"},   {41.123449, "41.1234"}, {-0.00001, "-0"},
        {0, "0"},       {-90, "-90"}, {180, "180"},           {-9.10004, "-9.1"},
    };
    for (const auto& c : coordinates) EXPECT_EQ(format_coordinate(c.value), c.text) << c.value;
    EXPECT_EQ(forecast_url(endpoints, 38.7, -9.1),
              "https://forecast.test/weatherapi/locationforecast/2.0/compact?lat=38.7&lon=-9.1");
}

// The change is a percentage of the previous close: (110 - 100) / 100 gives 10.0. A close that is
// missing, zero or a text only leaves the change out, while a price that is missing, a text or not
// above zero refuses the quote. The symbol comes from the caller, not from the body.
TEST(ParseChart, TakesThePriceAndTheChangeAgainstThePreviousClose) {
    const struct {
        std::string_view body;
        std::string outcome;
    } cases[] = {
        {R"({"chart":{"result":[{"meta":{"regularMarketPrice":110,"chartPreviousClose":100}}]}})",
         R"({"symbol":"^GSPC","price":110.0,"changePct":10.0})"},
        {R"({"chart":{"result":[{"meta":{"regularMarketPrice":187.5}}]}})", R"({"symbol":"^GSPC","price":187.5})"},
        {R"({"chart":{"result":[{"meta":{"regularMarketPrice":5,"chartPreviousClose":0}}]}})",
         R"({"symbol":"^GSPC","price":5.0})"},
        {R"({"chart":{"result":[{"meta":{"regularMarketPrice":5,"chartPreviousClose":"4"}}]}})",
         R"({"symbol":"^GSPC","price":5.0})"},
        {R"({"chart":{"result":[{"meta":{"regularMarketPrice":0}}]}})", "no-quote"},
        {R"({"chart":{"result":[{"meta":{"regularMarketPrice":-1}}]}})", "no-quote"},
        {R"({"chart":{"result":[{"meta":{"regularMarketPrice":"110"}}]}})", "no-quote"},
        {R"({"chart":{"result":[{"meta":{}}]}})", "no-quote"},
        {R"({"chart":{"result":[]}})", "no-quote"},
        {R"({"chart":{"result":null,"error":{"code":"Not Found"}}})", "no-quote"},
        {"<html>", "invalid-body"},
        {R"({"a":1}{"b":2})", "invalid-body"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome_of(parse_chart(c.body, "^GSPC")), c.outcome) << c.body;
}

// A JSON number is refused even when its value would do. The text must be a finite decimal above
// zero from end to end: "+1.5e3" gives 1500, but "12 USD" has a tail, "+-3" has two signs and
// "1e999" does not fit a double.
TEST(ParseSpot, TakesTheAmountOnlyAsADecimalText) {
    const struct {
        std::string_view body;
        std::string outcome;
    } cases[] = {
        {R"({"data":{"amount":"50000.12","base":"BTC","currency":"USD"}})", R"({"symbol":"BTC","price":50000.12})"},
        {R"({"data":{"amount":"+1.5e3"}})", R"({"symbol":"BTC","price":1500.0})"},
        {R"({"data":{"amount":50000}})", "no-quote"},
        {R"({"data":{"amount":"0"}})", "no-quote"},
        {R"({"data":{"amount":"-3"}})", "no-quote"},
        {R"({"data":{"amount":"inf"}})", "no-quote"},
        {R"({"data":{"amount":"nan"}})", "no-quote"},
        {R"({"data":{"amount":"1e999"}})", "no-quote"},
        {R"({"data":{"amount":"12 USD"}})", "no-quote"},
        {R"({"data":{"amount":"+-3"}})", "no-quote"},
        {R"({"data":{}})", "no-quote"},
        {"", "invalid-body"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome_of(parse_spot(c.body, "BTC")), c.outcome) << c.body;
}

// The result is all or nothing: one requested rate that is missing, zero or a text refuses the
// lot, so a widget never shows half a table. Rates nobody asked for, such as JPY, are dropped. The
// base is the caller's EUR although the first body says USD.
TEST(ParseRates, NeedsTheDateAndEveryRequestedRate) {
    const std::vector<std::string> targets{"USD", "GBP"};
    const struct {
        std::string_view body;
        std::string outcome;
    } cases[] = {
        {R"({"amount":1.0,"base":"USD","date":"2026-12-18","rates":{"USD":1.05,"GBP":0.83,"JPY":160}})",
         R"({"base":"EUR","date":"2026-12-18","rates":{"GBP":0.83,"USD":1.05}})"},
        {R"({"date":"2026-12-18","rates":{"USD":1.05}})", "no-rates"},
        {R"({"date":"2026-12-18","rates":{"USD":1.05,"GBP":0}})", "no-rates"},
        {R"({"date":"2026-12-18","rates":{"USD":1.05,"GBP":"0.83"}})", "no-rates"},
        {R"({"date":20261218,"rates":{"USD":1.05,"GBP":0.83}})", "no-rates"},
        {R"([1,2])", "no-rates"},
        {"{", "invalid-body"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome_of(parse_rates(c.body, "EUR", targets)), c.outcome) << c.body;
}

// Only the temperature is required. The summary is taken from the next hour, else from the next
// six, so "rain" wins over "cloudy" and "snow" over "fog"; without a usable code the symbol is
// "fair". Times that are missing or not text become null.
TEST(ParseForecast, ReadsTheFirstStepAndTheNearestSummary) {
    // Supplies fetchedAt alone; the quarter second shows that the fraction is kept. The expiry is
    // passed through as the header's text.
    const ManualClock clock(1'797'681'600'250);  // 2026-12-19T12:00:00.25Z
    const struct {
        std::string_view body;
        std::optional<std::string> expires;
        std::string outcome;
    } cases[] = {
        {R"({"properties":{"meta":{"updated_at":"x","updated":"2026-12-19T11:30:00Z"},"timeseries":[{"time":"2026-12-19T12:00:00Z","data":{"instant":{"details":{"air_temperature":14.2}},"next_1_hours":{"summary":{"symbol_code":"rain"}},"next_6_hours":{"summary":{"symbol_code":"cloudy"}}}},{"time":"later"}]}})",
         "Sat, 19 Dec 2026 12:30:00 GMT",
         R"({"tempC":14.2,"symbol":"rain","fetchedAt":"2026-12-19T12:00:00.25Z","expiresAt":"Sat, 19 Dec 2026 12:30:00 GMT","validAt":"2026-12-19T12:00:00Z","updatedAt":"2026-12-19T11:30:00Z"})"},
        {R"({"properties":{"timeseries":[{"data":{"instant":{"details":{"air_temperature":-3}},"next_6_hours":{"summary":{"symbol_code":"snow"}},"next_12_hours":{"summary":{"symbol_code":"fog"}}}}]}})",
         std::nullopt,
         R"({"tempC":-3.0,"symbol":"snow","fetchedAt":"2026-12-19T12:00:00.25Z","expiresAt":null,"validAt":null,"updatedAt":null})"},
        {R"({"properties":{"timeseries":[{"time":7,"data":{"instant":{"details":{"air_temperature":1}},"next_1_hours":{"summary":{"symbol_code":3}}}}]}})",
         std::nullopt,
         R"({"tempC":1.0,"symbol":"fair","fetchedAt":"2026-12-19T12:00:00.25Z","expiresAt":null,"validAt":null,"updatedAt":null})"},
        {R"({"properties":{"timeseries":[{"data":{"instant":{"details":{"air_temperature":"1"}}}}]}})", std::nullopt,
         "no-forecast"},
        {R"({"properties":{"timeseries":[{"data":{"instant":{"details":{}}}}]}})", std::nullopt, "no-forecast"},
        {R"({"properties":{"timeseries":[]}})", std::nullopt, "no-forecast"},
        {R"({"type":"Feature"})", std::nullopt, "no-forecast"},
        {"not json", std::nullopt, "invalid-body"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome_of(parse_forecast(c.body, c.expires, clock)), c.outcome) << c.body;
}

// Each symbol takes `step_ms` on the manual clock; the ones named in `failing` fail.
struct Timed {
    // The same clock the loop reads, so advancing it here is what uses up the budget.
    ManualClock* clock;
    std::uint64_t step_ms;
    std::vector<std::string> failing;
    // Points to the test's list, since the call operator is const and the test reads the list
    // after the loop.
    std::vector<std::string>* asked;

    // Records the symbol and spends its time before deciding on failure, so a failed symbol counts
    // as asked and costs as much as a good one.
    std::expected<QuoteRow, std::string> operator()(const std::string& symbol) const {
        asked->push_back(symbol);
        clock->advance_ms(step_ms);
        if (std::ranges::find(failing, symbol) != failing.end()) return std::unexpected("provider-status-500");
        return QuoteRow{.symbol = symbol, .price = 1};
    }
};

// The budget is checked before a symbol starts and does not interrupt one under way. At 12 s each,
// symbols start at 0, 12 and 24 s, and the fourth would start at 36 s. The missing list holds
// failed and unstarted symbols in the order requested. The deadline becomes the last error only if
// no symbol failed before it.
TEST(QuoteLoop, StartsNoSymbolOnceTheBudgetHasPassed) {
    const std::vector<std::string> symbols{"A", "B", "C", "D", "E", "F", "G", "H"};
    const struct {
        std::string_view name;
        std::uint64_t step_ms;
        std::vector<std::string> failing;
        std::size_t asked;
        std::size_t rows;
        std::vector<std::string> missing;
        std::optional<std::string> last_error;
    } cases[] = {
        {"5 s each: the fifth starts at 20 s, the sixth would at 25 s",
         5'000,
         {},
         5,
         5,
         {"F", "G", "H"},
         "watchlist-deadline"},
        {"a real failure stays the last error", 5'000, {"B"}, 5, 4, {"B", "F", "G", "H"}, "provider-status-500"},
        {"exactly 24 s still starts the next", 12'000, {}, 3, 3, {"D", "E", "F", "G", "H"}, "watchlist-deadline"},
        {"quick: every symbol", 10, {"C", "H"}, 8, 6, {"C", "H"}, "provider-status-500"},
        {"all well", 10, {}, 8, 8, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        // Starts at 1 s and not at 0, so the budget must count from the start of the loop: in the
        // 12 s case the third symbol starts at 25'000 on this clock, which is 24 s into the loop.
        ManualClock clock(1'000);
        std::vector<std::string> asked;
        const auto batch = run_quote_loop(symbols, Timed{&clock, c.step_ms, c.failing, &asked}, clock);
        EXPECT_EQ(asked.size(), c.asked) << c.name;
        EXPECT_EQ(batch.rows.size(), c.rows) << c.name;
        EXPECT_EQ(batch.missing, c.missing) << c.name;
        EXPECT_EQ(batch.last_error, c.last_error) << c.name;
    }
}

TEST(FetchQuotes, AskEachSymbolEncodedAndKeepTheRequestedSymbol) {
    std::vector<Request> requests;
    // The scripts match only encoded symbols. A raw "^GSPC" in the address would find no script
    // and fail.
    FakeClient client(
        {{"%5EGSPC", ok_answer("quote.test", R"({"chart":{"result":[{"meta":{"regularMarketPrice":5000}}]}})")},
         {"SAP%2EDE", HttpAnswer{.status = 404, .host = "quote.test"}}},
        &requests);
    // Nothing advances this clock, so the budget cannot cut the batch short and the one missing
    // symbol is due to its 404.
    const ManualClock clock;
    const std::vector<std::string> symbols{"^GSPC", "SAP.DE"};
    const auto batch = fetch_quotes(client, fixture_endpoints(), symbols, clock);
    ASSERT_EQ(batch.rows.size(), 1u);
    // The row carries the symbol as requested, not the encoded form from the address, so a caller
    // can match rows to its own list.
    EXPECT_EQ(batch.rows[0].symbol, "^GSPC");
    EXPECT_EQ(batch.missing, std::vector<std::string>{"SAP.DE"});
    EXPECT_EQ(batch.last_error, "provider-status-404");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].address, "https://quote.test/v8/finance/chart/SAP%2EDE?range=1d&interval=1d");
}

}  // namespace
}  // namespace zelvo::widgets
