// The calendar reader over small calendars written here, described compactly so that one
// table row states what a file gives; the writer's exact text, folding and the round trip.
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "agenda_fixtures.hpp"
#include "apps/agenda/agenda_ics.hpp"
#include "apps/agenda/agenda_zones.hpp"
#include "core/text.hpp"
#include "support/english_messages.hpp"

namespace zelvo::apps::agenda {
namespace {

using testing::single_event;

// Renders a recurrence as frequency/interval, then its end if it has one, then its weekdays: a
// weekly rule with interval 1, count 4, Monday and Wednesday becomes "weekly/1 count 4 MO WE".
// described() puts the result in square brackets.
std::string rule_text(const Recurrence& rule) {
    // Indexed by the enum's integer value, so the names must stand in the order of the Frequency
    // enumerators. A reordered enum would mislabel rules without a compile error.
    constexpr std::string_view frequencies[] = {"daily", "weekly", "monthly", "yearly"};
    std::string text = fmt::format("{}/{}", frequencies[static_cast<int>(rule.frequency)], rule.interval);
    // The end is a variant, so at most one of these two lines adds text. A rule without an end
    // matches neither, and the missing words are what a case states: "daily/1" runs on with no
    // limit.
    if (const auto* until = std::get_if<CivilDateTime>(&rule.end.rule)) text += " until " + civil_text(*until);
    if (const auto* count = std::get_if<std::uint32_t>(&rule.end.rule)) text += fmt::format(" count {}", *count);
    // The days are printed in the order they are stored, neither sorted nor made unique here. That
    // is how the row with BYDAY=WE,MO,MO and the result "MO WE" can show that the reader itself
    // sorts and drops repeats.
    for (const Weekday day : rule.by_weekday) text += fmt::format(" {}", weekday_code(day));
    return text;
}

// One line per candidate, then the file's warnings and counts: what a reader case states.
std::string described(const std::expected<CalendarImportPreview, CalendarReadFailure>& read) {
    // A failed read has no preview to look into, so this must return before anything below uses
    // read->. The rendered English message is part of the text, so a change of its wording fails
    // the cases that expect it.
    if (!read) return "fail: " + render(calendar_read_failure_message(read.error()));
    std::string text;
    for (const ImportCandidate& c : read->candidates) {
        // The quotes around the title make its exact bounds visible, so a stray blank at either
        // end would fail the comparison. The zone is printed because the two times are civil times
        // that mean nothing without it.
        text +=
            fmt::format("{} «{}» {}..{} {}", c.uid, c.title, civil_text(c.start), civil_text(c.end), zone_name(c.zone));
        // The parts from here on appear in a fixed order, whatever the order of lines in the
        // calendar. An expected string has to follow it: all-day, update, place, notes, rule,
        // exceptions, warnings.
        if (c.all_day) text += " all-day";
        if (c.action == ImportAction::Update) text += " update";
        // Tests presence, not content: a place that is present but empty prints as at «», while an
        // absent one prints nothing. The notes on the next line work the same way.
        if (c.location) text += " at «" + *c.location + "»";
        if (c.notes) text += " notes «" + *c.notes + "»";
        if (c.recurrence) text += " [" + rule_text(*c.recurrence) + "]";
        for (const CivilDateTime& exception : c.exceptions) text += " -" + civil_text(exception);
        for (const ImportWarning& warning : c.warnings) {
            // The uid of a warning is not part of the text, so it is checked here on the side. It
            // has to be an EXPECT: the ASSERT macros return without a value and do not compile in
            // a function that returns a string.
            EXPECT_EQ(warning.uid, c.uid);
            // Just the property name is shown, once for each warning, so a case fixes the number
            // and the order of warnings: two bad exception dates give " !EXDATE !EXDATE". The
            // sentences have tests of their own below.
            text += " !" + warning.property;
        }
        text += "\n";
    }
    for (const ImportWarning& warning : read->file_warnings) text += "file !" + warning.property + "\n";
    // Zero is left unsaid, so an expected text without this line also states that no event was
    // unreadable.
    if (read->unreadable_events > 0) text += fmt::format("unreadable {}\n", read->unreadable_events);
    if (read->truncated) text += "truncated\n";
    return text;
}

// A calendar around the given lines, which may name their own VEVENT blocks.
std::string calendar(std::string_view body) { return fmt::format("BEGIN:VCALENDAR\r\n{}END:VCALENDAR\r\n", body); }

// One event with a UID and the given lines.
std::string event(std::string_view uid, std::string_view lines) {
    // The uid goes in as it is, which lets cases pass blanks, control characters or a zero byte.
    // Each of the given lines must end in a line break, or END:VEVENT would be glued to the last
    // one. These blocks use a bare LF while calendar() uses CRLF, so most cases mix both endings.
    return fmt::format("BEGIN:VEVENT\nUID:{}\n{}END:VEVENT\n", uid, lines);
}

// The uids the agenda is taken to hold already. An event whose trimmed uid is "known" comes back
// as an update, as the row with " known " shows.
const std::set<std::string, std::less<>> existing{"known"};

// The working zone is fixed to Lisbon, which is why all-day events, floating times and unknown
// zones show Europe/Lisbon in the expected texts. Lisbon is at UTC in winter and an hour ahead in
// summer, so 09:30Z on 5 July reads as 10:30.
std::string read_described(std::string_view text) {
    return described(read_calendar(text, existing, ZoneId::EuropeLisbon));
}

// One row of the reader table. The name is printed when the row fails; the other two are the
// calendar and what described() must give for it.
struct ReaderCase {
    const char* name;
    std::string text;
    std::string expected;
};

// Rows leave out what they do not test, so defaults show up in many of them: an event without a
// SUMMARY is «Untitled event», and a timed one without a usable end lasts an hour, 09:30..10:30.
// An all-day end is written as the day after the last one but kept as 23:59 of the last day, so
// DTEND 20240306 gives 2024-03-05T23:59, and a DTEND on 1 January of year 1 has no day before it
// to fall back on.
TEST(CalendarReader, ReadsEveryCaseAsDescribed) {
    // A start in a zone the reader handles, so it adds no warning of its own to a row. Berlin is
    // an hour ahead of UTC on this date, which gives the converted values: 08:30Z becomes 09:30,
    // 17:30 in Tokyo becomes 09:30, and 04:30 in New York becomes 10:30. It ends in a line break
    // so that further lines can follow directly.
    const std::string berlin_0930 = "DTSTART;TZID=Europe/Berlin:20240305T093000\n";
    // Some literals are split on purpose. A hex escape takes in all hex digits that follow, so
    // "\xBF" directly before "BEGIN" would swallow the B and the E. A zero byte goes in through a
    // std::string of stated length, because a plain literal is read only up to its first zero when
    // it is joined or converted.
    const ReaderCase cases[] = {
        {"a byte-order mark hides the calendar line",
         "\xEF\xBB\xBF"
         "BEGIN:VCALENDAR\r\n" +
             event("a", berlin_0930),
         "fail: This file is not an iCalendar that Zelvo can read."},
        {"the calendar line in lower case, after the events",
         event("a", "DTSTART;TZID=\"Europe/Berlin\":20240305T093000\nSUMMARY:Café\n") + "begin:vcalendar \t\n",
         "a «Café» 2024-03-05T09:30..2024-03-05T10:30 Europe/Berlin\n"},
        {"no events", calendar("BEGIN:VTODO\nEND:VTODO\n"), "fail: This calendar has no events to import."},
        {"only unreadable events still read",
         calendar("BEGIN:VEVENT\nEND:VEVENT\n" + event("n", "SUMMARY:no start\n") +
                  event("x", "DTSTART:20240230T090000\n")),
         "unreadable 3\n"},
        {"folded description with tab and space continuations, CRLF and bare LF",
         calendar(event("a", berlin_0930 + "DESCRIPTION:one\r\n\t two\r\n  three\\nfour\n")),
         "a «Untitled event» 2024-03-05T09:30..2024-03-05T10:30 Europe/Berlin notes «one two three\nfour»\n"},
        {"an unknown zone is read as the working zone, with a warning",
         calendar(event("a", "DTSTART;TZID=Europe/London:20240305T093000\nDTEND:20240305T100000\n")),
         "a «Untitled event» 2024-03-05T09:30..2024-03-05T10:00 Europe/Lisbon !DTSTART;TZID\n"},
        {"UTC start and end are placed in the working zone",
         calendar(event("a", "DTSTART:20240705T093000Z\nDTEND:20240705T103000Z\n")),
         "a «Untitled event» 2024-07-05T10:30..2024-07-05T11:30 Europe/Lisbon\n"},
        {"a floating time is read in the working zone, with a warning",
         calendar(event("a", "DTSTART:20240305T093000\n")),
         "a «Untitled event» 2024-03-05T09:30..2024-03-05T10:30 Europe/Lisbon !DTSTART\n"},
        {"all-day with and without an end",
         calendar(event("a", "DTSTART;VALUE=DATE:20240305\nDTEND;VALUE=DATE:20240306\n") +
                  event("b", "DTSTART;VALUE=DATE:20240305\n")),
         "a «Untitled event» 2024-03-05T00:00..2024-03-05T23:59 Europe/Lisbon all-day\n"
         "b «Untitled event» 2024-03-05T00:00..2024-03-05T23:59 Europe/Lisbon all-day\n"},
        {"an end in another of the six zones is moved into the event's zone; in an unknown one it stays",
         calendar(event("a", "DTSTART;TZID=Asia/Tokyo:20240305T233000\nDTEND;TZID=UTC:20240306T003000\n") +
                  event("b", berlin_0930 + "DTEND;TZID=America/New_York:20240305T043000\n") +
                  event("c", berlin_0930 + "DTEND;TZID=Europe/London:20240305T100000\n")),
         "a «Untitled event» 2024-03-05T23:30..2024-03-06T09:30 Asia/Tokyo\n"
         "b «Untitled event» 2024-03-05T09:30..2024-03-05T10:30 Europe/Berlin\n"
         "c «Untitled event» 2024-03-05T09:30..2024-03-05T10:00 Europe/Berlin\n"},
        {"a DURATION ends an event without DTEND, its seconds dropped, an all-day one at a whole day at least; "
         "one that does not read, or goes back, warns",
         calendar(event("a", berlin_0930 + "DURATION:pt2h5m\n") +
                  event("b", berlin_0930 + "DTEND;TZID=Europe/Berlin:20240305T100000\nDURATION:PT5H\n") +
                  event("c", berlin_0930 + "DURATION:P1DT90S\n") +
                  event("d", "DTSTART;VALUE=DATE:20240305\nDURATION:PT1H\n") +
                  event("e", "DTSTART;VALUE=DATE:20240305\nDURATION:+P1W\n") +
                  event("f", berlin_0930 + "DURATION:-PT1H\n") + event("g", berlin_0930 + "DURATION:PT1H1D\n") +
                  event("h", berlin_0930 + "DURATION:P\n") + event("i", berlin_0930 + "DURATION:PT\n") +
                  event("j", berlin_0930 + "DURATION:P4000000000W\n")),
         "a «Untitled event» 2024-03-05T09:30..2024-03-05T11:35 Europe/Berlin\n"
         "b «Untitled event» 2024-03-05T09:30..2024-03-05T10:00 Europe/Berlin\n"
         "c «Untitled event» 2024-03-05T09:30..2024-03-06T09:31 Europe/Berlin\n"
         "d «Untitled event» 2024-03-05T00:00..2024-03-05T23:59 Europe/Lisbon all-day\n"
         "e «Untitled event» 2024-03-05T00:00..2024-03-11T23:59 Europe/Lisbon all-day\n"
         "f «Untitled event» 2024-03-05T09:30..2024-03-05T10:30 Europe/Berlin !DURATION\n"
         "g «Untitled event» 2024-03-05T09:30..2024-03-05T10:30 Europe/Berlin !DURATION\n"
         "h «Untitled event» 2024-03-05T09:30..2024-03-05T10:30 Europe/Berlin !DURATION\n"
         "i «Untitled event» 2024-03-05T09:30..2024-03-05T10:30 Europe/Berlin !DURATION\n"
         "j «Untitled event» 2024-03-05T09:30..2024-03-05T10:30 Europe/Berlin !DURATION\n"},
        {"a TZID with a prefix of components names the zone it ends in, a Windows name the zone ICU maps it to; "
         "other names fall back with their warning",
         calendar("BEGIN:VTIMEZONE\nTZID:/freeassociation.sourceforge.net/Europe/Berlin\nBEGIN:STANDARD\n"
                  "END:STANDARD\nEND:VTIMEZONE\n" +
                  event("a", "DTSTART;TZID=/freeassociation.sourceforge.net/Tzfile/Asia/Tokyo:20240305T093000\n") +
                  event("b",
                        "DTSTART;TZID=/citadel.org/20190914_1/Europe/Berlin:20240305T093000\n"
                        "DTEND;TZID=/citadel.org/20190914_1/Asia/Tokyo:20240305T183000\n") +
                  event("c", "DTSTART;TZID=/example.org/Europe/Paris:20240305T093000\n") +
                  event("d", "DTSTART;TZID=\"AUS Eastern Standard Time\":20240305T093000\n") +
                  event("e", "DTSTART;TZID=Pacific Standard Time:20240305T093000\n") +
                  event("f", "DTSTART;TZID=/:20240305T093000\n")),
         "a «Untitled event» 2024-03-05T09:30..2024-03-05T10:30 Asia/Tokyo\n"
         "b «Untitled event» 2024-03-05T09:30..2024-03-05T10:30 Europe/Berlin\n"
         "c «Untitled event» 2024-03-05T09:30..2024-03-05T10:30 Europe/Lisbon !DTSTART;TZID\n"
         "d «Untitled event» 2024-03-05T09:30..2024-03-05T10:30 Australia/Sydney\n"
         "e «Untitled event» 2024-03-05T09:30..2024-03-05T10:30 Europe/Lisbon !DTSTART;TZID\n"
         "f «Untitled event» 2024-03-05T09:30..2024-03-05T10:30 Europe/Lisbon !DTSTART;TZID\n"},
        {"an all-day end on the first day of the calendar is unreadable",
         calendar(event("a", "DTSTART;VALUE=DATE:00010101\nDTEND;VALUE=DATE:00010101\n")), "unreadable 1\n"},
        {"an impossible end counts as none; the first DTSTART wins",
         calendar(event("a", berlin_0930 + "DTSTART:20250101T000000\nDTEND;TZID=Europe/Berlin:20240305T246000\n")),
         "a «Untitled event» 2024-03-05T09:30..2024-03-05T10:30 Europe/Berlin\n"},
        {"texts unescaped and cut to 200 characters; uid trimmed; known uid is an update",
         calendar(
             event(" known ", berlin_0930 + "SUMMARY:" + std::string(250, 'x') + "\nLOCATION:a\\,b\\;c\\\\d\\qe\\\n")),
         "known «" + std::string(200, 'x') +
             "» 2024-03-05T09:30..2024-03-05T10:30 Europe/Berlin update at «a,b;c\\d\\qe\\»\n"},
        {"control characters leave the texts, but tabs and the notes' line breaks, and the lines of a title or a "
         "place are joined; a uid holding one (a zero too) is unreadable, each with a warning",
         calendar(event("a", berlin_0930 + "SUMMARY:\x1B[31mred\x07\tbell\\n\u009B1m\nLOCATION:a\\nb" +
                                 std::string(1, '\0') + "c\nDESCRIPTION:one\\ntwo\x1B\t\u0085three\n") +
                  event("b\x1B", berlin_0930) + event("c\u0080", berlin_0930) + event("d\\n\x01", berlin_0930) +
                  event(std::string("e\0f", 3), berlin_0930)),
         "a «[31mred\tbell, 1m» 2024-03-05T09:30..2024-03-05T10:30 Europe/Berlin at «a, bc» notes «one\ntwo\tthree»\n"
         "file !UID\nfile !UID\nfile !UID\nfile !UID\nunreadable 4\n"},
        {"a title and a place lose the direction controls and marks that would make them read reversed",
         calendar(event("a", berlin_0930 + "SUMMARY:\u202Egpj.exe\u200F\nLOCATION:\u2066Rua\u2069 \u061Cx\u200E\n")),
         "a «gpj.exe» 2024-03-05T09:30..2024-03-05T10:30 Europe/Berlin at «Rua x»\n"},
        {"text that is not UTF-8", calendar(event("a", berlin_0930 + "SUMMARY:caf\xE9\n")),
         "fail: This calendar file is not UTF-8 text. Save it again as UTF-8 and import it once more."},
        {"weekly on repeated weekdays, sorted",
         calendar(event("a", berlin_0930 + "RRULE:FREQ=weekly;BYDAY=WE,MO,MO;WKST=SU;COUNT=+4\n")),
         "a «Untitled event» 2024-03-05T09:30..2024-03-05T10:30 Europe/Berlin [weekly/1 count 4 MO WE]\n"},
        {"clamps: count 0, interval 5000; a count that is no number leaves no end",
         calendar(event("a", berlin_0930 + "RRULE:FREQ=DAILY;COUNT=0;INTERVAL=5000\n") +
                  event("b", berlin_0930 + "RRULE:FREQ=DAILY;COUNT=x;INTERVAL=-1;;junk\n")),
         "a «Untitled event» 2024-03-05T09:30..2024-03-05T10:30 Europe/Berlin [daily/1000 count 1]\n"
         "b «Untitled event» 2024-03-05T09:30..2024-03-05T10:30 Europe/Berlin [daily/1]\n"},
        {"rules dropped with their warning",
         calendar(event("a", berlin_0930 + "RRULE:FREQ=MONTHLY;BYDAY=MO\n") +
                  event("b", berlin_0930 + "RRULE:FREQ=WEEKLY;BYDAY=1MO,mo\n") +
                  event("c", berlin_0930 + "RRULE:INTERVAL=2\n") +
                  event("d", berlin_0930 + "RRULE:FREQ=DAILY;FREQ=HOURLY\n")),
         "a «Untitled event» 2024-03-05T09:30..2024-03-05T10:30 Europe/Berlin !RRULE\n"
         "b «Untitled event» 2024-03-05T09:30..2024-03-05T10:30 Europe/Berlin !RRULE\n"
         "c «Untitled event» 2024-03-05T09:30..2024-03-05T10:30 Europe/Berlin !RRULE\n"
         "d «Untitled event» 2024-03-05T09:30..2024-03-05T10:30 Europe/Berlin !RRULE\n"},
        {"UNTIL as a date, as local time, and in UTC moved into the event's zone; COUNT wins",
         calendar(event("a", berlin_0930 + "RRULE:FREQ=DAILY;UNTIL=20240310\n") +
                  event("b", berlin_0930 + "RRULE:FREQ=DAILY;UNTIL=20240310T093000\n") +
                  event("c", berlin_0930 + "RRULE:FREQ=DAILY;UNTIL=20240310T083000Z\n") +
                  event("d", berlin_0930 + "RRULE:FREQ=DAILY;UNTIL=20240310T083000Z;COUNT=3\n")),
         "a «Untitled event» 2024-03-05T09:30..2024-03-05T10:30 Europe/Berlin [daily/1 until 2024-03-10T00:00]\n"
         "b «Untitled event» 2024-03-05T09:30..2024-03-05T10:30 Europe/Berlin [daily/1 until 2024-03-10T09:30]\n"
         "c «Untitled event» 2024-03-05T09:30..2024-03-05T10:30 Europe/Berlin [daily/1 until 2024-03-10T09:30]\n"
         "d «Untitled event» 2024-03-05T09:30..2024-03-05T10:30 Europe/Berlin [daily/1 count 3]\n"},
        {"exceptions: pieces that do not read warn; UTC and other zones moved into the event's zone",
         calendar(event("a", berlin_0930 + "EXDATE:20240306T093000,xx,20240307\n"
                                           "EXDATE:20240308T083000Z,\n"
                                           "EXDATE;TZID=Asia/Tokyo:20240309T173000\n"
                                           "EXDATE;TZID=Europe/London:20240310T093000\n")),
         "a «Untitled event» 2024-03-05T09:30..2024-03-05T10:30 Europe/Berlin -2024-03-06T09:30 -2024-03-07T00:00 "
         "-2024-03-08T09:30 -2024-03-09T09:30 -2024-03-10T09:30 !EXDATE !EXDATE\n"},
        {"lines the agenda does not import warn one by one, after the others, in line order",
         calendar(event("a",
                        "ATTENDEE:mailto:a@x\nDTSTART;TZID=Europe/London:20240305T093000\nURL:http://x\n"
                        "RRULE:FREQ=YEARLY;BYMONTH=3\nORGANIZER:mailto:o@x\nATTENDEE:mailto:b@x\n"
                        "RDATE:20240306\nATTACH:http://x/a\nRECURRENCE-ID:20240305T093000\n")),
         "a «Untitled event» 2024-03-05T09:30..2024-03-05T10:30 Europe/Lisbon !DTSTART;TZID !RRULE !ATTENDEE !URL "
         "!ORGANIZER !ATTENDEE !RDATE !ATTACH !RECURRENCE-ID\n"},
        {"blocks outside events warn each; an alarm inside one warns on the event",
         calendar(
             "BEGIN:VTIMEZONE\nTZID:X\nBEGIN:STANDARD\nEND:STANDARD\nBEGIN:daylight\nEND:DAYLIGHT\nEND:VTIMEZONE\n" +
             event("a", berlin_0930 + "BEGIN:VALARM\nDTSTART:20990101T000000\nEND:VALARM\nSUMMARY:s\n")),
         "a «s» 2024-03-05T09:30..2024-03-05T10:30 Europe/Berlin !X-ZELVO-SAW-VALARM\n"
         "file !VTIMEZONE\nfile !STANDARD\nfile !DAYLIGHT\n"},
        {"a definition of one of the six zones is the agenda's own and warns of nothing",
         calendar("BEGIN:VTIMEZONE\nTZID:Europe/Lisbon\nBEGIN:STANDARD\nEND:STANDARD\nEND:VTIMEZONE\n"
                  "BEGIN:VTIMEZONE\nTZID:Europe/London\nBEGIN:DAYLIGHT\nEND:DAYLIGHT\nEND:VTIMEZONE\n"
                  "BEGIN:VTIMEZONE\nTZID:UTC\nBEGIN:STANDARD\n" +
                  event("a", berlin_0930)),
         "a «Untitled event» 2024-03-05T09:30..2024-03-05T10:30 Europe/Berlin\n"
         "file !VTIMEZONE\nfile !DAYLIGHT\nfile !VTIMEZONE\nfile !STANDARD\n"},
        {"an unclosed alarm hides the next events' lines until another block ends",
         calendar("BEGIN:VEVENT\nUID:a\n" + berlin_0930 + "BEGIN:VALARM\nEND:VEVENT\n" + event("b", berlin_0930) +
                  event("c", berlin_0930) + "END:X\n" + event("d", berlin_0930)),
         "a «Untitled event» 2024-03-05T09:30..2024-03-05T10:30 Europe/Berlin !X-ZELVO-SAW-VALARM\n"
         "d «Untitled event» 2024-03-05T09:30..2024-03-05T10:30 Europe/Berlin\nunreadable 2\n"},
        {"an event begun again starts afresh; one left open is dropped; same uids give two candidates",
         calendar("BEGIN:VEVENT\nUID:lost\n" + event("a", berlin_0930) + event("a", berlin_0930) +
                  "BEGIN:VEVENT\nUID:open\n" + berlin_0930),
         "a «Untitled event» 2024-03-05T09:30..2024-03-05T10:30 Europe/Berlin\n"
         "a «Untitled event» 2024-03-05T09:30..2024-03-05T10:30 Europe/Berlin\n"},
        {"quoted colons, parameters without a value, lines without a colon or a name",
         calendar(event("a",
                        "DTSTART;X-A=\"p:q\";FLAG;tzid = \"\"Asia/Tokyo\"\" :20240305T093000\nno colon here\n"
                        ";X=1:nameless\nSUMMARY;LANGUAGE=pt:a:b\n")),
         "a «a:b» 2024-03-05T09:30..2024-03-05T10:30 Asia/Tokyo\n"},
    };
    // EXPECT lets the remaining rows run after a failure. For a duration row the end can be traced
    // by hand: 09:30 plus P1DT90S is 09:31:30 on the next day, and without its seconds 09:31. A
    // week from 5 March, all day, covers the 5th to the 11th and so ends on the 11th at 23:59.
    for (const ReaderCase& c : cases) EXPECT_EQ(read_described(c.text), c.expected) << c.name;
}

// The uids of a file's candidates, in order.
std::vector<std::string> uids_of(std::string_view text) {
    // Stays empty when the read fails, so the caller's check on the size or on the whole list
    // fails as well instead of reading past the end.
    std::vector<std::string> uids;
    const auto read = read_calendar(text, existing, ZoneId::EuropeLisbon);
    // An ASSERT cannot be used in a function that returns a value, so the failure is recorded here
    // and the if below keeps the loop from touching a missing preview.
    EXPECT_TRUE(read.has_value());
    if (read)
        for (const ImportCandidate& c : read->candidates) uids.push_back(c.uid);
    return uids;
}

// The made-up uid depends on the event's lines and not on its DTSTAMP. That is what lets a
// calendar exported twice, with new stamps, be recognised as the same events on the second import;
// a uid that took in the stamp would bring in duplicates.
TEST(CalendarReader, AnEventWithoutAUidIsGivenOneFromItsLinesButItsStamp) {
    // Writes a block with no UID line at all, whereas event("") writes a line with an empty value.
    // Both forms have to lead to a made-up uid.
    const auto without_uid = [](std::string_view lines) { return fmt::format("BEGIN:VEVENT\n{}END:VEVENT\n", lines); };
    // Shared by the first three events, so that they differ in nothing but the stamp and the empty
    // UID line, neither of which may change the result.
    const std::string visit = "DTSTART:20240305T093000Z\nSUMMARY:Visit\n";
    // Four events in order: stamped without a UID, unstamped with an empty UID, the first one
    // again, and one with another title. The first three must share one base uid and the fourth
    // must not.
    const std::vector<std::string> first =
        uids_of(calendar(without_uid("DTSTAMP:20240301T100000Z\n" + visit) + event("", visit) +
                         without_uid("DTSTAMP:20240301T100000Z\n" + visit) +
                         without_uid("DTSTART:20240305T093000Z\nSUMMARY:Visit, again\n")));
    // The lines below index up to 3, so the test has to stop here if the count is wrong.
    ASSERT_EQ(first.size(), 4U);
    // The start and the end of the uid are fixed, while the part between them is left open, so the
    // test does not depend on how it is computed.
    EXPECT_TRUE(first[0].starts_with("zelvo-")) << first[0];
    EXPECT_TRUE(first[0].ends_with("@import")) << first[0];
    EXPECT_EQ(first[1], first[0] + "-2");  // an empty UID is none; the same event again is told apart
    EXPECT_EQ(first[2], first[0] + "-3");
    // Compares just the leading part, as long as the first uid. A plain inequality would also pass
    // for the first uid with "-4" added, which would mean that the changed title had been ignored.
    EXPECT_NE(first[3].substr(0, first[0].size()), first[0]);
    // Exported again, stamped anew: the same ids.
    EXPECT_EQ(uids_of(calendar(without_uid("DTSTAMP:20250101T000000Z\n" + visit) + event("", visit) +
                               without_uid(visit) + without_uid("DTSTART:20240305T093000Z\nSUMMARY:Visit, again\n"))),
              first);
}

// The reader table shows property names alone; here the full sentences are fixed, along with the
// details they quote from the calendar.
TEST(CalendarReader, WarningsCarryTheirSentences) {
    // One event that draws five warnings, followed by a zone definition without a TZID, which
    // cannot be matched to a handled zone and so warns on the file. Tokyo is the working zone so
    // that the first sentence can be seen to name the zone passed in.
    const auto read = read_calendar(
        calendar(event("a",
                       "DTSTART;TZID=Europe/London:20240305T093000\nRRULE:FREQ=WEEKLY;BYDAY=1MO;BYSETPOS=1\n"
                       "DURATION:PT\nEXDATE:x\nURL:http://x\n") +
                 "BEGIN:VTIMEZONE\nEND:VTIMEZONE\n"),
        existing, ZoneId::AsiaTokyo);
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->candidates.size(), 1u);
    // Collected into a list so that one comparison covers text, number and order. The order is the
    // reader's own: the duration comes before the rule although RRULE stands first in the event.
    // One rule gives one sentence naming all parts that stopped it, BYDAY with its value and
    // BYSETPOS without.
    std::vector<std::string> sentences;
    for (const ImportWarning& warning : read->candidates[0].warnings) sentences.push_back(warning.sentence);
    EXPECT_EQ(sentences,
              (std::vector<std::string>{
                  "The timezone «Europe/London» is not one that Zelvo handles. The times for this event were read in "
                  "Asia/Tokyo; confirm them before saving.",
                  "The duration of this event was not understood. It was imported ending one hour after it starts.",
                  "The recurrence for this event uses BYDAY=1MO, BYSETPOS, which Zelvo does not yet handle. It was "
                  "imported without recurrence to avoid incorrect dates.",
                  "One of the excluded dates of this appointment was not understood and was not applied.",
                  "This appointment carried an address. It was ignored; Zelvo does not open addresses when importing "
                  "a calendar."}));
    ASSERT_EQ(read->file_warnings.size(), 1u);
    // A warning about the file belongs to no event, so it has no uid, unlike those of a candidate,
    // which described() checks against the candidate's uid.
    EXPECT_EQ(read->file_warnings[0].uid, std::nullopt);
    EXPECT_EQ(read->file_warnings[0].sentence,
              "This calendar contains a «VTIMEZONE» block that Zelvo does not import. It was ignored; the original "
              "file was not changed.");
}

// Names the file gives are quoted without the control characters and direction marks that
// would disturb the page or a terminal, and cut to a readable length.
TEST(CalendarReader, WarningsQuoteTheFilesNamesWithoutControlCharacters) {
    // Longer than the 64 letters that a quoted name keeps, so the last check sees the cut.
    const std::string long_block(100, 'B');
    // The literal breaks after each \x07 because B and E are hex digits and would be read as part
    // of the escape. The two blocks stand after the event, so their warnings go to the file and
    // leave the event with the one about its zone.
    const auto read = read_calendar(calendar(event("a", "DTSTART;TZID=Mars/\x1b[31mRed\u202e:20240305T093000\n") +
                                             "BEGIN:X-\x07"
                                             "BELL\nEND:X-\x07"
                                             "BELL\nBEGIN:" +
                                             long_block + "\nEND:" + long_block + "\n"),
                                    existing, ZoneId::AsiaTokyo);
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->candidates.size(), 1u);
    ASSERT_EQ(read->candidates[0].warnings.size(), 1u);
    // The escape character and the direction override are gone, but "[31m" stays: it is ordinary
    // printable text, and without the escape before it a terminal does not act on it.
    EXPECT_EQ(read->candidates[0].warnings[0].sentence,
              "The timezone «Mars/[31mRed» is not one that Zelvo handles. The times for this event were read in "
              "Asia/Tokyo; confirm them before saving.");
    // One warning for each of the two blocks, in the order they stand in the calendar; the indexes
    // below rely on both being there.
    ASSERT_EQ(read->file_warnings.size(), 2u);
    // The property is cleaned as well as the sentence, so code that shows the property alone gets
    // no control character from the calendar either.
    EXPECT_EQ(read->file_warnings[0].property, "X-BELL");
    EXPECT_EQ(read->file_warnings[0].sentence,
              "This calendar contains a «X-BELL» block that Zelvo does not import. It was ignored; the original "
              "file was not changed.");
    // The ellipsis comes on top of the 64 letters kept, so the 100 letters end up as 65
    // characters.
    EXPECT_EQ(read->file_warnings[1].property, std::string(64, 'B') + "\u2026");
}

