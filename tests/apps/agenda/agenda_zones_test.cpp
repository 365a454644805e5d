// The six zones: the placing examples, the system's zone database as the oracle for every
// clock change of the certain years, sentences, warnings and out-of-range civil values.
#include <time.h>

#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "apps/agenda/agenda_zones.hpp"
#include "support/english_messages.hpp"

namespace zelvo::apps::agenda {
namespace {

// timegm reads the fields as UTC whatever TZ holds, so results stay right while a SystemZone has
// switched the process to another zone; mktime would follow TZ. tm counts years from 1900 and
// months from 0, hence the two subtractions.
std::int64_t utc_seconds(int year, int month, int day, int hour, int minute, int second = 0) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    return timegm(&fields);
}

// Whole minutes only. Tests that need a finer instant add the milliseconds themselves, as the
// Tokyo check does with 999.
std::int64_t utc_ms(int year, int month, int day, int hour, int minute) {
    return utc_seconds(year, month, day, hour, minute) * 1000;
}

// Both odd kinds of reading are placed with the offset in force before the change. Lisbon's 01:30
// on 31 March 2024 never showed: at offset 0 it becomes 01:30Z, which the clocks displayed as
// 02:30. Its 01:30 on 27 October showed twice: at offset 60 it becomes 00:30Z, the earlier of the
// two.
TEST(AgendaZones, ReadingsArePlacedAsTheExamplesSay) {
    using enum TimeResolution;
    struct Case {
        ZoneId zone;
        CivilDateTime civil;
        TimeResolution resolution;
        std::int64_t utc_ms;
        // What the clock showed at the placed instant. It differs from civil in the Nonexistent
        // rows, where it is one hour later.
        CivilDateTime local;
        // Minutes east of UTC, so New York is negative: -240 in summer, -300 in winter.
        std::int32_t offset;
    };
    const Case cases[] = {
        {ZoneId::EuropeLisbon, {2024, 3, 31, 1, 30}, Nonexistent, utc_ms(2024, 3, 31, 1, 30), {2024, 3, 31, 2, 30}, 60},
        {ZoneId::EuropeLisbon,
         {2024, 10, 27, 1, 30},
         Ambiguous,
         utc_ms(2024, 10, 27, 0, 30),
         {2024, 10, 27, 1, 30},
         60},
        {ZoneId::EuropeLisbon, {2024, 7, 1, 12, 0}, Exact, utc_ms(2024, 7, 1, 11, 0), {2024, 7, 1, 12, 0}, 60},
        {ZoneId::EuropeBerlin,
         {2024, 3, 31, 2, 30},
         Nonexistent,
         utc_ms(2024, 3, 31, 1, 30),
         {2024, 3, 31, 3, 30},
         120},
        {ZoneId::EuropeBerlin,
         {2024, 10, 27, 2, 30},
         Ambiguous,
         utc_ms(2024, 10, 27, 0, 30),
         {2024, 10, 27, 2, 30},
         120},
        {ZoneId::AmericaNewYork,
         {2024, 3, 10, 2, 30},
         Nonexistent,
         utc_ms(2024, 3, 10, 7, 30),
         {2024, 3, 10, 3, 30},
         -240},
        {ZoneId::AmericaNewYork,
         {2024, 11, 3, 1, 30},
         Ambiguous,
         utc_ms(2024, 11, 3, 5, 30),
         {2024, 11, 3, 1, 30},
         -240},
        {ZoneId::AustraliaSydney,
         {2024, 10, 6, 2, 30},
         Nonexistent,
         utc_ms(2024, 10, 5, 16, 30),
         {2024, 10, 6, 3, 30},
         660},
        {ZoneId::AustraliaSydney, {2024, 4, 7, 2, 30}, Ambiguous, utc_ms(2024, 4, 6, 15, 30), {2024, 4, 7, 2, 30}, 660},
        {ZoneId::AsiaTokyo, {2024, 1, 1, 9, 0}, Exact, utc_ms(2024, 1, 1, 0, 0), {2024, 1, 1, 9, 0}, 540},
        {ZoneId::Utc, {1969, 12, 31, 23, 59}, Exact, -60'000, {1969, 12, 31, 23, 59}, 0},
    };
    for (const Case& c : cases) {
        const ZonedTime placed = ZonedTime::from_civil(c.civil, c.zone);
        SCOPED_TRACE(std::string(zone_name(c.zone)) + " " + civil_text(c.civil));
        EXPECT_EQ(placed.resolution, c.resolution);
        EXPECT_EQ(placed.utc_ms, c.utc_ms);
        EXPECT_EQ(placed.local, c.local);
        EXPECT_EQ(placed.offset_minutes, c.offset);
        EXPECT_EQ(placed.zone, c.zone);
        // The margin is needed west of UTC, where an instant comes later than its own digits. The
        // furthest in this table is New York's missing 02:30, placed five hours on at 07:30Z.
        EXPECT_LE(placed.utc_ms, (naive_seconds(c.civil) + latest_placement_after_naive) * 1000);
    }
}

TEST(AgendaZones, OffsetsChangeAtTheRuleInstants) {
    // The instant of a change already belongs to the new offset: 01:00:00Z gives 60 and one second
    // earlier still gives 0. The autumn change follows the same convention.
    const std::int64_t lisbon_spring = utc_seconds(2024, 3, 31, 1, 0);
    EXPECT_EQ(zone_offset_minutes(ZoneId::EuropeLisbon, lisbon_spring), 60);
    EXPECT_EQ(zone_offset_minutes(ZoneId::EuropeLisbon, lisbon_spring - 1), 0);
    EXPECT_EQ(zone_offset_minutes(ZoneId::EuropeLisbon, utc_seconds(2024, 10, 27, 1, 0)), 0);

    // The rule year is the UTC year: 2024-12-31T14:00Z is already 2025 in Sydney.
    const ZonedTime sydney = ZonedTime::from_utc_ms(utc_ms(2024, 12, 31, 14, 0), ZoneId::AustraliaSydney);
    // 14:00Z plus 660 minutes is 01:00 the next day. The extra parentheses keep the macro from
    // splitting its arguments at the commas inside the braces.
    EXPECT_EQ(sydney.local, (CivilDateTime{2025, 1, 1, 1, 0}));
    EXPECT_EQ(sydney.offset_minutes, 660);

    // 2100 follows the same rules.
    EXPECT_EQ(zone_offset_minutes(ZoneId::EuropeLisbon, utc_seconds(2100, 3, 28, 1, 0) - 1), 0);
    // 2100 divides by 4 but is not a leap year, so a day count that gave it a 29 February would
    // miss these Sundays.
    EXPECT_EQ(zone_offset_minutes(ZoneId::EuropeLisbon, utc_seconds(2100, 3, 28, 1, 0)), 60);
    EXPECT_EQ(zone_offset_minutes(ZoneId::EuropeLisbon, utc_seconds(2100, 10, 31, 1, 0)), 0);
    // The local change is at 02:00 on the second Sunday of March, still at -300, which makes
    // 07:00Z. In November 02:00 is read at -240, which makes 06:00Z.
    EXPECT_EQ(zone_offset_minutes(ZoneId::AmericaNewYork, utc_seconds(2100, 3, 14, 7, 0)), -240);
    EXPECT_EQ(zone_offset_minutes(ZoneId::AmericaNewYork, utc_seconds(2100, 11, 7, 6, 0) - 1), -240);
    EXPECT_EQ(zone_offset_minutes(ZoneId::AmericaNewYork, utc_seconds(2100, 11, 7, 6, 0)), -300);

    // The instant keeps its 999 ms, while the civil reading stops at the minute and drops them.
    const ZonedTime tokyo = ZonedTime::from_utc_ms(utc_ms(2024, 1, 1, 0, 0) + 999, ZoneId::AsiaTokyo);
    EXPECT_EQ(tokyo.utc_ms, utc_ms(2024, 1, 1, 0, 0) + 999);
    EXPECT_EQ(tokyo.local, (CivilDateTime{2024, 1, 1, 9, 0}));
    EXPECT_EQ(tokyo.resolution, TimeResolution::Exact);
    // Before 1970 the seconds are floored: 1 ms before the epoch is 23:59 of the day before.
    EXPECT_EQ(ZonedTime::from_utc_ms(-1, ZoneId::Utc).local, (CivilDateTime{1969, 12, 31, 23, 59}));
}

TEST(AgendaZones, NamesMatchExactly) {
    EXPECT_EQ(zone_from_name("Europe/Lisbon"), ZoneId::EuropeLisbon);
    EXPECT_EQ(zone_from_name("America/New_York"), ZoneId::AmericaNewYork);
    // Case, a leading space, a real zone outside the six and the empty name each give nullopt;
    // nothing is trimmed or folded.
    for (const char* other : {"europe/lisbon", " UTC", "Europe/Paris", ""})
        EXPECT_EQ(zone_from_name(other), std::nullopt);
}

TEST(AgendaZones, SentencesAndWarnings) {
    EXPECT_EQ(resolution_sentence(TimeResolution::Exact), std::nullopt);
    EXPECT_EQ(resolution_sentence(TimeResolution::Nonexistent),
              "On that day, clocks were moved forward and this time did not exist. Zelvo used the time immediately "
              "following the change.");
    EXPECT_EQ(resolution_sentence(TimeResolution::Ambiguous),
              "On that day, clocks were moved back and this time occurred twice. Zelvo used the first one.");
    // Utc and Tokyo have no clock changes in the certain years, yet they get the same warning as
    // Berlin: it depends on the year alone.
    for (const ZoneId zone : {ZoneId::Utc, ZoneId::AsiaTokyo, ZoneId::EuropeBerlin}) {
        // Both ends of the range are inclusive, so 2008 and 2099 give no warning while their
        // neighbours 2007 and 2100 do.
        EXPECT_EQ(zone_rule_warning(zone, 2008), std::nullopt);
        EXPECT_EQ(zone_rule_warning(zone, 2099), std::nullopt);
        for (const int year : {2007, 2100, -5})
            EXPECT_EQ(zone_rule_warning(zone, year),
                      "Zelvo applies " + std::string(zone_name(zone)) +
                          " the daylight saving time rules in effect between 2008 and 2099. For " +
                          std::to_string(year) + ", the displayed time may not match what existed.");
    }
}

// Fields out of range are carried into the next unit; extreme values map without failing.
TEST(AgendaZones, OutOfRangeFieldsCarryOver) {
    // Days carry after months: 29 February 2023 is 1 March, and its hour 24 then makes 2 March
    // 00:00. Day 0 is the last day of the month before, which is 29 February in 2024, and month 0
    // is December of the previous year.
    const std::pair<CivilDateTime, CivilDateTime> carried[] = {
        {{2024, 13, 1, 0, 0}, {2025, 1, 1, 0, 0}},  {{2024, 1, 1, 10, 75}, {2024, 1, 1, 11, 15}},
        {{2024, 3, 0, 8, 0}, {2024, 2, 29, 8, 0}},  {{2024, 0, 1, 0, 0}, {2023, 12, 1, 0, 0}},
        {{2023, 2, 29, 24, 0}, {2023, 3, 2, 0, 0}},
    };
    for (const auto& [given, same] : carried) {
        EXPECT_EQ(ZonedTime::from_civil(given, ZoneId::EuropeBerlin).utc_ms,
                  ZonedTime::from_civil(same, ZoneId::EuropeBerlin).utc_ms)
            << civil_text(given);
    }
    // The year is signed and the other fields are unsigned, so the low extreme pairs the smallest
    // year with zeros.
    constexpr auto most = std::numeric_limits<std::uint32_t>::max();
    for (const CivilDateTime extreme : {CivilDateTime{std::numeric_limits<std::int32_t>::max(), most, most, most, most},
                                        CivilDateTime{std::numeric_limits<std::int32_t>::min(), 0, 0, 0, 0}}) {
        for (const ZoneId zone : {ZoneId::AustraliaSydney, ZoneId::Utc}) {
            const ZonedTime placed = ZonedTime::from_civil(extreme, zone);
            // No particular instant is expected here. The conversion there and back has to
            // complete and hand back the zone it was given.
            EXPECT_EQ(ZonedTime::from_utc_ms(placed.utc_ms, zone).zone, zone);
        }
    }
}

// ---- the system zone database as the oracle ----

class SystemZone {
public:
    // Points the whole process at one zone of the system database until destruction, so two of
    // these must not overlap in different threads. The old TZ is copied into a string first,
    // because setenv may invalidate the pointer getenv returned. tzset is called explicitly since
    // localtime_r is not required to notice a changed TZ.
    explicit SystemZone(std::string_view name) {
        if (const char* previous = std::getenv("TZ")) previous_ = previous;
        ::setenv("TZ", (":" + std::string(name)).c_str(), 1);
        ::tzset();
    }
    // An unset TZ and an empty one mean different things to the C library, so a variable that was
    // absent is removed again rather than set to "".
    ~SystemZone() {
        if (previous_) ::setenv("TZ", previous_->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }
    // A copy would restore TZ a second time, possibly while another zone is in use.
    SystemZone(const SystemZone&) = delete;
    SystemZone& operator=(const SystemZone&) = delete;

    struct Reading {
        CivilDateTime local;
        std::int32_t offset_minutes;
    };
    // Static, so it reads whatever zone the process is in; the answer is the wanted zone's only
    // while a SystemZone for it is alive.
    static Reading at(std::int64_t utc_seconds) {
        const time_t instant = utc_seconds;
        std::tm fields{};
        localtime_r(&instant, &fields);
        // Undoes tm's bases of 1900 and 0. tm_gmtoff is in seconds east of UTC, the same sign as
        // the offsets under test.
        return {{fields.tm_year + 1900, static_cast<std::uint32_t>(fields.tm_mon + 1),
                 static_cast<std::uint32_t>(fields.tm_mday), static_cast<std::uint32_t>(fields.tm_hour),
                 static_cast<std::uint32_t>(fields.tm_min)},
                static_cast<std::int32_t>(fields.tm_gmtoff / 60)};
    }

private:
    std::optional<std::string> previous_;
};

// The readings around one clock change, every half hour for three hours either side.
void expect_readings_placed_as_the_system_reads_them(ZoneId zone, std::int64_t change) {
    // The walk starts from a local reading, not an instant, because only readings can be missing
    // or doubled. For Lisbon's change at 01:00Z on 31 March 2024 it starts at 22:00 the evening
    // before, ends at 04:00 and crosses the missing 01:00 and 01:30.
    const ZonedTime before = ZonedTime::from_utc_ms((change - 3 * 3600) * 1000, zone);
    for (int step = 0; step <= 12; ++step) {
        // Plain calendar arithmetic without a zone, so the steps run straight through the gap or
        // the repeated hour.
        const CivilDateTime reading = add_minutes(before.local, step * 30);
        const ZonedTime placed = ZonedTime::from_civil(reading, zone);
        // Readings are whole minutes, so the division loses nothing.
        const std::int64_t seconds = placed.utc_ms / 1000;
        const SystemZone::Reading system = SystemZone::at(seconds);
        SCOPED_TRACE(civil_text(reading));
        EXPECT_LE(seconds, naive_seconds(reading) + latest_placement_after_naive);
        EXPECT_EQ(system.local, placed.local);
        EXPECT_EQ(system.offset_minutes, placed.offset_minutes);
        switch (placed.resolution) {
            case TimeResolution::Exact: EXPECT_EQ(system.local, reading); break;
            case TimeResolution::Ambiguous:  // the first of two instants that read it
                EXPECT_EQ(system.local, reading);
                // An hour later the clock shows the same reading, which proves it is doubled; an
                // hour earlier it does not, which proves this is the first. For Lisbon's 01:30 in
                // October the instants are 00:30Z, 01:30Z and 23:30Z.
                EXPECT_EQ(SystemZone::at(seconds + 3600).local, reading);
                EXPECT_NE(SystemZone::at(seconds - 3600).local, reading);
                break;
            // These zones move by one hour, so a missing reading comes out exactly 60 minutes
            // later.
            case TimeResolution::Nonexistent: EXPECT_EQ(system.local, add_minutes(reading, 60)); break;
        }
    }
}

TEST(AgendaZones, ClockChangesAgreeWithTheSystemZoneDatabase) {
    for (const ZoneId zone :
         {ZoneId::EuropeLisbon, ZoneId::EuropeBerlin, ZoneId::AmericaNewYork, ZoneId::AustraliaSydney}) {
        // Must outlive each SystemZone::at call in this pass. It is destroyed at the end of the
        // pass, so TZ is restored before the next zone is set.
        const SystemZone system(zone_name(zone));
        SCOPED_TRACE(std::string(zone_name(zone)));
        // With a missing zone file the C library falls back to UTC, and January and July would
        // then agree. All four zones listed change their clocks, so equal offsets mean the oracle
        // is unusable; Utc and Tokyo would fail this and are left out.
        ASSERT_NE(SystemZone::at(utc_seconds(2024, 1, 1, 0, 0)).offset_minutes,
                  SystemZone::at(utc_seconds(2024, 7, 1, 0, 0)).offset_minutes)
            << "the system zone database lacks " << zone_name(zone);
        for (int year = rules_certain_from; year <= rules_certain_until; ++year) {
            // Twice a day all year: no change of the system's is missing from the rules.
            for (std::int64_t t = utc_seconds(year, 1, 1, 0, 0); t < utc_seconds(year + 1, 1, 1, 0, 0); t += 43'200)
                ASSERT_EQ(zone_offset_minutes(zone, t), SystemZone::at(t).offset_minutes)
                    << year << " at " << civil_text(ZonedTime::from_utc_ms(t * 1000, ZoneId::Utc).local);
            // To the second at each change of the rules, and the readings around it.
            std::int64_t previous = zone_offset_minutes(zone, utc_seconds(year, 1, 1, 0, 0));
            // Hourly steps are enough to land on a change itself, since these zones change on a
            // whole hour of UTC, such as 01:00Z in Lisbon or 07:00Z in New York.
            for (std::int64_t t = utc_seconds(year, 1, 1, 0, 0); t < utc_seconds(year + 1, 1, 1, 0, 0); t += 3600) {
                const std::int32_t offset = zone_offset_minutes(zone, t);
                if (offset == previous) continue;
                // Without this update every later hour of the year would count as a change.
                previous = offset;
                ASSERT_EQ(SystemZone::at(t).offset_minutes, offset) << year;
                // Together with the line above this pins the change to one second: system and
                // rules agree on both sides of it.
                ASSERT_EQ(SystemZone::at(t - 1).offset_minutes, zone_offset_minutes(zone, t - 1)) << year;
                expect_readings_placed_as_the_system_reads_them(zone, t);
            }
        }
    }
}

}  // namespace
}  // namespace zelvo::apps::agenda
