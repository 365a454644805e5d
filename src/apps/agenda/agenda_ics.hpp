#pragma once
// Calendar files: the iCalendar text (".ics") the agenda exchanges with other calendar
// programs, in the subset it can represent. The reader turns a file's text into an import
// preview and never touches the agenda; it is lenient: what it cannot keep it drops with a
// warning naming the property, and only a file too large, one that is not a calendar and one
// without events fail as a whole. The writer turns appointments into a file's text and never
// fails.
//
// Times the reader finds in UTC (a trailing "Z") are placed in the event's zone, DTSTART,
// DTEND, UNTIL and EXDATE alike, and an EXDATE in another of the six zones is read in that
// zone, so that the exceptions and the end of a series meet the starts they name; a DTEND in
// another of the six zones is read in that zone likewise. The writer gives UNTIL in UTC beside
// a zoned DTSTART, and all-day values as dates; its files read back to the same appointments.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "apps/agenda/agenda_answers.hpp"
#include "apps/agenda/agenda_records.hpp"
#include "core/message.hpp"

namespace zelvo::apps::agenda {

// The largest file the reader takes, this many bytes included.
inline constexpr std::uint64_t max_calendar_bytes = 8'388'608;
inline constexpr std::size_t max_import_candidates = 5000;
inline constexpr std::size_t max_written_events = 20'000;
// Octets of a written line before it is folded.
inline constexpr std::size_t max_line_octets = 75;

enum class CalendarReadFailure : std::uint8_t { TooLarge, NotUtf8, NotACalendar, NoEvents };

[[nodiscard]] Message calendar_read_failure_message(CalendarReadFailure failure);

// A date or date-time value as written: "YYYYMMDD" (date_only, 00:00) or "YYYYMMDDTHHMMSS",
// with one trailing "Z" for UTC; the seconds are read as digits and dropped.
struct CalendarDateTime {
    CivilDateTime civil;
    bool date_only = false;
    bool utc = false;
    friend bool operator==(const CalendarDateTime&, const CalendarDateTime&) = default;
};

// None when the value is not one, or names a date or time the calendar does not have (years
// 1 to 9999).
[[nodiscard]] std::optional<CalendarDateTime> parse_calendar_date_time(std::string_view value);

// "\n" (or "\N") gives a line feed, "\,", "\;" and "\\" their character; any other pair
// stays as written, as does a backslash at the end.
[[nodiscard]] std::string unescape_text_value(std::string_view value);
// Line feeds as "\n", a backslash before "," ";" and "\", carriage returns dropped.
[[nodiscard]] std::string escape_text_value(std::string_view text);

// The line cut into segments joined by CRLF and a space: the first at most 75 octets, each
// later one at most 74 with its leading space; a UTF-8 sequence is never split.
[[nodiscard]] std::string fold_content_line(std::string_view line);

// "SU" (Sunday) to "SA", upper case only.
[[nodiscard]] std::optional<Weekday> parse_weekday_code(std::string_view code);
[[nodiscard]] std::string_view weekday_code(Weekday day);

// The preview of a file's text, which must be UTF-8. A candidate whose UID is among
// `existing_uids` (exact bytes) is an update; an event without a UID is given one derived
// from its lines. Times without a zone of their own are read in `default_zone`; a TZID names
// a zone by its name, by the name it ends in after a prefix of "/"-separated components, or
// by its Windows name. An event without DTEND lasts its DURATION. Control characters are
// dropped from the texts taken (tabs kept, and line breaks in the notes; the lines of a title
// or a place are joined by ", "); an event whose UID holds one is unreadable.
[[nodiscard]] std::expected<CalendarImportPreview, CalendarReadFailure> read_calendar(
    std::string_view text, const std::set<std::string, std::less<>>& existing_uids, ZoneId default_zone);

// The file of at most 20000 appointments, in the order given, every DTSTAMP `now_ms` (UTC,
// whole seconds). Lines end in CRLF. Each zone that a timed appointment names is defined
// once, before the events, by its yearly rule; all-day values are dates, which belong to no
// zone. The file is a plain publication, not a scheduling message: it names no METHOD, which
// would ask for an organizer the agenda does not have.
[[nodiscard]] std::string write_calendar(std::span<const Event> events, std::int64_t now_ms);

}  // namespace zelvo::apps::agenda
