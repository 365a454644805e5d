// libical as the oracle of the calendar files: every file the writer makes parses without an
// error and says what was written; for rules of the agenda's subset (weeks begin on Sunday)
// libical's recurrence iterator gives the starts the agenda unfolds from the file it reads;
// calendars written by hand in the manner of common exports read alike in both.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <libical/ical.h>

#include "agenda_fixtures.hpp"
#include "apps/agenda/agenda_ics.hpp"
#include "apps/agenda/agenda_occurrences.hpp"
#include "apps/agenda/agenda_zones.hpp"

namespace zelvo::apps::agenda {
namespace {

using Calendar = std::unique_ptr<icalcomponent, decltype(&icalcomponent_free)>;

// The returned pointer owns the whole component tree, so it must outlive any event or property
// taken from it. EXPECT_NE records a parse failure but still returns null, as gtest's fatal
// assertions cannot be used in a function that returns a value; callers therefore assert again
// before they use the calendar.
Calendar parsed_by_libical(const std::string& text) {
    Calendar calendar(icalparser_parse_string(text.c_str()), &icalcomponent_free);
    EXPECT_NE(calendar, nullptr);
    return calendar;
}

// Collects borrowed pointers in file order, which lets callers pair events with candidates by
// index. libical keeps the position of this walk inside the calendar component, so gathering the
// events first keeps later calls from disturbing it.
std::vector<icalcomponent*> events_of(icalcomponent* calendar) {
    std::vector<icalcomponent*> events;
    for (icalcomponent* e = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); e != nullptr;
         e = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT))
        events.push_back(e);
    return events;
}

// Drops the seconds, the zone and the UTC mark. A caller that has to tell UTC from local time must
// ask the icaltimetype itself, as rule_of does for the until.
CivilDateTime civil_of(const icaltimetype& time) {
    return {time.year, static_cast<std::uint32_t>(time.month), static_cast<std::uint32_t>(time.day),
            static_cast<std::uint32_t>(time.hour), static_cast<std::uint32_t>(time.minute)};
}

// The event's rule as libical reads it, in the agenda's terms; the until placed in `zone`.
std::optional<Recurrence> rule_of(icalcomponent* event, ZoneId zone) {
    icalproperty* property = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY);
    if (property == nullptr) return std::nullopt;
    const icalrecurrencetype rule = icalproperty_get_rrule(property);
    // The cast needs Frequency to run daily, weekly, monthly, yearly from zero, in libical's
    // order: subtracting the daily value turns daily into 0 and weekly into 1. Reordering either
    // enum would break the comparison without a compile error.
    Recurrence recurrence{.frequency = static_cast<Frequency>(rule.freq - ICAL_DAILY_RECURRENCE),
                          .interval = static_cast<std::uint32_t>(rule.interval),
                          .end = {std::monostate{}},
                          .by_weekday = {}};
    // A count is taken before an until, and a rule with neither keeps the monostate set above,
    // meaning it has no end.
    if (rule.count > 0) {
        recurrence.end.rule = static_cast<std::uint32_t>(rule.count);
    } else if (!icaltime_is_null_time(rule.until)) {
        // An until in UTC is read as seconds since the epoch and moved to the event's zone; one
        // without the UTC mark is already local or a plain date and stays as it is.
        // 20241230T235959Z loses its seconds and becomes 23:59 on 30 December in Lisbon, which is
        // on UTC in winter.
        const CivilDateTime until = civil_of(rule.until);
        recurrence.end.rule =
            icaltime_is_utc(rule.until) != 0 ? ZonedTime::from_utc_ms(naive_seconds(until) * 1000, zone).local : until;
    }
    // libical ends the list with a marker value when it is not full, hence the two conditions. Its
    // weekdays count from Sunday as 1, so the subtraction needs Weekday to have Sunday at 0. A
    // position such as the -1 in -1SU is dropped, leaving the day alone.
    for (int i = 0; i < ICAL_BY_DAY_SIZE && rule.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
        recurrence.by_weekday.push_back(
            static_cast<Weekday>(icalrecurrencetype_day_day_of_week(rule.by_day[i]) - ICAL_SUNDAY_WEEKDAY));
    std::ranges::sort(recurrence.by_weekday);  // libical orders them from its week start
    return recurrence;
}

// Takes one date from each EXDATE property, in file order. The result is compared as a sequence,
// so the agenda has to keep that order as well.
std::vector<CivilDateTime> exceptions_of(icalcomponent* event) {
    std::vector<CivilDateTime> exceptions;
    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_EXDATE_PROPERTY); p != nullptr;
         p = icalcomponent_get_next_property(event, ICAL_EXDATE_PROPERTY))
        exceptions.push_back(civil_of(icalproperty_get_exdate(p)));
    return exceptions;
}

