// The house commands through the real zelvo-invoke, with the dialogs answered from its input.
#include <filesystem>
#include <regex>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/invoke_session.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::house {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The answer line with every identifier's random part written "R".
std::string without_random(const std::string& line) {
    // An identifier such as "item-00000000000000ff-1" becomes "item-R-1": the sixteen hex digits
    // between two dashes go, while the prefix and the trailing counter stay and can still be
    // asserted.
    return std::regex_replace(line, std::regex("-[0-9a-f]{16}-"), "-R-");
}

// The data folder is declared before the invoke session because members are built in order and
// destroyed in reverse: the session needs the path when it starts, and the folder must outlive it.
struct Session {
    zelvo::testing::TempDir data;
    zelvo::testing::InvokeSession invoke{data.path(), {}};

    // Wraps the request under "args" and returns the answer as the raw line. Comparing raw text
    // also pins the order of the keys, which parsing into Json would lose because it sorts them.
    std::string call(std::string_view command, const Json& request) {
        return invoke.ask(Json{{"cmd", command}, {"args", {{"request", request}}}}.dump());
    }
    // For steps that must succeed. A refusal is reported with the command and the whole answer,
    // and the caller then receives a null. It uses EXPECT because ASSERT cannot be used in a
    // function that returns a value.
    Json ok(std::string_view command, const Json& request) {
        const Json answer = Json::parse(call(command, request));
        EXPECT_TRUE(answer.contains("ok")) << command << ": " << answer.dump();
        return answer.value("ok", Json());
    }
};

