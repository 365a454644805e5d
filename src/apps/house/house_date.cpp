/*
 * Converts dates between "YYYY-MM-DD" text, JSON and a checked value. Reading runs from json_read
 * through parse to make, which alone decides whether a date exists, in the years 1 to 9999.
 * Writing runs the other way: json_text lays out the quoted bytes, and text() takes the date from
 * between the quotes.
 */
#include "apps/house/house_date.hpp"

#include <array>
#include <span>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/json_read.hpp"
#include "core/message.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::apps::house {

namespace {

constexpr std::string_view no_such_date_key = "backend.house.civilDate.thisDateDoesNot";

// 2024 and 2000 are leap years; 1900 is not, being divisible by 100 but not by 400.
bool is_leap_year(std::int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The decimal value of a run of ASCII digits, already checked.
std::uint32_t digits_value(std::string_view digits) {
    // Up to nine digits fit without overflow; parse passes at most four.
    std::uint32_t value = 0;
    for (const char c : digits) value = value * 10 + static_cast<std::uint32_t>(c - '0');
    return value;
}

// `value` as `digits.size()` decimal digits, zero-padded.
void put_digits(std::span<char> digits, std::uint32_t value) {
    // Fills from the right, so 7 in two places gives "07". A value too long for the span would
    // lose its leading digits.
    for (auto at = digits.rbegin(); at != digits.rend(); ++at, value /= 10) *at = static_cast<char>('0' + value % 10);
}

}  // namespace

std::string date_fault_text(DateFault fault) {
    if (fault == DateFault::WrongForm) return std::string(date_form_text);
    return render(Message::key(std::string(no_such_date_key)));
}

std::uint32_t days_in_month(std::int32_t year, std::uint32_t month) {
    constexpr std::array<std::uint32_t, 12> lengths{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && is_leap_year(year)) return 29;
    // The month must be 1 to 12: for 0 the subtraction wraps round and at() throws. make checks
    // the month before calling this.
    return lengths.at(month - 1);
}

std::expected<CivilDate, DateFault> CivilDate::make(std::int32_t year, std::uint32_t month, std::uint32_t day) {
    if (year < 1 || year > 9999 || month < 1 || month > 12) return std::unexpected(DateFault::NoSuchDate);
    if (day < 1 || day > days_in_month(year, month)) return std::unexpected(DateFault::NoSuchDate);
    return CivilDate(year, month, day);
}

std::expected<CivilDate, DateFault> CivilDate::parse(std::string_view text) {
    constexpr std::array<std::size_t, 2> dashes{4, 7};
    // "2024-2-30" has nine bytes and is WrongForm; "2024-02-30" passes the form and fails in make
    // as NoSuchDate.
    if (text.size() != 10) return std::unexpected(DateFault::WrongForm);
    for (std::size_t at = 0; at < text.size(); ++at) {
        const bool dash_here = at == dashes[0] || at == dashes[1];
        if (dash_here ? text[at] != '-' : !is_digit(text[at])) return std::unexpected(DateFault::WrongForm);
    }
    return make(static_cast<std::int32_t>(digits_value(text.substr(0, 4))), digits_value(text.substr(5, 2)),
                digits_value(text.substr(8, 2)));
}

// The temporary DateText lives until the end of the expression, long enough for the string to copy
// its ten bytes.
std::string CivilDate::text() const { return std::string(std::string_view(json_text({}, *this)).substr(1, 10)); }

std::string CivilDate::text_in_locale() const { return i18n::date_in_locale(year_, month_, day_); }

std::expected<CivilDate, json::ReadError> json_read(json::For<CivilDate>, const json::Node& node) {
    auto text = json::read<std::string>(node);
    if (!text) return std::unexpected(std::move(text).error());
    auto date = CivilDate::parse(*text);
    if (!date) return std::unexpected(json::ReadError{date_fault_text(date.error()), std::nullopt});
    return *date;
}

json::Value json_write(json::For<CivilDate>, const CivilDate& date) { return json::Value(date.text()); }

DateText json_text(json::For<CivilDate>, const CivilDate& date) {
    DateText text;
    text.bytes = {'"', '0', '0', '0', '0', '-', '0', '0', '-', '0', '0', '"'};
    const std::span<char> digits(text.bytes);
    // Offsets count the opening quote, so the year starts at 1, the month at 6 and the day at 9.
    put_digits(digits.subspan(1, 4), static_cast<std::uint32_t>(date.year()));
    put_digits(digits.subspan(6, 2), date.month());
    put_digits(digits.subspan(9, 2), date.day());
    return text;
}

}  // namespace zelvo::apps::house
