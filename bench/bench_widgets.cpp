// The widgets' work besides the network, at the largest body accepted (512 KiB): a weather call
// answered from a fresh forecast cache entry (the parameters read, the address built, the entry
// found and its forecast read into the reading and the reply written), and a chart answer read
// into its quote row. Aim: each under 5 ms, so a page of widgets refreshes without delay.
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "core/clock.hpp"
#include "core/json_write.hpp"
#include "modules/widgets/widget_fetch.hpp"
#include "modules/widgets/widget_providers.hpp"
#include "modules/widgets/widget_service.hpp"

namespace zelvo::widgets {
namespace {

// A JSON object of `prefix`, then `step` repeated while the whole stays within the cap, then `suffix`.
std::string padded_body(const std::string& prefix, const std::string& step, const std::string& suffix) {
    std::string body = prefix + step;
    while (body.size() + 1 + step.size() + suffix.size() <= max_body_bytes) body += "," + step;
    return body + suffix;
}

class NoNetwork final : public WidgetClient {
public:
    std::expected<HttpAnswer, std::string> get(const std::string&, std::span<const std::string>) override {
        return std::unexpected("the benchmark sends no request");
    }
};

void cached_forecast_reply(benchmark::State& bench) {
    const Endpoints endpoints{.forecast = "https://forecast.bench"};
    const std::string body = padded_body(
        R"({"type":"Feature","properties":{"meta":{"updated":"2026-12-19T11:30:00Z"},"timeseries":[)",
        R"({"time":"2026-12-19T12:00:00Z","data":{"instant":{"details":{"air_pressure_at_sea_level":1012.3,)"
        R"("air_temperature":14.5,"cloud_area_fraction":80.1,"relative_humidity":77.2,"wind_from_direction":200.4,)"
        R"("wind_speed":4.1}},"next_1_hours":{"summary":{"symbol_code":"rain"},"details":{"precipitation_amount":0.4}},)"
        R"("next_6_hours":{"summary":{"symbol_code":"cloudy"},"details":{"precipitation_amount":1.2}}}})",
        "]}}");
    ForecastCache cache;
    cache.store(forecast_url(endpoints, 38.7, -9.1), {.body = body, .expires = "Fri, 31 Dec 9999 23:59:59 GMT"});
    const ManualClock clock(1'797'681'600'000);
    const WidgetContext context{
        .endpoints = endpoints,
        .build_client = [](const Endpoints&) -> std::expected<std::unique_ptr<WidgetClient>, std::string> {
            return std::make_unique<NoNetwork>();
        },
        .cache = &cache,
        .now = &clock,
        .monotonic = &clock,
    };
    for (auto _ : bench) {
        const WidgetDataReply reply = fetch_widget_data("weather", R"({"lat":38.7,"lon":-9.1,"unit":"c"})", context);
        if (!reply.ok || !reply.cached) {
            bench.SkipWithError("the forecast did not come from the cache");
            break;
        }
        benchmark::DoNotOptimize(json::write_compact(json::to_value(reply)));
    }
    bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * body.size()));
}
BENCHMARK(cached_forecast_reply)->Unit(benchmark::kMillisecond);

void parse_largest_quote(benchmark::State& bench) {
    const std::string body =
        padded_body(R"({"chart":{"result":[{"meta":{"currency":"USD","symbol":"AAPL","regularMarketPrice":187.5,)"
                    R"("chartPreviousClose":185.25},"timestamp":[)",
                    "1797681600", "]}],\"error\":null}}");
    for (auto _ : bench) {
        auto row = parse_chart(body, "AAPL");
        if (!row || !row->change_pct) {
            bench.SkipWithError("the chart answer did not read");
            break;
        }
        benchmark::DoNotOptimize(row);
    }
    bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * body.size()));
}
BENCHMARK(parse_largest_quote)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelvo::widgets
