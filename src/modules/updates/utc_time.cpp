/*
 * Converts between UTC instants and their text: RFC 3339 for output, and the HTTP Date header form
 * for input. The header parser cuts the text into day, month, year and time, reads the numbers
 * through decimal, and leaves the calendar and clock ranges to instant_of. Input that does not fit
 * gives nothing.
 */
#include "modules/updates/utc_time.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <type_traits>

#include "core/text.hpp"

namespace zelvo::updates {
namespace {

constexpr std::int64_t seconds_per_day = 86'400;

std::optional<UtcInstant> instant_of(std::int64_t year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                                     unsigned second) {
    // The time of day is added to a day count that is negative before 1970: 1969-12-31 23:59:59
    // gives -86400 + 86399 = -1. A second of 60 is refused, so a leap second gives nothing.
    const CivilDate date{year, month, day};
    if (!is_calendar_date(date) || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    return UtcInstant{days_from_civil(date) * seconds_per_day + hour * 3600 + minute * 60 + second, 0};
}

// A decimal number of type T, with an optional leading "+" (and "-" when T is signed).
template <class T>
std::optional<T> decimal(std::string_view text) {
    // std::from_chars takes no leading "+", so it is removed first; a lone "+" is then empty and
    // refused.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || (std::is_unsigned_v<T> && text.front() == '-')) return std::nullopt;
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used: "08" gives 8, "37x" stops early and is refused, and 300 does
    // not fit a std::uint8_t.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::string format_rfc3339_utc(UtcInstant instant) { return rfc3339_text(instant).value_or("1970-01-01T00:00:00Z"); }

std::optional<UtcInstant> parse_date_header(std::string_view text) {
    text = trim_unicode_whitespace(text);
    const auto comma = text.find(", ");
    if (comma == std::string_view::npos) return std::nullopt;
    std::string_view rest = text.substr(comma + 2);
    // Missing parts stay empty and fail as numbers below, as does the gap left by a double space.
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
        // Hour and minute must each be followed by a colon, so "08:49" is refused; the seconds end
        // the text.
        if (&unit != &clock.back() && colon == std::string_view::npos) return std::nullopt;
    }
    if (!time.empty()) return std::nullopt;
    return instant_of(*year, static_cast<unsigned>(month - months.begin() + 1), *day, *clock[0], *clock[1], *clock[2]);
}

}  // namespace zelvo::updates