// What libical reads of each event, beside what the agenda reads.
void expect_read_alike(const std::string& text, const std::vector<ImportCandidate>& candidates) {
    const Calendar calendar = parsed_by_libical(text);
    // A fatal assertion leaves this helper only; the calling test carries on after it.
    ASSERT_NE(calendar, nullptr);
    const std::vector<icalcomponent*> events = events_of(calendar.get());
    // Checked before the loop because both lists are read with the same index.
    ASSERT_EQ(events.size(), candidates.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        const ImportCandidate& c = candidates[i];
        SCOPED_TRACE(c.uid);
        EXPECT_EQ(icalcomponent_get_uid(events[i]), c.uid);
        EXPECT_EQ(icalcomponent_get_summary(events[i]), c.title);
        const icaltimetype start = icalcomponent_get_dtstart(events[i]);
        // Compares wall-clock readings without their zones. Whether a reading falls on the same
        // instant is the concern of TheFileDefinesItsZonesAndLibicalPlacesTimesAlike.
        EXPECT_EQ(civil_of(start), c.start);
        EXPECT_EQ(start.is_date != 0, c.all_day);
        // An all-day DTEND names the day after the last one, as 20241226 does for 25 December,
        // whereas series() ends such events at 23:59 of the day itself. The two forms would not
        // compare equal, so only timed ends are checked.
        if (!c.all_day) {
            EXPECT_EQ(civil_of(icalcomponent_get_dtend(events[i])), c.end);
        }
        EXPECT_EQ(rule_of(events[i], c.zone), c.recurrence);
        EXPECT_EQ(exceptions_of(events[i]), c.exceptions);
        // libical returns a null pointer when an event has no DESCRIPTION, so the text is fetched
        // only where the agenda found notes.
        if (c.notes) {
            EXPECT_EQ(icalcomponent_get_description(events[i]), *c.notes);
        }
    }
}

// Carries over the uid and what bears on when the event happens, enough to unfold it. The id,
// title and timestamps remain those of single_event().
Event event_of(const ImportCandidate& candidate) {
    Event event = testing::single_event();
    event.uid = candidate.uid;
    event.start = candidate.start;
    event.end = candidate.end;
    event.zone = candidate.zone;
    event.all_day = candidate.all_day;
    event.recurrence = candidate.recurrence;
    event.exceptions = candidate.exceptions;
    return event;
}

// The starts libical's iterator gives for the event's rule, weeks beginning on Sunday, in
// time order (within a week it keeps the order of its own week start).
std::vector<CivilDateTime> libical_starts(icalcomponent* event, std::size_t at_most) {
    // The event must have an RRULE, since the property is used without a check. The iterator knows
    // the rule and the start but not the EXDATEs, so the result matches the agenda's only for
    // events without exceptions.
    icalrecurrencetype rule = icalproperty_get_rrule(icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY));
    // The week start decides which weeks an interval of 2 skips. For a rule on Sundays and
    // Saturdays from Saturday 6 January 2024, weeks from Sunday give the 14th and 20th next; weeks
    // from Monday would give Sunday the 7th, then the 20th and 21st.
    rule.week_start = ICAL_SUNDAY_WEEKDAY;
    std::unique_ptr<icalrecur_iterator, decltype(&icalrecur_iterator_free)> walk(
        icalrecur_iterator_new(rule, icalcomponent_get_dtstart(event)), &icalrecur_iterator_free);
    std::vector<CivilDateTime> starts;
    // Stops at libical's null time, which marks the end of the rule, or at the cap, without which
    // a rule with no end would keep going.
    for (icaltimetype t = icalrecur_iterator_next(walk.get()); !icaltime_is_null_time(t) && starts.size() < at_most;
         t = icalrecur_iterator_next(walk.get()))
        starts.push_back(civil_of(t));
    std::ranges::sort(starts, {}, naive_seconds);
    return starts;
}

// The uid comes from the start, so series in one file need different starts to be told apart. An
// all-day series ends at 23:59 of its first day, a timed one 45 minutes after it begins.
Event series(CivilDateTime start, ZoneId zone, Recurrence recurrence, bool all_day = false) {
    Event event = testing::single_event();
    event.uid = "s-" + civil_text(start);
    event.start = start;
    event.end = all_day ? CivilDateTime{start.year, start.month, start.day, 23, 59} : add_minutes(start, 45);
    event.zone = zone;
    event.all_day = all_day;
    event.recurrence = std::move(recurrence);
    return event;
}

