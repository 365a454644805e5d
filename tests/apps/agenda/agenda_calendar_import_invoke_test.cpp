// Calendars as other programs write them, imported through the real zelvo-invoke and compared
// with what libical reads of the same file: the instants an event begins and ends (its zone
// found through the file's own zone definitions, its end through DTEND or DURATION), its
// texts, and an id for an event that gives none.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <libical/ical.h>
#include <nlohmann/json.hpp>

#include "agenda_invoke.hpp"
#include "apps/agenda/agenda_zones.hpp"
#include "support/invoke_call.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::agenda {
namespace {

using nlohmann::json;
using testing::answer_of;
using zelvo::testing::call;

using Calendar = std::unique_ptr<icalcomponent, decltype(&icalcomponent_free)>;

// Ends the last line with CRLF too, as the iCalendar format asks. Long lines are not folded, so a
// line reaches both readers exactly as a case spells it.
std::string crlf_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// One part of a zone definition: its kind, onset, yearly rule (none for good) and offsets.
struct ZonePart {
    std::string kind;
    // Wall-clock time with no zone, read in the offset `from`, the one in force until this moment.
    std::string onset;
    std::string rule;
    std::string from;
    std::string to;
};

// A zone definition as the programs that write these names write it.
std::vector<std::string> definition(const std::string& tzid, const std::vector<ZonePart>& parts) {
    // TZID must be spelled exactly as the events' TZID parameter, since that text is what ties an
    // event to its definition. The parts may come in either order, because their onsets and rules
    // decide which one holds.
    std::vector<std::string> lines{"BEGIN:VTIMEZONE", "TZID:" + tzid};
    for (const ZonePart& part : parts) {
        lines.insert(lines.end(), {"BEGIN:" + part.kind, "DTSTART:" + part.onset});
        // A part without a rule begins once, at its onset, and then holds for good; an empty RRULE
        // line would not be a valid rule.
        if (!part.rule.empty()) lines.push_back("RRULE:" + part.rule);
        lines.insert(lines.end(), {"TZOFFSETFROM:" + part.from, "TZOFFSETTO:" + part.to, "END:" + part.kind});
    }
    lines.emplace_back("END:VTIMEZONE");
    return lines;
}
// Summer time runs from the second Sunday of March to the first of November. In 2026 it begins on
// 8 March, so 09:30 on 16 March is at -0400, which is 13:30 UTC.
std::vector<std::string> new_york_definition(const std::string& tzid) {
    return definition(tzid, {{"STANDARD", "19701101T020000", "FREQ=YEARLY;BYDAY=1SU;BYMONTH=11", "-0400", "-0500"},
                             {"DAYLIGHT", "19700308T020000", "FREQ=YEARLY;BYDAY=2SU;BYMONTH=3", "-0500", "-0400"}});
}
// Summer time runs from the last Sunday of March to the last of October. In 2026 it begins on 29
// March: 09:30 on 16 March is 08:30 UTC, but 09:30 on 30 March is 07:30 UTC. The cases use days on
// both sides of the change.
std::vector<std::string> berlin_definition(const std::string& tzid) {
    return definition(tzid, {{"STANDARD", "19701025T030000", "FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10", "+0200", "+0100"},
                             {"DAYLIGHT", "19700329T020000", "FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3", "+0100", "+0200"}});
}
// A zone without summer time: one part with the same offset before and after, and an onset
// centuries before the events, so the offset holds for them throughout.
std::vector<std::string> fixed_definition(const std::string& tzid, const std::string& offset) {
    return definition(tzid, {{"STANDARD", "16010101T000000", "", offset, offset}});
}

// Blocks are written in the order given. The events must keep that order, because the test pairs
// candidate i with the i-th VEVENT libical finds.
std::string calendar_of(std::vector<std::vector<std::string>> blocks) {
    std::vector<std::string> lines{"BEGIN:VCALENDAR", "PRODID:-//Desk Calendar//EN", "VERSION:2.0"};
    for (const auto& block : blocks) lines.insert(lines.end(), block.begin(), block.end());
    lines.emplace_back("END:VCALENDAR");
    return crlf_lines(lines);
}

std::vector<std::string> event(std::vector<std::string> lines) {
    lines.insert(lines.begin(), "BEGIN:VEVENT");
    lines.emplace_back("END:VEVENT");
    return lines;
}

struct ImportCase {
    std::string name;
    std::string text;
    std::size_t zone_fallbacks = 0;  // events whose zone the agenda cannot have, read in its working zone
};
// GoogleTest finds this by argument lookup when it prints a parameter; without it a failure would
// show the raw bytes of the struct.
void PrintTo(const ImportCase& c, std::ostream* out) { *out << c.name; }

// libical's reading of an instant: UTC seconds, the zone found as the file defines it.
std::int64_t libical_instant(icaltimetype time) { return icaltime_as_timet_with_zone(time, time.zone); }

// The lines of a libical text that the agenda keeps on one line, as it joins them.
std::string joined(std::string text) {
    std::string out;
    std::size_t at = 0;
    // With no newline left, find gives npos, min turns it into the text's size, and `at` then
    // passes the size and ends the loop. Empty lines add no separator: "Roadstar 161\n\n2764
    // Happyville" becomes "Roadstar 161, 2764 Happyville".
    while (at <= text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        if (!line.empty()) out += (out.empty() ? "" : ", ") + line;
        at = end + 1;
    }
    return out;
}

class CalendarImports : public ::testing::TestWithParam<ImportCase> {};

// The file goes through a preview, where the candidates are compared one by one with libical's
// events, then through a confirmed import and a second preview that must recognise what was
// imported.
TEST_P(CalendarImports, ReadAsLibicalReadsThem) {
    const ImportCase& c = GetParam();
    zelvo::testing::TempDir user;
    zelvo::testing::write_text(user / "other.ics", c.text);
    // Declared before the session, so the folder is removed only after the session object is gone.
    zelvo::testing::TempDir data;
    zelvo::testing::InvokeSession invoke(data.path(), {});
    ASSERT_EQ(invoke.ask(R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})"), R"({"ok":true})");
    // Lisbon becomes the working zone. No case names it, so an event that fell back to it would
    // show other instants than libical reads.
    answer_of(invoke, "zelvo_agenda_open", {{"deviceZoneName", "Europe/Lisbon"}});
    const auto preview_of_file = [&] {
        // The answer to the file dialog is handed over before the command that opens it. The
        // command then gives back a token, and the preview is asked for with that token, not with
        // the path.
        EXPECT_EQ(invoke.ask(json{{"dialog", {(user / "other.ics").string()}}}.dump()), R"({"ok":null})");
        const json picked = call(invoke, "zelvo_agenda_pick_calendar_file");
        return answer_of(invoke, "zelvo_agenda_preview_import", {{"fileToken", picked["ok"]["tokens"][0]}});
    };
    const json preview = preview_of_file();

    const Calendar calendar(icalparser_parse_string(c.text.c_str()), &icalcomponent_free);
    ASSERT_NE(calendar, nullptr);
    // These pointers are borrowed from `calendar`, which frees the whole tree, so they are valid
    // only while it lives.
    std::vector<icalcomponent*> events;
    // libical keeps the position of this walk inside the component itself, so a second walk over
    // the same calendar must not start before this one ends.
    for (icalcomponent* e = icalcomponent_get_first_component(calendar.get(), ICAL_VEVENT_COMPONENT); e != nullptr;
         e = icalcomponent_get_next_component(calendar.get(), ICAL_VEVENT_COMPONENT))
        events.push_back(e);
    const json& candidates = preview["candidates"];
    // Stops the test on a mismatch, because the loop below indexes both lists with the same i.
    ASSERT_EQ(candidates.size(), events.size()) << preview.dump();
    EXPECT_EQ(preview["unreadableEvents"], 0);

    std::size_t fallbacks = 0;
    json uids = json::array();
    for (std::size_t i = 0; i < events.size(); ++i) {
        const json& candidate = candidates[i];
        SCOPED_TRACE(candidate.dump());
        uids.push_back(candidate["uid"]);
        const char* uid = icalcomponent_get_uid(events[i]);
        if (uid != nullptr) EXPECT_EQ(candidate["uid"], uid);
        else EXPECT_FALSE(candidate["uid"].get<std::string>().empty());

        const icaltimetype start = icalcomponent_get_dtstart(events[i]);
        // Gives DTEND if the event has one, else DTSTART plus DURATION, so the same comparison
        // serves both ways of writing an end. For 2 April 17:00 with P1DT2H15M it is 3 April
        // 19:15.
        const icaltimetype end = icalcomponent_get_dtend(events[i]);
        // A warning on this property marks an event that was read in the working zone. Its
        // instants then differ from libical's, so they are not compared and the event is counted
        // instead.
        const bool zone_fallback = std::ranges::any_of(
            candidate["warnings"], [](const json& warning) { return warning["property"] == "DTSTART;TZID"; });
        fallbacks += zone_fallback ? 1 : 0;
        if (start.is_date != 0) {
            EXPECT_TRUE(candidate["allDay"].get<bool>());
            // A DTEND date is exclusive, while the agenda ends an all-day event at 23:59 of its
            // last day. For 20 March with P2D libical gives 22 March; one minute less falls on 21
            // March, the last day expected.
            const CivilDateTime last_day = add_minutes(
                {end.year, static_cast<std::uint32_t>(end.month), static_cast<std::uint32_t>(end.day), 0, 0}, -1);
            EXPECT_EQ(candidate["end"], (json{{"year", last_day.year},
                                              {"month", last_day.month},
                                              {"day", last_day.day},
                                              {"hour", 23},
                                              {"minute", 59}}));
        } else if (!zone_fallback) {
            const auto zone = zone_from_name(candidate["zone"].get<std::string>());
            // The lambda below dereferences the zone, so an unknown name has to stop the test
            // here.
            ASSERT_TRUE(zone.has_value());
            // Turns a candidate's wall-clock time into UTC seconds through the agenda's own zone
            // rules; the division brings milliseconds down to libical's unit. Comparing instants
            // leaves the agenda free to name the zone differently from the file.
            const auto instant = [&](const json& civil) {
                const CivilDateTime read{civil["year"].get<std::int32_t>(), civil["month"].get<std::uint32_t>(),
                                         civil["day"].get<std::uint32_t>(), civil["hour"].get<std::uint32_t>(),
                                         civil["minute"].get<std::uint32_t>()};
                return ZonedTime::from_civil(read, *zone).utc_ms / 1000;
            };
            EXPECT_EQ(instant(candidate["start"]), libical_instant(start));
            EXPECT_EQ(instant(candidate["end"]), libical_instant(end));
        }
        // A case must give each event a SUMMARY: libical returns null without one, and a
        // std::string cannot be built from null.
        EXPECT_EQ(candidate["title"], joined(icalcomponent_get_summary(events[i])));
        if (const char* location = icalcomponent_get_location(events[i])) {
            EXPECT_EQ(candidate["location"], joined(location));
        }
        // Notes keep their line breaks, so they are compared as libical unescapes them, without
        // `joined`.
        if (const char* notes = icalcomponent_get_description(events[i])) {
            EXPECT_EQ(candidate["notes"], notes);
        }
    }
    // Without this count, an event that wrongly fell back to the working zone would skip the
    // comparison of instants and pass unnoticed.
    EXPECT_EQ(fallbacks, c.zone_fallbacks);

    // Every event is imported, and the file exported again (stamped anew) finds each as the
    // same appointment.
    EXPECT_EQ(
        answer_of(invoke, "zelvo_agenda_confirm_import", {{"revision", 1}, {"uids", uids}, {"nowMs", 1}})["eventCount"],
        events.size());
    // The new stamp has the same 16 characters, which follow the 8 of "DTSTAMP:". A replaced stamp
    // no longer matches, so the search moves on and ends. Nothing else changes, so an id made up
    // for an event without a UID must not depend on its stamp.
    std::string restamped = c.text;
    for (std::size_t at = 0; (at = restamped.find("DTSTAMP:20260301T100000Z", at)) != std::string::npos;)
        restamped.replace(at + 8, 16, "20260402T110500Z");
    zelvo::testing::write_text(user / "other.ics", restamped);
    const json again = preview_of_file();
    // The order matters for the two alike events without a UID: each must get the id it had at the
    // same place in the first preview.
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(again["candidates"][i]["uid"], uids[i]);
        EXPECT_EQ(again["candidates"][i]["action"], "update");
    }
    EXPECT_EQ(invoke.finish(), 0);
}