TEST(HouseInvoke, ItemsAndMaintenanceFromOpenToDelete) {
    Session session;
    // The locale comes first because the sentences and dates compared below depend on it.
    ASSERT_EQ(session.invoke.ask(R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})"), R"({"ok":true})");
    // Searching before the inventory is opened is refused, not answered with an empty list. This
    // sentence is expected in Portuguese even with en-US set, unlike the later refusals in this
    // test.
    EXPECT_EQ(session.call("zelvo_house_search", {{"query", ""}}),
              R"({"err":"O inventário ainda não foi carregado nesta sessão. Abre-o antes de continuar."})");
    // Written by hand because call() puts a "request" in the arguments without exception, and this
    // case needs it to be absent.
    EXPECT_EQ(session.invoke.ask(R"({"cmd":"zelvo_house_open","args":{}})"),
              R"({"err":"invalid args `request` for command `zelvo_house_open`: command zelvo_house_open missing )"
              R"(required key request"})");
    // A new data folder opens at revision 1. Each successful save below raises the revision by
    // one, and the next change has to name the current one.
    EXPECT_EQ(session.call("zelvo_house_open", {{"today", "2025-01-10"}}),
              R"({"ok":{"revision":1,"items":[],"rooms":[],"categories":[],"upcoming":[],"openLoans":[],)"
              R"("contacts":[],"movingLists":[],"undecodableRecords":0}})");

    // Also written by hand, to place an unknown "other" beside the request. It is tolerated there,
    // while an unknown field inside a request is refused, as the search with "extra" shows further
    // down. The spaces around the name are trimmed, and fields left out come back as null.
    const std::string saved = session.invoke.ask(
        R"({"cmd":"zelvo_house_save_item","args":{"other":1,"request":{"revision":1,"item":{"name":" Caldeira ",)"
        R"("room":"Cave"},"nowMs":5}}})");
    EXPECT_EQ(without_random(saved),
              R"({"ok":{"revision":2,"items":[{"id":"item-R-1","name":"Caldeira","category":null,"room":"Cave",)"
              R"("brand":null,"model":null,"attachmentCount":0,"maintenanceCount":0,"openLoan":null,)"
              R"("nextMaintenance":null}],"rooms":["Cave"],"categories":[],"upcoming":[],"openLoans":[],)"
              R"("contacts":[],"movingLists":[],"undecodableRecords":0}})");
    // The identifier has a random part, so later requests must take it from this answer.
    const std::string item = Json::parse(saved)["ok"]["items"][0]["id"];

    // A monthly rule anchored on 2024-12-31 first falls due on 2025-01-31. The single task fills
    // three upcoming entries, so the list holds successive due dates and not one line per task.
    const Json overview = session.ok("zelvo_house_save_maintenance", {{"revision", 2},
                                                                      {"task",
                                                                       {{"itemId", item},
                                                                        {"name", "Revisão"},
                                                                        {"rule", {{"unit", "months"}, {"every", 1}}},
                                                                        {"anchorDate", "2024-12-31"},
                                                                        {"sharedWithAgenda", true}}}});
    EXPECT_EQ(overview["revision"], 3);
    EXPECT_EQ(overview["upcoming"].size(), 3u);
    EXPECT_EQ(overview["upcoming"][0]["date"], "2025-01-31");
    const std::string task = overview["upcoming"][0]["taskId"];

    // The raw line is kept because its beginning is compared as text, and it is parsed separately
    // for the snapshot. The next due date is 2025-02-28: one month after 31 January has no day 31,
    // so the last day of February is taken.
    const std::string completed =
        session.call("zelvo_house_complete_maintenance",
                     {{"revision", 3}, {"taskId", task}, {"completedOn", "2025-01-31"}, {"nowMs", 6}});
    const Json completion = Json::parse(completed)["ok"];
    // Cuts the answer just before the snapshot, so that only the completion's own fields are
    // compared. If the marker were missing, find would give npos, substr would keep the whole line
    // and the comparison would fail showing it.
    EXPECT_EQ(without_random(completed.substr(0, completed.find(",\"snapshot\""))),
              R"({"ok":{"recorded":true,"alreadyRecorded":false,"nextDue":"2025-02-28",)"
              R"("sentence":"Maintenance recorded. The next is scheduled for 02/28/2025.")");
    EXPECT_EQ(completion["snapshot"]["revision"], 4);

    // The link key joins the app's identifier, the item's and the task's with colons; the offers
    // to the agenda are asked for with the same key. The task's counter is 2 after the item's 1,
    // so the two kinds of record draw from one counter.
    EXPECT_EQ(without_random(session.call("zelvo_house_agenda_links", Json::object())),
              R"({"ok":[{"linkKey":"com.zelvo.house:item-R-1:task-R-2","originApp":"com.zelvo.house",)"
              R"("itemId":"item-R-1","itemName":"Caldeira","taskId":"task-R-2","taskName":"Revisão",)"
              R"("ruleDescription":"Every month","nextDue":"2025-02-28","originSentence":"Maintenance for )"
              R"(«Caldeira», kept in Zelvo Home. Changing the record in Zelvo Home updates this reminder; )"
              R"(deleting the reminder does not delete the record."}]})");
    // The key is rebuilt here from the real identifiers, since the line compared above had its
    // random parts replaced.
    const std::string offered =
        session.invoke.ask(Json{{"cmd", "zelvo_intents_offer_maintenance"},
                                {"args", {{"request", {{"linkKey", "com.zelvo.house:" + item + ":" + task}}}}}}
                               .dump());
    EXPECT_NE(offered.find(R"("label":"Revisão — Caldeira")"), std::string::npos) << offered;

    // Still revision 4: listing the links and making the offer did not change the inventory. The
    // item has no attachments, so the three counts are 0, yet the sentence about kept copies is
    // given all the same because it follows the chosen option.
    const std::string removed = session.call(
        "zelvo_house_delete_item", {{"revision", 4}, {"itemId", item}, {"internalCopies", "keep_internal_copies"}});
    EXPECT_EQ(removed.substr(0, removed.find(",\"snapshot\"")),
              R"({"ok":{"removedAttachments":0,"deletedInternalCopies":0,"deletedUserFiles":0,"sentence":"The )"
              R"(copies that Zelvo saved remain on the disk, without an associated record. Your original files are )"
              R"(not affected. The item record and its entries were removed.")");
    EXPECT_EQ(session.call("zelvo_house_item_detail", {{"itemId", item}, {"today", "2025-01-10"}}),
              R"({"err":"This object no longer exists in the inventory."})");
    // The deletion moved the inventory past revision 4, so a save that still names 4 is refused as
    // stale instead of overwriting a newer state.
    EXPECT_EQ(session.call("zelvo_house_save_item", {{"revision", 4}, {"item", {{"name", "x"}}}, {"nowMs", 1}}),
              R"({"err":"The inventory changed in another tab. Reload before saving."})");
    EXPECT_EQ(session.call("zelvo_house_search", {{"query", ""}, {"extra", 1}}),
              R"({"err":"invalid args `request` for command `zelvo_house_search`: unknown field `extra`, expected )"
              R"(one of `query`, `room`, `category`"})");
    // "cal" is the start of "Caldeira" in another case. The empty list shows that the item is gone
    // from the search as well as from its detail.
    EXPECT_EQ(session.call("zelvo_house_search", {{"query", "cal"}}), R"({"ok":[]})");
}

