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
    return std::regex_replace(line, std::regex("-[0-9a-f]{16}-"), "-R-");
}

struct Session {
    zelvo::testing::TempDir data;
    zelvo::testing::InvokeSession invoke{data.path(), {}};

    std::string call(std::string_view command, const Json& request) {
        return invoke.ask(Json{{"cmd", command}, {"args", {{"request", request}}}}.dump());
    }
    Json ok(std::string_view command, const Json& request) {
        const Json answer = Json::parse(call(command, request));
        EXPECT_TRUE(answer.contains("ok")) << command << ": " << answer.dump();
        return answer.value("ok", Json());
    }
};

TEST(HouseInvoke, ItemsAndMaintenanceFromOpenToDelete) {
    Session session;
    ASSERT_EQ(session.invoke.ask(R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})"), R"({"ok":true})");
    EXPECT_EQ(session.call("zelvo_house_search", {{"query", ""}}),
              R"({"err":"O inventário ainda não foi carregado nesta sessão. Abre-o antes de continuar."})");
    EXPECT_EQ(session.invoke.ask(R"({"cmd":"zelvo_house_open","args":{}})"),
              R"({"err":"invalid args `request` for command `zelvo_house_open`: command zelvo_house_open missing )"
              R"(required key request"})");
    EXPECT_EQ(session.call("zelvo_house_open", {{"today", "2025-01-10"}}),
              R"({"ok":{"revision":1,"items":[],"rooms":[],"categories":[],"upcoming":[],"openLoans":[],)"
              R"("contacts":[],"movingLists":[],"undecodableRecords":0}})");

    const std::string saved = session.invoke.ask(
        R"({"cmd":"zelvo_house_save_item","args":{"other":1,"request":{"revision":1,"item":{"name":" Caldeira ",)"
        R"("room":"Cave"},"nowMs":5}}})");
    EXPECT_EQ(without_random(saved),
              R"({"ok":{"revision":2,"items":[{"id":"item-R-1","name":"Caldeira","category":null,"room":"Cave",)"
              R"("brand":null,"model":null,"attachmentCount":0,"maintenanceCount":0,"openLoan":null,)"
              R"("nextMaintenance":null}],"rooms":["Cave"],"categories":[],"upcoming":[],"openLoans":[],)"
              R"("contacts":[],"movingLists":[],"undecodableRecords":0}})");
    const std::string item = Json::parse(saved)["ok"]["items"][0]["id"];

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

    const std::string completed =
        session.call("zelvo_house_complete_maintenance",
                     {{"revision", 3}, {"taskId", task}, {"completedOn", "2025-01-31"}, {"nowMs", 6}});
    const Json completion = Json::parse(completed)["ok"];
    EXPECT_EQ(without_random(completed.substr(0, completed.find(",\"snapshot\""))),
              R"({"ok":{"recorded":true,"alreadyRecorded":false,"nextDue":"2025-02-28",)"
              R"("sentence":"Maintenance recorded. The next is scheduled for 2025-02-28.")");
    EXPECT_EQ(completion["snapshot"]["revision"], 4);

    EXPECT_EQ(without_random(session.call("zelvo_house_agenda_links", Json::object())),
              R"({"ok":[{"linkKey":"com.zelvo.house:item-R-1:task-R-2","originApp":"com.zelvo.house",)"
              R"("itemId":"item-R-1","itemName":"Caldeira","taskId":"task-R-2","taskName":"Revisão",)"
              R"("ruleDescription":"Every month","nextDue":"2025-02-28","originSentence":"Maintenance for )"
              R"(«Caldeira», kept in Zelvo Home. Changing the record in Casa updates this reminder; deleting the )"
              R"(reminder does not delete the record."}]})");
    const std::string offered =
        session.invoke.ask(Json{{"cmd", "zelvo_intents_offer_maintenance"},
                                {"args", {{"request", {{"linkKey", "com.zelvo.house:" + item + ":" + task}}}}}}
                               .dump());
    EXPECT_NE(offered.find(R"("label":"Revisão — Caldeira")"), std::string::npos) << offered;

    const std::string removed = session.call(
        "zelvo_house_delete_item", {{"revision", 4}, {"itemId", item}, {"internalCopies", "keep_internal_copies"}});
    EXPECT_EQ(removed.substr(0, removed.find(",\"snapshot\"")),
              R"({"ok":{"removedAttachments":0,"deletedInternalCopies":0,"deletedUserFiles":0,"sentence":"The )"
              R"(copies that Zelvo saved remain on the disk, without an associated record. Your original files are )"
              R"(not affected. The item record and its entries were removed.")");
    EXPECT_EQ(session.call("zelvo_house_item_detail", {{"itemId", item}, {"today", "2025-01-10"}}),
              R"({"err":"This object no longer exists in the inventory."})");
    EXPECT_EQ(session.call("zelvo_house_save_item", {{"revision", 4}, {"item", {{"name", "x"}}}, {"nowMs", 1}}),
              R"({"err":"The inventory changed in another tab. Reload before saving."})");
    EXPECT_EQ(session.call("zelvo_house_search", {{"query", ""}, {"extra", 1}}),
              R"({"err":"invalid args `request` for command `zelvo_house_search`: unknown field `extra`, expected )"
              R"(one of `query`, `room`, `category`"})");
    EXPECT_EQ(session.call("zelvo_house_search", {{"query", "cal"}}), R"({"ok":[]})");
}

