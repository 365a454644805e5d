/*
 * Fetches provider texts for the widgets, either directly or through a cache of forecasts keyed by
 * address. Both paths work out the expected host first, send the request, turn an unsuccessful
 * status into an error code, and only then check host, size and encoding. The cached path answers
 * from a fresh entry without a request, and otherwise asks the provider whether a stale one still
 * holds. Errors are short codes, some followed by a reason.
 */
#include "modules/widgets/widget_fetch.hpp"

#include <algorithm>
#include <vector>

#include "core/result.hpp"
#include "core/text.hpp"

namespace zelvo::widgets {
namespace {

// The host of "scheme://host[:port][/...]", without brackets' contents split; empty when none.
std::string host_of(std::string_view base) {
    const auto scheme_end = base.find("://");
    if (scheme_end != std::string_view::npos) base.remove_prefix(scheme_end + 3);
    base = base.substr(0, base.find_first_of("/?#"));
    if (const auto at = base.rfind('@'); at != std::string_view::npos) base.remove_prefix(at + 1);
    // A bracketed IPv6 host keeps its brackets and colons. If the closing bracket is missing,
    // find() gives npos, npos + 1 wraps to 0 and the host is empty.
    if (base.starts_with('[')) return std::string(base.substr(0, base.find(']') + 1));
    return std::string(base.substr(0, base.find(':')));
}

std::string status_code(long status) {
    if (status == 429) return "rate-limited";
    return "provider-status-" + std::to_string(status);
}

bool successful(long status) { return status >= 200 && status <= 299; }

}  // namespace

// Returns a copy, so the caller can use the entry after the lock is released. A lock that can't be
// taken counts as a miss and leads to a normal request.
std::optional<ForecastCacheEntry> ForecastCache::find(const std::string& address) {
    auto entries = entries_.lock();
    if (!entries) return std::nullopt;
    const auto found = (*entries)->find(address);
    if (found == (*entries)->end()) return std::nullopt;
    return found->second;
}

void ForecastCache::store(const std::string& address, ForecastCacheEntry entry) {
    auto entries = entries_.lock();
    if (!entries) return;
    // Room is made before the insertion, so the map doesn't grow past max_entries.
    if ((*entries)->size() >= max_entries) (*entries)->erase((*entries)->begin());
    (**entries)[address] = std::move(entry);
}

std::size_t ForecastCache::size() {
    auto entries = entries_.lock();
    return entries ? (*entries)->size() : 0;
}

ForecastCache& process_forecast_cache() {
    // Built on first use and shared by every caller in the process.
    static ForecastCache cache;
    return cache;
}

std::string expected_host(std::string_view address, const Endpoints& endpoints) {
    for (const std::string* base : {&endpoints.forecast, &endpoints.quote, &endpoints.rates}) {
        std::string host = host_of(*base);
        // An empty host must be skipped, because find() reports an empty string as present in any
        // address.
        if (!host.empty() && address.find(host) != std::string_view::npos) return host;
    }
    // Crypto is the fallback and is not looked for in the address.
    return host_of(endpoints.crypto);
}

// A value with any byte other than a tab or printable ASCII is dropped whole, not trimmed.
std::optional<std::string> visible_header(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    const bool visible = std::ranges::all_of(*value, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte == '\t' || (byte >= 32 && byte <= 126);
    });
    if (!visible) return std::nullopt;
    return value;
}

std::expected<FetchedText, std::string> read_limited_body(const HttpAnswer& answer, std::string_view expected_host) {
    // The empty check matters when the expected host is empty too: without it, the two would
    // match.
    if (answer.host.empty() || answer.host != expected_host) return std::unexpected("unexpected-redirect");
    // Tested before the body, so an oversized announcement is reported as such even if reading
    // also failed. The later size check covers answers that announced no length or too small a
    // one.
    if (answer.announced_length && *answer.announced_length > max_body_bytes)
        return std::unexpected("response-too-large");
    FetchedText text{.expires = visible_header(answer.expires), .last_modified = visible_header(answer.last_modified)};
    if (!answer.body) return std::unexpected("read-failed: " + answer.body.error());
    if (answer.body->size() > max_body_bytes) return std::unexpected("response-too-large");
    if (!is_valid_utf8(*answer.body)) return std::unexpected("invalid-body");
    text.body = *answer.body;
    return text;
}

std::expected<Fetched, std::string> fetch_text(WidgetClient& client, const Endpoints& endpoints,
                                               const std::string& address) {
    const std::string host = expected_host(address, endpoints);
    auto answer = client.get(address, {});
    if (!answer) return std::unexpected("fetch-failed: " + answer.error());
    if (!successful(answer->status)) return std::unexpected(status_code(answer->status));
    auto text = TRY(read_limited_body(*answer, host));
    return Fetched{.body = std::move(text.body), .expires = std::move(text.expires)};
}

std::expected<Fetched, std::string> fetch_forecast_cached(WidgetClient& client, const Endpoints& endpoints,
                                                          const std::string& address, ForecastCache& cache,
                                                          const WallClock& now) {
    const std::string host = expected_host(address, endpoints);
    const auto entry = cache.find(address);
    if (entry && entry->expires) {
        const auto expires_ms = read_rfc2822_ms(*entry->expires);
        // Only an expiry strictly in the future avoids the request. An entry with no date or an
        // unreadable one is always checked with the provider.
        if (expires_ms && *expires_ms > static_cast<std::int64_t>(now.now_ms()))
            return Fetched{.body = entry->body, .expires = entry->expires, .cached = true};
    }
    std::vector<std::string> headers;
    // Entries stored below hold only values that passed visible_header, so no line break from a
    // provider can end up in this header.
    if (entry && entry->last_modified) headers.push_back("if-modified-since: " + *entry->last_modified);
    auto answer = client.get(address, headers);
    if (!answer) return std::unexpected("fetch-failed: " + answer.error());
    // Must come before the success check, which would turn 304 into "provider-status-304". The old
    // body and last-modified value are kept, and the old expiry too unless the answer brings a
    // usable new one.
    if (answer->status == 304) {
        if (!entry) return std::unexpected("no-forecast");
        ForecastCacheEntry renewed{.body = entry->body,
                                   .expires = visible_header(answer->expires).or_else([&] { return entry->expires; }),
                                   .last_modified = entry->last_modified};
        cache.store(address, renewed);
        return Fetched{.body = std::move(renewed.body), .expires = std::move(renewed.expires), .cached = true};
    }
    if (!successful(answer->status)) return std::unexpected(status_code(answer->status));
    auto text = TRY(read_limited_body(*answer, host));
    // Stored before the return statement moves the body and expiry out of text.
    cache.store(address, text);
    return Fetched{.body = std::move(text.body), .expires = std::move(text.expires)};
}

}  // namespace zelvo::widgets