TEST(HouseInvoke, ASharedTaskOfferedToTheAgendaBecomesItsAppointment) {
    Session session;
    ASSERT_EQ(session.invoke.ask(R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})"), R"({"ok":true})");
    session.ok("zelvo_house_open", {{"today", "2025-01-10"}});
    const std::string item = session.ok(
        "zelvo_house_save_item", {{"revision", 1}, {"item", {{"name", "Caldeira"}}}, {"nowMs", 5}})["items"][0]["id"];
    // A yearly rule anchored on 29 February 2024 falls due on 28 February 2025, since 2025 is not
    // a leap year. The appointment checked at the end depends on this.
    const Json overview = session.ok("zelvo_house_save_maintenance", {{"revision", 2},
                                                                      {"task",
                                                                       {{"itemId", item},
                                                                        {"name", "Revisão"},
                                                                        {"rule", {{"unit", "years"}, {"every", 1}}},
                                                                        {"anchorDate", "2024-02-29"},
                                                                        {"sharedWithAgenda", true}}}});
    const std::string task = overview["upcoming"][0]["taskId"];
    // The agenda has to be open before it can accept anything. It counts its own revisions, and
    // the acceptance below passes this one and not the house's.
    const Json agenda = session.ok("zelvo_agenda_open", {{"deviceZoneName", "Europe/Lisbon"}});
    const Json offered =
        session.ok("zelvo_intents_offer_maintenance", {{"linkKey", "com.zelvo.house:" + item + ":" + task}});
    // Takes two steps: the offer only yields an intent identifier, and accepting that identifier
    // is what adds the appointment.
    const Json accepted =
        session.ok("zelvo_intents_accept_in_agenda",
                   {{"intentId", offered["offer"]["intentId"]}, {"revision", agenda["revision"]}, {"nowMs", 99}});
    EXPECT_EQ(accepted["added"], 1) << accepted.dump();
    // The agenda holds it on the task's next due day, 2025-02-28.
    const std::string view =
        session.ok("zelvo_agenda_view", {{"windowStartUtcMs", 1740614400000}, {"windowEndUtcMs", 1740787200000}})
            .dump();
    // The window runs from 2025-02-27 00:00 UTC to 2025-03-01 00:00 UTC, so it covers the due day
    // and the day before it.
    EXPECT_NE(view.find("Revisão — Caldeira"), std::string::npos) << view;
    // The keys stand in alphabetical order because the view was parsed and dumped again, which
    // sorts them. The task has only a date; the appointment is expected to start at 9:00.
    EXPECT_NE(view.find(R"("start":{"day":28,"hour":9,"minute":0,"month":2,"year":2025})"), std::string::npos) << view;
}

