/*
 * Places civil date-times on the UTC time line for a fixed table of zones, and turns instants back
 * into local readings. Callers start from a ZoneId, which indexes zone_rows; its offsets and
 * yearly rule feed change_instant and rule_span, and OffsetRule answers which offset holds at an
 * instant. Both ZonedTime factories go through that lookup, then through civil_of_naive for the
 * local reading. The calendar helpers underneath round towards minus infinity, so dates before
 * 1970 follow the same path as later ones. The remaining functions turn zones, outcomes and
 * readings into text.
 */
#include "apps/agenda/agenda_zones.hpp"

#include <array>
#include <charconv>
#include <limits>
#include <utility>

#include "core/civil_time.hpp"
#include "core/message.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::apps::agenda {
namespace {

// C++ division truncates towards zero, so a negative inexact quotient is one too high. Second -1
// divided by 86400 gives 0 with remainder -1; the signs differ, so the result is -1, the day
// before the epoch.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// For a positive divisor the result lies in 0..b-1, even when the dividend is negative:
// floor_mod(-1, 12) is -1 - (-1 * 12) = 11.
constexpr std::int64_t floor_mod(std::int64_t a, std::int64_t b) { return a - floor_div(a, b) * b; }

// summer_minutes and rule are filled together or left empty together. Only summer_minutes is
// tested before rule_span dereferences both, so a row with just the offset would break it.
struct ZoneRow {
    ZoneId zone;
    std::string_view name;
    std::string_view label;
    std::int32_t standard_minutes;
    std::optional<std::int32_t> summer_minutes;
    std::optional<DaylightRule> rule;
};

constexpr std::int32_t last_week = -1;

// In the order of ZoneId.
constexpr std::array<ZoneRow, 6> zone_rows = {{
    {ZoneId::Utc, "UTC", "UTC (hora universal)", 0, std::nullopt, std::nullopt},
    {ZoneId::EuropeLisbon, "Europe/Lisbon", "Lisboa (Portugal continental)", 0, 60,
     DaylightRule{{3, last_week, 1}, {10, last_week, 2}}},
    {ZoneId::EuropeBerlin, "Europe/Berlin", "Berlim (Europa Central)", 60, 120,
     DaylightRule{{3, last_week, 2}, {10, last_week, 3}}},
    {ZoneId::AmericaNewYork, "America/New_York", "Nova Iorque (costa leste dos EUA)", -300, -240,
     DaylightRule{{3, 2, 2}, {11, 1, 2}}},
    {ZoneId::AustraliaSydney, "Australia/Sydney", "Sydney (Nova Gales do Sul)", 600, 660,
     DaylightRule{{10, 1, 2}, {4, 1, 3}}},
    {ZoneId::AsiaTokyo, "Asia/Tokyo", "Tóquio (Japão)", 540, std::nullopt, std::nullopt},
}};

// The enumerator's value is the index, so a new zone needs its row at the matching position. A
// value past the table makes at() throw std::out_of_range.
const ZoneRow& row_of(ZoneId zone) { return zone_rows.at(static_cast<std::size_t>(zone)); }

// The last `weekday` on or before the day, or the first on or after it.
std::int64_t weekday_on_or_before(std::int64_t day, int weekday) { return day - (weekday_of(day) - weekday + 7) % 7; }
// Adding 7 before the remainder keeps it from being negative. From a Wednesday (3) to Sunday (0)
// it is (0 - 3 + 7) % 7 = 4 days ahead; a day already on the weekday moves by 0.
std::int64_t weekday_on_or_after(std::int64_t day, int weekday) { return day + (weekday - weekday_of(day) + 7) % 7; }

constexpr int sunday = 0;

// The span [start, end) of year `year` in UTC seconds, and the offset inside it.
struct RuleSpan {
    std::int64_t start;
    std::int64_t end;
    std::int32_t inside_minutes;
    std::int32_t outside_minutes;
};

// The UTC instant of a change, from the offset in force before it.
std::int64_t change_instant(const ClockChange& change, std::int64_t year, std::int32_t before_minutes) {
    // The change hour is read on the old clock, so the old offset is subtracted. Berlin's spring
    // change at 02:00 with 60 minutes falls at 01:00 UTC, and its autumn change at 03:00 with 120
    // minutes also falls at 01:00 UTC.
    return change_day(change, year) * seconds_per_day + std::int64_t{change.local_hour} * 3600 -
           std::int64_t{before_minutes} * 60;
}

// The span between the year's two changes: the summer in the north, the winter in the south.
RuleSpan rule_span(const ZoneRow& row, std::int64_t year) {
    // Requires a zone with daylight saving; the optionals are dereferenced without a test, and
    // OffsetRule calls this only when fixed_ is false.
    const std::int32_t summer = *row.summer_minutes;
    const std::int64_t to_summer = change_instant(row.rule->to_summer, year, row.standard_minutes);
    const std::int64_t to_standard = change_instant(row.rule->to_standard, year, summer);
    // The order of the two instants tells the hemispheres apart. Sydney goes to standard in April
    // and to summer in October, so its span holds 600 minutes inside and 660 outside.
    if (to_summer < to_standard) return {to_summer, to_standard, summer, row.standard_minutes};
    return {to_standard, to_summer, row.standard_minutes, summer};
}

// The offset of one zone at instants; the change instants of a year are computed once for the
// instants of that year that follow.
class OffsetRule {
public:
    explicit OffsetRule(ZoneId zone) : zone_(zone), fixed_(!observes_daylight_saving(zone)) {}

