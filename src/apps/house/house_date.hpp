#pragma once
// The calendar date of the house inventory: a real day of the years 1 to 9999, with no time
// and no zone, written in JSON as the ten-byte text "YYYY-MM-DD".
//
// Read from a JSON string only ("invalid type: integer `5`, expected a string" otherwise).
// A text of another form fails with the fixed text "Escreve a data no formato AAAA-MM-DD." in
// every language; a well-formed text that names no real day (month 13, 31 April, 29 February
// of a common year, year 0000) fails with backend.house.civilDate.thisDateDoesNot, translated
// when the failure happens. Either failure carries its text alone, with no position.
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/json_table.hpp"
#include "core/json_typescript.hpp"

namespace zelvo::apps::house {

enum class DateFault : std::uint8_t {
    WrongForm,   // not four digits, "-", two digits, "-", two digits
    NoSuchDate,  // well formed, but no day of the calendar
};

// The user's text of a date fault, in the active language (through the catalogue's translator,
// which the hub installs at start-up).
[[nodiscard]] std::string date_fault_text(DateFault fault);

// The fixed text of a date in another form; the same in every language.
inline constexpr std::string_view date_form_text = "Escreve a data no formato AAAA-MM-DD.";

class CivilDate {
public:
    // 0001-01-01, the first day a date can name.
    constexpr CivilDate() = default;

    // The date of these parts, or NoSuchDate: a month outside 1 to 12, a day 0 or past the
    // month's end (February has 29 days in a Gregorian leap year) or a year outside 1 to 9999.
    [[nodiscard]] static std::expected<CivilDate, DateFault> make(std::int32_t year, std::uint32_t month,
                                                                  std::uint32_t day);
    // Exactly ten bytes: digits at 0-3, 5-6 and 8-9 and "-" at 4 and 7 (else WrongForm),
    // then make() of the three numbers.
    [[nodiscard]] static std::expected<CivilDate, DateFault> parse(std::string_view text);

    [[nodiscard]] std::int32_t year() const { return year_; }
    [[nodiscard]] std::uint32_t month() const { return month_; }
    [[nodiscard]] std::uint32_t day() const { return day_; }

    // "YYYY-MM-DD", zero-padded: the first day is "0001-01-01".
    [[nodiscard]] std::string text() const;
    // The date as the person's language writes it, for sentences: "28/01/2027".
    [[nodiscard]] std::string text_in_locale() const;

    friend bool operator==(const CivilDate&, const CivilDate&) = default;
    friend auto operator<=>(const CivilDate&, const CivilDate&) = default;

private:
    constexpr CivilDate(std::int32_t year, std::uint32_t month, std::uint32_t day)
        : year_(year), month_(month), day_(day) {}

    std::int32_t year_ = 1;
    std::uint32_t month_ = 1;
    std::uint32_t day_ = 1;
};

// The number of days of a month (1 to 12) of a year.
[[nodiscard]] std::uint32_t days_in_month(std::int32_t year, std::uint32_t month);

[[nodiscard]] std::expected<CivilDate, json::ReadError> json_read(json::For<CivilDate>, const json::Node& node);
[[nodiscard]] json::Value json_write(json::For<CivilDate>, const CivilDate& date);
// The date as JSON text writes it, "\"YYYY-MM-DD\"", without a value or a format in between.
struct DateText {
    std::array<char, 12> bytes{};
    explicit operator std::string_view() const { return {bytes.data(), bytes.size()}; }
};
[[nodiscard]] DateText json_text(json::For<CivilDate>, const CivilDate& date);
constexpr json::TypeScript json_typescript(json::For<CivilDate>) { return {"CivilDate", "string"}; }

}  // namespace zelvo::apps::house