TEST(HouseInvoke, PickersAnswerHandlesOfTheHouse) {
    Session session;
    // The files to pick live outside the session's data folder, as a user's own files would.
    zelvo::testing::TempDir chosen;
    const fs::path root = chosen.path();
    fs::create_directories(root / "out");
    for (const char* name : {"a.pdf", "b.pdf"}) zelvo::testing::write_text(root / name, "x");
    Json seventeen = Json::array();
    // Each file gets a folder of its own, d0 to d16, because the limit tested below counts base
    // folders and not files. Seventeen files in one folder would not reach it.
    for (int i = 0; i < 17; ++i) {
        const fs::path file = root / ("d" + std::to_string(i)) / "f.pdf";
        fs::create_directories(file.parent_path());
        zelvo::testing::write_text(file, "x");
        seventeen.push_back(file.string());
    }
    ASSERT_EQ(session.invoke.ask(R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})"), R"({"ok":true})");
    // The dialog's answer must be sent before the command that opens the dialog, or there would be
    // nothing to answer it with. Quoted runs of 32 to 64 hex digits become "ID", so the number of
    // tokens can be compared without their values.
    const auto pick = [&](std::string_view command, const Json& dialog) {
        session.invoke.ask(Json{{"dialog", dialog}}.dump());
        const std::string answer = session.invoke.ask(Json{{"cmd", command}, {"args", Json::object()}}.dump());
        return std::regex_replace(answer, std::regex("\"[0-9a-f]{32,64}\""), "\"ID\"");
    };
    // a.pdf is listed twice and yields one token: repeated paths collapse and the order of first
    // appearance is kept.
    const Json both = {(root / "a.pdf").string(), (root / "b.pdf").string(), (root / "a.pdf").string()};
    EXPECT_EQ(pick("zelvo_house_pick_documents", both), R"({"ok":{"tokens":["ID","ID"],"labels":["a.pdf","b.pdf"],)"
                                                        R"("revision":1}})");
    // A null answer stands for a dialog closed without a choice, which is reported as an error and
    // not as an empty list.
    EXPECT_EQ(pick("zelvo_house_pick_documents", nullptr), R"({"err":"Nothing was selected."})");
    EXPECT_EQ(pick("zelvo_house_pick_documents", seventeen),
              R"({"err":"This app works with a maximum of 16 base folders."})");
    // Dropping one leaves sixteen folders, exactly the limit, which is accepted. The folder of the
    // earlier accepted pick does not count towards it, so the limit applies to each pick by
    // itself.
    seventeen.erase(seventeen.begin());
    EXPECT_NE(pick("zelvo_house_pick_documents", seventeen).find(R"("revision":1)"), std::string::npos);
    EXPECT_EQ(pick("zelvo_house_pick_export_folder", Json{(root / "out").string()}),
              R"({"ok":{"tokens":["ID"],"labels":["out"],"revision":1}})");
    EXPECT_EQ(pick("zelvo_house_pick_export_folder", nullptr), R"({"err":"Nothing was selected."})");
}