// The end is given in braces and its type picks the meaning: {10u} is a count,
// {CivilDateTime{...}} an until, {std::monostate{}} no end. Without days the weekday list stays
// empty.
Recurrence rule(Frequency frequency, std::uint32_t interval, RecurrenceEnd end, std::vector<Weekday> days = {}) {
    return {.frequency = frequency, .interval = interval, .end = std::move(end), .by_weekday = std::move(days)};
}

// The rules are picked for dates that are easy to get wrong: clock changes inside the series, an
// until on the day Berlin changes, a month day 31 that some months lack, 29 February each year,
// and a fortnight with both Sunday and Saturday. The all-day series must stay at index 6, where
// another test takes it, and each rule has to give more than two starts.
std::vector<Event> written_series() {
    using enum Weekday;
    return {
        series({2026, 3, 20, 2, 30}, ZoneId::EuropeLisbon, rule(Frequency::Daily, 3, {10u})),
        series({2024, 1, 1, 9, 0}, ZoneId::EuropeBerlin,
               rule(Frequency::Weekly, 2, {CivilDateTime{2024, 3, 31, 0, 0}}, {Monday, Wednesday})),
        series({2024, 1, 6, 18, 0}, ZoneId::AmericaNewYork,
               rule(Frequency::Weekly, 2, {CivilDateTime{2024, 6, 1, 18, 0}}, {Sunday, Saturday})),
        series({2024, 1, 31, 8, 0}, ZoneId::AsiaTokyo, rule(Frequency::Monthly, 1, {7u})),
        series({2024, 2, 29, 12, 0}, ZoneId::Utc, rule(Frequency::Yearly, 1, {3u})),
        series({2025, 10, 1, 7, 15}, ZoneId::AustraliaSydney,
               rule(Frequency::Weekly, 1, {CivilDateTime{2026, 4, 30, 7, 15}})),
        series({2024, 3, 5, 0, 0}, ZoneId::EuropeLisbon, rule(Frequency::Daily, 1, {CivilDateTime{2024, 3, 12, 0, 0}}),
               true),
    };
}

TEST(CalendarOracle, EveryWrittenFileParsesAndSaysWhatWasWritten) {
    std::vector<Event> events = written_series();
    Event texts = testing::single_event();
    texts.uid = "texts@zelvo-agenda";
    // Long enough to need folding, with commas, semicolons and backslashes that must be escaped
    // and letters of more than one byte that a fold must not damage.
    texts.title = std::string(120, 'a') + ", ação; \\ fim";
    texts.location = "Sala 2, piso 1";
    texts.notes = "Primeira linha\nSegunda, com; sinais \\ e acentuação " + std::string(200, 'x');
    // Both are Tuesdays at 09:00, one and two weeks after the start on 3 February, so they are
    // real occurrences of the weekly rule below.
    texts.exceptions = {{2026, 2, 10, 9, 0}, {2026, 2, 17, 9, 0}};
    texts.recurrence = rule(Frequency::Weekly, 1, {std::monostate{}});
    events.push_back(texts);
    // Copies the all-day series so that an exception is also written as a plain date. 7 March lies
    // inside its run from 5 to 12 March.
    Event day = events[6];
    day.uid = "day";
    day.exceptions = {{2024, 3, 7, 0, 0}};
    events.push_back(day);

    const std::string text = write_calendar(events, 1'767'323'045'000);
    const Calendar calendar = parsed_by_libical(text);
    ASSERT_NE(calendar, nullptr);
    // The strict check of what each component must and may hold adds its complaints as
    // error properties.
    EXPECT_EQ(icalrestriction_check(calendar.get()), 1);
    EXPECT_EQ(icalcomponent_count_errors(calendar.get()), 0) << icalcomponent_as_ical_string(calendar.get());
    const auto read = read_calendar(text, {}, ZoneId::Utc);
    ASSERT_TRUE(read.has_value());
    // Ties the agenda's reading to the events as they were built. expect_read_alike then ties
    // libical's reading to the agenda's, so a mistake that the writer and reader share does not
    // pass unseen.
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(read->candidates[i].uid, events[i].uid);
        EXPECT_EQ(read->candidates[i].recurrence, events[i].recurrence);
    }
    expect_read_alike(text, read->candidates);
}

