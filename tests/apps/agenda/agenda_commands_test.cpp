// The agenda commands in the real zelvo-invoke on a temporary data folder, and the intents
// that reach the agenda: a focus preparation from an appointment, a house task received.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agenda_invoke.hpp"
#include "agenda_state_fixture.hpp"
#include "apps/agenda/agenda_intents.hpp"
#include "apps/shared/intent/intent_acceptance.hpp"
#include "apps/shared/intent/intent_offers.hpp"
#include "apps/shared/intent/intents_support.hpp"
#include "support/invoke_call.hpp"

namespace zelvo::apps::agenda {
namespace {

using nlohmann::json;
using testing::AgendaStateTest;
using testing::answer_of;
using testing::input;
using zelvo::testing::call;

// A wall-clock time in the shape the agenda both takes and answers, so it serves for requests and
// for comparisons. It carries no zone; months count from 1.
json civil(int year, int month, int day, int hour, int minute) {
    return {{"year", year}, {"month", month}, {"day", day}, {"hour", hour}, {"minute", minute}};
}

// The steps form one chain, since a change must name the current revision and raises it by one:
// open gives 1, save 2, duplicate 3, the zone 4, the house links 5, the deletion 6. Views, sweeps,
// reminder answers and refusals leave it alone, so a step added in between shifts the numbers
// after it.
TEST(AgendaCommands, ElevenCommandsAnswerThroughZelvoInvoke) {
    zelvo::testing::TempDir data;
    zelvo::testing::InvokeSession invoke(data.path(), {});
    const auto ok = [&](const std::string& command, const json& request) {
        return answer_of(invoke, command, request);
    };
    // Has to come before the open, as it expects the refusal of an agenda not yet loaded. No
    // locale is set in this session, so the texts are the Portuguese ones.
    EXPECT_EQ(call(invoke, "zelvo_agenda_view", {{"request", {{"windowStartUtcMs", 0}, {"windowEndUtcMs", 1}}}}),
              (json{{"err", "A agenda não foi carregada nesta sessão. Abre-a antes de continuar."}}));
    EXPECT_EQ(ok("zelvo_agenda_open", {{"deviceZoneName", "UTC"}})["revision"], 1);

    // Mondays at 18:00 four times from 2026-01-05, a reminder half an hour before.
    const json series = {
        {"title", "Ginásio"},
        {"start", civil(2026, 1, 5, 18, 0)},
        {"end", civil(2026, 1, 5, 19, 0)},
        {"recurrence", {{"frequency", "weekly"}, {"interval", 1}, {"end", {{"kind", "count"}, {"value", 4}}}}},
        {"reminders", {{{"minutesBefore", 30}}}}};
    // The count is of appointments, not of their occurrences: a series of four Mondays counts as
    // one.
    const json saved = ok("zelvo_agenda_save_event", {{"revision", 1}, {"event", series}, {"nowMs", 5}});
    EXPECT_EQ(saved["revision"], 2);
    EXPECT_EQ(saved["eventCount"], 1);

    const std::int64_t first_start = 1'767'636'000'000;  // 2026-01-05T18:00Z
    // The window reaches to 4 February, past a fifth Monday on 2 February. Four occurrences
    // therefore show that the series stopped at its count and not at the edge of the window.
    const json view = ok("zelvo_agenda_view", {{"windowStartUtcMs", first_start - 86'400'000},
                                               {"windowEndUtcMs", first_start + 30 * 86'400'000LL}});
    EXPECT_EQ(view["revision"], 2);
    EXPECT_EQ(view["zone"], "UTC");
    ASSERT_EQ(view["occurrences"].size(), 4u);
    EXPECT_EQ(view["occurrences"][0]["startUtcMs"], first_start);
    EXPECT_EQ(view["occurrences"][3]["start"], civil(2026, 1, 26, 18, 0));
    const std::string id = view["occurrences"][0]["eventId"];

    // One day on either side of the first start, which leaves the later Mondays out of the sweep.
    const json window = {{"windowStartUtcMs", first_start - 86'400'000}, {"windowEndUtcMs", first_start + 86'400'000}};
    json sweep_request = window;
    // The sweep is asked as of 17:40. The reminder for 18:00 fell due at 17:30, so it is reported
    // ten minutes late.
    sweep_request["nowMs"] = first_start - 20 * 60'000;
    const json swept = ok("zelvo_agenda_sweep_reminders", sweep_request);
    ASSERT_EQ(swept["due"].size(), 1u);
    EXPECT_EQ(swept["due"][0]["lateByMs"], 10 * 60'000);
    EXPECT_EQ(swept["due"][0]["description"], "30 minutos antes");
    EXPECT_EQ(swept["policy"], "while_zelvo_runs");
    // The key from the sweep says which reminder is answered. It is put off for ten minutes as of
    // 18:00, while the sweep repeated below still asks as of 17:40, so nothing may be due there.
    const json answered = ok("zelvo_agenda_answer_reminder",
                             {{"key", swept["due"][0]["key"]}, {"nowMs", first_start}, {"snoozeMinutes", 10}});
    EXPECT_EQ(answered["due"], json::array());
    EXPECT_TRUE(ok("zelvo_agenda_sweep_reminders", sweep_request)["due"].empty());

    // Taken while the agenda holds one appointment and no chosen zone. The import at the end must
    // bring back that state and not the one built up in between.
    const json snapshot = ok("zelvo_agenda_export_snapshot", {{"excludePrivate", true}});
    EXPECT_EQ(snapshot["excludedCollections"], json::array({"reminder-ledger"}));
    EXPECT_EQ(ok("zelvo_agenda_duplicate_event", {{"revision", 2}, {"eventId", id}, {"nowMs", 6}})["eventCount"], 2);
    // The duplicate has just raised the revision to 3, so a request that still names 2 is stale
    // and must change nothing; the next line succeeds with 3.
    EXPECT_EQ(call(invoke, "zelvo_agenda_set_zone", {{"request", {{"revision", 2}, {"zone", "Asia/Tokyo"}}}}),
              (json{{"err", "A agenda foi alterada noutro separador. Recarrega antes de guardar."}}));
    EXPECT_EQ(ok("zelvo_agenda_set_zone", {{"revision", 3}, {"zone", "Asia/Tokyo"}})["revision"], 4);
    const json links = {{{"linkKey", "k"},
                         {"originApp", "house"},
                         {"taskName", "Filtro"},
                         {"itemName", "Caldeira"},
                         {"ruleDescription", "Anual"},
                         {"nextDue", "2026-05-01"},
                         {"originSentence", "Da casa"}}};
    const json receipt = ok("zelvo_agenda_receive_house_links", {{"revision", 4}, {"links", links}, {"nowMs", 7}});
    EXPECT_EQ(receipt["added"], 1);
    EXPECT_EQ(receipt["snapshot"]["eventCount"], 3);
    // Deletes the original by its id. The duplicate has an id of its own, so it stays, together
    // with the house task: two appointments.
    EXPECT_EQ(ok("zelvo_agenda_delete_event", {{"revision", 5}, {"eventId", id}, {"nowMs", 8}})["eventCount"], 2);

    // The import replaces what is there and does not merge: two appointments become the one in the
    // snapshot, and the revision starts again at 1. The Tokyo zone chosen above does not survive.
    const json reopened = ok("zelvo_agenda_import_snapshot", {{"revision", 6}, {"snapshot", snapshot}});
    EXPECT_EQ(reopened["revision"], 1);
    EXPECT_EQ(reopened["eventCount"], 1);
    EXPECT_EQ(reopened["workingZone"], "Europe/Lisbon");  // the snapshot held no chosen zone
}

// A snapshot import reads every record as the agenda's own before it writes anything: records
// that are no appointments, appointments sharing one id, or no appointments at all over saved
// ones are refused whole, and the saved appointments are still there after a restart.
TEST(AgendaCommands, ASnapshotImportTakesOnlyRecordsThatReadAsTheAgendas) {
    // Shared by both sessions. The inner block ends the first session before the second opens the
    // same folder, so what the second finds can only have come from disk.
    zelvo::testing::TempDir data;
    json snapshot;
    {
        zelvo::testing::InvokeSession invoke(data.path(), {});
        answer_of(invoke, "zelvo_agenda_open", {{"deviceZoneName", "UTC"}});
        // The day also serves as revision and as time: the agenda opens at revision 1 and each
        // save raises it by one. After three saves it stands at 4, which the imports below name.
        for (int day = 1; day <= 3; ++day)
            answer_of(invoke, "zelvo_agenda_save_event",
                      {{"revision", day},
                       {"event",
                        {{"title", "Consulta " + std::to_string(day)},
                         {"start", civil(2026, 2, day, 9, 0)},
                         {"end", civil(2026, 2, day, 10, 0)}}},
                       {"nowMs", day}});
        snapshot = answer_of(invoke, "zelvo_agenda_export_snapshot", {{"excludePrivate", true}});
        // The helper below and the final comparison address the events by this position.
        ASSERT_EQ(snapshot["collections"][0]["collection"], "events");
        ASSERT_EQ(snapshot["collections"][0]["records"].size(), 3u);

        // Swaps the records of the events alone and leaves the rest of the snapshot as exported,
        // so a refusal can only be about them. Revision 4 serves for all the cases, because a
        // refused import does not raise it.
        const auto with_events = [&](const json& records) {
            json changed = snapshot;
            changed["collections"][0]["records"] = records;
            return call(invoke, "zelvo_agenda_import_snapshot",
                        {{"request", {{"revision", 4}, {"snapshot", changed}}}});
        };
        // Real records that differ from the export in their id alone, so the repeated id is the
        // one reason to refuse them.
        json same_id = snapshot["collections"][0]["records"];
        for (json& event : same_id) event["id"] = same_id[0]["id"];
        // These records share an id as well, yet the expected refusal is about the form of record
        // 1: a record that cannot be read is reported ahead of a repeated id.
        const json oops = {{"id", "same"}, {"oops", 1}};
        const struct {
            const char* what;
            json records;
            std::string refusal;
        } cases[] = {
            {"records that are no appointments", json::array({oops, oops, oops}),
             "O registo 1 de «events» não é um registo válido desta app; nada foi importado."},
            {"three appointments sharing one id", same_id,
             "O identificador «" + same_id[0]["id"].get<std::string>() +
                 "» aparece mais do que uma vez em «events»; nada foi importado."},
            {"no appointments", json::array(),
             "A importação deixaria vazio «events» (registos guardados agora: 3); nada foi importado."},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(with_events(c.records), (json{{"err", c.refusal}}));
        }
        EXPECT_EQ(invoke.finish(), 0);
    }
    zelvo::testing::InvokeSession restarted(data.path(), {});
    EXPECT_EQ(answer_of(restarted, "zelvo_agenda_open", {{"deviceZoneName", "UTC"}})["eventCount"], 3);
    // Compares the whole collection, ids and times included, so a record rewritten by a refused
    // import would show even though the count is still three.
    EXPECT_EQ(answer_of(restarted, "zelvo_agenda_export_snapshot", {{"excludePrivate", true}})["collections"][0],
              snapshot["collections"][0]);
    EXPECT_EQ(restarted.finish(), 0);
}

// An agenda exported into a picked folder and imported into another hub: the same
// appointments come back; a file that appeared at the target stays untouched.
TEST(AgendaCommands, CalendarFilesAnswerThroughZelvoInvoke) {
    namespace fs = std::filesystem;
    // Stands for the user's own disk. It outlives both hubs, which have separate data folders and
    // share nothing but the file written here.
    zelvo::testing::TempDir user;
    // The dialog's answer is handed over first, then the command that opens the dialog is called.
    // A list holds the chosen paths; null is a dialog closed without a choice. The whole answer
    // comes back, so a caller can also check a refusal.
    const auto pick = [](zelvo::testing::InvokeSession& invoke, const std::string& command, const json& dialog) {
        EXPECT_EQ(invoke.ask(json{{"dialog", dialog}}.dump()), R"({"ok":null})");
        return call(invoke, command);
    };
    // The saved appointments without the fields this comparison leaves out: ids, times of creation
    // and change, and reminders. It therefore says nothing about whether a reminder survives the
    // calendar file.
    const auto snapshot_events = [](zelvo::testing::InvokeSession& invoke) {
        json events = answer_of(invoke, "zelvo_agenda_export_snapshot", {{"excludePrivate", true}})["collections"][0];
        json kept = json::array();
        for (json event : events["records"]) {
            for (const char* key : {"id", "createdAtMs", "updatedAtMs", "reminders"}) event.erase(key);
            kept.push_back(event);
        }
        return kept;
    };

    // Kept outside the block, because the second hub is compared with them after the first is
    // gone.
    json exported;
    std::string file;
    {
        zelvo::testing::TempDir data;
        zelvo::testing::InvokeSession invoke(data.path(), {});
        ASSERT_EQ(invoke.ask(R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})"), R"({"ok":true})");
        answer_of(invoke, "zelvo_agenda_open", {{"deviceZoneName", "Europe/Berlin"}});
        // Runs from Monday 23 March to Monday 27 April, across Berlin's change to summer time on
        // 29 March, so the rule's end must keep its wall-clock hour. The comma in the title has to
        // be escaped in an iCalendar text and read back as part of it.
        const json series = {{"title", "Ginásio, sala 2"},
                             {"location", "Centro"},
                             {"start", civil(2026, 3, 23, 18, 0)},
                             {"end", civil(2026, 3, 23, 19, 0)},
                             {"recurrence",
                              {{"frequency", "weekly"},
                               {"interval", 1},
                               {"end", {{"kind", "until"}, {"value", civil(2026, 4, 27, 18, 0)}}},
                               {"byWeekday", {"monday", "thursday"}}}},
                             {"reminders", {{{"minutesBefore", 30}}}}};
        // The zone must be the one the second hub is opened in below. The file carries dates
        // without a zone for this appointment, and with another zone there the final comparison
        // would fail.
        const json day = {{"title", "Feriado"},
                          {"allDay", true},
                          {"zone", "Australia/Sydney"},
                          {"start", civil(2026, 4, 25, 0, 0)},
                          {"end", civil(2026, 4, 25, 23, 59)}};
        answer_of(invoke, "zelvo_agenda_save_event", {{"revision", 1}, {"event", series}, {"nowMs", 1}});
        answer_of(invoke, "zelvo_agenda_save_event", {{"revision", 2}, {"event", day}, {"nowMs", 2}});
        exported = snapshot_events(invoke);

        EXPECT_EQ(pick(invoke, "zelvo_agenda_pick_export_folder", nullptr), (json{{"err", "Nothing was selected."}}));
        const json folder = pick(invoke, "zelvo_agenda_pick_export_folder", {user.path().string()});
        // The label is the folder's own name, not its full path; later steps refer to the folder
        // by the token.
        ASSERT_EQ(folder["ok"]["labels"], json::array({user.path().filename().string()})) << folder.dump();
        // Used for two plans with the same revision, which works because an export does not change
        // the agenda.
        const json request = {{"revision", 3}, {"destinationToken", folder["ok"]["tokens"][0]}, {"nowMs", 0}};
        const json plan = answer_of(invoke, "zelvo_agenda_plan_export", request);
        // The plan chooses the file's name; it is kept to pick the same file again in the second
        // hub.
        file = plan["items"][0]["label"];
        EXPECT_EQ(plan["items"][0], (json{{"id", 1},
                                          {"action", "write"},
                                          {"label", file},
                                          {"destinationLabel", file},
                                          {"bytes", 0},
                                          {"blockedReason", nullptr}}));
        // The plan is confirmed by the id and revision it was answered with, so what is carried
        // out is the plan that was shown.
        const json report = answer_of(invoke, "zelvo_agenda_confirm_export",
                                      {{"planId", plan["id"]}, {"planRevision", plan["revision"]}});
        EXPECT_EQ(report["items"][0]["outcome"], "done") << report.dump();
        EXPECT_EQ(report["app"], "agenda");

        // A second plan, made while the first file is already in the folder, has to choose another
        // name. The user's file is then written under that name between plan and confirmation, a
        // moment planning cannot foresee.
        const json late = answer_of(invoke, "zelvo_agenda_plan_export", request);
        zelvo::testing::write_text(user.path() / late["items"][0]["label"].get<std::string>(), "mine");
        const json refused = answer_of(invoke, "zelvo_agenda_confirm_export",
                                       {{"planId", late["id"]}, {"planRevision", late["revision"]}});
        EXPECT_EQ(refused["items"][0]["outcome"], "skipped");
        EXPECT_EQ(refused["items"][0]["message"], "A file with this name already exists in the destination.");
        // The outcome alone would not show whether the file had been touched, so its content is
        // read back.
        EXPECT_EQ(zelvo::testing::read_text(user.path() / late["items"][0]["label"].get<std::string>()), "mine");
    }

    zelvo::testing::TempDir data;
    zelvo::testing::InvokeSession invoke(data.path(), {});
    ASSERT_EQ(invoke.ask(R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})"), R"({"ok":true})");
    // An all-day appointment is written as dates alone and read in the working zone.
    answer_of(invoke, "zelvo_agenda_open", {{"deviceZoneName", "Australia/Sydney"}});
    EXPECT_EQ(pick(invoke, "zelvo_agenda_pick_calendar_file", nullptr), (json{{"err", "Nothing was selected."}}));
    const json picked = pick(invoke, "zelvo_agenda_pick_calendar_file", {(user.path() / file).string()});
    ASSERT_EQ(picked["ok"]["labels"], json::array({file})) << picked.dump();
    const json preview = answer_of(invoke, "zelvo_agenda_preview_import", {{"fileToken", picked["ok"]["tokens"][0]}});
    // One candidate for the series and one for the all-day appointment: a series travels as a
    // single event with its rule.
    ASSERT_EQ(preview["candidates"].size(), 2u) << preview.dump();
    EXPECT_EQ(preview["fileWarnings"], json::array());
    EXPECT_EQ(preview["candidates"][0]["action"], "add");
    EXPECT_EQ(preview["candidates"][0]["warnings"], json::array());
    // The confirmation imports the candidates whose ids it names, so all the ids are gathered
    // here.
    json uids = json::array();
    for (const json& candidate : preview["candidates"]) uids.push_back(candidate["uid"]);
    EXPECT_EQ(
        answer_of(invoke, "zelvo_agenda_confirm_import", {{"revision", 1}, {"uids", uids}, {"nowMs", 3}})["eventCount"],
        2);
    // Compares both appointments with what the first hub held, in the same order: title, place,
    // times and rule have to survive the way through the file.
    EXPECT_EQ(snapshot_events(invoke), exported);
    // Confirming used up the preview. The request names the current revision 2, so it is refused
    // for the missing preview and not as stale.
    EXPECT_EQ(
        call(invoke, "zelvo_agenda_confirm_import", {{"request", {{"revision", 2}, {"uids", uids}, {"nowMs", 4}}}}),
        (json{{"err", "There is no open preview to import."}}));
}

// A meeting planned at this computer and answered from an admitted phone, then the stop for
// exit, which closes its session.
TEST(AgendaCommands, MeetingsExpensesAndPhoneSessionsAnswerThroughZelvoInvoke) {
    zelvo::testing::TempDir data;
    zelvo::testing::InvokeSession invoke(data.path(), {});
    const auto ok = [&](const std::string& command, const json& request) {
        return answer_of(invoke, command, request);
    };
    ok("zelvo_agenda_open", {{"deviceZoneName", "UTC"}});
    const json overview =
        ok("zelvo_agenda_save_meeting", {{"revision", 1}, {"meeting", {{"title", "Jantar"}}}, {"nowMs", 1}});
    const std::string meeting = overview["meetings"][0]["id"];
    // Follows the agenda's revision: 2 after the meeting is saved, and one more with each change.
    // Opening a session and admitting a phone send it without raising it. Changes made from the
    // phone send another number, so the count is raised by hand after them.
    std::uint64_t revision = 2;
    json detail;
    for (const char* name : {"Ana", "Rui", "Eva"})
        detail = ok("zelvo_agenda_add_participant",
                    {{"revision", revision++}, {"meetingId", meeting}, {"displayName", name}, {"nowMs", 2}});
    const std::string ana = detail["meeting"]["participants"][0]["id"];
    const std::string rui = detail["meeting"]["participants"][1]["id"];
    // 6 March 2026 is a Friday, and the options keep the order in which they were added, so the
    // first one is the Friday used below.
    for (int day : {6, 7})
        detail = ok("zelvo_agenda_add_date_option", {{"revision", revision++},
                                                     {"meetingId", meeting},
                                                     {"start", civil(2026, 3, day, 20, 0)},
                                                     {"end", civil(2026, 3, day, 23, 0)},
                                                     {"nowMs", 3}});
    const std::string friday = detail["meeting"]["dateOptions"][0]["id"];
    // Entered at this computer on Rui's behalf, so no participant token goes with it. Ana and Eva
    // are left as outstanding, in the order they were added.
    detail = ok("zelvo_agenda_record_vote", {{"revision", revision++},
                                             {"meetingId", meeting},
                                             {"optionId", friday},
                                             {"participantId", rui},
                                             {"availability", "if_needed"},
                                             {"nowMs", 4}});
    EXPECT_EQ(detail["outstanding"], json::array({ana, detail["meeting"]["participants"][2]["id"]}));

    // The session is opened for Ana and answers with a code that holds for two minutes (120,000
    // ms).
    const json offer = ok(
        "zelvo_agenda_open_meeting_session",
        {{"revision", revision}, {"meetingId", meeting}, {"participantId", ana}, {"subjectNames", {"192.168.1.20"}}});
    EXPECT_EQ(offer["expiresInMs"], 120'000);
    // The code is exchanged for a token, which Ana's phone then sends with its requests. The
    // revision is the same as for opening, which did not raise it.
    const json admitted = ok("zelvo_agenda_admit_participant", {{"revision", revision},
                                                                {"meetingId", meeting},
                                                                {"participantId", ana},
                                                                {"code", offer["code"]},
                                                                {"displayName", "Telemóvel da Ana"},
                                                                {"nowMs", 5}});
    const json token = admitted["token"];
    detail = ok("zelvo_agenda_record_vote", {{"revision", 1},  // a phone's revision is not compared
                                             {"meetingId", meeting},
                                             {"optionId", friday},
                                             {"participantId", ana},
                                             {"availability", "available"},
                                             {"participantToken", token},
                                             {"nowMs", 6}});
    // The phone's vote changed the agenda like any other, so the next request from this computer
    // must name a revision one higher.
    ++revision;
    // Ana can, Rui can if needed, nobody refused, and Eva has not answered: 1, 1, 0 and 1.
    EXPECT_EQ(detail["tally"][0]["summary"], "1 podem, 1 se necessário, 0 não podem, 1 ainda não responderam.");
    EXPECT_EQ(detail["presence"][0]["sentence"], "Ligado agora");

    // With createEvent the chosen date also becomes an appointment in the agenda, and the meeting
    // keeps its id.
    detail = ok(
        "zelvo_agenda_choose_date",
        {{"revision", revision++}, {"meetingId", meeting}, {"optionId", friday}, {"createEvent", true}, {"nowMs", 7}});
    EXPECT_TRUE(detail["meeting"]["scheduledEventId"].is_string());
    detail = ok("zelvo_agenda_save_task",
                {{"revision", revision++}, {"meetingId", meeting}, {"description", "Sobremesa"}, {"nowMs", 8}});
    const std::string task = detail["meeting"]["tasks"][0]["id"];
    // The task is given to Ana first, since it is her phone that accepts it in the next step.
    ok("zelvo_agenda_assign_task",
       {{"revision", revision++}, {"meetingId", meeting}, {"taskId", task}, {"assigneeId", ana}, {"nowMs", 9}});
    detail = ok("zelvo_agenda_set_task_state", {{"revision", 0},
                                                {"meetingId", meeting},
                                                {"taskId", task},
                                                {"state", "accepted"},
                                                {"participantToken", token},
                                                {"nowMs", 10}});
    ++revision;
    EXPECT_EQ(detail["meeting"]["tasks"][0]["state"], "accepted");
    // 90 cents split equally between Ana and Rui is 45 each. Ana paid, so Rui owes her 45; Eva is
    // not in the split and owes nothing.
    detail = ok("zelvo_agenda_save_expense", {{"revision", revision++},
                                              {"meetingId", meeting},
                                              {"description", "Jantar"},
                                              {"payerId", ana},
                                              {"currency", "EUR"},
                                              {"amountCents", 90},
                                              {"split", {{"kind", "equal"}, {"value", {ana, rui}}}},
                                              {"nowMs", 11}});
    // Rui's 45 cents match what he owes exactly, so no transfer is left to propose. The
    // declaration itself stays on record, as the detail read next shows.
    detail = ok("zelvo_agenda_declare_settlement", {{"revision", revision++},
                                                    {"meetingId", meeting},
                                                    {"fromParticipantId", rui},
                                                    {"toParticipantId", ana},
                                                    {"currency", "EUR"},
                                                    {"amountCents", 45},
                                                    {"nowMs", 12}});
    EXPECT_TRUE(detail["settlement"]["transfers"].empty());
    EXPECT_EQ(
        ok("zelvo_agenda_meeting_detail", {{"meetingId", meeting}, {"nowMs", 13}})["meeting"]["settlements"].size(),
        1u);
    // The request names no participant: the agenda knows from the token that it is Ana. Her view
    // leaves out the private notes.
    const json view =
        ok("zelvo_agenda_participant_view", {{"meetingId", meeting}, {"participantToken", token}, {"nowMs", 14}});
    EXPECT_EQ(view["yourParticipantId"], ana);
    EXPECT_FALSE(view.contains("privateNotes"));

    // Up to here the token was accepted; the stop closes the session, and the same token is
    // refused right after.
    EXPECT_EQ(call(invoke, "stop_all_active_work_for_exit")["ok"]["ok"], true);
    EXPECT_EQ(call(invoke, "zelvo_agenda_participant_view",
                   {{"request", {{"meetingId", meeting}, {"participantToken", token}, {"nowMs", 15}}}}),
              (json{{"err", "A sessão deste encontro foi fechada. Ninguém pode responder até abrires outra."}}));
    EXPECT_EQ(call(invoke, "zelvo_agenda_revoke_participant",
                   {{"request", {{"revision", revision}, {"meetingId", meeting}, {"participantId", ana}}}}),
              (json{{"err", "Esta pessoa já não faz parte deste encontro."}}))
        << "nothing left to revoke after the close";
    // Closing a session that the stop has already closed answers null and no error, so a caller
    // need not know whether one is still open.
    EXPECT_EQ(
        call(invoke, "zelvo_agenda_close_meeting_session", {{"request", {{"meetingId", meeting}, {"nowMs", 16}}}}),
        (json{{"ok", nullptr}}));
}

// Members are built in the order they are declared, and the later ones use the earlier: the bus
// takes the clock, and `apps` takes the agenda, the focus and the house. Moving `apps` up would
// hand it empty pointers.
class AgendaIntentsTest : public AgendaStateTest {
protected:
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(10'000);
    IntentBus bus{clock};
    // Not opened here: a test can first plant records in the data folder and then open the agenda
    // on them.
    std::shared_ptr<AgendaState> agenda = std::make_shared<AgendaState>(data.path(), nullptr);
    std::shared_ptr<zelvo::testing::FakeFocus> focus = std::make_shared<zelvo::testing::FakeFocus>(data / "focus");
    std::shared_ptr<zelvo::testing::FakeHouse> house = std::make_shared<zelvo::testing::FakeHouse>();
    // Shares the two fakes with the fixture, so a test can set what the house answers and see what
    // the focus was asked.
    IntentApps apps{.house = house, .agenda = std::make_shared<AgendaIntents>(agenda), .focus = focus};
};

TEST_F(AgendaIntentsTest, AFocusPreparationTakesTheAppointmentAsHeldNow) {
    // Planted before the agenda is opened, so the appointment is there when the offer looks it up
    // by id.
    plant("events", {to_record_value(testing::single_event())});
    ASSERT_TRUE(agenda->open({}).has_value());
    const auto offered = offer_focus_session(bus, apps, {"evt-0123456789abcdef-1"});
    ASSERT_TRUE(offered.has_value());
    const auto accepted = accept_in_focus(bus, apps, {offered->offer.intent_id, 1, 77});
    ASSERT_TRUE(accepted.has_value()) << render(accepted.error());
    ASSERT_EQ(focus->calls.size(), 1u);
    // The offer was given nothing but the id, so the title in the origin must have been read from
    // the agenda.
    EXPECT_EQ(focus->calls[0].origin, (AgendaOrigin{"evt-0123456789abcdef-1", 1, "Dentista"}));
    // An unknown id is already refused when the offer is made; nothing reaches the point of
    // acceptance.
    EXPECT_EQ(render(offer_focus_session(bus, apps, {"evt-none"}).error()),
              "This appointment no longer exists in the agenda.");
}

TEST_F(AgendaIntentsTest, AHouseTaskAcceptedInTheAgendaBecomesAnAppointment) {
    ASSERT_TRUE(agenda->open(OpenRequest{"Europe/Lisbon"}).has_value());
    // The key has to equal the one in the reference below, for that is how the offered task and
    // the house's link are matched.
    house->links = {{.link_key = "house-7",
                     .origin_app = "house",
                     .item_name = "Caldeira",
                     .task_name = "Limpar filtro",
                     .rule_description = "Todos os anos",
                     .origin_sentence = "Vem da casa.",
                     .due = {2026, 5, 4}}};
    // The reference carries texts but no due date. The date the appointment gets can therefore
    // only come from the link the house holds.
    const RecordReference task{IntentParty::House, "house-7", 0, 1, "Limpar filtro \u2014 Caldeira", "Todos os anos"};
    const auto offered = bus.offer(IntentParty::House, IntentKind::MaintenanceReminder, {task});
    ASSERT_TRUE(offered.has_value());
    const auto accepted = accept_in_agenda(bus, apps, {offered->intent_id, 1, 99});
    ASSERT_TRUE(accepted.has_value()) << render(accepted.error());
    EXPECT_EQ((*accepted)["added"], 1);
    // Opening gave revision 1, and taking in the task is one change, hence 2.
    EXPECT_EQ((*accepted)["snapshot"]["revision"], 2);
    const Event received = events().at(0);
    EXPECT_EQ(received.title, "Limpar filtro \u2014 Caldeira");
    // A due date has no hour, so the agenda sets one: the task due on 4 May becomes half an hour
    // from 09:00.
    EXPECT_EQ(received.start, (CivilDateTime{2026, 5, 4, 9, 0}));
    EXPECT_EQ(received.end, (CivilDateTime{2026, 5, 4, 9, 30}));
    // The appointment keeps the link's key, which ties it to the house task it came from, and the
    // 99 of the acceptance as its time of change.
    EXPECT_EQ(received.origin_link_key, "house-7");
    EXPECT_EQ(received.updated_at_ms, 99u);

    // Reached through the intent interface and not through a command, the export leaves out the
    // same collection as in the first test of this suite of commands.
    const StoreSnapshot exported = apps.agenda->export_agenda_snapshot(true).value();
    EXPECT_EQ(exported.excluded_collections, std::vector<std::string>{"reminder-ledger"});
}

}  // namespace
}  // namespace zelvo::apps::agenda
