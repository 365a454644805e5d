#pragma once
// The fetch layer of the widgets: one GET to one of the four data services through a client the
// call hands in, the checks on what answered, and the process-wide forecast cache.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/clock.hpp"
#include "core/poisonable.hpp"
#include "modules/widgets/widget_settings.hpp"

namespace zelvo::widgets {

// The largest body accepted, announced or read.
inline constexpr std::size_t max_body_bytes = 524'288;

// One answer as the client received it. The client reads at most max_body_bytes + 1 bytes of
// the body, and none when the status is outside 200 to 299 or the announced length is above the
// cap.
struct HttpAnswer {
    long status = 0;
    std::string host{};  // the host of the address that answered; empty when it has none
    std::optional<std::uint64_t> announced_length{};
    std::optional<std::string> expires{};  // the first value of each header, its bytes as received
    std::optional<std::string> last_modified{};
    std::expected<std::string, std::string> body{};  // or the description of the read failure
};

// The port through which every request leaves: one GET with the client's own headers and the
// extra lines given ("name: value"). Fails with a description when the request cannot be sent
// or no answer head arrives in time.
class WidgetClient {
public:
    virtual ~WidgetClient() = default;
    [[nodiscard]] virtual std::expected<HttpAnswer, std::string> get(const std::string& address,
                                                                     std::span<const std::string> headers) = 0;
};

struct FetchedText {
    std::string body{};
    std::optional<std::string> expires{};
    std::optional<std::string> last_modified{};
};

// What a provider gets back: the body, its expires header, and whether it came from the cache.
struct Fetched {
    std::string body{};
    std::optional<std::string> expires{};
    bool cached = false;
};

using ForecastCacheEntry = FetchedText;

// Full request address (compared exactly) to its last answer; at most 32 entries. Which entry
// makes room for a new one is the map's own iteration order.
class ForecastCache {
public:
    static constexpr std::size_t max_entries = 32;

    [[nodiscard]] std::optional<ForecastCacheEntry> find(const std::string& address);
    void store(const std::string& address, ForecastCacheEntry entry);
    [[nodiscard]] std::size_t size();
    void poison_for_test() { entries_.poison_for_test(); }

private:
    Poisonable<std::unordered_map<std::string, ForecastCacheEntry>> entries_;
};

// The one cache of the process, created empty at first use.
[[nodiscard]] ForecastCache& process_forecast_cache();

// The host whose answers a request to `address` accepts: the first endpoint host (forecast,
// quote, rates) found in the address, else the crypto endpoint's.
[[nodiscard]] std::string expected_host(std::string_view address, const Endpoints& endpoints);

// A header value kept only when every byte is visible ASCII or a tab.
[[nodiscard]] std::optional<std::string> visible_header(const std::optional<std::string>& value);

[[nodiscard]] std::expected<FetchedText, std::string> read_limited_body(const HttpAnswer& answer,
                                                                        std::string_view expected_host);

// Uncached GET, for quotes, spot prices and rates.
[[nodiscard]] std::expected<Fetched, std::string> fetch_text(WidgetClient& client, const Endpoints& endpoints,
                                                             const std::string& address);

// GET through `cache`, fresh while its expires lies ahead of `now`, revalidated with
// if-modified-since otherwise. A failure never serves or changes the cached entry.
[[nodiscard]] std::expected<Fetched, std::string> fetch_forecast_cached(WidgetClient& client,
                                                                        const Endpoints& endpoints,
                                                                        const std::string& address,
                                                                        ForecastCache& cache, const WallClock& now);

// Unix milliseconds of an RFC 2822 date-time (HTTP dates among them), or nothing.
[[nodiscard]] std::optional<std::int64_t> read_rfc2822_ms(std::string_view text);

}  // namespace zelvo::widgets
