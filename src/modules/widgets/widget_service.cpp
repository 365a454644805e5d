/*
 * Answers one widget request: the kind selects a handler, which reads and checks the parameters,
 * builds a client, fetches, parses and fills the reply. The checks come before the client is
 * built, so a refused request sends nothing. Inside, each step passes a failure up as a short
 * code, and fetch_widget_data turns that code into an error reply at the end. Of the context's
 * pointers, the quote kinds use the monotonic clock and weather uses the cache and the wall clock;
 * these must be set for those kinds, while fx needs none of them.
 */
#include "modules/widgets/widget_service.hpp"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/json_read.hpp"
#include "core/json_write.hpp"
#include "core/result.hpp"
#include "core/text.hpp"
#include "core/text_case.hpp"

namespace zelvo::widgets {
namespace {

constexpr std::size_t max_watchlist = 8;
constexpr std::size_t max_targets = 6;

// The reader's own error is dropped, so callers see the same code whatever was wrong with the
// record.
template <class Params>
std::expected<Params, std::string> read_params(std::string_view params_json) {
    auto params = json::read_text<Params>(params_json);
    if (!params) return std::unexpected("invalid-params");
    return std::move(*params);
}

// Returns the normalised code, and callers must go on with that and not with their input: " eur "
// passes as "EUR".
std::expected<std::string, std::string> known_currency(std::string_view code) {
    std::string normalised = unicode_upper(trim_unicode_whitespace(code));
    if (std::ranges::find(currencies, normalised) == std::end(currencies)) return std::unexpected("unknown-currency");
    return normalised;
}

// Holds normalised codes only. Once validated, the targets are distinct, do not include the base,
// and number one to six.
struct FxRequest {
    std::string base{};
    std::vector<std::string> targets{};
};

std::expected<FxRequest, std::string> validate_fx(const FxParams& params) {
    FxRequest request{.base = TRY(known_currency(params.base))};
    for (const auto& given : params.targets) {
        std::string target = TRY(known_currency(given));
        // Compared after normalising, so "usd" next to "USD" counts as a repeat.
        if (target == request.base || std::ranges::find(request.targets, target) != request.targets.end())
            return std::unexpected("unknown-currency");
        request.targets.push_back(std::move(target));
    }
    // Eight currencies less the base leave seven possible targets, so a list of all seven passes
    // the loop and is refused here.
    if (request.targets.empty() || request.targets.size() > max_targets) return std::unexpected("unknown-currency");
    return request;
}

std::expected<WeatherParams, std::string> validate_weather(WeatherParams params) {
    // The isfinite test is needed because NaN compares false with everything and would pass the
    // range test.
    if (!std::isfinite(params.lat) || std::abs(params.lat) > 90) return std::unexpected("invalid-latitude");
    if (!std::isfinite(params.lon) || std::abs(params.lon) > 180) return std::unexpected("invalid-longitude");
    if (params.unit != "c" && params.unit != "f") return std::unexpected("invalid-unit");
    // Rounding follows the range check, so 90.00001 is refused and not rounded down to a valid 90.
    params.lat = std::round(params.lat * 10000) / 10000;
    params.lon = std::round(params.lon * 10000) / 10000;
    return params;
}

WidgetDataReply success(std::string_view kind, std::string_view source) {
    return {.ok = true, .kind = std::string(kind), .source = std::string(source)};
}

using Provider = QuoteBatch (*)(WidgetClient&, const Endpoints&, std::span<const std::string>, const Clock&);

// The shared path of stocks and crypto, which differ only in the allowed list, the provider and
// the labels.
std::expected<WidgetDataReply, std::string> quotes(std::string_view kind, std::string_view params_json,
                                                   std::span<const std::string_view> allowed, Provider provider,
                                                   std::string_view source, std::string_view note,
                                                   const WidgetContext& context) {
    auto params = TRY(read_params<SymbolListParams>(params_json));
    const auto symbols = TRY(validate_watchlist(std::move(params.symbols), allowed));
    const auto client = TRY(context.build_client(context.endpoints));
    QuoteBatch batch = provider(*client, context.endpoints, symbols, *context.monotonic);
    // One row is enough for a successful reply, and the batch's last error is then dropped. With
    // no row at all, that error becomes the reply's code.
    if (batch.rows.empty()) return std::unexpected(batch.last_error.value_or("no-quote"));
    WidgetDataReply reply = success(kind, source);
    reply.rows = std::move(batch.rows);
    // Left unset when nothing is missing, so the written reply omits the field instead of carrying
    // an empty list.
    if (!batch.missing.empty()) reply.missing = std::move(batch.missing);
    reply.note = std::string(note);
    return reply;
}

// Goes through the uncached fetch, so every valid call sends a request and the reply's `cached`
// stays false.
std::expected<WidgetDataReply, std::string> rates(std::string_view params_json, const WidgetContext& context) {
    const auto request = TRY(validate_fx(TRY(read_params<FxParams>(params_json))));
    const auto client = TRY(context.build_client(context.endpoints));
    const auto fetched =
        TRY(fetch_text(*client, context.endpoints, rates_url(context.endpoints, request.base, request.targets)));
    const auto reading = TRY(parse_rates(fetched.body, request.base, request.targets));
    WidgetDataReply reply = success("fx", "Frankfurter");
    reply.reading = WidgetReading{reading};
    reply.note = "ecb-daily-reference";
    return reply;
}

std::expected<WidgetDataReply, std::string> weather(std::string_view params_json, const WidgetContext& context) {
    const auto params = TRY(validate_weather(TRY(read_params<WeatherParams>(params_json))));
    // Built before the cache is consulted, so a failed build fails the call even when a fresh
    // entry exists.
    const auto client = TRY(context.build_client(context.endpoints));
    auto fetched =
        TRY(fetch_forecast_cached(*client, context.endpoints, forecast_url(context.endpoints, params.lat, params.lon),
                                  *context.cache, *context.now));
    // Only the expires text is moved out; the body stays in place while it is parsed, and the
    // cached flag is still read below.
    const auto reading = TRY(parse_forecast(fetched.body, std::move(fetched.expires), *context.now));
    WidgetDataReply reply = success("weather", "MET Norway");
    reply.reading = WidgetReading{reading};
    reply.cached = fetched.cached;
    return reply;
}

// Kinds are matched exactly, including case.
std::expected<WidgetDataReply, std::string> by_kind(std::string_view kind, std::string_view params_json,
                                                    const WidgetContext& context) {
    if (kind == "stocks")
        return quotes(kind, params_json, stock_watch_list, fetch_quotes, "Yahoo Finance", "unofficial-delayed",
                      context);
    if (kind == "crypto")
        return quotes(kind, params_json, crypto_watch_list, fetch_spot_prices, "Coinbase spot", "spot-no-24h-change",
                      context);
    if (kind == "fx") return rates(params_json, context);
    if (kind == "weather") return weather(params_json, context);
    return std::unexpected("unknown-kind");
}

}  // namespace

// Writes the record the variant holds directly, with no wrapper or tag around it.
json::Value json_write(json::For<WidgetReading>, const WidgetReading& reading) {
    return std::visit([](const auto& record) { return json::to_value(record); }, reading.reading);
}

// Reading, rows, missing, source and note stay unset and are therefore omitted when the reply is
// written.
WidgetDataReply widget_error_reply(std::string_view kind, std::string code) {
    return {.ok = false, .kind = std::string(kind), .error = std::move(code)};
}

std::expected<std::vector<std::string>, std::string> validate_watchlist(std::vector<std::string> symbols,
                                                                        std::span<const std::string_view> allowed) {
    // The same code covers both ends: an empty list and one with more than eight entries.
    if (symbols.empty() || symbols.size() > max_watchlist) return std::unexpected("empty-watchlist");
    for (auto it = symbols.begin(); it != symbols.end(); ++it) {
        // The second search covers only the entries before this one, so a hit means a repeat: in
        // BTC, ETH, BTC the third entry finds the first. Nothing is normalised here, unlike for
        // currencies, so "btc" is refused.
        if (std::ranges::find(allowed, *it) == allowed.end() || std::find(symbols.begin(), it, *it) != it)
            return std::unexpected("unknown-symbol");
    }
    return symbols;
}

// The kind is echoed as given, also when it is unknown.
WidgetDataReply fetch_widget_data(std::string_view kind, std::string_view params_json, const WidgetContext& context) {
    auto reply = by_kind(kind, params_json, context);
    if (!reply) return widget_error_reply(kind, std::move(reply).error());
    return std::move(*reply);
}

}  // namespace zelvo::widgets
