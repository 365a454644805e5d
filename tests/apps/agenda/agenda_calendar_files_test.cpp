// Calendar files through the agenda state: previews and their refusals, the merge of a
// confirmed import and what a failed one leaves, export plans and their runs, which never
// overwrite a file.
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "agenda_state_fixture.hpp"
#include "apps/agenda/agenda_ics.hpp"
#include "core/clock.hpp"
#include "core/faults.hpp"

namespace zelvo::apps::agenda {
namespace {

namespace fs = std::filesystem;
using testing::input;
using testing::refusal;

// Lines end in a bare newline, not the CRLF of the iCalendar format, so the imports here also show
// that such files are read. The events must bring their own line endings.
std::string calendar_of(const std::string& events) { return "BEGIN:VCALENDAR\n" + events + "END:VCALENDAR\n"; }

// The extra text lands directly before END:VEVENT, so it has to be whole lines ending in a
// newline. No event has an end or a duration unless the extra text gives one.
std::string vevent(const std::string& uid, const std::string& title, const std::string& extra = {}) {
    return fmt::format("BEGIN:VEVENT\nUID:{}\nSUMMARY:{}\nDTSTART;TZID=UTC:20260301T100000\n{}END:VEVENT\n", uid, title,
                       extra);
}

// Plays the part of the caller around the agenda state: it turns paths into tokens, hands the
// tokens to previews and plans, and sends confirmations back. The handle and plan stores last for
// one test, so a token or plan must be used with the stores that issued it.
class CalendarFilesTest : public testing::AgendaStateTest {
protected:
    HandleStore handles{clock};
    PlanStore plans;
    zelvo::testing::TempDir picked;  // the user's folder