TEST(HouseInvoke, ASharedTaskOfferedToTheAgendaBecomesItsAppointment) {
    Session session;
    ASSERT_EQ(session.invoke.ask(R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})"), R"({"ok":true})");
    session.ok("zelvo_house_open", {{"today", "2025-01-10"}});
    const std::string item = session.ok(
        "zelvo_house_save_item", {{"revision", 1}, {"item", {{"name", "Caldeira"}}}, {"nowMs", 5}})["items"][0]["id"];
    const Json overview = session.ok("zelvo_house_save_maintenance", {{"revision", 2},
                                                                      {"task",
                                                                       {{"itemId", item},
                                                                        {"name", "Revisão"},
                                                                        {"rule", {{"unit", "years"}, {"every", 1}}},
                                                                        {"anchorDate", "2024-02-29"},
                                                                        {"sharedWithAgenda", true}}}});
    const std::string task = overview["upcoming"][0]["taskId"];
    const Json agenda = session.ok("zelvo_agenda_open", {{"deviceZoneName", "Europe/Lisbon"}});
    const Json offered =
        session.ok("zelvo_intents_offer_maintenance", {{"linkKey", "com.zelvo.house:" + item + ":" + task}});
    const Json accepted =
        session.ok("zelvo_intents_accept_in_agenda",
                   {{"intentId", offered["offer"]["intentId"]}, {"revision", agenda["revision"]}, {"nowMs", 99}});
    EXPECT_EQ(accepted["added"], 1) << accepted.dump();
    // The agenda holds it on the task's next due day, 2025-02-28.
    const std::string view =
        session.ok("zelvo_agenda_view", {{"windowStartUtcMs", 1740614400000}, {"windowEndUtcMs", 1740787200000}})
            .dump();
    EXPECT_NE(view.find("Revisão — Caldeira"), std::string::npos) << view;
    EXPECT_NE(view.find(R"("start":{"day":28,"hour":9,"minute":0,"month":2,"year":2025})"), std::string::npos) << view;
}

TEST(HouseInvoke, PickersAnswerHandlesOfTheHouse) {
    Session session;
    zelvo::testing::TempDir chosen;
    const fs::path root = chosen.path();
    fs::create_directories(root / "out");
    for (const char* name : {"a.pdf", "b.pdf"}) zelvo::testing::write_text(root / name, "x");
    Json seventeen = Json::array();
    for (int i = 0; i < 17; ++i) {
        const fs::path file = root / ("d" + std::to_string(i)) / "f.pdf";
        fs::create_directories(file.parent_path());
        zelvo::testing::write_text(file, "x");
        seventeen.push_back(file.string());
    }
    ASSERT_EQ(session.invoke.ask(R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})"), R"({"ok":true})");
    const auto pick = [&](std::string_view command, const Json& dialog) {
        session.invoke.ask(Json{{"dialog", dialog}}.dump());
        const std::string answer = session.invoke.ask(Json{{"cmd", command}, {"args", Json::object()}}.dump());
        return std::regex_replace(answer, std::regex("\"[0-9a-f]{32,64}\""), "\"ID\"");
    };
    const Json both = {(root / "a.pdf").string(), (root / "b.pdf").string(), (root / "a.pdf").string()};
    EXPECT_EQ(pick("zelvo_house_pick_documents", both), R"({"ok":{"tokens":["ID","ID"],"labels":["a.pdf","b.pdf"],)"
                                                        R"("revision":1}})");
    EXPECT_EQ(pick("zelvo_house_pick_documents", nullptr), R"({"err":"Nothing was selected."})");
    EXPECT_EQ(pick("zelvo_house_pick_documents", seventeen),
              R"({"err":"This app works with a maximum of 16 base folders."})");
    seventeen.erase(seventeen.begin());
    EXPECT_NE(pick("zelvo_house_pick_documents", seventeen).find(R"("revision":1)"), std::string::npos);
    EXPECT_EQ(pick("zelvo_house_pick_export_folder", Json{(root / "out").string()}),
              R"({"ok":{"tokens":["ID"],"labels":["out"],"revision":1}})");
    EXPECT_EQ(pick("zelvo_house_pick_export_folder", nullptr), R"({"err":"Nothing was selected."})");
}

}  // namespace
}  // namespace zelvo::apps::house