// Both names end in a two-part IANA zone name, but one prefix has a single segment and the other
// has two, so cutting a fixed number of segments would not serve both.
const std::string evolution_zone = "/freeassociation.sourceforge.net/America/New_York";
const std::string citadel_zone = "/citadel.org/20190914_1/Europe/Berlin";

// The case's name becomes the end of the test's name, as in
// Programs/CalendarImports.ReadAsLibicalReadsThem/Durations, so names must be unique and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Programs, CalendarImports,
    ::testing::Values(
        // Lengths given as DURATION: hours and minutes, whole days of an all-day event, a week.
        ImportCase{
            "Durations",
            calendar_of({berlin_definition("Europe/Berlin"),
                         event({"UID:d1@desk", "DTSTAMP:20260301T100000Z", "DTSTART;TZID=Europe/Berlin:20260316T093000",
                                "DURATION:PT1H30M", "SUMMARY:Stand-up"}),
                         event({"UID:d2@desk", "DTSTAMP:20260301T100000Z", "DTSTART;VALUE=DATE:20260320",
                                "DURATION:P2D", "SUMMARY:Conference"}),
                         event({"UID:d3@desk", "DTSTAMP:20260301T100000Z", "DTSTART:20260401T080000Z", "DURATION:P1W",
                                "SUMMARY:Course week"}),
                         event({"UID:d4@desk", "DTSTAMP:20260301T100000Z", "DTSTART;TZID=Europe/Berlin:20260402T170000",
                                "DURATION:P1DT2H15M", "SUMMARY:Trip"})})},
        // The zone names of calendars built on libical, each with its definition in the file.
        ImportCase{"PrefixedZoneNames",
                   calendar_of({new_york_definition(evolution_zone), berlin_definition(citadel_zone),
                                event({"UID:p1@desk", "DTSTAMP:20260301T100000Z",
                                       "DTSTART;TZID=" + evolution_zone + ":20260316T093000",
                                       "DTEND;TZID=" + evolution_zone + ":20260316T103000", "SUMMARY:Call"}),
                                event({"UID:p2@desk", "DTSTAMP:20260301T100000Z",
                                       "DTSTART;TZID=" + citadel_zone + ":20260316T093000", "DURATION:PT45M",
                                       "SUMMARY:Review"})})},
        // Windows zone names; one the agenda does not have is read in its working zone.
        ImportCase{
            "WindowsZoneNames",
            calendar_of(
                {new_york_definition("Eastern Standard Time"), fixed_definition("Tokyo Standard Time", "+0900"),
                 berlin_definition("W. Europe Standard Time"), fixed_definition("Hawaiian Standard Time", "-1000"),
                 event({"UID:w1@desk", "DTSTAMP:20260301T100000Z", "DTSTART;TZID=Eastern Standard Time:20260316T093000",
                        "DTEND;TZID=Eastern Standard Time:20260316T100000", "SUMMARY:Sync"}),
                 event({"UID:w2@desk", "DTSTAMP:20260301T100000Z",
                        "DTSTART;TZID=\"Tokyo Standard Time\":20260316T093000",
                        "DTEND;TZID=\"Tokyo Standard Time\":20260316T100000", "SUMMARY:Tokyo"}),
                 event({"UID:w3@desk", "DTSTAMP:20260301T100000Z",
                        "DTSTART;TZID=W. Europe Standard Time:20260330T093000",
                        "DTEND;TZID=W. Europe Standard Time:20260330T100000", "SUMMARY:Berlin"}),
                 event({"UID:w4@desk", "DTSTAMP:20260301T100000Z",
                        "DTSTART;TZID=Hawaiian Standard Time:20260316T093000",
                        "DTEND;TZID=Hawaiian Standard Time:20260316T100000", "SUMMARY:Honolulu"})}),
            1},
        // Texts over several lines: a place and a title keep them as separators, the notes as lines.
        ImportCase{
            "TextsOfSeveralLines",
            calendar_of(
                {event({"UID:t1@desk", "DTSTAMP:20260301T100000Z", "DTSTART:20260316T093000Z", "DTEND:20260316T103000Z",
                        "SUMMARY:Visit", "LOCATION:Roadstar 161\\n2764 Happyville\\nDenmark",
                        "DESCRIPTION:Bring:\\n- the keys\\n- the plans"}),
                 event({"UID:t2@desk", "DTSTAMP:20260301T100000Z", "DTSTART:20260317T093000Z", "DTEND:20260317T103000Z",
                        "SUMMARY:Second visit\\nwith the architect", "LOCATION:Roadstar 161\\n\\n2764 Happyville"})})},
        // Events without a UID, two of them alike.
        ImportCase{"NoUid", calendar_of({event({"DTSTAMP:20260301T100000Z", "DTSTART:20260316T093000Z",
                                                "DTEND:20260316T103000Z", "SUMMARY:Visit", "LOCATION:Roadstar 161"}),
                                         event({"DTSTAMP:20260301T100000Z", "DTSTART:20260317T093000Z",
                                                "DTEND:20260317T103000Z", "SUMMARY:Second visit"}),
                                         event({"DTSTAMP:20260301T100000Z", "DTSTART:20260317T093000Z",
                                                "DTEND:20260317T103000Z", "SUMMARY:Second visit"})})}),
    [](const ::testing::TestParamInfo<ImportCase>& read) { return read.param.name; });

}  // namespace
}  // namespace zelvo::apps::agenda
