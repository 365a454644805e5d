// Saving, duplicating and deleting appointments with their series scopes, and house links.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agenda_state_fixture.hpp"

namespace zelvo::apps::agenda {
namespace {

using testing::AgendaStateTest;
using testing::input;
using testing::refusal;

// 1 January 2024 is a Monday, so a weekly series starting here also falls on 8 and 15 January at
// 09:00. The tests use those two dates to name single occurrences.
constexpr CivilDateTime jan1{2024, 1, 1, 9, 0};
constexpr CivilDateTime jan1_end{2024, 1, 1, 10, 0};

// Builds a weekly series with interval 1 and the empty std::monostate alternative as its end.
// Tests that edit a stored series set the id on the result themselves; add saves it as it comes,
// as a new appointment.
EventInput weekly(std::string title = "Aula") {
    EventInput event = input(std::move(title), jan1, jan1_end);
    event.recurrence = Recurrence{Frequency::Weekly, 1, {std::monostate{}}, {}};
    return event;
}

// The first save raises the revision from 1 to 2. Each bad input is then sent with the current
// revision 2 and with the stale 9, and both must give the same text, which proves that the input
// is checked before the revision.
TEST_F(AgendaStateTest, SavedAppointmentsAreCheckedBeforeAnythingElse) {
    open();
    EventInput sound = input("Consulta", jan1, jan1);  // an end equal to the start is accepted
    ASSERT_TRUE(save(sound, 1).has_value());

    // Copies the accepted appointment and spoils one thing in the copy, so no case inherits the
    // fault of the case before it and each refusal has a single cause.
    const auto with = [&](auto change) {
        EventInput event = sound;
        change(event);
        return event;
    };
    // The long title counts differently in bytes and characters: 199 letters and "ç" are 200
    // characters but 201 bytes in UTF-8, plus a space at the end.
    const std::pair<EventInput, std::string> refused[] = {
        {with([](EventInput& e) { e.title = " \t "; }), "Give the appointment a name before saving."},
        {with([](EventInput& e) { e.title = std::string(199, 'a') + "ç "; }),
         "The field «title» is too long for Zelvo Agenda."},
        {with([](EventInput& e) { e.location = std::string(201, 'l'); }),
         "The field «location» is too long for Zelvo Agenda."},
        {with([](EventInput& e) { e.notes = std::string(8001, 'n'); }),
         "The field «notes» is too long for Zelvo Agenda."},
        {with([](EventInput& e) {
             // Only the year is earlier than the start's. Month, day, hour and minute are all
             // larger (12, 31, 23:59 against 1, 1, 09:00), so the comparison has to weigh the year
             // first.
             e.end = {2023, 12, 31, 23, 59};
         }),
         "The end of the appointment cannot be before the start."},
        {with([](EventInput& e) { e.reminders.resize(6); }), "Each appointment has a maximum of 5 reminders."},
        {with([](EventInput& e) {
             // An interval of 0 would never move on from the first day, so it is refused even
             // though the end of the series is acceptable.
             e.recurrence = Recurrence{Frequency::Daily, 0, {std::monostate{}}, {}};
         }),
         "This repetition is invalid. Check the interval and the end of the series."},
        {with([](EventInput& e) {
             // Here the interval is fine and the end is what is refused. The explicit
             // std::uint32_t selects the numeric alternative instead of std::monostate.
             e.recurrence = Recurrence{Frequency::Daily, 1, {std::uint32_t{1001}}, {}};
         }),
         "This repetition is invalid. Check the interval and the end of the series."},
    };
    // A refused save does not raise the revision, so 2 stays current through the whole loop.
    for (const auto& [event, text] : refused) {
        EXPECT_EQ(refusal(save(event, 2)), text) << event.title;
        EXPECT_EQ(refusal(save(event, 9)), text) << "checked before the revision";
    }
    // Six reminders are refused even where the scope would ignore them.
    const std::string id = add(weekly());
    EventInput six = weekly();
    six.id = id;
    six.reminders.resize(6);
    // The two accepted saves brought the revision to 3, and the scope comes with a real occurrence
    // start, so the reminder count is the only thing left to refuse.
    EXPECT_EQ(refusal(save(six, 3, SeriesEditScope::ThisOccurrence, jan1)),
              "Each appointment has a maximum of 5 reminders.");
    // The two are "Consulta" and the weekly series: no refused save left a record.
    EXPECT_EQ(events().size(), 2u);
}

// The input names no zone here, so the saved one must come from the zone name given to open.
TEST_F(AgendaStateTest, ANewAppointmentTakesTrimmedTextsAndTheWorkingZone) {
    open("America/New_York");
    EventInput event = input("  Dentista  ", jan1, jan1_end);
    // A text of spaces only is stored as no value, not as an empty string; the notes below keep
    // their words and lose the outer spaces.
    event.location = "   ";
    event.notes = " levar exames ";
    // The repeated 30 is deliberate: reminders are stored in the given order with duplicates kept.
    event.reminders = {{30}, {30}, {0}};
    add(event);
    const Event saved = events().at(0);
    EXPECT_EQ(saved.title, "Dentista");
    EXPECT_EQ(saved.location, std::nullopt);
    EXPECT_EQ(saved.notes, "levar exames");
    EXPECT_EQ(saved.zone, ZoneId::AmericaNewYork);
    EXPECT_EQ(saved.reminders, (std::vector<Reminder>{{30}, {30}, {0}}));
    // add takes no time argument, so the 500 comes from the fixture. A first save writes the same
    // moment as both creation and last change.
    EXPECT_EQ(saved.created_at_ms, 500u);
    EXPECT_EQ(saved.updated_at_ms, 500u);
    EXPECT_TRUE(saved.exceptions.empty() && saved.overrides.empty());
}

// Each case builds the same series, with 15 January deleted and 8 January changed, and then edits
// it under another scope. What is left of those two marks tells the scopes apart.
TEST_F(AgendaStateTest, SeriesScopesDecideWhatAnEditChanges) {
    // The two counts and the title describe the stored series after the edit. The title is the
    // series' own, not that of a changed occurrence.
    struct Case {
        std::string name;
        std::optional<SeriesEditScope> scope;
        std::size_t exceptions;
        std::size_t overrides;
        std::string title;
    };
    // Leaving the scope out acts like WholeSeries: both drop the deleted and the changed
    // occurrence. ThisOccurrence keeps both and leaves the series title at "Aula".
    const Case cases[] = {
        {"no scope", std::nullopt, 0, 0, "Nova"},
        {"whole series", SeriesEditScope::WholeSeries, 0, 0, "Nova"},
        {"keeping exceptions", SeriesEditScope::WholeSeriesKeepingExceptions, 1, 1, "Nova"},
        {"this occurrence", SeriesEditScope::ThisOccurrence, 1, 1, "Aula"},
    };
    const CivilDateTime second{2024, 1, 8, 9, 0};
    const CivilDateTime third{2024, 1, 15, 9, 0};
    for (const Case& c : cases) {
        // A fresh folder and state for each case restart the revision at 1 and make the series the
        // only record, so records.at(0) below is the right one.
        zelvo::testing::TempDir folder;
        AgendaState agenda(folder.path(), nullptr);
        ASSERT_TRUE(agenda.open({}).has_value());
        // The revision is passed by hand because every successful step raises it by one: create at
        // 1, delete at 2, change one occurrence at 3, then the edit under test at 4.
        const auto saved = [&](EventInput event, std::uint64_t revision, std::optional<SeriesEditScope> scope,
                               std::optional<CivilDateTime> original) {
            return agenda.save_event(
                {.revision = revision, .event = event, .scope = scope, .original_start = original, .now_ms = 9});
        };
        ASSERT_TRUE(saved(weekly(), 1, std::nullopt, std::nullopt));
        // Reads the folder directly, so the checks see what was stored and not what the state
        // holds in memory. It also supplies the id, which is given out by the first save.
        const RecordStore records(folder.path(), app_work::AppId::Agenda,
                                  app_collection_names(app_work::AppId::Agenda));
        const std::string id = read_record_value<Event>(records.load_collection("events")->records.at(0))->id;
        // Deleting a single occurrence keeps the series and records 15 January as its one
        // exception.
        ASSERT_TRUE(agenda.delete_event({.revision = 2,
                                         .event_id = id,
                                         .scope = SeriesEditScope::ThisOccurrence,
                                         .original_start = third,
                                         .now_ms = 9}));
        EventInput moved = weekly("Mudada");
        moved.id = id;
        // Changing a single occurrence stores an override for 8 January, the second mark that the
        // edit may keep or drop.
        ASSERT_TRUE(saved(moved, 3, SeriesEditScope::ThisOccurrence, second));

        EventInput edit = weekly("Nova");
        edit.id = id;
        edit.start = {2024, 1, 1, 8, 0};
        // The original start stays 09:00 on 8 January although the edit begins at 08:00: it names
        // the occurrence by its place in the series, not by its new time. The whole-series cases
        // get it too and still change the series.
        const auto outcome = saved(edit, 4, c.scope, second);
        ASSERT_TRUE(outcome.has_value()) << c.name << ": " << refusal(outcome);
        const Event stored = read_record_value<Event>(records.load_collection("events")->records.at(0)).value();
        EXPECT_EQ(stored.exceptions.size(), c.exceptions) << c.name;
        EXPECT_EQ(stored.overrides.size(), c.overrides) << c.name;
        EXPECT_EQ(stored.title, c.title) << c.name;
        // The uid follows from the id and must outlast every kind of edit.
        EXPECT_EQ(stored.uid, id + "@zelvo-agenda") << c.name;
        if (c.scope == SeriesEditScope::ThisOccurrence) {  // the later change of one occurrence replaces the earlier
            EXPECT_EQ(stored.overrides.at(0).title, "Nova");
            // The override takes the start exactly as given, 1 January at 08:00; it is not shifted
            // to the date of the occurrence it replaces.
            EXPECT_EQ(stored.overrides.at(0).start, edit.start);
        }
    }
}

TEST_F(AgendaStateTest, OneOccurrenceNeedsItsStartAndASingleAppointmentIsEditedWhole) {
    open();
    const std::string series_id = add(weekly());
    EventInput edit = weekly("Nova");
    edit.id = series_id;
    // Revision 2 is current and the id exists, so only the missing original start can cause this
    // refusal.
    EXPECT_EQ(refusal(save(edit, 2, SeriesEditScope::ThisOccurrence)),
              "This occurrence is no longer part of this series.");
    edit.id = "evt-gone";
    EXPECT_EQ(refusal(save(edit, 2)), "This appointment no longer exists in the agenda.");

    const std::string single_id = add(input("Uma vez", jan1, jan1_end));
    EventInput once = input("Outra vez", jan1, jan1_end);
    once.id = single_id;
    // The refusals above changed nothing, so the second add left the revision at 3. On an
    // appointment that does not repeat, the scope is ignored and the appointment itself is
    // replaced, without an override.
    ASSERT_TRUE(save(once, 3, SeriesEditScope::ThisOccurrence, jan1).has_value());
    EXPECT_EQ(events().at(1).title, "Outra vez");
    EXPECT_TRUE(events().at(1).overrides.empty());
}

TEST_F(AgendaStateTest, DeletingOneOccurrenceOrTheWhole) {
    open();
    const std::string series_id = add(weekly());
    const std::string single_id = add(input("Uma vez", jan1, jan1_end));
    // Asks for the current revision on each call, so the refused deletions between the successful
    // ones need no counting.
    const auto erase = [&](std::string id, std::optional<SeriesEditScope> scope, std::optional<CivilDateTime> start) {
        return state.delete_event({.revision = current_revision(),
                                   .event_id = std::move(id),
                                   .scope = scope,
                                   .original_start = start,
                                   .now_ms = 3});
    };
    const CivilDateTime second{2024, 1, 8, 9, 0};
    ASSERT_TRUE(erase(series_id, SeriesEditScope::ThisOccurrence, second));
    // Deleting the same occurrence again succeeds but does not list it twice; the exceptions must
    // still hold exactly one date.
    ASSERT_TRUE(erase(series_id, SeriesEditScope::ThisOccurrence, second));
    EXPECT_EQ(events().at(0).exceptions, std::vector{second});
    EXPECT_EQ(refusal(erase(series_id, SeriesEditScope::ThisOccurrence, std::nullopt)),
              "This occurrence is no longer part of this series.");
    ASSERT_TRUE(erase(single_id, SeriesEditScope::ThisOccurrence, jan1));  // does not repeat: deleted
    EXPECT_EQ(events().size(), 1u);
    EXPECT_EQ(refusal(erase(single_id, std::nullopt, std::nullopt)),
              "This appointment no longer exists in the agenda.");
    // With WholeSeries no occurrence start is needed, and the record goes together with its
    // exceptions.
    ASSERT_TRUE(erase(series_id, SeriesEditScope::WholeSeries, std::nullopt));
    EXPECT_TRUE(events().empty());
}

TEST_F(AgendaStateTest, ACopyRepeatsTheSameWayUnderANewId) {
    open();
    EventInput original = weekly("Natação");
    original.reminders = {{15}};
    const std::string id = add(original);
    // Gives the original an exception before it is copied, so the test can see that the copy skips
    // the same date.
    ASSERT_TRUE(state.delete_event({.revision = 2,
                                    .event_id = id,
                                    .scope = SeriesEditScope::ThisOccurrence,
                                    .original_start = jan1,
                                    .now_ms = 3}));
    // The add and the deletion brought the revision to 3. The time 77 is used nowhere else in this
    // test, so finding it in the copy shows that the creation time is its own.
    const auto copied = state.duplicate_event({.revision = 3, .event_id = id, .now_ms = 77});
    ASSERT_TRUE(copied.has_value()) << refusal(copied);
    EXPECT_EQ(copied->event_count, 2u);
    const Event copy = events().at(1);
    EXPECT_EQ(copy.title, "Natação (copy)");
    EXPECT_NE(copy.id, id);
    // The copy needs a uid of its own because calendar imports find existing appointments by uid.
    EXPECT_EQ(copy.uid, copy.id + "@zelvo-agenda");
    EXPECT_EQ(copy.recurrence, events().at(0).recurrence);
    EXPECT_EQ(copy.exceptions, std::vector{jan1});
    EXPECT_EQ(copy.reminders, original.reminders);
    EXPECT_EQ(copy.created_at_ms, 77u);
    // Revision 4 is current after the copy, so the refusal is about the unknown id.
    EXPECT_EQ(refusal(state.duplicate_event({.revision = 4, .event_id = "evt-gone", .now_ms = 1})),
              "This appointment no longer exists in the agenda.");
}

TEST_F(AgendaStateTest, OneAppointmentChangedIsStoredAsThatChangeAlone) {
    open();
    const std::string series_id = add(weekly());
    const std::string single_id = add(input("Uma vez", jan1, jan1_end));
    const std::filesystem::path file = store().collection_path("events");
    // The file's exact text before the changes; it is compared again after a save, a copy, a
    // deleted occurrence and a removal.
    const std::string whole = zelvo::testing::read_text(file);
    EventInput renamed = input("Dentista", jan1, jan1_end);
    renamed.id = single_id;
    // Each of the following steps raises the revision by one, hence the +1, +2 and +3 further
    // down.
    const std::uint64_t revision = current_revision();
    ASSERT_TRUE(save(renamed, revision).has_value());
    ASSERT_TRUE(state.duplicate_event({.revision = revision + 1, .event_id = single_id, .now_ms = 4}).has_value());
    ASSERT_TRUE(state
                    .delete_event({.revision = revision + 2,
                                   .event_id = series_id,
                                   .scope = SeriesEditScope::ThisOccurrence,
                                   .original_start = CivilDateTime{2024, 1, 8, 9, 0},
                                   .now_ms = 5})
                    .has_value());
    // The collection file is byte for byte the same while the appointments read back below show
    // every change: the changes went to the journal, and a reader has to apply it over the file.
    EXPECT_EQ(zelvo::testing::read_text(file), whole);
    EXPECT_TRUE(std::filesystem::exists(store().journal_path("events")));
    const std::vector<Event> stored = events();
    // A renamed appointment keeps its position and a copy goes to the end, so the order is series,
    // single, copy.
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0].exceptions.size(), 1u);
    EXPECT_EQ(stored[1].title, "Dentista");
    EXPECT_EQ(stored[2].title, "Dentista (copy)");