    std::int32_t operator()(std::int64_t utc_seconds) {
        if (fixed_) return row_of(zone_).standard_minutes;
        // The UTC year is enough to choose the span: the changes in the table fall from March to
        // November, so none is near a year boundary where the local and UTC years differ.
        const std::int64_t year = civil_from_days(floor_div(utc_seconds, seconds_per_day)).year;
        // The empty span_ marks the first call. Comparing years alone would not do, because year_
        // starts at 0, which is itself a possible year.
        if (!span_ || year != year_) {
            span_ = rule_span(row_of(zone_), year);
            year_ = year;
        }
        // The span is half-open, so the instant of a change already has the new offset.
        return utc_seconds >= span_->start && utc_seconds < span_->end ? span_->inside_minutes : span_->outside_minutes;
    }

private:
    ZoneId zone_;
    bool fixed_;
    std::int64_t year_ = 0;
    std::optional<RuleSpan> span_;
};

// A 32-bit year always fits in 64-bit seconds but not in milliseconds, which end near year 292
// million. Beyond that the result is clamped to the nearest limit instead of overflowing.
std::int64_t saturated_ms(std::int64_t seconds) {
    std::int64_t ms = 0;
    if (__builtin_mul_overflow(seconds, std::int64_t{1000}, &ms))
        return seconds < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    return ms;
}

}  // namespace

std::int64_t day_number(std::int64_t year, std::int64_t month, std::int64_t day) {
    // Counting months from 0 lets the floor helpers carry them: month 14 gives 13, so one year on
    // and February; month 0 gives -1, so December of the year before.
    const std::int64_t months = month - 1;
    const CivilDate first{year + floor_div(months, 12), static_cast<unsigned>(floor_mod(months, 12) + 1), 1};
    return days_from_civil(first) + day - 1;
}

// Day 0, 1970-01-01, was a Thursday, which is 4 when Sunday is 0.
int weekday_of(std::int64_t day_number) { return static_cast<int>(floor_mod(day_number + 4, 7)); }

bool is_leap_year(std::int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

std::uint32_t days_in_month(std::int64_t year, std::uint32_t month) {
    constexpr std::array<std::uint32_t, 12> lengths = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && is_leap_year(year)) return 29;
    // Month 0 wraps to a huge index, so at() throws for it just as for 13.
    return lengths.at(month - 1);
}

std::int64_t naive_seconds(const CivilDateTime& civil) {
    return day_number(civil.year, civil.month, civil.day) * seconds_per_day + std::int64_t{civil.hour} * 3600 +
           std::int64_t{civil.minute} * 60;
}

