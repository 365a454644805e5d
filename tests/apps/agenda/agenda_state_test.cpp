// The agenda state: opening and its zone, the revision, identifiers, the error texts, and what
// failures leave behind (memory never ahead of disk, unreadable records kept, poisoned locks,
// a failing random source), the summary for the intents and the store snapshots.
#include <functional>
#include <regex>

#include <gtest/gtest.h>

#include "agenda_state_fixture.hpp"
#include "apps/agenda/agenda_zones.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::apps::agenda {
namespace {

using testing::AgendaStateTest;
using testing::input;
using testing::refusal;
using testing::text_of;

const std::string internal_state = "The internal state of Zelvo became unavailable.";
const std::string store_io = "Could not save records. No previous changes were made.";

TEST_F(AgendaStateTest, OpeningWithoutFilesTakesTheComputersZone) {
    const AgendaOverview overview = open("Europe/Berlin");
    EXPECT_EQ(overview.revision, 1u);
    EXPECT_EQ(overview.working_zone, ZoneId::EuropeBerlin);
    EXPECT_EQ(overview.zone_sentence, "Time zone read from computer: Berlin (Central Europe). You can change it.");
    EXPECT_EQ(overview.zone_notice, std::nullopt);
    EXPECT_EQ(overview.event_count, 0u);
    EXPECT_EQ(overview.undecodable_records, 0u);
    // The checks below go by position, so reordering the zone list breaks them.
    ASSERT_EQ(overview.zones.size(), 6u);
    EXPECT_EQ(overview.zones[1].label, "Lisbon (Mainland Portugal)");
    EXPECT_TRUE(overview.zones[1].observes_daylight_saving);
    EXPECT_FALSE(overview.zones[5].observes_daylight_saving);
    EXPECT_FALSE(std::filesystem::exists(data / "apps" / "agenda" / "preferences.json"));  // not stored
}

TEST_F(AgendaStateTest, AComputerZoneOutsideTheSixFallsBackToLisbonWithANotice) {
    // A computer that names no zone gets Lisbon silently; the notice is kept for a name that was
    // given but is not known.
    const std::pair<std::optional<std::string>, ZoneId> known[] = {
        {std::nullopt, ZoneId::EuropeLisbon}, {"Asia/Tokyo", ZoneId::AsiaTokyo}, {"UTC", ZoneId::Utc}};
    for (const auto& [device, zone] : known) {
        const AgendaOverview overview = open(device);
        EXPECT_EQ(overview.working_zone, zone);
        EXPECT_EQ(overview.zone_notice, std::nullopt);
    }
    // Names must match exactly. A different case or a leading space is enough to miss, as " UTC"
    // does although "UTC" is known, and the notice quotes the name just as it came.
    for (const std::string device : {"europe/lisbon", " UTC", "Europe/Paris", ""}) {
        const AgendaOverview overview = open(device);
        EXPECT_EQ(overview.working_zone, ZoneId::EuropeLisbon);
        EXPECT_EQ(overview.zone_notice, "The computer indicates the «" + device +
                                            "» time zone, which Zelvo does not yet know. It is using Lisbon "
                                            "(Mainland Portugal) for now. You can choose another time zone from "
                                            "the list.");
    }
}

TEST_F(AgendaStateTest, AChosenZoneIsStoredAndWinsOverTheComputers) {
    EXPECT_EQ(open("Europe/Berlin").revision, 1u);
    EXPECT_EQ(open("Europe/Berlin").revision, 1u);  // every opening starts again at 1
    // The agenda stands at 1 after opening, and quoting 2 is refused as well: the revision has to
    // be equal, so a higher one does not pass.
    EXPECT_EQ(refusal(state.set_zone({.revision = 2, .zone = ZoneId::AsiaTokyo})),
              "The agenda has changed in another tab. Reload before saving.");
    const auto chosen = state.set_zone({.revision = 1, .zone = ZoneId::AsiaTokyo});
    ASSERT_TRUE(chosen.has_value()) << refusal(chosen);
    EXPECT_EQ(chosen->revision, 2u);
    EXPECT_EQ(chosen->zone_sentence, "Time zone chosen by you: Tokyo (Japan).");
    // Opening alone leaves no preferences file; the choice is what writes one.
    EXPECT_EQ(stored("preferences"), std::vector{to_record_value(Preferences{ZoneId::AsiaTokyo, true})});

    const AgendaOverview reopened = open("America/New_York");
    EXPECT_EQ(reopened.working_zone, ZoneId::AsiaTokyo);
    EXPECT_EQ(reopened.revision, 1u);
    EXPECT_EQ(reopened.zone_notice, std::nullopt);
    // With a zone chosen, the computer's zone no longer matters, so even an unknown name brings no
    // notice.
    EXPECT_EQ(open("Nowhere/City").zone_notice, std::nullopt);
}

TEST_F(AgendaStateTest, IdentifiersShareOneSequence) {
    // A prefix, sixteen hex digits and a running number. The number belongs to the state and not
    // to the prefix: evt gets 1, mee gets 2, and the appointment saved below gets 3, since opening
    // does not start the count again.
    const std::regex shape("evt-[0-9a-f]{16}-1");
    EXPECT_TRUE(std::regex_match(state.new_id("evt").value(), shape));
    EXPECT_TRUE(state.new_id("mee").value().ends_with("-2"));
    open();
    const std::string id = add(input("Dentista", {2026, 2, 3, 9, 0}, {2026, 2, 3, 10, 0}));
    EXPECT_TRUE(id.starts_with("evt-") && id.ends_with("-3")) << id;
    EXPECT_EQ(events().back().uid, id + "@zelvo-agenda");
}

TEST(AgendaErrors, EachCaseHasOneText) {
    using enum AgendaError::Code;
    // The long-field case carries the key of the field's name, which is looked up when the text is
    // rendered, and the last case passes a ready message through untouched.
    const std::pair<AgendaError, std::string> cases[] = {
        {AgendaError::of(NotOpened), "The agenda has not been loaded in this session. Open it before continuing."},
        {AgendaError::of(RevisionChanged), "The agenda has changed in another tab. Reload before saving."},
        {AgendaError::of(EventNotFound), "This appointment no longer exists in the agenda."},
        {AgendaError::of(OccurrenceNotFound), "This occurrence is no longer part of this series."},
        {AgendaError::of(TitleRequired), "Give the appointment a name before saving."},
        {AgendaError::of(EndBeforeStart), "The end of the appointment cannot be before the start."},
        {AgendaError::field_too_long("backend.agenda.commands.fieldNotes"),
         "The field «notes» is too long for Zelvo Agenda."},
        {AgendaError::of(TooManyEvents), "Zelvo Agenda stores a maximum of 20000 appointments."},
        {AgendaError::of(TooManyReminders), "Each appointment has a maximum of 5 reminders."},
        {AgendaError::of(InvalidRecurrence),
         "This repetition is invalid. Check the interval and the end of the series."},
        {AgendaError::of(PeriodTooLong), "The requested period is too long. Choose a shorter interval."},
        {AgendaError::internal_state(), internal_state},
        {AgendaError::text(TimeText, Message::fixed("carried as it is")), "carried as it is"},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(text_of(error), text);
}

TEST(AgendaErrors, TheFieldNameIsTranslatedBeforeItIsPlaced) {
    // The text depends on the locale in force when it is rendered, so it is taken while Portuguese
    // is set. English has to come back afterwards, because the locale outlives this test and the
    // others compare English texts.
    ASSERT_TRUE(i18n::set_locale("pt-PT"));
    const std::string text = text_of(AgendaError::field_too_long("backend.agenda.commands.fieldTitle"));
    ASSERT_TRUE(i18n::set_locale("en-US"));
    EXPECT_EQ(text, "O campo «título» é demasiado longo para a Zelvo Agenda.");
}

TEST_F(AgendaStateTest, OnlyTheExportWorksBeforeOpening) {
    // Planted but never opened, so there is data on disk that the state has not loaded. The export
    // finds it all the same: one record in the first collection.
    plant("events", {to_record_value(testing::single_event())});
    const std::string not_opened = "The agenda has not been loaded in this session. Open it before continuing.";
    EXPECT_EQ(refusal(state.view({.window_start_utc_ms = 0, .window_end_utc_ms = 1, .limit = std::nullopt})),
              not_opened);
    // The window is judged first.
    EXPECT_EQ(refusal(state.view({.window_start_utc_ms = 1, .window_end_utc_ms = 0, .limit = std::nullopt})),
              "The requested period is too long. Choose a shorter interval.");
    EXPECT_EQ(refusal(save(input("A", {2026, 1, 1, 9, 0}, {2026, 1, 1, 9, 0}), 1)), not_opened);
    EXPECT_EQ(refusal(state.sweep_reminders({.now_ms = 0, .window_start_utc_ms = 0, .window_end_utc_ms = 1})),
              not_opened);
    EXPECT_EQ(refusal(state.answer_reminder({.key = {}, .now_ms = 0, .snooze_minutes = std::nullopt})), not_opened);
    EXPECT_EQ(refusal(state.event_summary("evt-0123456789abcdef-1")), not_opened);
    EXPECT_EQ(refusal(state.import_snapshot({.revision = 1, .snapshot = {}})), not_opened);
    const auto snapshot = state.export_snapshot({.exclude_private = false});
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(snapshot->collections.at(0).records.size(), 1u);
}

// A write that fails leaves memory as the files are: a later save does not store the failed change.
TEST_F(AgendaStateTest, AFailedWriteChangesNothingInMemory) {
    open("UTC");
    add(input("Kept", {2026, 1, 1, 9, 0}, {2026, 1, 1, 10, 0}));
    // Arms a failure for the next write. The save uses it up, so it has to be armed again before
    // the zone change.
    faults::fail_next(faults::FsOp::Write, ENOSPC);
    EXPECT_EQ(refusal(save(input("Lost", {2026, 1, 2, 9, 0}, {2026, 1, 2, 10, 0}), 2)), store_io);
    faults::fail_next(faults::FsOp::Write, ENOSPC);
    EXPECT_EQ(refusal(state.set_zone({.revision = 2, .zone = ZoneId::AsiaTokyo})), store_io);

    // Quotes 2, the revision after "Kept" was added at 1. Had either failed change moved it to 3,
    // this save would be refused.
    const auto later = save(input("Later", {2026, 1, 3, 9, 0}, {2026, 1, 3, 10, 0}), 2);  // revision unmoved
    ASSERT_TRUE(later.has_value()) << refusal(later);
    // Two and not three: were "Lost" still in memory, this save would have counted and written it
    // as well.
    EXPECT_EQ(later->event_count, 2u);
    EXPECT_EQ(later->working_zone, ZoneId::Utc);
    std::vector<std::string> titles;
    for (const Event& event : events()) titles.push_back(event.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Kept", "Later"}));
}

// Deleting writes the meetings, then the appointments: when the second write fails, the first
// stays written and remembered, and the agenda revision stays.
TEST_F(AgendaStateTest, WhenTheSecondOfTwoWritesFailsTheFirstIsKept) {
    open();
    const std::string id = add(input("Reunião", {2026, 1, 1, 9, 0}, {2026, 1, 1, 10, 0}));
    Meeting meeting;
    meeting.id = "mee-1";
    meeting.title = "Jantar";
    meeting.scheduled_event_id = id;
    plant("meetings", {to_record_value(meeting)});
    // Opening again makes the state read the planted meeting and sets the revision back to 1,
    // which is what the request below quotes.
    open();
    // Lets the write of the meetings through, so that the failure armed next hits the write of the
    // appointments.
    faults::pass_next(faults::FsOp::Write);
    faults::fail_next(faults::FsOp::Write, EIO);
    const DeleteEventRequest request{
        .revision = 1, .event_id = id, .scope = std::nullopt, .original_start = {}, .now_ms = 900};
    EXPECT_EQ(refusal(state.delete_event(request)), store_io);
    // With the meeting written first, a failure in between leaves an appointment that no meeting
    // points to, and not a meeting that points to a deleted appointment.
    const Meeting unlinked = read_record_value<Meeting>(stored("meetings").at(0)).value();
    EXPECT_EQ(unlinked.scheduled_event_id, std::nullopt);
    EXPECT_EQ(unlinked.updated_at_ms, 900u);
    EXPECT_EQ(events().size(), 1u);

    // The same request is sent again. Its revision 1 still holds because the failed deletion did
    // not move it, and the completed one takes the agenda to 2.
    const auto retried = state.delete_event(request);  // the meetings' new revision was remembered
    ASSERT_TRUE(retried.has_value()) << refusal(retried);
    EXPECT_EQ(retried->revision, 2u);
    EXPECT_TRUE(events().empty());
}

TEST_F(AgendaStateTest, StoredValuesThatDoNotReadAreKeptThroughASave) {
    // Valid JSON with an id, but not in the form of an appointment, so it is counted as
    // undecodable instead of making the opening fail.
    const json::Value newer = testing::parsed(R"({"futureField":true,"id":"evt-x"})");
    plant("events", {to_record_value(testing::single_event()), newer});
    const AgendaOverview overview = open();
    EXPECT_EQ(overview.event_count, 1u);
    EXPECT_EQ(overview.undecodable_records, 1u);
    add(input("Nova", {2026, 1, 1, 9, 0}, {2026, 1, 1, 10, 0}));
    const std::vector<json::Value> values = stored("events");
    // Two planted values and the new one. The value that does not read is still second and
    // unchanged, so the save carried it along with the appointments it understood.
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[1], newer);
    EXPECT_EQ(open().undecodable_records, 1u);
}

// A value that does not read stays after the appointment it followed, or where that one stood
// once it is gone: nothing stored changes order.
TEST_F(AgendaStateTest, StoredValuesThatDoNotReadKeepTheirPlaces) {
    const json::Value newer = testing::parsed(R"({"futureField":true,"id":"evt-x"})");
    const auto appointment = [](std::string id) {
        Event event = testing::single_event();
        event.id = std::move(id);
        return to_record_value(event);
    };
    // Turns the stored values into short names in file order. An appointment made during the test
    // has a random id that cannot be listed in the table, so whatever was not planted is called
    // "added".
    const auto layout = [&] {
        std::vector<std::string> names;
        for (const json::Value& value : stored("events")) {
            const auto event = read_record_value<Event>(value);
            const bool planted = event && (event->id == "evt-a1" || event->id == "evt-a2" || event->id == "evt-a3");
            names.push_back(value == newer ? "newer" : planted ? event->id : "added");
        }
        return names;
    };
    // Quotes revision 1, which holds right after an opening; a second change in the same case
    // needs open() in between.
    const auto remove = [&](std::string id) {
        EXPECT_TRUE(state
                        .delete_event({.revision = 1,
                                       .event_id = std::move(id),
                                       .scope = std::nullopt,
                                       .original_start = {},
                                       .now_ms = 900})
                        .has_value());
    };
    const auto retitle = [&](std::string id) {
        EventInput edited = input("Outro", {2026, 2, 3, 9, 0}, {2026, 2, 3, 10, 0});
        edited.id = std::move(id);
        EXPECT_TRUE(save(std::move(edited), 1).has_value());
    };
    const auto add_one = [&] { add(input("Nova", {2026, 1, 1, 9, 0}, {2026, 1, 1, 10, 0})); };
    struct Case {
        std::string name;
        std::vector<json::Value> planted;
        // Held as a function because the table is built before the loop plants anything, and the
        // change has to run after the planting and the opening.
        std::function<void()> change;
        std::vector<std::string> written;
    };
    const Case cases[] = {
        {"an added appointment comes last",
         {appointment("evt-a1"), newer, appointment("evt-a2")},
         add_one,
         {"evt-a1", "newer", "evt-a2", "added"}},
        {"an edited appointment keeps its place",
         {appointment("evt-a1"), newer, appointment("evt-a2")},
         [&] { retitle("evt-a1"); },
         {"evt-a1", "newer", "evt-a2"}},
        {"the one before goes",
         {appointment("evt-a1"), newer, appointment("evt-a2")},
         [&] { remove("evt-a1"); },
         {"newer", "evt-a2"}},
        {"the one after goes",
         {appointment("evt-a1"), newer, appointment("evt-a2")},
         [&] { remove("evt-a2"); },
         {"evt-a1", "newer"}},
        {"first of all",
         {newer, appointment("evt-a1"), appointment("evt-a2")},
         [&] { remove("evt-a2"); },
         {"newer", "evt-a1"}},
        {"two gone before it",
         {appointment("evt-a1"), appointment("evt-a2"), newer, appointment("evt-a3")},
         [&] {
             // The unread value follows evt-a2. With that gone it stands after evt-a1, giving
             // evt-a1, newer, evt-a3. The reopening puts the revision back to 1 and makes the
             // state take the places from the file again; removing evt-a1 then leaves newer first.
             remove("evt-a2");
             open();
             remove("evt-a1");
         },
         {"newer", "evt-a3"}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        // Each case starts without a file, since plant saves as for a collection not stored yet.
        // The open that follows replaces what the state still holds from the previous case.
        std::filesystem::remove(data / "apps" / "agenda" / "events.json");
        plant("events", each.planted);
        open();
        each.change();
        EXPECT_EQ(layout(), each.written);
        EXPECT_EQ(open().undecodable_records, 1u);
    }
}

TEST_F(AgendaStateTest, APoisonedLockAnswersTheInternalStateText) {
    open();
    // The sessions' lock is enough to stop ordinary saves and openings too, and the caller gets a
    // text instead of a crash.
    state.poison_sessions_for_test();
    EXPECT_EQ(refusal(save(input("A", {2026, 1, 1, 9, 0}, {2026, 1, 1, 9, 0}), 1)), internal_state);
    EXPECT_EQ(refusal(state.open({})), internal_state);

    // The first state stays poisoned, so the agenda's own lock is tried on a second one over the
    // same folder. It has no hub and opens without one.
    AgendaState other(data.path(), nullptr);
    ASSERT_TRUE(other.open({}).has_value());
    other.poison_agenda_for_test();
    EXPECT_EQ(refusal(other.open({})), internal_state);
    EXPECT_EQ(refusal(other.view({.window_start_utc_ms = 0, .window_end_utc_ms = 1, .limit = std::nullopt})),
              internal_state);
    EXPECT_EQ(refusal(other.event_summary("x")), internal_state);
}

TEST_F(AgendaStateTest, AFailingRandomSourceChangesNothing) {
    FailingRandom failing;
    AgendaState broken(data.path(), nullptr, failing);
    // Opening needs no new identifier and still works. Saving a new appointment and receiving a
    // link do need one, and both stop there with nothing written.
    ASSERT_TRUE(broken.open({}).has_value());
    const std::string text = "The system could not generate a secure identifier. The operation did not go ahead.";
    EXPECT_EQ(refusal(broken.save_event({.revision = 1,
                                         .event = input("A", {2026, 1, 1, 9, 0}, {2026, 1, 1, 9, 0}),
                                         .scope = std::nullopt,
                                         .original_start = std::nullopt,
                                         .now_ms = 1})),
              text);
    const MaintenanceLinkInput link{"k", "house", "Filtro", "Caldeira", "Todos os anos", "2026-05-01", "Da casa"};
    EXPECT_EQ(refusal(broken.receive_links({.revision = 1, .links = {link}, .now_ms = 1})), text);
    EXPECT_FALSE(std::filesystem::exists(data / "apps" / "agenda" / "events.json"));
    EXPECT_EQ(broken.new_id("evt").error().code, AgendaError::Code::HandlesText);
    // Each state counts for itself: the failed attempts on the other one leave this sequence at
    // its start.
    EXPECT_TRUE(state.new_id("evt").value().ends_with("-1"));
}

TEST_F(AgendaStateTest, TheSummaryNamesTheAppointmentAsHeldNow) {
    plant("events", {to_record_value(testing::single_event())});
    open();
    const auto summary = state.event_summary("evt-0123456789abcdef-1");
    ASSERT_TRUE(summary.has_value()) << refusal(summary);
    EXPECT_EQ(summary->title, "Dentista");
    EXPECT_EQ(summary->time_text, "2026-02-03T09:00 \u2014 2026-02-03T10:30");
    EXPECT_EQ(summary->revision, 1u);
    // The id without its final "-1" finds nothing, so the whole id has to match and not just its
    // beginning.
    EXPECT_EQ(refusal(state.event_summary("evt-0123456789abcdef")), "This appointment no longer exists in the agenda.");
}

TEST_F(AgendaStateTest, SnapshotsLeaveThePrivateLedgerOutAndImportReopens) {
    open();
    add(input("Antes", {2026, 1, 1, 9, 0}, {2026, 1, 1, 10, 0}));
    // Answering a reminder is stored in the ledger but leaves the agenda revision alone: opening
    // gives 1, the two additions give 2 and 3, and the import further down is accepted at 3.
    ASSERT_TRUE(state.answer_reminder({.key = {"evt-a", 5, 0}, .now_ms = 7, .snooze_minutes = std::nullopt}));
    const StoreSnapshot without_ledger = state.export_snapshot({.exclude_private = true}).value();
    EXPECT_EQ(without_ledger.excluded_collections, std::vector<std::string>{"reminder-ledger"});
    std::vector<std::string> names;
    for (const RecordEnvelope& collection : without_ledger.collections) names.push_back(collection.collection);
    EXPECT_EQ(names, (std::vector<std::string>{"events", "meetings", "preferences"}));
    EXPECT_EQ(state.export_snapshot({.exclude_private = false}).value().collections.size(), 4u);

    add(input("Depois", {2026, 1, 2, 9, 0}, {2026, 1, 2, 10, 0}));
    // Quotes 2, the revision when the snapshot was taken. "Depois" has moved it to 3 since, and
    // the refused import leaves both appointments stored.
    EXPECT_EQ(refusal(state.import_snapshot({.revision = 2, .snapshot = without_ledger})),
              "The agenda has changed in another tab. Reload before saving.");
    EXPECT_EQ(events().size(), 2u);

    // Opened before the import, so it holds the collections as they were. Its own agenda revision
    // is 1 and its save quotes 1, so that check passes; the refusal comes from the store, with a
    // text that differs from the agenda's.
    AgendaState other_tab(data.path(), nullptr);
    ASSERT_TRUE(other_tab.open({}).has_value());
    const auto imported = state.import_snapshot({.revision = 3, .snapshot = without_ledger});
    ASSERT_TRUE(imported.has_value()) << refusal(imported);
    // The import ends like an opening, at 1 and not at 4. One appointment is left, because
    // "Depois" was added after the snapshot was taken.
    EXPECT_EQ(imported->revision, 1u);
    EXPECT_EQ(imported->event_count, 1u);
    // The snapshot does not carry the ledger, and the import leaves a collection it was not given
    // as it is instead of emptying it.
    EXPECT_EQ(stored("reminder-ledger").size(), 1u);  // kept

    // A state that read the collections before the import meets the store's revision check.
    EXPECT_EQ(refusal(other_tab.save_event({.revision = 1,
                                            .event = input("X", {2026, 1, 1, 9, 0}, {2026, 1, 1, 9, 0}),
                                            .scope = std::nullopt,
                                            .original_start = std::nullopt,
                                            .now_ms = 1})),
              "This data was changed in another tab. Reload before saving.");
}

}  // namespace
}  // namespace zelvo::apps::agenda