// Covers both limits of the reader at their edges: the size of the text in bytes and the number of
// events it gives back.
TEST(CalendarReader, SizeLimitAndCandidateCap) {
    // Exactly the limit reads; one byte more fails before anything is read.
    std::string text = calendar(event("a", "DTSTART;VALUE=DATE:20240305\n"));
    // The 8 stands for the six bytes of "X-PAD:" and the two of the line break, so the text grows
    // to the limit exactly. The padding comes after END:VCALENDAR and has to leave the result a
    // readable calendar.
    text += "X-PAD:" + std::string(max_calendar_bytes - text.size() - 8, 'p') + "\r\n";
    // Guards the sum above. With a text even one byte short, both checks below would still hold
    // for a reader whose limit was off by one.
    ASSERT_EQ(text.size(), max_calendar_bytes);
    EXPECT_TRUE(read_calendar(text, {}, ZoneId::Utc).has_value());
    EXPECT_EQ(read_described(text + " "), "fail: Zelvo reads calendar files up to 8 MB.");

    // The 5001st readable event sets truncated; it and every event after it, readable or not,
    // are counted as left out, and none of them as unreadable.
    std::string many = "BEGIN:VCALENDAR\n";
    // The uids count from "0", so the candidate at index i has uid i. That makes "4999" the last
    // one kept when 5000 fit.
    for (int i = 0; i < 5001; ++i) many += event(std::to_string(i), "DTSTART;VALUE=DATE:20240305\n");
    // An unreadable event, with neither uid nor start, placed after the cap has been passed to
    // show which of the two counts it falls under.
    many += "BEGIN:VEVENT\nEND:VEVENT\n";
    const auto read = read_calendar(many, {}, ZoneId::Utc);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->candidates.size(), max_import_candidates);
    EXPECT_EQ(read->candidates.back().uid, "4999");
    EXPECT_TRUE(read->truncated);
    // The two are event "5000", the first past the cap, and the empty block after it. The next
    // line makes sure that the empty block is not counted a second time as unreadable.
    EXPECT_EQ(read->left_out_events, 2u);
    EXPECT_EQ(read->unreadable_events, 0u);
}

