#pragma once
// The agenda's six time zones, with their daylight-saving rules built in (no zone database is
// read at run time), and the placing of civil date-times on the UTC time line.
//
// Calendar arithmetic is proleptic Gregorian on "naive seconds": a civil reading taken as if
// it were UTC. Fields out of range (month 13, day 0, minute 75) are carried over into the next
// unit, so every civil value maps to one instant and nothing here fails.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "apps/agenda/agenda_answers.hpp"
#include "apps/agenda/agenda_records.hpp"

namespace zelvo::apps::agenda {

// The years whose clock changes the built-in rules are known to match.
inline constexpr std::int32_t rules_certain_from = 2008;
inline constexpr std::int32_t rules_certain_until = 2099;
inline constexpr std::int64_t seconds_per_day = 86'400;
// No zone's offset is below -300 minutes, so no reading is placed later than this many seconds
// after its naive seconds.
inline constexpr std::int64_t latest_placement_after_naive = 5 * 3600;

// ---- calendar arithmetic ----

// Days since 1970-01-01 of a date; the month is carried into the year when outside 1..12 and
// the day counts from the month's first (day 0 is the last day of the month before).
[[nodiscard]] std::int64_t day_number(std::int64_t year, std::int64_t month, std::int64_t day);
// Sunday 0 .. Saturday 6.
[[nodiscard]] int weekday_of(std::int64_t day_number);
[[nodiscard]] bool is_leap_year(std::int64_t year);
[[nodiscard]] std::uint32_t days_in_month(std::int64_t year, std::uint32_t month);  // month 1..12

[[nodiscard]] std::int64_t naive_seconds(const CivilDateTime& civil);
// The civil reading of naive seconds, seconds of the minute dropped. A year beyond the 32-bit
// range wraps.
[[nodiscard]] CivilDateTime civil_of_naive(std::int64_t seconds);
[[nodiscard]] CivilDateTime add_minutes(const CivilDateTime& civil, std::int64_t minutes);

// ---- zones ----

[[nodiscard]] std::optional<ZoneId> zone_from_name(std::string_view name);  // exact bytes
[[nodiscard]] std::string_view zone_name(ZoneId zone);
// The label in the active locale, the Portuguese one ("Lisboa (Portugal continental)") while none is chosen.
[[nodiscard]] std::string zone_label(ZoneId zone);
[[nodiscard]] bool observes_daylight_saving(ZoneId zone);
// The six zones as the overview lists them.
[[nodiscard]] std::vector<ZoneInfo> zone_entries();

// One clock change of a zone's yearly rule: on the `week`th Sunday of `month` (-1 for the
// last), at `local_hour` on the clock in force before the change.
struct ClockChange {
    std::uint32_t month;
    std::int32_t week;
    std::uint32_t local_hour;
};
// The two changes of a zone that observes daylight saving, the same every year.
struct DaylightRule {
    ClockChange to_summer;
    ClockChange to_standard;
};
[[nodiscard]] std::int32_t standard_offset_minutes(ZoneId zone);
// None for a zone without daylight saving, as for its rule.
[[nodiscard]] std::optional<std::int32_t> summer_offset_minutes(ZoneId zone);
[[nodiscard]] std::optional<DaylightRule> daylight_rule(ZoneId zone);
// The day number of the change in that year.
[[nodiscard]] std::int64_t change_day(const ClockChange& change, std::int64_t year);

// The offset in force at a UTC instant (whole seconds): local = UTC + offset.
[[nodiscard]] std::int32_t zone_offset_minutes(ZoneId zone, std::int64_t utc_seconds);

// A civil date-time placed in a zone.
struct ZonedTime {
    std::int64_t utc_ms = 0;
    CivilDateTime local;  // the reading at that instant, after a forward change moved it
    std::int32_t offset_minutes = 0;
    ZoneId zone = ZoneId::Utc;
    TimeResolution resolution = TimeResolution::Exact;

    // A reading inside a forward change is placed with the standard offset (it reads one hour
    // later); one inside a backward change takes the first of its two instants.
    [[nodiscard]] static ZonedTime from_civil(const CivilDateTime& civil, ZoneId zone);
    [[nodiscard]] static ZonedTime from_utc_ms(std::int64_t utc_ms, ZoneId zone);
};

// The sentence telling that a reading did not exist or happened twice, in the active locale; none for exact.
[[nodiscard]] std::optional<std::string> resolution_sentence(TimeResolution resolution);
// Outside the certain years, in every zone: the warning that the rules may not match that year.
[[nodiscard]] std::optional<std::string> zone_rule_warning(ZoneId zone, std::int32_t year);

// "2025-03-09T14:30": four-digit year, two-digit month, day, hour and minute.
[[nodiscard]] std::string civil_text(const CivilDateTime& civil);
// The same reading as the person's language writes a date and time: "09/03/2025, 14:30".
[[nodiscard]] std::string civil_in_locale(const CivilDateTime& civil);
// civil_in_locale of a civil_text; a text of another form is given back as it is.
[[nodiscard]] std::string civil_text_in_locale(std::string_view text);

}  // namespace zelvo::apps::agenda