    // Every call with the default name overwrites the same file, so tokens that must stay usable
    // side by side need different names. A failed adoption is reported without stopping the test,
    // since a function returning a value cannot use ASSERT.
    std::string file_token(const std::string& text, const std::string& name = "c.ics") {
        const fs::path path = picked.path() / name;
        zelvo::testing::write_text(path, text);
        auto items = state.adopt_picked_calendar_files(handles, {path});
        EXPECT_TRUE(items.has_value()) << refusal(items);
        return items ? items->tokens.at(0) : std::string();
    }
    std::string folder_token() {
        auto items = state.adopt_picked_export_folders(handles, {picked.path()});
        EXPECT_TRUE(items.has_value()) << refusal(items);
        return items ? items->tokens.at(0) : std::string();
    }
    AgendaResult<CalendarImportPreview> preview(const std::string& text) {
        return state.preview_import(handles, {file_token(text)});
    }
    // The 900 is what the merged appointments must show as their time of change.
    AgendaResult<AgendaOverview> confirm(std::vector<std::string> uids, std::uint64_t revision) {
        return state.confirm_import({.revision = revision, .uids = std::move(uids), .now_ms = 900});
    }
    // An empty list is an explicit choice of nothing and gives a calendar without events, so it
    // must not be confused with leaving the ids out. Each plan adopts the destination folder anew.
    AgendaResult<Plan> plan(std::optional<std::vector<std::string>> ids = std::nullopt) {
        return state.plan_export(handles, plans,
                                 {.revision = current_revision(),
                                  .event_ids = std::move(ids),
                                  .destination_token = folder_token(),
                                  .now_ms = 0});
    }
    // Sends back the revision the plan was shown with; a different number is refused.
    AgendaResult<PlanRunReport> run(const Plan& plan) {
        return state.confirm_export(plans, {.plan_id = plan.id, .plan_revision = plan.revision});
    }
    // Exports are prepared here and then moved to the destination, so an empty folder after a run
    // means nothing was left behind.
    [[nodiscard]] fs::path temp_folder() const { return data.path() / "apps" / "agenda" / "tmp"; }
};

TEST_F(CalendarFilesTest, PreviewRefusals) {
    const std::string good = calendar_of(vevent("a", "A"));
    // A valid file, so the refusal can only come from the agenda not being open yet.
    EXPECT_EQ(refusal(preview(good)), "The agenda has not been loaded in this session. Open it before continuing.");
    open("UTC");

    const fs::path big = picked.path() / "big.ics";
    zelvo::testing::write_text(big, good);
    // 9,000,000 bytes is over 8 MB whether a megabyte is counted as 1,000,000 or 1,048,576 bytes.
    fs::resize_file(big, 9'000'000);  // sparse: nothing of it is read
    const std::string big_token = state.adopt_picked_calendar_files(handles, {big}).value().tokens.at(0);
    const std::string folder = folder_token();
    struct Case {
        std::string token;
        std::string expected;
    };
    // The byte C3 opens a two-byte UTF-8 sequence and "(" cannot continue it, which makes that
    // file invalid text. The folder token is known but of the wrong kind, unlike the last one,
    // which was never issued.
    const Case cases[] = {
        {big_token, "Zelvo reads calendar files up to 8 MB."},
        {file_token(calendar_of("") + "\xC3(", "latin.ics"),
         "This calendar file is not UTF-8 text. Save it again as UTF-8 and import it once more."},
        {file_token("BEGIN:VEVENT\nEND:VEVENT\n", "plain.ics"), "This file is not an iCalendar that Zelvo can read."},
        {file_token(calendar_of(""), "empty.ics"), "This calendar has no events to import."},
        {folder, "This item is not the expected type (file). Try again."},
        {"unknown", "This item is no longer recognized by Zelvo. Choose again."},
    };
    for (const Case& c : cases) EXPECT_EQ(refusal(state.preview_import(handles, {c.token})), c.expected) << c.expected;
    // None of them left a preview to confirm.
    EXPECT_EQ(refusal(confirm({}, 1)), "There is no open preview to import.");
}

TEST_F(CalendarFilesTest, ConfirmingMergesTheChosenCandidatesOfTheLatestPreview) {
    // The stored appointment carries its own reminders, exception, override and repetition, so the
    // test can tell which of them an update from a calendar keeps.
    Event kept = testing::single_event();
    kept.uid = "kept";
    kept.reminders = {Reminder{15}};
    kept.exceptions = {{2026, 2, 10, 9, 0}};
    kept.overrides = {OccurrenceOverride{{2026, 2, 17, 9, 0}, std::nullopt, std::nullopt, "Mudado", {}, {}}};
    kept.recurrence = Recurrence{Frequency::Weekly, 1, {std::monostate{}}, {}};
    plant("events", {to_record_value(kept)});
    open("UTC");

    // This preview is replaced by the next one, so its uid "first" can no longer be chosen.
    ASSERT_TRUE(preview(calendar_of(vevent("first", "Primeiro"))).has_value());
    const auto shown = preview(calendar_of(vevent("kept", "Novo", "LOCATION:Aqui\n") + vevent("dup", "Um") +
                                           vevent("dup", "Dois") + vevent("left", "Fora")));
    ASSERT_TRUE(shown.has_value()) << refusal(shown);
    // The action depends on the uid: "kept" is already in the agenda and would be updated, "dup"
    // is not and would be added.
    EXPECT_EQ(shown->candidates[0].action, ImportAction::Update);
    EXPECT_EQ(shown->candidates[1].action, ImportAction::Add);

    // A stale revision is refused without using up the preview, so the same preview can be
    // confirmed next.
    EXPECT_EQ(refusal(confirm({"kept"}, 7)), "The agenda has changed in another tab. Reload before saving.");
    const auto overview = confirm({"first", "kept", "dup", "unknown"}, 1);  // the preview waited for it
    ASSERT_TRUE(overview.has_value()) << refusal(overview);
    EXPECT_EQ(overview->revision, 2u);
    const std::vector<Event> after = events();
    // Only "kept" and "dup" remain: "first" belongs to the replaced preview, "unknown" to none,
    // and "left" was not chosen. Uids that match no candidate are passed over without an error.
    ASSERT_EQ(after.size(), 2u);
    // Updated in place: its id, reminders and changed occurrences stay; repetition and
    // exceptions are replaced, here by none.
    EXPECT_EQ(after[0].id, kept.id);
    EXPECT_EQ(after[0].title, "Novo");
    EXPECT_EQ(after[0].location, "Aqui");
    EXPECT_EQ(after[0].start, (CivilDateTime{2026, 3, 1, 10, 0}));
    EXPECT_EQ(after[0].reminders, kept.reminders);
    EXPECT_EQ(after[0].overrides, kept.overrides);
    EXPECT_EQ(after[0].recurrence, std::nullopt);
    EXPECT_TRUE(after[0].exceptions.empty());
    EXPECT_EQ(after[0].created_at_ms, kept.created_at_ms);
    EXPECT_EQ(after[0].updated_at_ms, 900u);
    // The second of two equal uids updates the first.
    EXPECT_EQ(after[1].uid, "dup");
    EXPECT_EQ(after[1].title, "Dois");
    EXPECT_TRUE(after[1].id.starts_with("evt-"));
    EXPECT_EQ(after[1].created_at_ms, 900u);
    // A successful confirmation uses up the preview.
    EXPECT_EQ(refusal(confirm({}, 2)), "There is no open preview to import.");

    // An empty choice still writes, raises the revision and closes the preview.
    ASSERT_TRUE(preview(calendar_of(vevent("x", "X"))).has_value());
    EXPECT_EQ(confirm({}, 2).value().revision, 3u);
    EXPECT_EQ(events(), after);
    EXPECT_EQ(refusal(confirm({}, 3)), "There is no open preview to import.");
}

// Fails a confirmation in two ways, by the limit and by a full disk, and then confirms the same
// preview with success.
TEST_F(CalendarFilesTest, AFailedConfirmationChangesNothing) {
    plant_full_agenda();
    open("UTC");
    // Every planted appointment has the uid "u1"; the first of them is updated.
    ASSERT_TRUE(preview(calendar_of(vevent("u1", "Mudado") + vevent("new", "Novo"))).has_value());

    // One more appointment than the agenda holds: nothing saved, in memory or on disk.
    EXPECT_EQ(refusal(confirm({"u1", "new"}, 1)), "Zelvo Agenda stores a maximum of 20000 appointments.");
    // Makes the next write fail as if the disk were full. The choice is valid this time, so the
    // failure comes while saving and not from the limit.
    faults::fail_next(faults::FsOp::Write, ENOSPC);
    EXPECT_EQ(refusal(confirm({"u1"}, 1)), "Could not save records. No previous changes were made.");
    EXPECT_EQ(current_revision(), 1u);
    // Asks the state itself, which must not show the new title after a write that failed.
    const auto summary = state.event_summary("e0");
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->title, "Dentista");