TEST(HouseInvoke, RecordsDocumentsAndAnExportImportedIntoAFreshInventory) {
    Session session;
    zelvo::testing::TempDir chosen;
    const fs::path root = chosen.path();
    fs::create_directories(root / "out");
    zelvo::testing::write_text(root / "Fatura.PDF", "fatura");
    ASSERT_EQ(session.invoke.ask(R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})"), R"({"ok":true})");
    // Takes the session as a parameter because this test runs two, and a token must be used in the
    // session that picked it. It returns the first token, so the pick has to succeed.
    const auto pick = [&](Session& in, std::string_view command, const fs::path& path) {
        in.invoke.ask(Json{{"dialog", Json{path.string()}}}.dump());
        const Json answer = Json::parse(in.invoke.ask(Json{{"cmd", command}, {"args", Json::object()}}.dump()));
        return answer["ok"]["tokens"][0].get<std::string>();
    };
    // The literal revisions below follow one chain: open gives 1, then the item 2, the contact 3,
    // the repair 4, the loan 5, its return 6, the moving list 7 and the attachment 8. Adding or
    // removing a successful change means renumbering everything after it.
    session.ok("zelvo_house_open", {{"today", "2025-01-10"}});
    const std::string item = session.ok(
        "zelvo_house_save_item", {{"revision", 1}, {"item", {{"name", "Caldeira"}}}, {"nowMs", 5}})["items"][0]["id"];
    const std::string contact =
        session.ok("zelvo_house_save_contact",
                   {{"revision", 2}, {"contact", {{"name", " Técnico "}, {"phone", " "}}}})["contacts"][0]["id"];
    session.ok("zelvo_house_save_repair", {{"revision", 3},
                                           {"repair",
                                            {{"itemId", item},
                                             {"summary", "Fuga"},
                                             {"occurredOn", "2025-01-02"},
                                             {"declaredCostCents", 12000},
                                             {"contactId", contact}}},
                                           {"nowMs", 6}});
    const std::string loan =
        session.ok("zelvo_house_save_loan",
                   {{"revision", 4},
                    {"loan", {{"itemId", item}, {"borrower", "Rui"}, {"lentOn", "2025-01-03"}}}})["openLoans"][0]["id"];
    // A returned loan leaves the list of open loans, which becomes an empty array and not null.
    EXPECT_EQ(session.ok("zelvo_house_return_loan",
                         {{"revision", 5}, {"loanId", loan}, {"returnedOn", "2025-01-04"}})["openLoans"],
              Json::array());
    // The list names the item twice and an identifier "x" that no item has. Only one entry
    // survives: unknown and repeated identifiers are dropped without refusing the save.
    const Json moving =
        session.ok("zelvo_house_save_moving_list",
                   {{"revision", 6}, {"list", {{"name", "Cave"}, {"itemIds", {item, "x", item}}}}, {"nowMs", 7}});
    EXPECT_EQ(moving["movingLists"][0]["itemIds"], Json({item}));
    // A name made only of spaces counts as no name. The refusal leaves the revision at 7, which
    // the next request relies on.
    EXPECT_EQ(session.call("zelvo_house_save_contact", {{"revision", 7}, {"contact", {{"name", " "}}}}),
              R"({"err":"Give the object a name. Other fields are optional."})");

    // Planning changes nothing in the inventory, so the confirmation below still names revision 7.
    const Json plan =
        session.ok("zelvo_house_plan_attachment",
                   {{"revision", 7},
                    {"itemId", item},
                    {"documentTokens", {pick(session, "zelvo_house_pick_documents", root / "Fatura.PDF")}},
                    {"role", "invoice"},
                    {"mode", "internal_copy"}});
    // Here the counter is replaced too, so the check does not depend on how many identifiers came
    // before. The 6 bytes are the length of "fatura", and the copy's extension is lowered from
    // .PDF to .pdf while the label keeps the user's spelling.
    EXPECT_EQ(std::regex_replace(plan["items"].dump(), std::regex("doc-[0-9a-f]{16}-[0-9]+"), "doc-R"),
              R"([{"action":"copy","blockedReason":null,"bytes":6,"destinationLabel":"doc-R.pdf","id":1,)"
              R"("label":"Fatura.PDF"}])");
    EXPECT_EQ(plan["app"], "house");
    // The confirmation names two revisions: that of the inventory, which must not have moved
    // since, and that of the plan being confirmed.
    const Json confirmed = session.ok("zelvo_house_confirm_attachment",
                                      {{"revision", 7}, {"planId", plan["id"]}, {"planRevision", 1}, {"nowMs", 8}});
    EXPECT_EQ(confirmed["report"]["items"][0]["outcome"], "done");
    EXPECT_EQ(confirmed["attached"][0]["roleLabel"], "Invoice");
    EXPECT_EQ(confirmed["snapshot"]["items"][0]["attachmentCount"], 1);

    const Json exported =
        session.ok("zelvo_house_plan_export",
                   {{"revision", 8},
                    {"format", "structured"},
                    {"exclusions", {{"prices", false}}},
                    {"destinationToken", pick(session, "zelvo_house_pick_export_folder", root / "out")}});
    // The file's name is settled when the export is planned, so it is read from the plan and used
    // to find the file after the confirmation.
    const std::string name = exported["items"][0]["label"];
    EXPECT_TRUE(std::regex_match(name, std::regex("zelvo-casa-[0-9]{6}\\.json"))) << name;
    const Json written = session.ok("zelvo_house_confirm_export", {{"planId", exported["id"]}, {"planRevision", 1}});
    EXPECT_EQ(written["items"][0]["outcome"], "done");
    const std::string document = zelvo::testing::read_text(root / "out" / name);

    const std::string offer = session.invoke.ask(
        Json{{"cmd", "zelvo_intents_offer_data_export"}, {"args", {{"request", {{"source", "house"}}}}}}.dump());
    EXPECT_NE(offer.find("repairs, contacts"), std::string::npos) << offer;
    // Leaving out private data drops the same two collections that the offer above names in its
    // text.
    const Json snapshot = session.ok("zelvo_house_export_snapshot", {{"excludePrivate", true}});
    EXPECT_EQ(snapshot["excludedCollections"], Json({"repairs", "contacts"}));

    // A second session has a data folder of its own, so nothing but the exported document carries
    // records across.
    Session fresh;
    fresh.ok("zelvo_house_open", {{"today", "2025-01-10"}});
    const Json imported =
        fresh.ok("zelvo_house_import_transfer", {{"revision", 1}, {"transfer", Json::parse(document)}});
    // The whole document goes in as one change: several kinds of record arrive, and the revision
    // moves only from 1 to 2.
    EXPECT_EQ(imported["report"]["itemsAdded"], 1);
    EXPECT_EQ(imported["report"]["attachmentsAdded"], 1);
    EXPECT_EQ(imported["snapshot"]["revision"], 2);
    // This export goes to the root and not to "out", where the first document already lies, so the
    // two names cannot collide. It gives no exclusions, which must have the same effect as the
    // explicit false used before.
    const Json again = fresh.ok("zelvo_house_plan_export",
                                {{"revision", 2},
                                 {"format", "structured"},
                                 {"destinationToken", pick(fresh, "zelvo_house_pick_export_folder", root)}});
    fresh.ok("zelvo_house_confirm_export", {{"planId", again["id"]}, {"planRevision", 1}});
    // The two documents must match byte for byte, so the import has to keep identifiers, times and
    // the order of records, and the export may not write anything that differs between sessions.
    EXPECT_EQ(zelvo::testing::read_text(root / again["items"][0]["label"].get<std::string>()), document);
}