    ASSERT_TRUE(state
                    .delete_event({.revision = revision + 3,
                                   .event_id = single_id,
                                   .scope = std::nullopt,
                                   .original_start = std::nullopt,
                                   .now_ms = 6})
                    .has_value());
    // The removal of a whole appointment too.
    EXPECT_EQ(zelvo::testing::read_text(file), whole);
    const std::vector<Event> left = events();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].id, series_id);
    EXPECT_EQ(left[1].title, "Dentista (copy)");
}

TEST_F(AgendaStateTest, TwentyThousandAppointmentsAreTheMost) {
    // The appointments must be on disk before open reads them.
    plant_full_agenda();
    open();
    const std::string too_many = "Zelvo Agenda stores a maximum of 20000 appointments.";
    // The id does not exist, yet the answer is the limit: the count is checked before the
    // appointment is looked up.
    EXPECT_EQ(refusal(state.duplicate_event({.revision = 1, .event_id = "evt-gone", .now_ms = 1})), too_many);
    EXPECT_EQ(refusal(save(input("Mais", jan1, jan1_end), 1)), too_many);
    const MaintenanceLinkInput link{"k", "house", "Filtro", "Caldeira", "Anual", "2026-05-01", "Da casa"};
    // A link with a new key would add an appointment, so it meets the same limit as a save.
    EXPECT_EQ(refusal(state.receive_links({.revision = 1, .links = {link}, .now_ms = 1})), too_many);
}

