#pragma once
// The proleptic Gregorian calendar and RFC 3339 text in UTC. A day number counts days from
// 1970-01-01 (day 0), negative before it; conversions hold for any year whose day number fits
// in 64 bits. RFC 3339 text is written and read only for the years 0000 to 9999; the clock's
// rfc3339_utc (core/clock.hpp) writes system times through rfc3339_text.
#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo {

struct CivilDate {
    std::int64_t year = 1970;
    unsigned month = 1;  // 1 to 12
    unsigned day = 1;    // 1 to 31
    friend auto operator<=>(const CivilDate&, const CivilDate&) = default;
};

// The date of a day number, and back. days_from_civil takes a month of 1 to 12 and a day of
// 1 to 31; a day past the month's end counts on into the next month.
[[nodiscard]] CivilDate civil_from_days(std::int64_t days);
[[nodiscard]] std::int64_t days_from_civil(const CivilDate& date);
// Whether the calendar has that date (month 1 to 12, day within the month).
[[nodiscard]] bool is_calendar_date(const CivilDate& date);
// The day number of Unix milliseconds, rounded toward negative infinity.
[[nodiscard]] std::int64_t day_of_unix_ms(std::int64_t unix_ms);

// "2026-03-01": the year zero-padded to four digits, a "-" before a negative year.
[[nodiscard]] std::string date_text(const CivilDate& date);
// "2026-03-01T10:00": date_text, then the hour and minute of a wall clock as two digits each,
// written as they are given.
[[nodiscard]] std::string date_minute_text(const CivilDate& date, unsigned hour, unsigned minute);

// Whole seconds and nanoseconds since 1970-01-01T00:00:00Z; wider than the system clock.
struct UtcInstant {
    std::int64_t seconds = 0;  // negative before 1970
    std::uint32_t nanos = 0;   // 0 to 999,999,999
    friend auto operator<=>(const UtcInstant&, const UtcInstant&) = default;
};

[[nodiscard]] UtcInstant utc_instant(std::chrono::system_clock::time_point time);
[[nodiscard]] UtcInstant plus_seconds(UtcInstant instant, std::int64_t seconds);

// "2026-03-01T10:00:00Z", "2026-03-01T10:00:00.25+01:00": date, "T", time to the second, an
// optional fraction of any length (nanoseconds kept), then "Z" or a signed hours-and-minutes
// offset. Nothing without an offset, nothing for a date or time the calendar does not have.
[[nodiscard]] std::optional<UtcInstant> parse_rfc3339(std::string_view text);

// "2026-12-19T12:03:04Z", "2026-12-19T12:03:04.25Z": a fraction only when not zero, its
// trailing zeros cut. Nothing when the year is outside 0000 to 9999.
[[nodiscard]] std::optional<std::string> rfc3339_text(UtcInstant instant);
// "2026-12-19T12:03:04.250Z": the fraction cut to whole milliseconds, always three digits.
// Nothing when the year is outside 0000 to 9999.
[[nodiscard]] std::optional<std::string> rfc3339_millis_text(UtcInstant instant);

// The system time of an instant, nothing outside the system clock's range.
[[nodiscard]] std::optional<std::chrono::system_clock::time_point> system_time(UtcInstant instant);

}  // namespace zelvo