TEST(CalendarOracle, TheFileDefinesItsZonesAndLibicalPlacesTimesAlike) {
    // Every half hour of the days around each change of three years, in every zone.
    std::vector<Event> events;
    // Adds 24 half-hour events, from 00:30 to 23:30 of the given day. The day counts from the
    // epoch, so multiplying by seconds_per_day gives its midnight. The uid names zone and start,
    // which is what a failed comparison prints.
    const auto add_day = [&](ZoneId zone, std::int64_t day) {
        for (std::uint32_t hour = 0; hour < 24; ++hour) {
            Event event = testing::single_event();
            event.zone = zone;
            event.start = add_minutes(civil_of_naive(day * seconds_per_day), hour * 60 + 30);
            event.end = add_minutes(event.start, 30);
            event.uid = std::string(zone_name(zone)) + " " + civil_text(event.start);
            events.push_back(std::move(event));
        }
    };
    for (const ZoneInfo& zone : zone_entries())
        for (const std::int64_t year : {2010, 2026, 2041}) {
            // A day in mid-June is added for every zone, including those without a daylight rule.
            // A zone with one also gets the day before, of and after both changes: 7 days of 24
            // events, so 168 a year and 504 over the three years.
            add_day(zone.zone, day_number(year, 6, 15));
            if (const auto rule = daylight_rule(zone.zone))
                for (const ClockChange& change : {rule->to_summer, rule->to_standard})
                    for (const std::int64_t offset : {-1, 0, 1}) add_day(zone.zone, change_day(change, year) + offset);
        }
    // Has to be the last event, because the comparison loop below leaves out the final index: a
    // date alone has no instant to compare.
    Event day = testing::single_event();
    day.all_day = true;
    day.zone = ZoneId::AsiaTokyo;  // dates alone: its zone needs no definition
    events.push_back(day);

    const std::string text = write_calendar(events, 0);
    const Calendar calendar = parsed_by_libical(text);
    ASSERT_NE(calendar, nullptr);
    std::size_t definitions = 0;
    for (icalcomponent* z = icalcomponent_get_first_component(calendar.get(), ICAL_VTIMEZONE_COMPONENT); z != nullptr;
         z = icalcomponent_get_next_component(calendar.get(), ICAL_VTIMEZONE_COMPONENT))
        ++definitions;
    // Definitions go by zone and not by event: the hundreds of events in one zone share a single
    // block.
    EXPECT_EQ(definitions, 6u);
    const std::vector<icalcomponent*> read = events_of(calendar.get());
    ASSERT_EQ(read.size(), events.size());
    std::size_t compared = 0;
    for (std::size_t i = 0; i + 1 < events.size(); ++i) {
        const Event& event = events[i];
        const ZonedTime ours = ZonedTime::from_civil(event.start, event.zone);
        if (ours.resolution != TimeResolution::Exact) continue;  // a reading the change skipped or repeated
        SCOPED_TRACE(event.uid);
        // Looked up in the parsed calendar, so the instant comes from the rules written in the
        // file.
        icaltimezone* zone = icalcomponent_get_timezone(calendar.get(), std::string(zone_name(event.zone)).c_str());
        ASSERT_NE(zone, nullptr);
        // libical answers in seconds and the agenda in milliseconds, hence the factor.
        EXPECT_EQ(icaltime_as_timet_with_zone(icalcomponent_get_dtstart(read[i]), zone) * 1000, ours.utc_ms);
        ++compared;
    }
    // Keeps the skipping above from hollowing out the test: of 1000 events, more than 900 must
    // really have been compared.
    EXPECT_GT(compared, events.size() * 9 / 10);
}

TEST(CalendarOracle, LibicalUnfoldsTheSameStarts) {
    for (const Event& written : written_series()) {
        SCOPED_TRACE(written.uid);
        // One series per file, so index 0 is the right one on both sides. The agenda unfolds the
        // event it read back, not the one it was given, which makes both sides start from the same
        // text.
        const std::string text = write_calendar(std::vector{written}, 0);
        const auto read = read_calendar(text, {}, ZoneId::Utc);
        ASSERT_TRUE(read.has_value());
        const Event event = event_of(read->candidates.at(0));
        // Every occurrence, whatever the view's window.
        const std::int64_t from = ZonedTime::from_civil(event.start, event.zone).utc_ms;
        // Counts years of 366 days, so the window is a little longer than a hundred calendar years
        // and the yearly rule, which runs from 2024 to 2032 or so, fits well within it.
        const std::int64_t century = 100 * 366 * seconds_per_day * 1000;
        std::vector<CivilDateTime> ours;
        for (const OccurrenceView& occurrence :
             expand_occurrences(event, from, from + century, max_view_occurrences).occurrences)
            ours.push_back(occurrence.original_start);
        const Calendar calendar = parsed_by_libical(text);
        ASSERT_NE(calendar, nullptr);
        // The same cap applies to both sides, so a series that reached it would be cut at the same
        // length.
        EXPECT_EQ(libical_starts(events_of(calendar.get()).at(0), max_view_occurrences), ours);
        // Two empty or nearly empty lists would also be equal; this demands that something was
        // unfolded.
        EXPECT_GT(ours.size(), 2u);
    }
}