TEST_F(AgendaStateTest, HouseLinksBecomeHalfHourAppointmentsOnTheirDueDate) {
    open("Europe/Berlin");
    // Only the key and the due date vary. The third and fourth texts are joined into the title,
    // and the fifth, the rule description, becomes the notes.
    const auto link = [](std::string key, std::string due) {
        return MaintenanceLinkInput{std::move(key),
                                    "house",
                                    "Limpar filtro",
                                    "Caldeira",
                                    "Todos os anos",
                                    std::move(due),
                                    "Vem do inventário da casa."};
    };
    // The first three have the right shape but name no day: 30 February, 29 February in the common
    // year 2023, and year 0. The others fail earlier, on the number of parts or on a part that is
    // not a number.
    const std::pair<std::string, std::string> refused[] = {
        {"2024-02-30", "This date or time does not exist in the calendar."},
        {"2023-02-29", "This date or time does not exist in the calendar."},
        {"0-01-01", "This date or time does not exist in the calendar."},
        {"2024-02", "Write the date as YYYY-MM-DD."},
        {"2024-02-05-1", "Write the date as YYYY-MM-DD."},
        {"2024-0x2-05", "Write the date as YYYY-MM-DD."},
        {"2024--05", "Write the date as YYYY-MM-DD."},
    };
    for (const auto& [due, text] : refused)
        EXPECT_EQ(refusal(state.receive_links(
                      {.revision = 1, .links = {link("a", "2024-01-01"), link("b", due)}, .now_ms = 1})),
                  text)
            << due;
    // Link "a" was valid in every refused batch, so the missing file shows that one bad date stops
    // the whole batch.
    EXPECT_FALSE(std::filesystem::exists(data / "apps" / "agenda" / "events.json"));

    // Key "a" comes twice: the first adds an appointment, the second updates it to 6 February,
    // giving 2 added and 1 updated. Missing zeros and a leading plus sign are accepted in dates.
    const auto received =
        state.receive_links({.revision = 1,
                             .links = {link("a", "2024-2-5"), link("b", "+2024-03-01"), link("a", "2024-02-06")},
                             .now_ms = 4});
    ASSERT_TRUE(received.has_value()) << refusal(received);
    EXPECT_EQ(received->added, 2u);
    EXPECT_EQ(received->updated, 1u);
    // The whole batch counts as one change, so three links raise the revision only from 1 to 2.
    EXPECT_EQ(received->snapshot.revision, 2u);
    EXPECT_EQ(answer_value(*received).at("duplicates"), 0);
    const Event first = events().at(0);
    EXPECT_EQ(first.title, "Limpar filtro \u2014 Caldeira");
    EXPECT_EQ(first.start, (CivilDateTime{2024, 2, 6, 9, 0}));
    EXPECT_EQ(first.end, (CivilDateTime{2024, 2, 6, 9, 30}));
    EXPECT_FALSE(first.all_day);
    EXPECT_EQ(first.zone, ZoneId::EuropeBerlin);
    // 1440 minutes is one day before the start.
    EXPECT_EQ(first.reminders, std::vector<Reminder>{{1440}});
    EXPECT_EQ(first.origin_link_key, "a");
    EXPECT_EQ(first.notes, "Todos os anos");
    EXPECT_EQ(events().at(1).start, (CivilDateTime{2024, 3, 1, 9, 0}));

    // Moved by the person, received again: back at 09:00 of the due date, notes replaced.
    EventInput moved = input("Filtro", {2024, 2, 7, 15, 0}, {2024, 2, 7, 16, 0});
    moved.id = first.id;
    moved.notes = "mudei";
    ASSERT_TRUE(save(moved, 2).has_value());
    MaintenanceLinkInput again = link("a", "2024-02-06");
    again.rule_description = "De seis em seis meses";
    // The edit above changed title, time and notes, but the appointment is still found by its link
    // key, so it is updated and no second one is added.
    const auto updated = state.receive_links({.revision = 3, .links = {again}, .now_ms = 5});
    ASSERT_TRUE(updated.has_value()) << refusal(updated);
    EXPECT_EQ(updated->updated, 1u);
    EXPECT_EQ(events().at(0).start, (CivilDateTime{2024, 2, 6, 9, 0}));
    EXPECT_EQ(events().at(0).notes, "De seis em seis meses");
    EXPECT_EQ(events().at(0).title, "Limpar filtro \u2014 Caldeira");
}

}  // namespace
}  // namespace zelvo::apps::agenda