// Tests the value functions directly, without a calendar around them, so a failure here points at
// parsing or escaping and not at the handling of lines.
TEST(CalendarValues, DateTimesAndTexts) {
    struct Case {
        std::string_view value;
        // Holds no value where the text must be refused.
        std::optional<CalendarDateTime> expected;
    };
    // The two flags after the civil time mark a date without a time and a trailing Z. A value
    // needs 8 or 14 digits once blanks at the ends and each T are passed over, which is why
    // "2024T0305T0930TT99" reads as 09:30 while the 12 digits of "20240305T2400" do not. Seconds
    // are dropped without a check of their range, but hour 24, minute 60, month 13 and year 0 are
    // refused, and so is a Z before the last place.
    const Case cases[] = {
        {" 20240229 ", CalendarDateTime{{2024, 2, 29, 0, 0}, true, false}},
        {"20240305T093059Z", CalendarDateTime{{2024, 3, 5, 9, 30}, false, true}},
        {"2024T0305T0930TT99", CalendarDateTime{{2024, 3, 5, 9, 30}, false, false}},
        {"20240305Z", CalendarDateTime{{2024, 3, 5, 0, 0}, true, true}},
        {"99991231T235900", CalendarDateTime{{9999, 12, 31, 23, 59}, false, false}},
        {"20230229", std::nullopt},          // not a leap year
        {"19000229", std::nullopt},          // a century is not
        {"20240305T093000z", std::nullopt},  // lower-case z
        {"20240305T2400", std::nullopt},     // 12 digits
        {"20240305T240000", std::nullopt},
        {"20240305T096000", std::nullopt},
        {"00001231", std::nullopt},
        {"20241301", std::nullopt},
        {"2024-03-05", std::nullopt},
        {"20240305T09300Z0", std::nullopt},
        {"", std::nullopt},
    };
    // Both sides are optional, so one comparison covers values that read and values that must not.
    // The input is printed to tell the rows apart.
    for (const Case& c : cases) EXPECT_EQ(parse_calendar_date_time(c.value), c.expected) << c.value;

    EXPECT_EQ(unescape_text_value(R"(a\nb\Nc\,\;\\\x\)"), "a\nb\nc,;\\\\x\\");
    // A CR LF pair becomes one \n, not two. Since it comes back as a bare line feed, the round
    // trip below uses texts without a carriage return.
    EXPECT_EQ(escape_text_value("Linha\r\nnova, a;b\\c"), R"(Linha\nnova\, a\;b\\c)");
    // The second text is a backslash followed by the letter n. Escaping doubles the backslash, and
    // unescaping has to take the pair first; otherwise the rest would turn into a line break.
    for (const std::string_view text : {"a,b;c\\d\ne", "\\n literal", "plain"})
        EXPECT_EQ(unescape_text_value(escape_text_value(text)), text);
}