CivilDateTime civil_of_naive(std::int64_t seconds) {
    // Flooring keeps second_of_day within 0..86399. For -60 seconds the day is -1 and the rest
    // 86340, which reads 23:59 on 1969-12-31.
    const std::int64_t days = floor_div(seconds, seconds_per_day);
    const std::int64_t second_of_day = seconds - days * seconds_per_day;
    const CivilDate date = civil_from_days(days);
    return {static_cast<std::int32_t>(date.year), date.month, date.day,
            static_cast<std::uint32_t>(second_of_day / 3600), static_cast<std::uint32_t>(second_of_day % 3600 / 60)};
}

// This moves the clock reading only. No zone is involved, so a clock change between the two
// readings is not counted.
CivilDateTime add_minutes(const CivilDateTime& civil, std::int64_t minutes) {
    return civil_of_naive(naive_seconds(civil) + minutes * 60);
}

std::optional<ZoneId> zone_from_name(std::string_view name) {
    for (const ZoneRow& row : zone_rows)
        if (row.name == name) return row.zone;
    return std::nullopt;
}

std::string_view zone_name(ZoneId zone) { return row_of(zone).name; }
std::string zone_label(ZoneId zone) { return i18n::translate_source_text(row_of(zone).label); }
bool observes_daylight_saving(ZoneId zone) { return row_of(zone).summer_minutes.has_value(); }

std::vector<ZoneInfo> zone_entries() {
    std::vector<ZoneInfo> entries;
    for (const ZoneRow& row : zone_rows)
        entries.push_back({.zone = row.zone,
                           .label = zone_label(row.zone),
                           .observes_daylight_saving = row.summer_minutes.has_value()});
    return entries;
}

std::int32_t standard_offset_minutes(ZoneId zone) { return row_of(zone).standard_minutes; }
std::optional<std::int32_t> summer_offset_minutes(ZoneId zone) { return row_of(zone).summer_minutes; }
std::optional<DaylightRule> daylight_rule(ZoneId zone) { return row_of(zone).rule; }

std::int64_t change_day(const ClockChange& change, std::int64_t year) {
    // Day 0 of the next month is the last day of this one, and December's month 13 is carried by
    // day_number. For October 2025 it starts from Friday the 31st and steps back 5 days to the
    // 26th.
    if (change.week < 0) return weekday_on_or_before(day_number(year, change.month + 1, 0), sunday);
    // The nth Sunday is the first one on or after day 1 + 7 * (n - 1). The second Sunday of March
    // 2025 is sought from Saturday the 8th and found on the 9th.
    return weekday_on_or_after(day_number(year, change.month, 1 + 7 * (change.week - 1)), sunday);
}

std::int32_t zone_offset_minutes(ZoneId zone, std::int64_t utc_seconds) { return OffsetRule(zone)(utc_seconds); }

ZonedTime ZonedTime::from_civil(const CivilDateTime& civil, ZoneId zone) {
    const std::int64_t naive = naive_seconds(civil);
    const ZoneRow& row = row_of(zone);
    // One OffsetRule serves every lookup below, so the year's changes are normally worked out
    // once.
    OffsetRule offset_at(zone);
    std::int64_t instant = naive - std::int64_t{row.standard_minutes} * 60;
    TimeResolution resolution = TimeResolution::Exact;
    if (row.summer_minutes) {
        const std::int64_t as_standard = instant;
        const std::int64_t as_summer = naive - std::int64_t{*row.summer_minutes} * 60;
        // Each candidate instant assumes an offset, and it is a true reading only if that offset
        // is really in force there. The two tests together tell the four cases apart.
        const bool standard_holds = offset_at(as_standard) == row.standard_minutes;
        const bool summer_holds = offset_at(as_summer) == *row.summer_minutes;
        if (standard_holds && summer_holds) {
            resolution = TimeResolution::Ambiguous;
            // The summer offset is the larger, so its instant is the earlier of the two. 01:30 in
            // New York on 2025-11-02 is 05:30 UTC in summer time and 06:30 UTC in standard time;
            // 05:30 is taken.
            instant = as_summer;
        } else if (summer_holds) {
            instant = as_summer;
        } else if (!standard_holds) {
            // Neither offset holds, and instant keeps its standard-offset value. 02:30 in New York
            // on 2025-03-09 becomes 07:30 UTC, half an hour after the change.
            resolution = TimeResolution::Nonexistent;
        }
    }
    // Looked up again because in a gap the offset in force is not the one used to place the
    // reading: at 07:30 UTC it is -240, so local reads 03:30.
    const std::int32_t offset = offset_at(instant);
    return {.utc_ms = saturated_ms(instant),
            .local = civil_of_naive(instant + std::int64_t{offset} * 60),
            .offset_minutes = offset,
            .zone = zone,
            .resolution = resolution};
}

