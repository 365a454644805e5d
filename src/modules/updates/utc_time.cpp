#include "modules/updates/utc_time.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <type_traits>

#include <fmt/format.h>

#include "core/text.hpp"

namespace zelvo::updates {
namespace {

constexpr std::int64_t nanos_per_second = 1'000'000'000;
constexpr std::int64_t seconds_per_day = 86'400;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
constexpr std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto year_of_era = static_cast<unsigned>(year - era * 400);
    const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

struct Civil {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

constexpr Civil civil_from_days(std::int64_t days) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto day_of_era = static_cast<unsigned>(days - era * 146097);
    const unsigned year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const unsigned mp = (5 * day_of_year + 2) / 153;
    const unsigned day = day_of_year - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

constexpr bool is_leap(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

constexpr unsigned days_in_month(std::int64_t year, unsigned month) {
    constexpr std::array<unsigned, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : days[month - 1];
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

std::optional<UtcInstant> instant_of(std::int64_t year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                                     unsigned second, std::uint32_t nanos) {
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return std::nullopt;
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    const std::int64_t seconds =
        days_from_civil(year, month, day) * seconds_per_day + hour * 3600 + minute * 60 + static_cast<int>(second);
    return UtcInstant{seconds, nanos};
}

// A decimal number of type T, with an optional leading "+" (and "-" when T is signed).
template <class T>
std::optional<T> decimal(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || (std::is_unsigned_v<T> && text.front() == '-')) return std::nullopt;
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

UtcInstant utc_instant(std::chrono::system_clock::time_point time) {
    const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
    std::int64_t seconds = since / nanos_per_second;
    std::int64_t nanos = since % nanos_per_second;
    if (nanos < 0) {
        nanos += nanos_per_second;
        --seconds;
    }
    return {seconds, static_cast<std::uint32_t>(nanos)};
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
    std::size_t at = 19;
    std::uint32_t nanos = 0;
    if (at < text.size() && text[at] == '.') {
        ++at;
        const std::size_t first = at;
        std::uint32_t scale = 100'000'000;
        for (; at < text.size() && is_digit(text[at]); ++at) {
            nanos += static_cast<std::uint32_t>(text[at] - '0') * scale;
            scale /= 10;
        }
        if (at == first) return std::nullopt;
    }
    if (at >= text.size()) return std::nullopt;
    std::int64_t offset = 0;
    if (text[at] == 'Z' || text[at] == 'z') {
        ++at;
    } else if (text[at] == '+' || text[at] == '-') {
        const auto offset_hour = fixed_digits(text, at + 1, 2);
        const auto offset_minute = fixed_digits(text, at + 4, 2);
        if (!offset_hour || !offset_minute || text[at + 3] != ':' || *offset_hour > 23 || *offset_minute > 59)
            return std::nullopt;
        offset = (text[at] == '-' ? -1 : 1) * static_cast<std::int64_t>(*offset_hour * 3600 + *offset_minute * 60);
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != text.size()) return std::nullopt;
    auto local = instant_of(*year, *month, *day, *hour, *minute, *second, nanos);
    if (!local) return std::nullopt;
    return plus_seconds(*local, -offset);
}

std::string format_rfc3339_utc(UtcInstant instant) {
    const std::int64_t days = instant.seconds >= 0 ? instant.seconds / seconds_per_day
                                                   : (instant.seconds - seconds_per_day + 1) / seconds_per_day;
    const std::int64_t of_day = instant.seconds - days * seconds_per_day;
    const Civil date = civil_from_days(days);
    std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", date.year, date.month, date.day,
                                   of_day / 3600, of_day / 60 % 60, of_day % 60);
    if (instant.nanos != 0) {
        std::string fraction = fmt::format("{:09}", instant.nanos);
        while (fraction.back() == '0') fraction.pop_back();
        text += '.';
        text += fraction;
    }
    text += 'Z';
    return text;
}

std::optional<UtcInstant> parse_date_header(std::string_view text) {
    text = trim_unicode_whitespace(text);
    const auto comma = text.find(", ");
    if (comma == std::string_view::npos) return std::nullopt;
    std::string_view rest = text.substr(comma + 2);
    std::array<std::string_view, 4> parts{};
    for (auto& part : parts) {
        const auto space = rest.find(' ');
        part = rest.substr(0, space);
        rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    }
    constexpr std::array<std::string_view, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto day = decimal<std::uint8_t>(parts[0]);
    const auto month = std::find(months.begin(), months.end(), parts[1]);
    const auto year = decimal<std::int32_t>(parts[2]);
    if (!day || month == months.end() || !year || *year < -9999 || *year > 9999) return std::nullopt;
    std::string_view time = parts[3];
    std::array<std::optional<std::uint8_t>, 3> clock{};
    for (auto& unit : clock) {
        const auto colon = time.find(':');
        unit = decimal<std::uint8_t>(time.substr(0, colon));
        time = colon == std::string_view::npos ? std::string_view() : time.substr(colon + 1);
        if (!unit) return std::nullopt;
        if (&unit != &clock.back() && colon == std::string_view::npos) return std::nullopt;
    }
    if (!time.empty()) return std::nullopt;
    return instant_of(*year, static_cast<unsigned>(month - months.begin() + 1), *day, *clock[0], *clock[1], *clock[2],
                      0);
}

}  // namespace zelvo::updates