// Fixes the output byte for byte, including the order of properties, so any change in what is
// written shows up here.
TEST(CalendarWriter, WritesTheFixedLinesAndEachEvent) {
    // An empty list still gives a whole calendar with its header. No zone is in use, so no
    // VTIMEZONE is written.
    EXPECT_EQ(write_calendar({}, 0),
              "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Zelvo//Zelvo Agenda//PT\r\nCALSCALE:GREGORIAN\r\n"
              "END:VCALENDAR\r\n");

    Event timed = single_event();
    // The comma shows that a uid is escaped like other texts: it is written as u\,1.
    timed.uid = "u,1";
    timed.title = "Linha\r\nnova, sim";
    timed.location = "Sala; 2";
    // Present but empty, so a bare DESCRIPTION: line is expected, while the second event, which
    // has no notes, gets no such line.
    timed.notes = "";
    timed.zone = ZoneId::EuropeBerlin;
    // The end is 09:00 in Berlin on 31 March, two days after the change to summer time, so it is
    // written as 07:00Z. The offset of the start date, an hour less, would give 08:00Z. The
    // weekdays are written in the order given here, TU before MO.
    timed.recurrence = Recurrence{.frequency = Frequency::Weekly,
                                  .interval = 2,
                                  .end = {CivilDateTime{2026, 3, 31, 9, 0}},
                                  .by_weekday = {Weekday::Tuesday, Weekday::Monday}};
    // Written as local time with the event's TZID, unlike the end of the rule, which goes out in
    // UTC.
    timed.exceptions = {{2026, 2, 17, 9, 0}};
    Event all_day = single_event();
    all_day.uid = "u2";
    // Makes every date of this event go out as a bare date: start, end, end of the rule and
    // exception. Its zone is not written, so the expected text defines Berlin alone.
    all_day.all_day = true;
    all_day.start = {2024, 3, 5, 0, 0};
    // Kept as the last minute of the last day but written as the day after it, DTEND 20240306,
    // which the reader turns back again.
    all_day.end = {2024, 3, 5, 23, 59};
    // An interval of 1 is the default of the format and is left out of the line, whereas the 2 of
    // the first event is written. The UNTIL is a date because the start is one.
    all_day.recurrence = Recurrence{
        .frequency = Frequency::Yearly, .interval = 1, .end = {CivilDateTime{2030, 3, 5, 0, 0}}, .by_weekday = {}};
    all_day.exceptions = {{2025, 3, 5, 0, 0}};
    // Events are written in the order of this list. The time passed below counts milliseconds
    // since the epoch; its last 999 are dropped, since a DTSTAMP holds whole seconds.
    const std::vector<Event> events{timed, all_day};
    // 2026-01-02T03:04:05.999Z
    EXPECT_EQ(write_calendar(events, 1'767'323'045'999),
              "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Zelvo//Zelvo Agenda//PT\r\nCALSCALE:GREGORIAN\r\n"
              "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\n"
              "BEGIN:STANDARD\r\nDTSTART:19701025T030000\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\n"
              "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nEND:STANDARD\r\n"
              "BEGIN:DAYLIGHT\r\nDTSTART:19700329T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\n"
              "TZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n"
              "BEGIN:VEVENT\r\nUID:u\\,1\r\nDTSTAMP:20260102T030405Z\r\n"
              "DTSTART;TZID=Europe/Berlin:20260203T090000\r\nDTEND;TZID=Europe/Berlin:20260203T103000\r\n"
              "SUMMARY:Linha\\nnova\\, sim\r\nLOCATION:Sala\\; 2\r\nDESCRIPTION:\r\n"
              "RRULE:FREQ=WEEKLY;INTERVAL=2;UNTIL=20260331T070000Z;BYDAY=TU,MO\r\n"
              "EXDATE;TZID=Europe/Berlin:20260217T090000\r\nEND:VEVENT\r\n"
              "BEGIN:VEVENT\r\nUID:u2\r\nDTSTAMP:20260102T030405Z\r\n"
              "DTSTART;VALUE=DATE:20240305\r\nDTEND;VALUE=DATE:20240306\r\nSUMMARY:Dentista\r\n"
              "RRULE:FREQ=YEARLY;UNTIL=20300305\r\nEXDATE;VALUE=DATE:20250305\r\nEND:VEVENT\r\n"
              "END:VCALENDAR\r\n");
    // A time before the epoch is floored to its second.
    EXPECT_NE(write_calendar(events, -1).find("DTSTAMP:19691231T235959Z\r\n"), std::string::npos);
}