    // The preview stayed: the updates alone go through.
    ASSERT_TRUE(confirm({"u1"}, 1).has_value());
    EXPECT_EQ(state.event_summary("e0").value().title, "Mudado");
    // "e1" has the same uid but keeps its title: only the first match is updated.
    EXPECT_EQ(state.event_summary("e1").value().title, "Dentista");
    EXPECT_EQ(stored("events").size(), 20'000u);
}

TEST_F(CalendarFilesTest, ExportPlansAndTheirRuns) {
    open("UTC");
    const std::string a = add(input("A", {2026, 1, 1, 9, 0}, {2026, 1, 1, 10, 0}));
    const std::string b = add(input("B", {2026, 1, 2, 9, 0}, {2026, 1, 2, 10, 0}));

    // The file names follow the agenda's sequence, shared with the identifiers.
    const Plan first = plan(std::vector<std::string>{b, "nobody", a, b}).value();
    ASSERT_EQ(first.items.size(), 1u);
    const std::string name = first.items[0].label;
    EXPECT_EQ(name, "zelvo-agenda-000003.ics");
    EXPECT_EQ(first.items[0].destination_label, name);
    EXPECT_EQ(first.items[0].action, PlanAction::Write);
    EXPECT_EQ(first.items[0].blocked_reason, std::nullopt);
    EXPECT_EQ(first.app, app_work::AppId::Agenda);

    const auto report = run(first);
    ASSERT_TRUE(report.has_value()) << refusal(report);
    ASSERT_EQ(report->items.size(), 1u);
    EXPECT_EQ(report->items[0].outcome, OutcomeKind::Done);
    const std::string written = zelvo::testing::read_text(picked.path() / name);
    const std::vector<Event> all = events();
    // The 0 is the time given to the plan, which makes the expected text exact.
    EXPECT_EQ(written, write_calendar(all, 0));  // a, then b once, in the agenda's order
    EXPECT_TRUE(fs::is_empty(temp_folder()));
    EXPECT_EQ(work->open_count(), 0u);
    // A plan can be run only once.
    EXPECT_EQ(refusal(run(first)), "This plan is no longer open.");

    // An empty choice writes the calendar lines only; the older of two plans is closed.
    const Plan older = plan(std::vector<std::string>{}).value();
    // Making a second plan closes the first, even when both hold the same choice.
    const Plan empty = plan(std::vector<std::string>{}).value();
    EXPECT_EQ(refusal(run(older)), "This plan is no longer open.");
    // The wrong plan revision is refused but leaves the plan open, so the run that follows still
    // succeeds.
    EXPECT_EQ(refusal(state.confirm_export(plans, {.plan_id = empty.id, .plan_revision = 2})),
              "O conjunto mudou depois de teres confirmado. Revê o plano e confirma de novo.");
    ASSERT_TRUE(run(empty).has_value());
    EXPECT_EQ(zelvo::testing::read_text(picked.path() / empty.items[0].label), write_calendar({}, 0));
}

TEST_F(CalendarFilesTest, ExportsNeverOverwrite) {
    open("UTC");
    add(input("A", {2026, 1, 1, 9, 0}, {2026, 1, 1, 10, 0}));
    const std::string exists = "A file with this name already exists in the destination.";
    // Runs a plan and returns its outcome with its message. If the run itself is refused it
    // returns Done, which none of the comparisons below expects, so they fail as well.
    const auto outcome_of = [&](const Plan& p) {
        const auto report = run(p);
        EXPECT_TRUE(report.has_value()) << refusal(report);
        return report ? std::pair(report->items.at(0).outcome, report->items.at(0).message.value_or(""))
                      : std::pair(OutcomeKind::Done, std::string());
    };

    // Taken when planned (the appointment's id drew 1): the item shows why, the run leaves it,
    // and planning again moves on.
    const std::string taken = "zelvo-agenda-000002.ics";
    // The file is there before planning, so the plan already carries the reason and the run
    // reports Skipped.
    zelvo::testing::write_text(picked.path() / taken, "mine");
    const Plan blocked = plan().value();
    ASSERT_EQ(blocked.items[0].label, taken);
    EXPECT_EQ(blocked.items[0].blocked_reason, exists);
    EXPECT_EQ(outcome_of(blocked), std::pair(OutcomeKind::Skipped, exists));
    // Each plan draws a new number from the sequence, so planning again leaves the taken name
    // behind.
    EXPECT_NE(plan().value().items[0].label, taken);

    // Taken between planning and running.
    const Plan late = plan().value();
    // The name was free when planned, so the run has to look again before it writes.
    zelvo::testing::write_text(picked.path() / late.items[0].label, "mine");
    EXPECT_EQ(outcome_of(late), std::pair(OutcomeKind::Skipped, exists));

    // Taken between the run's check and the move into place.
    const Plan raced = plan().value();
    const fs::path raced_path = picked.path() / raced.items[0].label;
    // The hook creates the file just before the first rename, after the run has found the name
    // free. Only a move that refuses to replace an existing file can still protect it, and the
    // outcome is therefore Failed, not Skipped.
    faults::run_before_call(faults::point_of(faults::FsOp::Rename), 1,
                            [&] { zelvo::testing::write_text(raced_path, "mine"); });
    EXPECT_EQ(outcome_of(raced), std::pair(OutcomeKind::Failed, exists));

    // In all three cases the user's file must still hold its own text.
    for (const std::string& file : {taken, late.items[0].label, raced.items[0].label})
        EXPECT_EQ(zelvo::testing::read_text(picked.path() / file), "mine") << file;
    // The raced export had already been prepared when its move failed, so its temporary file must
    // have been removed as well.
    EXPECT_TRUE(fs::is_empty(temp_folder()));
}

}  // namespace
}  // namespace zelvo::apps::agenda
