#pragma once
// Instants of the signed documents and of the update state: RFC 3339 date-times with their
// offsets, the IMF-fixdate of an HTTP Date header, and the UTC text the updater stamps.
// Years run from 0000 to 9999 (the Date header from -9999), wider than the system clock's
// range, so an instant is whole seconds and nanoseconds since 1970-01-01 UTC.
#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo::updates {

struct UtcInstant {
    std::int64_t seconds = 0;  // since 1970-01-01T00:00:00Z, negative before it
    std::uint32_t nanos = 0;   // 0 to 999,999,999
    friend auto operator<=>(const UtcInstant&, const UtcInstant&) = default;
};

[[nodiscard]] UtcInstant utc_instant(std::chrono::system_clock::time_point time);
[[nodiscard]] UtcInstant plus_seconds(UtcInstant instant, std::int64_t seconds);

// "2026-03-01T10:00:00Z", "2026-03-01T10:00:00.25+01:00": date, "T", time to the second, an
// optional fraction of any length (nanoseconds kept), then "Z" or a signed hours-and-minutes
// offset. Nothing without an offset, nothing for a date the calendar does not have.
[[nodiscard]] std::optional<UtcInstant> parse_rfc3339(std::string_view text);

// The form the updater writes: seconds, then a fraction only when there is one, without
// trailing zeros, then "Z".
[[nodiscard]] std::string format_rfc3339_utc(UtcInstant instant);

// A Date response header in the IMF-fixdate form ("Sun, 06 Nov 1994 08:49:37 GMT"), read
// leniently: the day name and whatever follows the time are not examined.
[[nodiscard]] std::optional<UtcInstant> parse_date_header(std::string_view text);

}  // namespace zelvo::updates
