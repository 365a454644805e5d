#include "core/civil_time.hpp"

#include <array>
#include <cinttypes>
#include <cstdio>

#include "core/clock.hpp"

namespace zelvo {
namespace {

namespace chrono = std::chrono;

// The calendar repeats every 400 years, which are 146,097 days.
constexpr std::int64_t years_per_era = 400;
constexpr std::int64_t days_per_era = 146'097;
constexpr std::int64_t seconds_per_day = 86'400;
constexpr std::int64_t nanos_per_second = 1'000'000'000;

constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The date moved into the era 0 to 399, where std::chrono's year has room, and the era.
struct InEra {
    chrono::year_month_day date;
    std::int64_t era;
};
InEra in_era(const CivilDate& date) {
    const std::int64_t era = floor_div(date.year, years_per_era);
    return {chrono::year(static_cast<int>(date.year - era * years_per_era)) / chrono::month(date.month) /
                chrono::day(date.day),
            era};
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Exactly `width` decimal digits at `at`.
std::optional<unsigned> fixed_digits(std::string_view text, std::size_t at, std::size_t width) {
    if (at + width > text.size()) return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = at; i < at + width; ++i) {
        if (!is_digit(text[i])) return std::nullopt;
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return value;
}

// ".25" for 250,000,000 ns, "" for none: nine digits, trailing zeros cut.
std::string fraction_text(std::uint32_t nanos) {
    if (nanos == 0) return {};
    std::array<char, 16> buffer{};
    const int length = std::snprintf(buffer.data(), buffer.size(), ".%09" PRIu32, nanos);
    std::string text(buffer.data(), static_cast<std::size_t>(length));
    while (text.back() == '0') text.pop_back();
    return text;
}

// "2026-12-19T12:03:04" of whole seconds since the epoch; nothing outside the years 0000 to 9999.
std::optional<std::string> seconds_text(std::int64_t seconds) {
    const std::int64_t days = floor_div(seconds, seconds_per_day);
    const std::int64_t of_day = (seconds % seconds_per_day + seconds_per_day) % seconds_per_day;
    const CivilDate date = civil_from_days(days);
    if (date.year < 0 || date.year > 9999) return std::nullopt;
    std::array<char, 40> buffer{};
    const int length = std::snprintf(buffer.data(), buffer.size(), "%04d-%02u-%02uT%02d:%02d:%02d",
                                     static_cast<int>(date.year), date.month, date.day, static_cast<int>(of_day / 3600),
                                     static_cast<int>(of_day / 60 % 60), static_cast<int>(of_day % 60));
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

// The fraction after a ".", if any, from `at`; nothing for a "." without digits.
std::optional<std::uint32_t> read_fraction(std::string_view text, std::size_t& at) {
    if (at >= text.size() || text[at] != '.') return 0;
    const std::size_t first = ++at;
    std::uint32_t nanos = 0;
    for (std::uint32_t scale = 100'000'000; at < text.size() && is_digit(text[at]); ++at, scale /= 10)
        nanos += static_cast<std::uint32_t>(text[at] - '0') * scale;
    if (at == first) return std::nullopt;
    return nanos;
}

// The offset east of UTC in seconds: "Z" or "+hh:mm" / "-hh:mm" at `at`, ending the text.
std::optional<std::int64_t> read_offset(std::string_view text, std::size_t at) {
    if (at + 1 == text.size() && (text[at] == 'Z' || text[at] == 'z')) return 0;
    if (at + 6 != text.size() || (text[at] != '+' && text[at] != '-') || text[at + 3] != ':') return std::nullopt;
    const auto hours = fixed_digits(text, at + 1, 2);
    const auto minutes = fixed_digits(text, at + 4, 2);
    if (!hours || !minutes || *hours > 23 || *minutes > 59) return std::nullopt;
    return (text[at] == '-' ? -1 : 1) * static_cast<std::int64_t>(*hours * 3600 + *minutes * 60);
}

}  // namespace

CivilDate civil_from_days(std::int64_t days) {
    const std::int64_t era = floor_div(days, days_per_era);
    const chrono::year_month_day date{chrono::sys_days(chrono::days(days - era * days_per_era))};
    return {static_cast<int>(date.year()) + era * years_per_era, static_cast<unsigned>(date.month()),
            static_cast<unsigned>(date.day())};
}

std::int64_t days_from_civil(const CivilDate& date) {
    const InEra moved = in_era(date);
    return chrono::sys_days(moved.date).time_since_epoch().count() + moved.era * days_per_era;
}

bool is_calendar_date(const CivilDate& date) {
    return date.month >= 1 && date.month <= 12 && date.day >= 1 && in_era(date).date.ok();
}

std::int64_t day_of_unix_ms(std::int64_t unix_ms) { return floor_div(unix_ms, seconds_per_day * 1000); }

std::string date_text(const CivilDate& date) {
    std::array<char, 32> buffer{};
    const std::uint64_t year = date.year < 0 ? 0 - static_cast<std::uint64_t>(date.year) : date.year;
    const int length = std::snprintf(buffer.data(), buffer.size(), "%s%04" PRIu64 "-%02u-%02u",
                                     date.year < 0 ? "-" : "", year, date.month, date.day);
    return {buffer.data(), static_cast<std::size_t>(length)};
}

UtcInstant utc_instant(chrono::system_clock::time_point time) {
    const auto since = chrono::duration_cast<chrono::nanoseconds>(time.time_since_epoch()).count();
    const std::int64_t seconds = floor_div(since, nanos_per_second);
    return {seconds, static_cast<std::uint32_t>(since - seconds * nanos_per_second)};
}

UtcInstant plus_seconds(UtcInstant instant, std::int64_t seconds) {
    instant.seconds += seconds;
    return instant;
}

std::optional<UtcInstant> parse_rfc3339(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SS
    const auto year = fixed_digits(text, 0, 4);
    const auto month = fixed_digits(text, 5, 2);
    const auto day = fixed_digits(text, 8, 2);
    const auto hour = fixed_digits(text, 11, 2);
    const auto minute = fixed_digits(text, 14, 2);
    const auto second = fixed_digits(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    if (text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != 't') || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    const CivilDate date{*year, *month, *day};
    if (!is_calendar_date(date) || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
    std::size_t at = 19;
    const auto nanos = read_fraction(text, at);
    if (!nanos) return std::nullopt;
    const auto offset = read_offset(text, at);
    if (!offset) return std::nullopt;
    return UtcInstant{days_from_civil(date) * seconds_per_day + *hour * 3600 + *minute * 60 + *second - *offset,
                      *nanos};
}

std::optional<std::string> rfc3339_text(UtcInstant instant) {
    auto text = seconds_text(instant.seconds);
    if (!text) return std::nullopt;
    return *text + fraction_text(instant.nanos) + "Z";
}

std::optional<std::string> rfc3339_millis_text(UtcInstant instant) {
    auto text = seconds_text(instant.seconds);
    if (!text) return std::nullopt;
    std::array<char, 8> millis{};
    const int length = std::snprintf(millis.data(), millis.size(), ".%03" PRIu32 "Z", instant.nanos / 1'000'000);
    return *text + std::string(millis.data(), static_cast<std::size_t>(length));
}

std::string date_minute_text(const CivilDate& date, unsigned hour, unsigned minute) {
    std::array<char, 16> time{};
    const int length = std::snprintf(time.data(), time.size(), "T%02u:%02u", hour, minute);
    return date_text(date) + std::string(time.data(), static_cast<std::size_t>(length));
}

std::optional<chrono::system_clock::time_point> system_time(UtcInstant instant) {
    using clock = chrono::system_clock;
    constexpr auto earliest = chrono::ceil<chrono::seconds>(clock::time_point::min()).time_since_epoch().count();
    constexpr auto latest = chrono::floor<chrono::seconds>(clock::time_point::max()).time_since_epoch().count() - 1;
    if (instant.seconds < earliest || instant.seconds > latest) return std::nullopt;
    return clock::time_point(
        chrono::duration_cast<clock::duration>(chrono::seconds(instant.seconds) + chrono::nanoseconds(instant.nanos)));
}

std::string rfc3339_utc(chrono::system_clock::time_point time) {
    return rfc3339_text(utc_instant(time)).value_or("1970-01-01T00:00:00Z");
}

}  // namespace zelvo
