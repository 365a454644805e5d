#pragma once
// Instants of the signed documents and of the update state: RFC 3339 date-times with their
// offsets, the IMF-fixdate of an HTTP Date header, and the UTC text the updater stamps.
// Years run from 0000 to 9999 (the Date header from -9999), wider than the system clock's
// range, so an instant is whole seconds and nanoseconds since 1970-01-01 UTC.
#include <optional>
#include <string>
#include <string_view>

#include "core/civil_time.hpp"

namespace zelvo::updates {

using zelvo::parse_rfc3339;
using zelvo::plus_seconds;
using zelvo::utc_instant;
using zelvo::UtcInstant;

// The form the updater writes: seconds, then a fraction only when there is one, without
// trailing zeros, then "Z"; "1970-01-01T00:00:00Z" for a year outside 0000 to 9999.
[[nodiscard]] std::string format_rfc3339_utc(UtcInstant instant);

// A Date response header in the IMF-fixdate form ("Sun, 06 Nov 1994 08:49:37 GMT"), read
// leniently: the day name and whatever follows the time are not examined.
[[nodiscard]] std::optional<UtcInstant> parse_date_header(std::string_view text);

}  // namespace zelvo::updates
