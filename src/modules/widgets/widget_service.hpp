#pragma once
// The widget data service: the kind and its parameter record checked against the fixed lists
// and ranges, the kind's provider run over the fetch layer, and one reply record. Data failures
// come back in the reply, never as a failure of the call.
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tuple>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "core/clock.hpp"
#include "core/json.hpp"
#include "core/json_table.hpp"
#include "core/json_typescript.hpp"
#include "modules/widgets/widget_fetch.hpp"
#include "modules/widgets/widget_providers.hpp"

namespace zelvo::widgets {

struct SymbolListParams {
    std::vector<std::string> symbols{};
};
constexpr auto json_record(json::For<SymbolListParams>) {
    return json::record("SymbolListParams", json::field("symbols", &SymbolListParams::symbols))
        .with(json::ArrayForm::Accept);
}

struct FxParams {
    std::string base{};
    std::vector<std::string> targets{};
};
constexpr auto json_record(json::For<FxParams>) {
    return json::record("FxParams", json::field("base", &FxParams::base), json::field("targets", &FxParams::targets))
        .with(json::ArrayForm::Accept);
}

struct WeatherParams {
    double lat = 0;
    double lon = 0;
    std::string unit{};
};
constexpr auto json_record(json::For<WeatherParams>) {
    using json::field;
    return json::record("WeatherParams", field("lat", &WeatherParams::lat), field("lon", &WeatherParams::lon),
                        field("unit", &WeatherParams::unit))
        .with(json::ArrayForm::Accept);
}

// The reading of a successful fx or weather call, written as its record.
struct WidgetReading {
    std::variant<FxReading, WeatherReading> reading;
};
json::Value json_write(json::For<WidgetReading>, const WidgetReading& reading);
constexpr json::TypeScript json_typescript(json::For<WidgetReading>) {
    return {"WidgetReading", "FxReading | WeatherReading"};
}
constexpr auto json_typescript_uses(json::For<WidgetReading>) {
    return std::tuple<json::For<FxReading>, json::For<WeatherReading>>{};
}

struct WidgetDataReply {
    bool ok = false;
    std::string kind{};
    std::optional<WidgetReading> reading{};
    std::optional<std::vector<QuoteRow>> rows{};
    std::optional<std::vector<std::string>> missing{};
    std::optional<std::string> source{};
    std::optional<std::string> note{};
    std::optional<std::string> error{};
    bool cached = false;
};
constexpr auto json_record(json::For<WidgetDataReply>) {
    using json::field;
    using R = WidgetDataReply;
    constexpr auto omit = json::IfAbsent::Omit;
    return json::record("WidgetDataReply", field("ok", &R::ok), field("kind", &R::kind),
                        field("reading", &R::reading, omit), field("rows", &R::rows, omit),
                        field("missing", &R::missing, omit), field("source", &R::source, omit),
                        field("note", &R::note, omit), field("error", &R::error, omit), field("cached", &R::cached));
}

// What one call works with: the endpoints, a fresh client for the call, the forecast cache, the
// current time and the monotonic clock of the quote budget.
struct WidgetContext {
    Endpoints endpoints{};
    std::function<std::expected<std::unique_ptr<WidgetClient>, std::string>(const Endpoints&)> build_client{};
    ForecastCache* cache = nullptr;
    const WallClock* now = nullptr;
    const Clock* monotonic = nullptr;
};

inline constexpr std::string_view stock_watch_list[] = {"^GSPC", "^IXIC", "^GDAXI", "^FTSE",  "^N225",
                                                        "AAPL",  "MSFT",  "NVDA",   "SAP.DE", "EDP.LS"};
inline constexpr std::string_view crypto_watch_list[] = {"BTC", "ETH", "SOL", "ADA", "DOT", "LTC"};
inline constexpr std::string_view currencies[] = {"EUR", "USD", "GBP", "JPY", "CHF", "BRL", "CAD", "AUD"};

[[nodiscard]] WidgetDataReply widget_error_reply(std::string_view kind, std::string code);

// 1 to 8 entries, each one of `allowed` exactly and none repeated.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> validate_watchlist(
    std::vector<std::string> symbols, std::span<const std::string_view> allowed);

// Never fails: every fault is a reply with ok false and its code.
[[nodiscard]] WidgetDataReply fetch_widget_data(std::string_view kind, std::string_view params_json,
                                                const WidgetContext& context);

}  // namespace zelvo::widgets
