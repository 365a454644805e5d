/*
 * Checks the conversions between day numbers, calendar dates, instants and RFC 3339 text, largely
 * by running tables of cases through pairs of inverse functions. Day 0 is 1970-01-01, and earlier
 * times have negative numbers while the part within a second still counts forward. The expected
 * instants are built from the same day numbers that the calendar tests check. Input without a
 * valid result is expected as an empty optional, so refusals stand in the same tables as accepted
 * cases.
 */
#include "core/civil_time.hpp"

#include <chrono>
#include <limits>
#include <string_view>

#include <gtest/gtest.h>

#include "core/clock.hpp"

namespace zelvo {
namespace {

// Seconds in a day, so that an instant can be written as a day number plus a time of day: 20'513 *
// day + 12 * 3600 is noon UTC on 2026-03-01.
constexpr std::int64_t day = 86'400;

TEST(CivilDays, ConvertBothWaysAcrossErasAndLeapDays) {
    const struct {
        std::int64_t days;
        CivilDate date;
    } cases[] = {
        {0, {1970, 1, 1}},          {-1, {1969, 12, 31}},
        {11'016, {2000, 2, 29}},                              // divisible by 400: a leap year
        {11'017, {2000, 3, 1}},     {-25'508, {1900, 3, 1}},  // 1900 has no 29 February
        {-719'528, {0, 1, 1}},      {-719'469, {0, 2, 29}},   // year 0 is a leap year
        {-719'529, {-1, 12, 31}},   {2'932'896, {9999, 12, 31}},
        {2'932'897, {10000, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.days);
        EXPECT_EQ(civil_from_days(c.days), c.date);
        EXPECT_EQ(days_from_civil(c.date), c.days);
    }
    // Far eras, and every day of four centuries around 1970, go there and back.
    for (const std::int64_t days : {std::int64_t{-400'000'000'000}, std::int64_t{400'000'000'000}})
        EXPECT_EQ(days_from_civil(civil_from_days(days)), days);
    // These 146'000 days fall 97 short of the 146'097 in a full Gregorian cycle of 400 years.
    // ASSERT stops at the first bad day, where EXPECT could print a failure for each one.
    for (std::int64_t days = -73'000; days < 73'000; ++days) ASSERT_EQ(days_from_civil(civil_from_days(days)), days);
}

TEST(CivilDays, KnowsWhichDatesTheCalendarHas) {
    const struct {
        CivilDate date;
        bool valid;
    } cases[] = {
        {{2024, 2, 29}, true}, {{2023, 2, 29}, false}, {{1900, 2, 29}, false}, {{2000, 2, 29}, true},
        {{-4, 2, 29}, true},   {{2024, 4, 31}, false}, {{2024, 13, 1}, false}, {{2024, 0, 1}, false},
        {{2024, 1, 0}, false}, {{2024, 12, 31}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(date_text(c.date));
        EXPECT_EQ(is_calendar_date(c.date), c.valid);
    }
    // The day arithmetic does not reject a date the calendar lacks: 29 February 2023 runs on into
    // 1 March. A caller that needs a real date has to ask is_calendar_date.
    EXPECT_EQ(days_from_civil({2023, 2, 29}), days_from_civil({2023, 3, 1}));
}

TEST(CivilDays, DayOfUnixMsRoundsDownAndDateTextPadsTheYear) {
    EXPECT_EQ(day_of_unix_ms(0), 0);
    EXPECT_EQ(day_of_unix_ms(86'399'999), 0);
    // Division that truncates toward zero would put -1 ms into day 0. Rounding down makes day -1
    // run from -86'400'000 to -1, and one millisecond earlier is day -2.
    EXPECT_EQ(day_of_unix_ms(-1), -1);
    EXPECT_EQ(day_of_unix_ms(-86'400'000), -1);
    EXPECT_EQ(day_of_unix_ms(-86'400'001), -2);
    EXPECT_EQ(date_text({2024, 3, 7}), "2024-03-07");
    EXPECT_EQ(date_text({33, 1, 2}), "0033-01-02");
    EXPECT_EQ(date_text({-1, 12, 31}), "-0001-12-31");
    EXPECT_EQ(date_text({12345, 1, 1}), "12345-01-01");
    // No value lies below this one, so a floor done by subtracting before the division would
    // overflow here.
    const auto lowest = civil_from_days(day_of_unix_ms(std::numeric_limits<std::int64_t>::min()));
    EXPECT_EQ(date_text(lowest), "-292275055-05-16");
}

TEST(Rfc3339, ReadsOffsetsFractionsAndRefusesWhatTheCalendarLacks) {
    const struct {
        std::string_view text;
        // The seconds are rounded down and the nanoseconds count forward from them, so half a
        // second before the epoch is {-1, 500'000'000}. The offset is subtracted: 13:00 at +01:00
        // is 12:00 UTC. Digits past the ninth are cut, which turns .0000000019 into 1 ns.
        std::optional<UtcInstant> instant;
    } cases[] = {
        {"1970-01-01T00:00:00Z", UtcInstant{0, 0}},
        {"1970-01-01t00:00:00z", UtcInstant{0, 0}},
        {"1969-12-31T23:59:59.5Z", UtcInstant{-1, 500'000'000}},
        {"2026-03-01T13:00:00.250+01:00", UtcInstant{20'513 * day + 12 * 3600, 250'000'000}},
        {"2026-03-01T10:30:00-02:30", UtcInstant{20'513 * day + 13 * 3600, 0}},
        {"2024-02-29T23:59:59.0000000019Z", UtcInstant{19'782 * day + day - 1, 1}},
        {"0000-01-01T00:00:00Z", UtcInstant{-719'528 * day, 0}},
        {"9999-12-31T23:59:59Z", UtcInstant{2'932'897 * day - 1, 0}},
        {"2023-02-29T00:00:00Z", std::nullopt},
        {"2026-03-01T24:00:00Z", std::nullopt},
        {"2026-03-01T23:60:00Z", std::nullopt},
        {"2026-03-01T23:59:60Z", std::nullopt},
        {"2026-03-01T10:00:00", std::nullopt},
        {"2026-03-01T10:00:00.Z", std::nullopt},
        {"2026-03-01T10:00:00+24:00", std::nullopt},
        {"2026-03-01T10:00:00+0100", std::nullopt},
        {"2026-03-01T10:00:00Z ", std::nullopt},
        {"2026-03-01 10:00:00Z", std::nullopt},
        {"-001-03-01T10:00:00Z", std::nullopt},
        {"+2026-03-01T10:00:00Z", std::nullopt},
        {"10000-01-01T00:00:00Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_rfc3339(c.text), c.instant);
    }
}

TEST(Rfc3339, WritesTheFractionThatIsThereOrWholeMillisecondsAndOnlyYearsZeroTo9999) {
    const struct {
        UtcInstant instant;
        std::optional<std::string_view> text;
        // Three digits, cut and not rounded, so 999'999'999 ns gives .999 and does not carry into
        // the next second.
        std::optional<std::string_view> millis;
    } cases[] = {
        {{0, 0}, "1970-01-01T00:00:00Z", "1970-01-01T00:00:00.000Z"},
        {{-1, 999'999'999}, "1969-12-31T23:59:59.999999999Z", "1969-12-31T23:59:59.999Z"},
        {{1, 500'000'000}, "1970-01-01T00:00:01.5Z", "1970-01-01T00:00:01.500Z"},
        {{19'782 * day + 3723, 1000}, "2024-02-29T01:02:03.000001Z", "2024-02-29T01:02:03.000Z"},
        {{19'782 * day + 3723, 45'678'901}, "2024-02-29T01:02:03.045678901Z", "2024-02-29T01:02:03.045Z"},
        {{-719'528 * day, 0}, "0000-01-01T00:00:00Z", "0000-01-01T00:00:00.000Z"},
        {{2'932'897 * day - 1, 0}, "9999-12-31T23:59:59Z", "9999-12-31T23:59:59.000Z"},
        {{2'932'897 * day, 0}, std::nullopt, std::nullopt},
        {{-719'528 * day - 1, 0}, std::nullopt, std::nullopt},
        {{std::numeric_limits<std::int64_t>::min(), 0}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.instant.seconds);
        const auto text = rfc3339_text(c.instant);
        // Presence is compared on its own, since the block below is skipped when either side is
        // empty and would hide a mismatch.
        EXPECT_EQ(text.has_value(), c.text.has_value());
        if (text && c.text) {
            EXPECT_EQ(*text, *c.text);
            EXPECT_EQ(parse_rfc3339(*text), c.instant);
        }
        EXPECT_EQ(rfc3339_millis_text(c.instant), c.millis);
    }
}

TEST(CivilDays, DateMinuteTextWritesTheWallClockAsGiven) {
    EXPECT_EQ(date_minute_text({2026, 3, 1}, 10, 5), "2026-03-01T10:05");
    EXPECT_EQ(date_minute_text({33, 1, 2}, 0, 0), "0033-01-02T00:00");
    // Records that no calendar rule checked are written, not judged.
    EXPECT_EQ(date_minute_text({2026, 13, 40}, 24, 60), "2026-13-40T24:60");
}

TEST(Rfc3339, SystemTimesAcrossTheClockRange) {
    using std::chrono::system_clock;
    EXPECT_EQ(rfc3339_utc(system_clock::time_point{}), "1970-01-01T00:00:00Z");
    EXPECT_EQ(rfc3339_utc(system_clock::time_point{} - std::chrono::nanoseconds(1)), "1969-12-31T23:59:59.999999999Z");
    EXPECT_EQ(rfc3339_utc(system_clock::time_point::max()), "2262-04-11T23:47:16.854775807Z");
    // The lowest count, -2^63 ns, rounds down to -9'223'372'037 s and leaves 145'224'192 ns to
    // count forward. Both limits hold for a clock with 64-bit nanosecond ticks.
    EXPECT_EQ(rfc3339_utc(system_clock::time_point::min()), "1677-09-21T00:12:43.145224192Z");
}

TEST(Rfc3339, SystemTimeOnlyWithinTheClocksRange) {
    using std::chrono::system_clock;
    // value() throws if the text does not parse, so an empty result below can only come from
    // system_time.
    const auto at = [](std::string_view text) { return system_time(parse_rfc3339(text).value()); };
    EXPECT_EQ(at("1970-01-01T00:00:01.5Z"), system_clock::time_point(std::chrono::milliseconds(1500)));
    EXPECT_EQ(at("1969-12-31T23:59:59.75Z"), system_clock::time_point(std::chrono::milliseconds(-250)));
    EXPECT_TRUE(at("2262-04-11T23:47:15Z").has_value());
    EXPECT_EQ(at("2262-04-11T23:47:17Z"), std::nullopt);
    // The clock's range begins 0.145224192 s after this instant, so it is already outside.
    EXPECT_EQ(at("1677-09-21T00:12:43Z"), std::nullopt);
    EXPECT_EQ(at("9999-12-31T23:59:59Z"), std::nullopt);
    EXPECT_EQ(at("0000-01-01T00:00:00Z"), std::nullopt);
}

}  // namespace
}  // namespace zelvo