TEST(CalendarOracle, HandWrittenExportsReadAlike) {
    // In the manner of an online calendar's export: a zone block, UTC stamps, folded
    // escaped texts, an all-day event, a weekly rule ended in UTC with an exception.
    const std::string online =
        "BEGIN:VCALENDAR\r\nPRODID:-//Example Corp//Calendar 70.9054//EN\r\nVERSION:2.0\r\nCALSCALE:GREGORIAN\r\n"
        "METHOD:PUBLISH\r\nX-WR-CALNAME:Trabalho\r\nX-WR-TIMEZONE:Europe/Lisbon\r\n"
        "BEGIN:VTIMEZONE\r\nTZID:Europe/Lisbon\r\nX-LIC-LOCATION:Europe/Lisbon\r\nBEGIN:STANDARD\r\n"
        "TZOFFSETFROM:+0100\r\nTZOFFSETTO:+0000\r\nTZNAME:WET\r\nDTSTART:19701025T020000\r\n"
        "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nEND:STANDARD\r\nBEGIN:DAYLIGHT\r\nTZOFFSETFROM:+0000\r\n"
        "TZOFFSETTO:+0100\r\nTZNAME:WEST\r\nDTSTART:19700329T010000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\n"
        "END:DAYLIGHT\r\nEND:VTIMEZONE\r\n"
        "BEGIN:VEVENT\r\nDTSTART;TZID=Europe/Lisbon:20240902T093000\r\nDTEND;TZID=Europe/Lisbon:20240902T100000\r\n"
        "RRULE:FREQ=WEEKLY;WKST=MO;UNTIL=20241230T235959Z;BYDAY=MO,TH\r\n"
        "EXDATE;TZID=Europe/Lisbon:20240905T093000\r\nDTSTAMP:20240901T120000Z\r\n"
        "UID:0a1b2c3d4e5f@example.com\r\nCREATED:20240820T101010Z\r\n"
        "DESCRIPTION:Reunião semanal da equipa\\, com notas:\\nponto 1\\; ponto 2 — e uma linha longa que o \r\n"
        " programa dobra a meio\r\nLAST-MODIFIED:20240820T101010Z\r\nLOCATION:Sala 3\\, Lisboa\r\nSEQUENCE:0\r\n"
        "STATUS:CONFIRMED\r\nSUMMARY:Reunião de equipa\r\nTRANSP:OPAQUE\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nDTSTART;VALUE=DATE:20241225\r\nDTEND;VALUE=DATE:20241226\r\nDTSTAMP:20240901T120000Z\r\n"
        "UID:natal@example.com\r\nSUMMARY:Natal\r\nTRANSP:TRANSPARENT\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    // In the manner of a desktop mail program's export: a zone among the six, a monthly count.
    const std::string desktop =
        "BEGIN:VCALENDAR\r\nPRODID:-//Example Desktop//Mail 16.0//EN\r\nVERSION:2.0\r\nMETHOD:PUBLISH\r\n"
        "BEGIN:VEVENT\r\nCLASS:PUBLIC\r\nDTSTART;TZID=\"America/New_York\":20250115T180000\r\n"
        "DTEND;TZID=\"America/New_York\":20250115T193000\r\nRRULE:FREQ=MONTHLY;COUNT=6\r\n"
        "DTSTAMP:20250101T000000Z\r\nPRIORITY:5\r\nSEQUENCE:0\r\nSUMMARY;LANGUAGE=en-us:Book club\r\n"
        "UID:040000008200E00074C5B7101A82E008000000001@example.org\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    // The first text tests an until in UTC, an exception, folding and an all-day event; the second
    // a quoted zone name with no definition in the file, and a count.
    for (const std::string& text : {online, desktop}) {
        const auto read = read_calendar(text, {}, ZoneId::Utc);
        ASSERT_TRUE(read.has_value());
        expect_read_alike(text, read->candidates);
    }
    const auto read = read_calendar(online, {}, ZoneId::Utc);
    // Agreement between two readers does not show what the text should be, so it is spelled out
    // here. Unfolding removes the line break and one space after it, while the space before the
    // break stays, giving "o programa" with a single space.
    EXPECT_EQ(
        read->candidates[0].notes,
        "Reunião semanal da equipa, com notas:\nponto 1; ponto 2 — e uma linha longa que o programa dobra a meio");
}

}  // namespace
}  // namespace zelvo::apps::agenda