ZonedTime ZonedTime::from_utc_ms(std::int64_t utc_ms, ZoneId zone) {
    // Flooring puts -1 ms in second -1, hence on the last day of 1969; truncation would give
    // second 0 and the wrong day.
    const std::int64_t seconds = floor_div(utc_ms, 1000);
    const std::int32_t offset = zone_offset_minutes(zone, seconds);
    // The instant is kept to the millisecond, and an instant has one local reading, so the result
    // is Exact even within a repeated hour.
    return {.utc_ms = utc_ms,
            .local = civil_of_naive(seconds + std::int64_t{offset} * 60),
            .offset_minutes = offset,
            .zone = zone,
            .resolution = TimeResolution::Exact};
}

std::optional<std::string> resolution_sentence(TimeResolution resolution) {
    switch (resolution) {
        case TimeResolution::Nonexistent:
            return i18n::translate_source_text(
                "Nesse dia os relógios adiantaram e esta hora não existiu. O Zelvo usou a hora imediatamente a "
                "seguir à mudança.");
        case TimeResolution::Ambiguous:
            return i18n::translate_source_text(
                "Nesse dia os relógios atrasaram e esta hora aconteceu duas vezes. O Zelvo usou a primeira.");
        case TimeResolution::Exact: break;
    }
    return std::nullopt;
}

std::optional<std::string> zone_rule_warning(ZoneId zone, std::int32_t year) {
    if (year >= rules_certain_from && year <= rules_certain_until) return std::nullopt;
    return render(Message::key("backend.agenda.timezone.zelvoAppliesDaylightSaving",
                               {{"self", std::string(zone_name(zone))},
                                {"rULESCERTAINFROM", std::to_string(rules_certain_from)},
                                {"rULESCERTAINUNTIL", std::to_string(rules_certain_until)},
                                {"year", std::to_string(year)}}));
}

std::string civil_text(const CivilDateTime& civil) {
    return date_minute_text({civil.year, civil.month, civil.day}, civil.hour, civil.minute);
}

std::string civil_in_locale(const CivilDateTime& civil) {
    return i18n::date_time_in_locale(civil.year, civil.month, civil.day, civil.hour, civil.minute);
}

std::string civil_text_in_locale(std::string_view text) {
    // The digits of each part of "YYYY-MM-DDTHH:MM", after the separator that ends it.
    constexpr std::array<std::pair<std::size_t, std::size_t>, 5> parts{{{0, 4}, {5, 2}, {8, 2}, {11, 2}, {14, 2}}};
    // The length is tested first, so the indexing that follows stays within the text.
    if (text.size() != 16 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':')
        return std::string(text);
    std::array<std::uint32_t, 5> numbers{};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string_view digits = text.substr(parts[i].first, parts[i].second);
        const auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), numbers[i]);
        // from_chars stops at the first character that is not a digit and still reports success if
        // it read one, so the end must be checked too: "1x" would otherwise pass as 1. A minus
        // sign fails, the target being unsigned.
        if (failure != std::errc() || end != digits.data() + digits.size()) return std::string(text);
    }
    return civil_in_locale({.year = static_cast<std::int32_t>(numbers[0]),
                            .month = numbers[1],
                            .day = numbers[2],
                            .hour = numbers[3],
                            .minute = numbers[4]});
}

}  // namespace zelvo::apps::agenda