// An export picked as a file in the import's dialog is read by the backend and imported; a file
// that is not one, is too large to be one, or is gone since it was picked, is refused with why, and
// nothing changes.
TEST(HouseInvoke, ImportsAnExportPickedAsAFileAndRefusesWhatIsNotOne) {
    zelvo::testing::TempDir chosen;
    const fs::path root = chosen.path();
    const auto pick = [](Session& in, std::string_view command, const fs::path& path) {
        in.invoke.ask(Json{{"dialog", Json{path.string()}}}.dump());
        const Json answer = Json::parse(in.invoke.ask(Json{{"cmd", command}, {"args", Json::object()}}.dump()));
        return answer["ok"]["tokens"][0].get<std::string>();
    };
    Session source;
    source.ok("zelvo_house_open", {{"today", "2025-01-10"}});
    source.ok("zelvo_house_save_item", {{"revision", 1}, {"item", {{"name", "Caldeira"}}}, {"nowMs", 5}});
    const Json exported = source.ok("zelvo_house_plan_export",
                                    {{"revision", 2},
                                     {"format", "structured"},
                                     {"destinationToken", pick(source, "zelvo_house_pick_export_folder", root)}});
    source.ok("zelvo_house_confirm_export", {{"planId", exported["id"]}, {"planRevision", 1}});
    const fs::path export_file = root / exported["items"][0]["label"].get<std::string>();
    // Two ways of not being an export: text cut off in the middle of its JSON, and complete JSON
    // that carries another app's identifier. Both get the same refusal.
    zelvo::testing::write_text(root / "notas.json", "{\"itens\": [");
    zelvo::testing::write_text(root / "agenda.json", R"({"schemaVersion":1,"appId":"com.zelvo.agenda"})");
    zelvo::testing::write_text(root / "apagado.json", "{}");
    zelvo::testing::write_text(root / "enorme.json", "");
    // Resizing gives the file a length of 1 GiB, far above the 64 MiB limit, without writing that
    // much content.
    fs::resize_file(root / "enorme.json", std::uintmax_t{1} << 30);

    Session fresh;
    ASSERT_EQ(fresh.invoke.ask(R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})"), R"({"ok":true})");
    fresh.ok("zelvo_house_open", {{"today", "2025-01-10"}});
    // Picked while it exists and removed afterwards, so the token is valid and the failure comes
    // from reading the file at import time.
    const std::string gone = pick(fresh, "zelvo_house_pick_documents", root / "apagado.json");
    fs::remove(root / "apagado.json");
    // All the tokens are obtained before the first import runs, so the test also relies on a later
    // pick leaving earlier tokens usable.
    const struct {
        std::string token;
        std::string answer;
    } refused[] = {
        {pick(fresh, "zelvo_house_pick_documents", root / "notas.json"),
         R"({"err":"This file is not a Zelvo Home export."})"},
        {pick(fresh, "zelvo_house_pick_documents", root / "agenda.json"),
         R"({"err":"This file is not a Zelvo Home export."})"},
        {gone, R"({"err":"Could not read the file: No such file or directory"})"},
        {pick(fresh, "zelvo_house_pick_documents", root / "enorme.json"),
         R"({"err":"This file is larger than 64 MiB, more than a Zelvo Home export can hold. It was not read."})"},
    };
    // Each attempt names revision 1, and so does the accepted import after the loop. Had a refusal
    // moved the revision, that import would be rejected as stale.
    for (const auto& each : refused)
        EXPECT_EQ(fresh.call("zelvo_house_import_picked", {{"revision", 1}, {"documentToken", each.token}}),
                  each.answer);
    const Json imported =
        fresh.ok("zelvo_house_import_picked",
                 {{"revision", 1}, {"documentToken", pick(fresh, "zelvo_house_pick_documents", export_file)}});
    EXPECT_EQ(imported["report"]["itemsAdded"], 1);
    EXPECT_EQ(imported["snapshot"]["items"][0]["name"], "Caldeira");
    EXPECT_EQ(imported["snapshot"]["revision"], 2) << "a refused import changed the revision";
}

