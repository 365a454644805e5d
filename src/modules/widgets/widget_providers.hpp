#pragma once
// One provider per data service: the request addresses, the reading of each answer into rows or
// a reading, and the quote loop with its time budget.
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/json_table.hpp"
#include "modules/widgets/widget_fetch.hpp"

namespace zelvo::widgets {

// A quote loop starts no further symbol once this much has passed since it began.
inline constexpr std::uint64_t quote_budget_ms = 24'000;

struct QuoteRow {
    std::string symbol{};  // as requested, never the encoded form
    double price = 0;
    std::optional<double> change_pct{};  // left out when absent (always for crypto)
};
constexpr auto json_record(json::For<QuoteRow>) {
    using json::field;
    return json::record("QuoteRow", field("symbol", &QuoteRow::symbol), field("price", &QuoteRow::price),
                        field("changePct", &QuoteRow::change_pct, json::IfAbsent::Omit));
}

struct QuoteBatch {
    std::vector<QuoteRow> rows{};
    std::vector<std::string> missing{};
    std::optional<std::string> last_error{};
};

struct FxReading {
    std::string base{};
    std::string date{};
    std::map<std::string, double> rates{};  // keys in ascending byte order
};
constexpr auto json_record(json::For<FxReading>) {
    using json::field;
    return json::record("FxReading", field("base", &FxReading::base), field("date", &FxReading::date),
                        field("rates", &FxReading::rates));
}

struct WeatherReading {
    double temp_c = 0;
    std::string symbol{};
    std::string fetched_at{};
    std::optional<std::string> expires_at{};  // null when absent
    std::optional<std::string> valid_at{};
    std::optional<std::string> updated_at{};
};
constexpr auto json_record(json::For<WeatherReading>) {
    using json::field;
    using W = WeatherReading;
    return json::record("WeatherReading", field("tempC", &W::temp_c), field("symbol", &W::symbol),
                        field("fetchedAt", &W::fetched_at), field("expiresAt", &W::expires_at),
                        field("validAt", &W::valid_at), field("updatedAt", &W::updated_at));
}

// One symbol's row, or the failure code.
using QuoteFetch = std::function<std::expected<QuoteRow, std::string>(const std::string& symbol)>;

// Requests the symbols one after the other; a failing symbol goes to `missing`, and once more
// than the budget has passed on `clock` every symbol left goes there too.
[[nodiscard]] QuoteBatch run_quote_loop(std::span<const std::string> symbols, const QuoteFetch& fetch,
                                        const Clock& clock);

// "^" as %5E, "." as %2E, "=" as %3D; nothing else changes.
[[nodiscard]] std::string encode_symbol(std::string_view symbol);
[[nodiscard]] std::string quote_url(const Endpoints& endpoints, std::string_view symbol);
[[nodiscard]] std::string spot_url(const Endpoints& endpoints, std::string_view code);
[[nodiscard]] std::string rates_url(const Endpoints& endpoints, std::string_view base,
                                    std::span<const std::string> targets);
// Rounded to 4 decimals, trailing zeros and point cut: 38.7, 10, 41.1234, -0.
[[nodiscard]] std::string format_coordinate(double value);
[[nodiscard]] std::string forecast_url(const Endpoints& endpoints, double latitude, double longitude);

[[nodiscard]] std::expected<QuoteRow, std::string> parse_chart(std::string_view body, const std::string& symbol);
[[nodiscard]] std::expected<QuoteRow, std::string> parse_spot(std::string_view body, const std::string& code);
[[nodiscard]] std::expected<FxReading, std::string> parse_rates(std::string_view body, const std::string& base,
                                                                std::span<const std::string> targets);
// `now` gives fetchedAt.
[[nodiscard]] std::expected<WeatherReading, std::string> parse_forecast(std::string_view body,
                                                                        std::optional<std::string> expires,
                                                                        const WallClock& now);

// The stocks and crypto providers over the call's client.
[[nodiscard]] QuoteBatch fetch_quotes(WidgetClient& client, const Endpoints& endpoints,
                                      std::span<const std::string> symbols, const Clock& clock);
[[nodiscard]] QuoteBatch fetch_spot_prices(WidgetClient& client, const Endpoints& endpoints,
                                           std::span<const std::string> codes, const Clock& clock);

}  // namespace zelvo::widgets
