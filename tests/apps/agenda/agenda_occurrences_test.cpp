// Unfolding appointments: the repetition rules, windows, overrides and exceptions, the walk's
// bound and the view's limit, order and notes.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agenda_fixtures.hpp"
#include "apps/agenda/agenda_occurrences.hpp"
#include "apps/agenda/agenda_zones.hpp"
#include "support/english_messages.hpp"

namespace zelvo::apps::agenda {
namespace {

std::int64_t ms_of(CivilDateTime civil) { return naive_seconds(civil) * 1000; }  // as UTC

// Builds a one-hour UTC series. The default `end` holds `std::monostate`, a rule that goes on for
// good; a number is a count of candidates and a date-time is an until.
Event series(CivilDateTime start, Frequency frequency, RecurrenceEnd end = {std::monostate{}},
             std::vector<Weekday> weekdays = {}, std::uint32_t interval = 1) {
    Event event;
    event.id = "evt-a";
    event.uid = "evt-a@zelvo-agenda";
    event.title = "Aula";
    event.start = start;
    event.end = add_minutes(start, 60);
    event.zone = ZoneId::Utc;
    event.recurrence = Recurrence{frequency, interval, std::move(end), std::move(weekdays)};
    return event;
}

Event single(CivilDateTime start, std::int64_t minutes = 60, std::string id = "evt-b") {
    Event event = series(start, Frequency::Daily);
    event.recurrence.reset();
    event.end = add_minutes(start, minutes);
    event.id = std::move(id);
    return event;
}

std::vector<CivilDateTime> starts_of(const std::vector<OccurrenceView>& occurrences) {
    std::vector<CivilDateTime> starts;
    for (const OccurrenceView& occurrence : occurrences) starts.push_back(occurrence.start);
    return starts;
}

CivilDateTime day(std::int32_t y, std::uint32_t m, std::uint32_t d, std::uint32_t h = 10) { return {y, m, d, h, 0}; }

TEST(AgendaOccurrences, RulesUnfoldAsTheirExamplesSay) {
    using enum Weekday;
    // A count of 5 covers the candidates of 1 to 5 January. The exception removes the 2nd but its
    // place is used up, so four remain and the 6th is not added.
    Event counted = series(day(2024, 1, 1), Frequency::Daily, {std::uint32_t{5}});
    counted.exceptions = {day(2024, 1, 2)};
    // The candidates fall at 10:00 while these two entries name 11:00. Matching goes by the full
    // reading, not by the date, so neither touches the series.
    Event overridden_elsewhere = series(day(2024, 1, 1), Frequency::Daily, {std::uint32_t{3}});
    overridden_elsewhere.overrides = {{.original_start = day(2024, 1, 2, 11)}};
    overridden_elsewhere.exceptions = {day(2024, 1, 3, 11)};
    struct Case {
        std::string name;
        Event event;
        std::vector<CivilDateTime> starts;
    };
    // 1 January 2024 is a Monday, so under the Friday rule the start itself is no candidate and
    // uses none of the count. Months without a 31st use none either: seven hits reach from January
    // to December. The 29 February series has its third candidate in 2032, after the window closes
    // in 2029, so two are seen. The last two rules are not unfolded, and the appointment shows
    // once, at its own start.
    const Case cases[] = {
        {"weekly on two days every other week",
         series(day(2024, 1, 1), Frequency::Weekly, {std::uint32_t{6}}, {Monday, Wednesday}, 2),
         {day(2024, 1, 1), day(2024, 1, 3), day(2024, 1, 15), day(2024, 1, 17), day(2024, 1, 29), day(2024, 1, 31)}},
        {"weekly on a day the start is not",
         series(day(2024, 1, 1), Frequency::Weekly, {std::uint32_t{2}}, {Friday}),
         {day(2024, 1, 5), day(2024, 1, 12)}},
        {"an excepted candidate counts", counted, {day(2024, 1, 1), day(2024, 1, 3), day(2024, 1, 4), day(2024, 1, 5)}},
        {"until a candidate's start takes it",
         series(day(2024, 1, 1), Frequency::Daily, {day(2024, 1, 3)}),
         {day(2024, 1, 1), day(2024, 1, 2), day(2024, 1, 3)}},
        {"monthly on the 31st skips shorter months",
         series(day(2024, 1, 31), Frequency::Monthly, {std::uint32_t{7}}),
         {day(2024, 1, 31), day(2024, 3, 31), day(2024, 5, 31), day(2024, 7, 31), day(2024, 8, 31), day(2024, 10, 31),
          day(2024, 12, 31)}},
        {"yearly on 29 February",
         series(day(2024, 2, 29), Frequency::Yearly, {std::uint32_t{3}}),
         {day(2024, 2, 29), day(2028, 2, 29)}},
        {"weekly without weekdays",
         series(day(2024, 1, 1), Frequency::Weekly, {std::uint32_t{2}}, {}, 3),
         {day(2024, 1, 1), day(2024, 1, 22)}},
        {"an override or exception off the rule does nothing",
         overridden_elsewhere,
         {day(2024, 1, 1), day(2024, 1, 2), day(2024, 1, 3)}},
        {"interval 0 shows once",
         series(day(2024, 1, 1), Frequency::Daily, {std::monostate{}}, {}, 0),
         {day(2024, 1, 1)}},
        {"weekdays on a monthly rule show once",
         series(day(2024, 1, 1), Frequency::Monthly, {std::monostate{}}, {Monday}),
         {day(2024, 1, 1)}},
    };
    for (const Case& c : cases) {
        const OccurrenceExpansion expansion =
            expand_occurrences(c.event, ms_of(day(2024, 1, 1, 0)), ms_of(day(2029, 1, 1, 0)), 1000);
        EXPECT_EQ(starts_of(expansion.occurrences), c.starts) << c.name;
        EXPECT_FALSE(expansion.truncated) << c.name;
        // An appointment whose rule is not unfolded must not be marked as recurring, although it
        // carries a `Recurrence`. Going by size works because no case here expects a single hit
        // from a rule that does repeat.
        const bool repeats = c.starts.size() > 1;
        for (const OccurrenceView& occurrence : expansion.occurrences)
            EXPECT_EQ(occurrence.is_recurring, repeats) << c.name;
    }
}

TEST(AgendaOccurrences, WindowEdgesAreHalfOpen) {
    const std::int64_t from = ms_of(day(2024, 5, 1, 10));
    const std::int64_t to = ms_of(day(2024, 5, 1, 12));
    struct Case {
        std::string name;
        Event event;
        bool shown;
    };
    // Exceptions apply to an appointment without a rule as well: naming its own start hides it.
    Event excepted = single(day(2024, 5, 1, 11));
    excepted.exceptions = {excepted.start};
    // Shown means a start before 12:00 and an end after 10:00, both strict. From 9:00, 60 minutes
    // end at 10:00 and are out, while 61 end at 10:01 and are in. Zero length at 10:00 also ends
    // at 10:00, so it is out although it starts at the window's first instant.
    const Case cases[] = {
        {"ends at the window start", single(day(2024, 5, 1, 9)), false},
        {"starts at the window end", single(day(2024, 5, 1, 12)), false},
        {"zero length at the window start", single(day(2024, 5, 1, 10), 0), false},
        {"zero length inside", single(day(2024, 5, 1, 11), 0), true},
        {"crosses the window start", single(day(2024, 5, 1, 9), 61), true},
        {"listed in its own exceptions", excepted, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(expand_occurrences(c.event, from, to, 10).occurrences.size(), c.shown ? 1u : 0u) << c.name;

    // In New York a reading is placed five hours after it reads: 05:00 to 06:00 is 10:00Z to
    // 11:00Z, so the occurrence of the 3rd overlaps a window from 10:59Z, that of the 2nd not.
    Event western = series({2024, 1, 1, 5, 0}, Frequency::Daily, {std::uint32_t{5}});
    western.zone = ZoneId::AmericaNewYork;
    // This window lasts one minute, from 10:59Z to 11:00Z. Read as UTC, 05:00 to 06:00 would miss
    // it, so a hit shows that the zone's offset was applied. The expected start is still the local
    // reading.
    const std::int64_t late_start = (naive_seconds({2024, 1, 3, 10, 59})) * 1000;
    EXPECT_EQ(starts_of(expand_occurrences(western, late_start, late_start + 60'000, 10).occurrences),
              (std::vector<CivilDateTime>{{2024, 1, 3, 5, 0}}));
}

TEST(AgendaOccurrences, OverridesChangeOneOccurrenceAndCanEndTheWalk) {
    Event event = series(day(2024, 1, 1), Frequency::Daily, {std::uint32_t{5}});
    event.location = "Sala";
    // The override names the occurrence by the start the rule gives, 10:00, and moves it to 15:00.
    // It sets no end and no location: the end is the moved start plus the series' 60 minutes, and
    // the location comes from the series.
    event.overrides = {{.original_start = day(2024, 1, 2),
                        .start = day(2024, 1, 2, 15),
                        .title = "Aula extra",
                        .notes = "trazer livro"}};
    const auto expansion = expand_occurrences(event, ms_of(day(2024, 1, 1, 0)), ms_of(day(2024, 2, 1, 0)), 10);
    ASSERT_EQ(expansion.occurrences.size(), 5u);
    const OccurrenceView& changed = expansion.occurrences[1];
    EXPECT_TRUE(changed.is_override);
    EXPECT_EQ(changed.original_start, day(2024, 1, 2));
    EXPECT_EQ(changed.start, day(2024, 1, 2, 15));
    EXPECT_EQ(changed.end, day(2024, 1, 2, 16));  // the series' length
    EXPECT_EQ(changed.title, "Aula extra");
    EXPECT_EQ(changed.location, "Sala");
    EXPECT_EQ(changed.notes, "trazer livro");
    EXPECT_FALSE(expansion.occurrences[2].is_override);

    // Moved past the window's end, it stops the walk: later occurrences inside are not returned.
    event.overrides = {{.original_start = day(2024, 1, 2), .start = day(2024, 3, 1)}};
    EXPECT_EQ(
        starts_of(expand_occurrences(event, ms_of(day(2024, 1, 1, 0)), ms_of(day(2024, 2, 1, 0)), 10).occurrences),
        std::vector{day(2024, 1, 1)});
}

TEST(AgendaOccurrences, ClockChangesShowTheirSentence) {
    // Lisbon's clocks jump from 01:00 to 02:00 on 31 March 2024, so 01:30 does not exist that day
    // and is shown at 02:30. The next day is back at 01:30 because candidates come from the rule's
    // reading, not from the start shown before.
    Event event = series({2024, 3, 30, 1, 30}, Frequency::Daily, {std::uint32_t{3}});
    event.zone = ZoneId::EuropeLisbon;
    const auto view = build_view(std::vector{event}, ms_of(day(2024, 3, 29)), ms_of(day(2024, 4, 2)), std::nullopt);
    ASSERT_EQ(view.occurrences.size(), 3u);
    EXPECT_EQ(starts_of(view.occurrences),
              (std::vector<CivilDateTime>{{2024, 3, 30, 1, 30}, {2024, 3, 31, 2, 30}, {2024, 4, 1, 1, 30}}));
    EXPECT_EQ(view.occurrences[1].resolution, TimeResolution::Nonexistent);
    EXPECT_EQ(view.occurrences[1].resolution_sentence, resolution_sentence(TimeResolution::Nonexistent));
    EXPECT_EQ(view.occurrences[1].original_start, (CivilDateTime{2024, 3, 31, 1, 30}));
    EXPECT_EQ(view.notes, std::vector{*resolution_sentence(TimeResolution::Nonexistent)});

    // The same sentence from many occurrences, and a warning, are listed once each.
    Event old = single({2007, 3, 25, 1, 30});
    old.zone = ZoneId::EuropeLisbon;
    // Of 25 March in 2007, 2008 and 2009, only the first is a day on which Lisbon changes its
    // clocks. The event is passed twice, so its sentence arises twice and must appear once, ahead
    // of the zone warning.
    old.recurrence = Recurrence{Frequency::Yearly, 1, {std::uint32_t{3}}, {}};
    const auto notes = build_view(std::vector{old, old}, ms_of(day(2007, 1, 1)), ms_of(day(2009, 12, 1)), 10).notes;
    EXPECT_EQ(notes, (std::vector{*resolution_sentence(TimeResolution::Nonexistent),
                                  *zone_rule_warning(ZoneId::EuropeLisbon, 2007)}));
}

TEST(AgendaOccurrences, TheWalkStopsAfterItsBoundOfCandidates) {
    // The walk begins at the series' start, not at the window, and uses up its 8000 daily
    // candidates before 2025. The view is then empty yet truncated, and the note tells this apart
    // from a month without appointments.
    const Event old = series(day(2000, 1, 1), Frequency::Daily);
    const std::string note =
        "This series has more occurrences than Zelvo shows at once (limit: 1000). Choose a shorter interval to see the "
        "rest.";
    const AgendaView later = build_view(std::vector{old}, ms_of(day(2025, 1, 1)), ms_of(day(2025, 2, 1)), std::nullopt);
    EXPECT_TRUE(later.occurrences.empty());
    EXPECT_TRUE(later.truncated);
    EXPECT_EQ(later.truncation_note, note);

    // The 8000th candidate is 2021-11-25.
    const AgendaView edge = build_view(std::vector{old}, ms_of(day(2021, 11, 20, 0)), ms_of(day(2021, 12, 10)), 1000);
    // `back()` on an empty vector is undefined, hence the fatal assertion. The view holds 20 to 25
    // November, six entries under a limit of 1000, so `truncated` here comes from the walk's
    // bound.
    ASSERT_FALSE(edge.occurrences.empty());
    EXPECT_EQ(edge.occurrences.back().start, day(2021, 11, 25));
    EXPECT_TRUE(edge.truncated);
}

TEST(AgendaOccurrences, AViewKeepsWhatItFoundFirstUpToItsLimit) {
    const std::int64_t from = ms_of(day(2024, 1, 1, 0));
    const std::int64_t to = ms_of(day(2024, 2, 1, 0));
    // This series is dated later but handed over first. Places are given out in input order, and
    // the result is sorted by start afterwards.
    Event later = series(day(2024, 1, 10), Frequency::Daily, {std::uint32_t{3}});
    later.id = "evt-a";
    Event earlier = series(day(2024, 1, 1), Frequency::Daily, {std::uint32_t{3}});
    earlier.id = "evt-b";
    struct Case {
        std::string name;
        std::optional<std::uint64_t> limit;
        std::vector<CivilDateTime> starts;
        bool truncated;
        bool note;
    };
    // At 4, the first series takes three places and leaves one, for 1 January. `truncated` is true
    // once the limit is reached, even at 6 where nothing is missing. The note needs a single
    // series with more occurrences than the limit: three against 4 gives none, three against 2
    // does. A limit of 0 is treated as 1.
    const Case cases[] = {
        {"no limit",
         std::nullopt,
         {day(2024, 1, 1), day(2024, 1, 2), day(2024, 1, 3), day(2024, 1, 10), day(2024, 1, 11), day(2024, 1, 12)},
         false,
         false},
        {"exactly reached",
         6,
         {day(2024, 1, 1), day(2024, 1, 2), day(2024, 1, 3), day(2024, 1, 10), day(2024, 1, 11), day(2024, 1, 12)},
         true,
         false},
        {"the first appointment's, not the earliest",
         4,
         {day(2024, 1, 1), day(2024, 1, 10), day(2024, 1, 11), day(2024, 1, 12)},
         true,
         false},
        {"a series above the limit", 2, {day(2024, 1, 10), day(2024, 1, 11)}, true, true},
        {"limit 0 shows one", 0, {day(2024, 1, 10)}, true, true},
    };
    for (const Case& c : cases) {
        const AgendaView view = build_view(std::vector{later, earlier}, from, to, c.limit);
        EXPECT_EQ(starts_of(view.occurrences), c.starts) << c.name;
        EXPECT_EQ(view.truncated, c.truncated) << c.name;
        EXPECT_EQ(view.truncation_note.has_value(), c.note) << c.name;
    }
}

TEST(AgendaOccurrences, EqualStartsAreOrderedByAppointmentIdThenUnfolding) {
    Event b = single(day(2024, 1, 1), 60, "evt-b");
    Event a_long = single(day(2024, 1, 1), 60, "evt-ab");
    Event a = single(day(2024, 1, 1), 60, "evt-a");
    Event twice = series(day(2024, 1, 1, 9), Frequency::Daily, {std::uint32_t{2}});
    twice.id = "evt-c";
    // The 2 January occurrence is moved onto the first one's start, so both share id and time and
    // the order of unfolding decides. It is inside the window by its moved start; 09:00 on the 2nd
    // would be past the end.
    twice.overrides = {{.original_start = day(2024, 1, 2, 9), .start = day(2024, 1, 1, 9), .title = "second"}};
    const AgendaView view = build_view(std::vector{b, a_long, twice, a}, ms_of(day(2024, 1, 1, 0)),
                                       ms_of(day(2024, 1, 2, 0)), std::nullopt);
    std::vector<std::string> order;
    for (const OccurrenceView& occurrence : view.occurrences) order.push_back(occurrence.event_id + occurrence.title);
    // 09:00 comes before 10:00, which puts `evt-c` first in spite of its id. Among the 10:00
    // entries a prefix sorts first, `evt-a` before `evt-ab`, whatever the input order.
    EXPECT_EQ(order, (std::vector<std::string>{"evt-cAula", "evt-csecond", "evt-aAula", "evt-abAula", "evt-bAula"}));
}

TEST(AgendaOccurrences, WindowsBeyondElevenHundredDaysAreRefused) {
    EXPECT_TRUE(is_viewable_window(0, max_view_window_ms));
    EXPECT_FALSE(is_viewable_window(0, max_view_window_ms + 1));
    EXPECT_FALSE(is_viewable_window(5, 5));
    EXPECT_FALSE(is_viewable_window(5, 4));
    // The distance between these bounds does not fit in `std::int64_t`, and a plain `to - from`
    // would be a signed overflow, which is undefined. The pair has to be refused without relying
    // on that difference.
    EXPECT_FALSE(
        is_viewable_window(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()));
}

}  // namespace
}  // namespace zelvo::apps::agenda