// An exchange document whose records do not all read, or in which two records of one
// collection share an id, is refused whole; one that holds nothing adds nothing and removes
// nothing.
TEST(HouseInvoke, AnImportTakesOnlyDocumentsOfReadableRecordsWithDistinctIds) {
    Session session;
    ASSERT_EQ(session.invoke.ask(R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})"), R"({"ok":true})");
    session.ok("zelvo_house_open", {{"today", "2025-01-10"}});
    // The items as they stand at revision 2, kept to be compared with the inventory after all the
    // imports.
    const Json held =
        session.ok("zelvo_house_save_item", {{"revision", 1}, {"item", {{"name", "Caldeira"}}}, {"nowMs", 5}})["items"];
    // Supplies a valid envelope around the records, so that a refusal can come only from the data
    // of the case.
    const auto transfer = [](const Json& data) {
        return Json{{"schemaVersion", 1},
                    {"appId", "com.zelvo.house"},
                    {"exclusions", Json::object()},
                    {"exclusionNotes", Json::array()},
                    {"data", data}};
    };
    const Json item = {{"id", "item-9"}, {"name", "Frigorífico"}, {"createdAtMs", 1}, {"updatedAtMs", 1}};
    const Json list = {{"id", "list-1"}, {"name", "Cave"}, {"createdAtMs", 1}};
    // The answers are compared by their beginning, so the third case need not pin the reader's
    // detailed message. The second shows that the sentence names the collection as stored,
    // "moving-lists", and not by the document's key "movingLists".
    const struct {
        std::string_view name;
        Json data;
        std::string answer;  // its beginning
    } refused[] = {
        {"an item twice",
         {{"items", {item, item}}},
         R"({"err":"The identifier “item-9” appears more than once in “items”; nothing was imported."})"},
        {"a moving list twice",
         {{"items", {item}}, {"movingLists", {list, list}}},
         R"({"err":"The identifier “list-1” appears more than once in “moving-lists”; nothing was imported."})"},
        {"an item that does not read",
         {{"items", {{{"id", "same"}, {"oops", 1}}}}},
         R"({"err":"invalid args `request` for command `zelvo_house_import_transfer`)"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const std::string answer =
            session.call("zelvo_house_import_transfer", {{"revision", 2}, {"transfer", transfer(c.data)}});
        EXPECT_EQ(answer.substr(0, c.answer.size()), c.answer) << answer;
    }
    // An empty document is accepted, unlike the three above. It still names revision 2, which
    // holds only if none of the refusals changed the inventory, and the comparison with the held
    // items shows that importing adds to the inventory and does not replace it.
    const Json emptied =
        session.ok("zelvo_house_import_transfer", {{"revision", 2}, {"transfer", transfer(Json::object())}});
    EXPECT_EQ(emptied["report"]["itemsAdded"], 0);
    EXPECT_EQ(emptied["snapshot"]["items"], held) << "a refused or empty import changed the items";
}

}  // namespace
}  // namespace zelvo::apps::house
