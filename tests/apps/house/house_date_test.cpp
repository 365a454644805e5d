/*
 * Checks how CivilDate values are read from JSON, made from numbers, compared and written back.
 * Reading tells two faults of text apart: a well-formed date that names no real day is refused in
 * the current language, and any other form is refused with date_form_text, the same in both
 * languages tested. Values that are not strings fail earlier, with a type message. The locale is
 * shared state, so a test that expects a translated sentence sets it before reading. Writing goes
 * through both a JSON value and direct text, which must agree.
 */
#include "apps/house/house_date.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "apps/house/house_records.hpp"
#include "apps/house/house_requests.hpp"
#include "core/json_read.hpp"
#include "core/json_write_text.hpp"
#include "house_fixtures.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::apps::house {
namespace {

using testing::parsed;
using testing::refusal_of;

// What reading a JSON string as a date gives: its text back, or the failure's text.
std::string read_back(std::string_view text) {
    // A good date and a refusal both end up as plain text, so one table can expect either:
    // "2024-02-29" comes back unchanged, "2024-04-31" comes back as a sentence.
    auto date = read_record_value<CivilDate>(json::Value(std::string(text)));
    return date ? date->text() : date.error();
}

TEST(CivilDates, ReadRealDaysAndWordTheirFaultsInEachLanguage) {
    // The leap-day rows cover the century rule: 2000 divides by 400 and has a 29 February, while
    // 2100 divides by 100 but not by 400 and has none.
    const struct {
        std::string_view text;
        std::string_view portuguese;
        std::string_view english;
    } cases[] = {
        {"2024-02-29", "2024-02-29", "2024-02-29"},
        {"2000-02-29", "2000-02-29", "2000-02-29"},
        {"9999-12-31", "9999-12-31", "9999-12-31"},
        {"0001-01-01", "0001-01-01", "0001-01-01"},
        {"2023-02-29", "Essa data não existe no calendário.", "This date does not exist in the calendar."},
        {"2100-02-29", "Essa data não existe no calendário.", "This date does not exist in the calendar."},
        {"2024-04-31", "Essa data não existe no calendário.", "This date does not exist in the calendar."},
        {"2024-13-01", "Essa data não existe no calendário.", "This date does not exist in the calendar."},
        {"2024-00-10", "Essa data não existe no calendário.", "This date does not exist in the calendar."},
        {"2024-01-00", "Essa data não existe no calendário.", "This date does not exist in the calendar."},
        {"0000-01-01", "Essa data não existe no calendário.", "This date does not exist in the calendar."},
        // every other form: the fixed text, in every language
        {"2024-2-29", date_form_text, date_form_text},
        {"2024/02/29", date_form_text, date_form_text},
        {"20240229", date_form_text, date_form_text},
        {" 2024-02-29", date_form_text, date_form_text},
        {"2024-02-29T10:00", date_form_text, date_form_text},
        {"2024-02-2a", date_form_text, date_form_text},
        {"+024-02-29", date_form_text, date_form_text},
        {"２０２４-02-29", date_form_text, date_form_text},
        {"", date_form_text, date_form_text},
    };
    ASSERT_TRUE(i18n::set_locale("pt-PT"));
    for (const auto& c : cases) EXPECT_EQ(read_back(c.text), c.portuguese) << c.text;
    // The rows are read again after the switch because read_back returns finished text, worded in
    // the language set during the call.
    ASSERT_TRUE(i18n::set_locale("en-US"));
    for (const auto& c : cases) EXPECT_EQ(read_back(c.text), c.english) << c.text;
}

TEST(CivilDates, AreReadFromStringsOnly) {
    // The digits of a real day do not help here: the JSON type is refused before the form is
    // looked at.
    EXPECT_EQ(refusal_of(read_record_value<CivilDate>(parsed("20240229"))),
              "invalid type: integer `20240229`, expected a string");
    EXPECT_EQ(refusal_of(read_record_value<CivilDate>(parsed("null"))), "invalid type: null, expected a string");
    EXPECT_EQ(refusal_of(read_record_value<CivilDate>(parsed("[2024,2,29]"))),
              "invalid type: sequence, expected a string");
}

// A date fault inside a record or request carries its text alone: no field, no position.
TEST(CivilDates, FailTheRecordThatHoldsThemWithTheirTextAlone) {
    ASSERT_TRUE(i18n::set_locale("en-US"));
    auto document = json::parse(R"({"today": "2023-02-29"})");
    ASSERT_TRUE(document.has_value());
    auto from_text = json::read<OpenRequest>(*document);
    ASSERT_FALSE(from_text.has_value());
    EXPECT_EQ(from_text.error().text(), "This date does not exist in the calendar.");
    // The request is an array this time, so its first element stands for `today`. "2024-1-1" lacks
    // the zero padding, which makes it a fault of form and not of the calendar.
    EXPECT_EQ(refusal_of(read_request_value<OpenRequest>(parsed(R"(["2024-1-1"])"))), date_form_text);
}

TEST(CivilDates, AreMadeOnlyOfRealDaysAndWrittenZeroPadded) {
    EXPECT_EQ(testing::date(1, 1, 1).text(), "0001-01-01");
    EXPECT_EQ(testing::date(2031, 2, 3).text(), "2031-02-03");
    EXPECT_EQ(CivilDate().text(), "0001-01-01");
    // Years run from 1 to 9999, since the written form has exactly four digits for them.
    EXPECT_FALSE(CivilDate::make(10000, 1, 1).has_value());
    EXPECT_FALSE(CivilDate::make(-1, 1, 1).has_value());
    EXPECT_FALSE(CivilDate::make(2024, 6, 31).has_value());
    EXPECT_EQ(json::write_compact(to_record_value(testing::date(9999, 12, 31))).value(), R"("9999-12-31")");
    // The year outweighs the month and day, although 12-31 is greater than 01-01.
    EXPECT_LT(testing::date(2024, 12, 31), testing::date(2025, 1, 1));
}

TEST(CivilDates, AreWrittenAsTextAsTheirValueIsWritten) {
    for (const CivilDate& date : {CivilDate(), testing::date(2031, 2, 3), testing::date(2024, 2, 29),
                                  testing::date(999, 10, 12), testing::date(9999, 12, 31)}) {
        SCOPED_TRACE(date.text());
        // The empty optional covers null beside a date in the same list.
        const std::vector<std::optional<CivilDate>> dates = {date, std::nullopt};
        EXPECT_EQ(json::to_text(dates), json::write_compact(json::to_value(dates)));
    }
    EXPECT_EQ(json::to_text(testing::date(999, 10, 12)).value(), R"("0999-10-12")");
}

}  // namespace
}  // namespace zelvo::apps::house