// Long lines are folded by bytes, so a cut could fall inside a character of more than one byte.
// The loop takes the folded text apart again, checks each piece and joins them back into the line.
TEST(CalendarWriter, FoldsWithoutSplittingCharacters) {
    std::string title;
    // Each é is two bytes in UTF-8, so the line comes to 8 + 400 = 408 bytes.
    for (int i = 0; i < 200; ++i) title += "é";
    const std::string line = "SUMMARY:" + title;
    const std::string folded = fold_content_line(line);
    std::string unfolded;
    std::size_t segments = 0;
    // Steps from one line break to the next. The last piece has no break after it, so its end is
    // set to the size of the text, and adding 2 to that ends the loop.
    for (std::size_t at = 0; at <= folded.size();) {
        std::size_t end = folded.find("\r\n", at);
        if (end == std::string::npos) end = folded.size();
        const std::string_view segment = std::string_view(folded).substr(at, end - at);
        // The first piece may hold 75 bytes and the later ones 74, their leading blank included.
        EXPECT_LE(segment.size(), segments == 0 ? 75u : 74u);
        // A cut through an é would leave half of it at the end of one piece and half at the start
        // of the next, and neither is valid UTF-8.
        EXPECT_TRUE(is_valid_utf8(segment));
        if (segments > 0) {
            EXPECT_TRUE(segment.starts_with(' '));
            // Full but for the character that did not fit.
            if (end != folded.size()) {
                // A character here is two bytes, so at most one byte of the 74 can stay unused.
                // This keeps the folding from passing with needlessly short pieces; the last piece
                // is exempt, as it holds whatever is left.
                EXPECT_GE(segment.size(), 73u);
            }
        }
        // Drops exactly one blank from each later piece, the one that folding put in. A blank
        // belonging to the text would stay.
        unfolded += segments == 0 ? segment : segment.substr(1);
        ++segments;
        at = end + 2;
    }
    EXPECT_EQ(unfolded, line);
    // The first piece takes the 8 bytes of "SUMMARY:" and 33 characters, 74 bytes in all, since
    // one more would make 76. Each later one takes its blank and 36 characters. The 167 characters
    // left fill four such pieces and put 23 in a fifth, six pieces together.
    EXPECT_EQ(segments, 6u);
    // The edge of the limit: 75 bytes stay on one line, and with one more, the last letter moves
    // to a line of its own.
    EXPECT_EQ(fold_content_line(std::string(75, 'a')), std::string(75, 'a'));
    EXPECT_EQ(fold_content_line(std::string(76, 'a')), std::string(75, 'a') + "\r\n a");
}

