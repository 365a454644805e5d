/*
 * Builds the request addresses of the data services and reads their JSON answers into quote rows,
 * rates or a forecast. For stocks and crypto one loop takes the symbols in turn, with one uncached
 * GET and one parser call per symbol, and a failing symbol is noted in the batch while the rest go
 * on. Rates and forecasts are fetched by the caller, which passes the body to the matching parser.
 * The parsers share small readers that give nothing for an absent or unfitting value; the parser
 * then returns a short failure code or leaves an optional field empty. No state is kept between
 * calls.
 */
#include "modules/widgets/widget_providers.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/result.hpp"

namespace zelvo::widgets {
namespace {

// The value at `pointer`, or null when there is none.
const json::Value* at_pointer(const json::Value& root, const char* pointer) {
    // The result points into `root`, so the document must outlive it. The contains test comes
    // first because at() throws for a path that does not exist.
    const json::Value::json_pointer path(pointer);
    if (!root.contains(path)) return nullptr;
    return &root.at(path);
}
// Takes the pointers put together at run time, such as those for the forecast periods and the rate
// targets.
const json::Value* at_pointer(const json::Value& root, const std::string& pointer) {
    return at_pointer(root, pointer.c_str());
}

// A JSON number, integer or fraction, as a double.
std::optional<double> number_of(const json::Value* value) {
    if (value == nullptr) return std::nullopt;
    if (value->is_number()) return value->get<double>();
    if (json::is_big_integer(*value)) return json::big_integer_value(*value);
    return std::nullopt;
}

// Prices, rates and the previous close go through here, so zero, negative and non-finite numbers
// count as absent. That also lets parse_chart divide by the previous close.
std::optional<double> positive_number(const json::Value* value) {
    const auto number = number_of(value);
    if (!number || !std::isfinite(*number) || *number <= 0) return std::nullopt;
    return number;
}

std::optional<std::string> text_of(const json::Value* value) {
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

// Whatever the parser objects to, the caller sees the single code "invalid-body".
std::expected<json::Value, std::string> body_json(std::string_view body) {
    auto document = json::parse(body);
    if (!document) return std::unexpected("invalid-body");
    return std::move(*document).take_value();
}

// A decimal floating-point text: optional sign, digits with an optional fraction, an optional
// exponent; nothing else.
std::optional<double> decimal_text(std::string_view text) {
    // from_chars also reads "inf" and "nan", which are no decimal numbers, and no leading "+".
    if (text.find_first_not_of("0123456789.eE+-") != std::string_view::npos) return std::nullopt;
    // After the plus is cut, from_chars would accept the rest of "+-5" as -5, so a second sign is
    // refused here.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) return std::nullopt;
    }
    double value = 0;
    // The whole text must be used up: "1.2.3" stops after "1.2" and gives nothing. Empty text and
    // values beyond the range of a double, such as "1e999", come back as errors.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The search resumes behind the inserted text, so a replacement is never itself replaced. `from`
// must not be empty.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

using RowParser = std::expected<QuoteRow, std::string> (*)(std::string_view, const std::string&);
using SymbolAddress = std::string (*)(const Endpoints&, std::string_view);

// The quote loop with one GET per symbol and its answer read into a row.
QuoteBatch fetch_rows(WidgetClient& client, const Endpoints& endpoints, std::span<const std::string> symbols,
                      const Clock& clock, SymbolAddress address, RowParser parse) {
    return run_quote_loop(
        symbols,
        [&](const std::string& symbol) -> std::expected<QuoteRow, std::string> {
            // A failure leaves only this lambda. The loop then records the symbol as missing and
            // goes on with the next one.
            const auto fetched = TRY(fetch_text(client, endpoints, address(endpoints, symbol)));
            return parse(fetched.body, symbol);
        },
        clock);
}

}  // namespace

// Rows and missing symbols each keep the order of the request. An empty list gives an empty batch
// without an error.
QuoteBatch run_quote_loop(std::span<const std::string> symbols, const QuoteFetch& fetch, const Clock& clock) {
    const std::uint64_t start = clock.now_ms();
    QuoteBatch batch;
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        // The budget is looked at only between requests, so one already under way is not cut
        // short. At exactly 24000 ms another symbol still starts.
        if (clock.now_ms() - start > quote_budget_ms) {
            // The symbol at `i` has not been requested yet and goes along: with five symbols and
            // two done, three are added here.
            batch.missing.insert(batch.missing.end(), symbols.begin() + static_cast<std::ptrdiff_t>(i), symbols.end());
            // A real fetch or parse failure from an earlier symbol is kept in preference to the
            // deadline code.
            if (!batch.last_error) batch.last_error = "watchlist-deadline";
            return batch;
        }
        auto row = fetch(symbols[i]);
        if (row) {
            batch.rows.push_back(std::move(*row));
        } else {
            batch.missing.push_back(symbols[i]);
            // A later failure overwrites an earlier one, so the batch reports the last.
            batch.last_error = std::move(row).error();
        }
    }
    return batch;
}

// "^GSPC" becomes "%5EGSPC" and "SAP.DE" becomes "SAP%2EDE". The order of the steps does not
// matter, since no replacement contains a character that another step looks for.
std::string encode_symbol(std::string_view symbol) {
    std::string encoded(symbol);
    replace_all(encoded, "^", "%5E");
    replace_all(encoded, ".", "%2E");
    replace_all(encoded, "=", "%3D");
    return encoded;
}

std::string quote_url(const Endpoints& endpoints, std::string_view symbol) {
    return endpoints.quote + "/v8/finance/chart/" + encode_symbol(symbol) + "?range=1d&interval=1d";
}

std::string spot_url(const Endpoints& endpoints, std::string_view code) {
    return endpoints.crypto + "/v2/prices/" + std::string(code) + "-USD/spot";
}

// Base EUR with targets USD and GBP ends in "?base=EUR&symbols=USD,GBP".
std::string rates_url(const Endpoints& endpoints, std::string_view base, std::span<const std::string> targets) {
    std::string joined;
    for (const auto& target : targets) joined += (joined.empty() ? "" : ",") + target;
    return endpoints.rates + "/v1/latest?base=" + std::string(base) + "&symbols=" + joined;
}

std::string format_coordinate(double value) {
    std::array<char, 64> buffer{};
    // A latitude or longitude needs at most nine characters here, as in "-180.0000", well within
    // the buffer.
    const int length = std::snprintf(buffer.data(), buffer.size(), "%.4f", std::round(value * 10000) / 10000);
    // A negative length means that formatting failed and gives an empty text. The four decimals
    // are printed in full, so cutting zeros stops at the point at the latest: "10.0000" becomes
    // "10." and then "10", with the zero of the ten kept.
    std::string text(buffer.data(), static_cast<std::size_t>(std::max(length, 0)));
    while (text.ends_with('0')) text.pop_back();
    while (text.ends_with('.')) text.pop_back();
    return text;
}

// The address is also the key of the forecast cache, compared exactly. Coordinates that round
// alike therefore share one entry: 38.70001 and 38.7 both print as 38.7.
std::string forecast_url(const Endpoints& endpoints, double latitude, double longitude) {
    return endpoints.forecast + "/weatherapi/locationforecast/2.0/compact?lat=" + format_coordinate(latitude) +
           "&lon=" + format_coordinate(longitude);
}

std::expected<QuoteRow, std::string> parse_chart(std::string_view body, const std::string& symbol) {
    const auto root = TRY(body_json(body));
    const json::Value* meta = at_pointer(root, "/chart/result/0/meta");
    if (meta == nullptr || !meta->is_object()) return std::unexpected("no-quote");
    const auto member = [&](const char* name) { return meta->contains(name) ? &meta->at(name) : nullptr; };
    const auto price = positive_number(member("regularMarketPrice"));
    if (!price) return std::unexpected("no-quote");
    QuoteRow row{.symbol = symbol, .price = *price};
    // Without a usable previous close the row is still good and only lacks its change. A price of
    // 110 after a close of 100 gives 10 percent.
    if (const auto previous = positive_number(member("chartPreviousClose")))
        row.change_pct = (*price - *previous) / *previous * 100;
    return row;
}

std::expected<QuoteRow, std::string> parse_spot(std::string_view body, const std::string& code) {
    const auto root = TRY(body_json(body));
    // The amount is expected as a JSON string; a bare number there ends as "no-quote".
    const auto amount = text_of(at_pointer(root, "/data/amount"));
    const auto price = amount ? decimal_text(*amount) : std::nullopt;
    if (!price || !std::isfinite(*price) || *price <= 0) return std::unexpected("no-quote");
    return QuoteRow{.symbol = code, .price = *price};
}

std::expected<FxReading, std::string> parse_rates(std::string_view body, const std::string& base,
                                                  std::span<const std::string> targets) {
    const auto root = TRY(body_json(body));
    const auto date = root.is_object() && root.contains("date") ? text_of(&root.at("date")) : std::nullopt;
    if (!date) return std::unexpected("no-rates");
    FxReading reading{.base = base, .date = *date};
    for (const auto& target : targets) {
        // The target goes into the JSON pointer unescaped, so it must hold no "/" or "~". The fx
        // call passes only codes from the fixed currency list.
        const auto rate = positive_number(at_pointer(root, "/rates/" + target));
        // One absent or unusable rate fails the whole reading; a partial table is never returned.
        if (!rate) return std::unexpected("no-rates");
        reading.rates[target] = *rate;
    }
    return reading;
}

std::expected<WeatherReading, std::string> parse_forecast(std::string_view body, std::optional<std::string> expires,
                                                          const WallClock& now) {
    const auto root = TRY(body_json(body));
    const json::Value* step = at_pointer(root, "/properties/timeseries/0");
    if (step == nullptr) return std::unexpected("no-forecast");
    // Read with number_of and not positive_number, because zero and negative temperatures are
    // valid.
    const auto temperature = number_of(at_pointer(*step, "/data/instant/details/air_temperature"));
    if (!temperature || !std::isfinite(*temperature)) return std::unexpected("no-forecast");
    WeatherReading reading{.temp_c = *temperature, .symbol = "fair"};
    // The shortest period that has a symbol code wins. When none has one, the symbol stays "fair".
    for (const char* period : {"next_1_hours", "next_6_hours", "next_12_hours"}) {
        if (auto code = text_of(at_pointer(*step, std::string("/data/") + period + "/summary/symbol_code"))) {
            reading.symbol = std::move(*code);
            break;
        }
    }
    reading.valid_at = step->is_object() && step->contains("time") ? text_of(&step->at("time")) : std::nullopt;
    reading.updated_at = text_of(at_pointer(root, "/properties/meta/updated"));
    reading.expires_at = std::move(expires);
    // This is the time of parsing, also when the body came from the cache.
    reading.fetched_at = rfc3339_utc(std::chrono::system_clock::time_point(std::chrono::milliseconds(now.now_ms())));
    return reading;
}

QuoteBatch fetch_quotes(WidgetClient& client, const Endpoints& endpoints, std::span<const std::string> symbols,
                        const Clock& clock) {
    // The address builder and the parser must belong to the same service, since the parser knows
    // only that service's answer.
    return fetch_rows(client, endpoints, symbols, clock, quote_url, parse_chart);
}

QuoteBatch fetch_spot_prices(WidgetClient& client, const Endpoints& endpoints, std::span<const std::string> codes,
                             const Clock& clock) {
    return fetch_rows(client, endpoints, codes, clock, spot_url, parse_spot);
}

}  // namespace zelvo::widgets