// Runs writer and reader against each other on events chosen for their conversions. A mistake made
// alike on both sides would cancel out here; the exact texts above are there to catch that.
TEST(CalendarWriter, WhatItWritesReadsBack) {
    std::vector<Event> events;
    Event lisbon = single_event();  // across the spring change, ended by a date of the change day
    // The 300 letters force the line to be folded, and the line break, comma, semicolon and final
    // backslash each need escaping, so the notes pass through both steps and back.
    lisbon.notes = std::string(300, 'n') + "\nsegunda linha, com; sinais\\";
    // At 09:00 on this day Lisbon is already on summer time, so the end travels as 08:00Z and has
    // to come back as 09:00. Using the winter offset on one side alone would shift it by an hour.
    lisbon.recurrence = Recurrence{
        .frequency = Frequency::Daily, .interval = 1, .end = {CivilDateTime{2026, 3, 29, 9, 0}}, .by_weekday = {}};
    lisbon.exceptions = {{2026, 2, 4, 9, 0}};
    events.push_back(lisbon);
    Event sydney = single_event();
    sydney.uid = "sydney";
    sydney.zone = ZoneId::AustraliaSydney;
    // The reader sorts the weekdays and the comparison below is on the whole rule, so the days
    // must already be in the reader's order, Sunday before Saturday. The end falls in Sydney's
    // summer time, eleven hours ahead of UTC, and travels as 12:59Z.
    sydney.recurrence = Recurrence{.frequency = Frequency::Weekly,
                                   .interval = 3,
                                   .end = {CivilDateTime{2026, 12, 31, 23, 59}},
                                   .by_weekday = {Weekday::Sunday, Weekday::Saturday}};
    events.push_back(sydney);
    Event all_day = single_event();
    all_day.uid = "day";
    all_day.all_day = true;
    // Two days across the end of February in a leap year. The end on 1 March at 23:59 is written
    // as 2 March and must come back as the 1st.
    all_day.start = {2024, 2, 29, 0, 0};
    all_day.end = {2024, 3, 1, 23, 59};
    // A rule without an end has to come back without one, not with some default limit.
    all_day.recurrence =
        Recurrence{.frequency = Frequency::Monthly, .interval = 1, .end = {std::monostate{}}, .by_weekday = {}};
    all_day.exceptions = {{2024, 3, 29, 0, 0}};
    events.push_back(all_day);

    // An all-day appointment is written as dates alone, read back in the working zone.
    const auto read = read_calendar(write_calendar(events, 0), {"sydney"}, ZoneId::EuropeLisbon);
    ASSERT_TRUE(read.has_value());
    // The loop below indexes both lists side by side, so an event lost or added in between has to
    // stop the test here.
    ASSERT_EQ(read->candidates.size(), events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        const Event& e = events[i];
        const ImportCandidate& c = read->candidates[i];
        EXPECT_EQ(c.uid, e.uid);
        EXPECT_EQ(c.title, e.title);
        EXPECT_EQ(c.notes, e.notes);
        EXPECT_EQ(c.start, e.start);
        EXPECT_EQ(c.end, e.end);
        EXPECT_EQ(c.zone, e.zone);
        EXPECT_EQ(c.all_day, e.all_day);
        EXPECT_EQ(c.recurrence, e.recurrence);
        EXPECT_EQ(c.exceptions, e.exceptions);
        // Nothing that the writer puts into an event may be something the reader warns about or
        // ignores.
        EXPECT_TRUE(c.warnings.empty()) << e.uid;
    }
    // Its uid was passed in as already present, so it comes back as an update of that appointment.
    EXPECT_EQ(read->candidates[1].action, ImportAction::Update);
}

TEST(CalendarWriter, WritesAtMostTheAgendasMaximum) {
    // One event more than the writer takes. All are copies with the same uid, so the check below
    // also shows that repeated uids are not merged.
    const std::vector<Event> events(max_written_events + 1, single_event());
    const std::string text = write_calendar(events, 0);
    std::size_t blocks = 0;
    // The step past the start of each match keeps the search from finding the same block again
    // without end.
    for (std::size_t at = 0; (at = text.find("BEGIN:VEVENT", at)) != std::string::npos; ++at) ++blocks;
    EXPECT_EQ(blocks, max_written_events);
}

}  // namespace
}  // namespace zelvo::apps::agenda
