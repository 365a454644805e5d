// The link commands through the real zelvo-invoke: requests read strictly, sessions
// opened, paired, listed and closed, the open session counted as running work and closed by
// the exit, the control target, and the destination chosen in the folder dialog the door
// answers from its input; remembered devices, revoking, the proven combinations and the
// overview; files picked in the file dialog and offered, and the saving, payload and handoff
// commands, which find nothing received.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/json.hpp"
#include "support/english_messages.hpp"
#include "support/invoke_call.hpp"
#include "support/invoke_session.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::link {
namespace {

using zelvo::testing::TempDir;

using zelvo::testing::answer_of;
using zelvo::testing::refused_args;
// Builds one request line from a command name and the JSON text of its arguments. The arguments
// may be an object with named fields or an array with the values in field order, and the tests
// below mix both forms to show that they are read alike.
constexpr auto call = &zelvo::testing::request_line;

// Pairing with a wrong code and closing a session that is already closed both answer with this
// exact text, so the two refusals must stay the same word for word.
constexpr std::string_view connection_failed_answer =
    R"({"err":"Connection to the device failed. Nothing was sent or saved."})";

// GoogleTest builds a new fixture for each test, so sessions, devices, offers and counters start
// afresh. Inside one test the state carries over from one ask to the next, which makes the order
// of the asks part of what is checked: identifiers such as offer 1 or generation 2 depend on it.
class LinkInvoke : public ::testing::Test {
protected:
    // Declared before the session because the session is built from its path. Members are
    // destroyed in reverse order, so the folder also outlives the session that uses it.
    TempDir data;
    zelvo::testing::InvokeSession session{data.path(), {}};

    // The answers are compared with English texts, so the language is set before anything else is
    // asked. A failed ASSERT in SetUp keeps the test body from running, which avoids a row of
    // misleading text mismatches.
    void SetUp() override {
        ASSERT_EQ(session.ask(R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})"), R"({"ok":true})");
    }
};

// One session is followed through its whole life, then a second one is left open on purpose for
// the exit to close. The count of active work is read after each change and goes 1, 0 and, after
// the exit, 0 again.
TEST_F(LinkInvoke, OpensPairsListsAndClosesSessionsAndTheExitClosesTheRest) {
    EXPECT_EQ(session.ask(call("zelvo_link_sessions", "{}")), R"({"ok":[]})");
    // A command without fields still refuses an unknown one instead of ignoring it.
    EXPECT_EQ(session.ask(call("zelvo_link_sessions", R"({"x":1})")),
              refused_args("zelvo_link_sessions", "unknown field `x`, there are no fields"));
    EXPECT_EQ(session.ask(call("zelvo_link_open_session", R"({"scope":"meet"})")),
              refused_args("zelvo_link_open_session", "unknown variant `meet`, expected `transfer` or `present`"));
    EXPECT_EQ(session.ask(call("zelvo_link_open_session", R"({"scope":"present","x":1})")),
              refused_args("zelvo_link_open_session", "unknown field `x`, expected `scope`"));

    const json::Value opened = answer_of(session.ask(call("zelvo_link_open_session", R"(["transfer"])")));
    // The keys are collected in the order they are iterated and compared as a vector, so a moved
    // field fails the test just as a missing or an extra one does.
    std::vector<std::string> keys;
    for (const auto& [key, value] : opened.items()) keys.push_back(key);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"sessionId", "scope", "pairingPayload", "code", "readableFingerprint",
                                        "fingerprint", "expiresInMs", "consentSentence", "addresses", "trustStep"}));
    // The id and the code are made by the app for this session, so the test takes them from the
    // answer and uses them in the pairing, closing and payload checks.
    const std::string id = opened["sessionId"].get<std::string>();
    const std::string code = opened["code"].get<std::string>();
    EXPECT_EQ(opened["scope"], "transfer");
    EXPECT_EQ(opened["expiresInMs"], 120000);
    // The payload is put together again from the other fields of the same answer: the first
    // address, then the session id as s, the code as c and the fingerprint as f. A change to the
    // format or to the order of these parts shows up here.
    EXPECT_EQ(opened["pairingPayload"], "zelvo1://" + opened["addresses"][0].get<std::string>() + "?s=" + id +
                                            "&c=" + code + "&f=" + opened["fingerprint"].get<std::string>());

    // A wrong code does not use up the session: the same id is paired with the right code a few
    // lines further on.
    EXPECT_EQ(session.ask(call("zelvo_link_pair_device", json::Value::array({id, "WRONG000", "Ana"}).dump())),
              connection_failed_answer);
    // The id and code are both right here, but an array must give every field. The missing display
    // name is refused as an argument error, not as a failed connection.
    EXPECT_EQ(
        session.ask(call("zelvo_link_pair_device", json::Value::array({id, code}).dump())),
        refused_args("zelvo_link_pair_device", "invalid length 2, expected struct LinkPairRequest with 3 elements"));
    // The name is sent with a space at each end and comes back without them, while the accent and
    // the inner spaces are kept.
    const std::string paired = session.ask(
        call("zelvo_link_pair_device",
             json::Value::object({{"sessionId", id}, {"code", code}, {"displayName", " Telemóvel da Ana "}}).dump()));
    const json::Value device = answer_of(paired)["device"];
    EXPECT_EQ(device["displayName"], "Telemóvel da Ana");
    EXPECT_EQ(device["remembered"], false);
    const std::string listed = session.ask(call("zelvo_link_sessions", "[]"));
    const json::Value sessions = answer_of(listed);
    // Asserted, not just expected, because the next checks index into the first session.
    ASSERT_EQ(sessions.size(), 1U);
    // The device in the list must equal the one the pairing answered, field by field, so both
    // answers have to describe a device in the same way.
    EXPECT_EQ(sessions[0]["devices"][0], device);
    EXPECT_EQ(sessions[0]["certificateFingerprint"], opened["fingerprint"]);
    // No answer carries the device's token.
    for (const std::string& line : {paired, listed}) EXPECT_EQ(line.find("oken"), std::string::npos) << line;

    // One open session counts as one piece of work. The device paired with it adds nothing to the
    // count.
    EXPECT_EQ(answer_of(session.ask(R"({"cmd":"get_exit_readiness"})"))["activeWorkCount"], 1);
    EXPECT_EQ(session.ask(call("zelvo_link_close_session", json::Value::object({{"sessionId", id}}).dump())),
              R"({"ok":null})");
    // Closing is not repeatable: the second attempt finds no session and is refused. The count
    // below must then be 0, so the close has also released the work entry.
    EXPECT_EQ(session.ask(call("zelvo_link_close_session", json::Value::array({id}).dump())), connection_failed_answer);
    EXPECT_EQ(answer_of(session.ask(R"({"cmd":"get_exit_readiness"})"))["activeWorkCount"], 0);

    // A session still open when the app stops is closed by the exit.
    (void)answer_of(session.ask(call("zelvo_link_open_session", R"({"scope":"present"})")));
    // The process goes on answering after this command, which lets the next two asks confirm that
    // the list is empty and that no work is left.
    EXPECT_EQ(answer_of(session.ask(R"({"cmd":"stop_all_active_work_for_exit"})"))["ok"], true);
    EXPECT_EQ(session.ask(call("zelvo_link_sessions", "{}")), R"({"ok":[]})");
    EXPECT_EQ(answer_of(session.ask(R"({"cmd":"get_exit_readiness"})"))["activeWorkCount"], 0);
    EXPECT_EQ(session.finish(), 0);
}

// The generation acts as a change counter: it starts at 1, goes up by one with every accepted set
// or clear, and stays put when a request is refused.
TEST_F(LinkInvoke, SetsAndClearsTheControlTarget) {
    // A fragment of JSON text that ends in a comma, because view joins it directly in front of the
    // notice field.
    const std::string actions = R"("actions":[{"verb":"present.next","label":"Next"},{"verb":"present.previous",)"
                                R"("label":"Previous"},{"verb":"present.play-pause","label":"Play or pause"},)"
                                R"({"verb":"present.stop","label":"End the session"}],)";
    const std::string notice =
        R"("A device connected in this session can only go forward, go back, pause and end. It does )"
        R"(not type text, move the mouse or open programs.")";
    // Builds the complete expected answer, so the field order counts too. The target is inserted
    // as raw JSON: the caller passes null without quotes for no target, and a name with its quotes
    // included. The notice appears twice, once inside the status and once beside the actions.
    const auto view = [&](std::string_view target, int generation) {
        return R"({"ok":{"status":{"target":)" + std::string(target) + R"(,"generation":)" +
               std::to_string(generation) +
               R"(,"verbs":["present.next","present.previous","present.play-pause","present.stop"],"notice":)" +
               notice + "}," + actions + R"("notice":)" + notice + "}}";
    };
    EXPECT_EQ(session.ask(call("zelvo_link_control_status", "{}")), view("null", 1));
    EXPECT_EQ(session.ask(call("zelvo_link_set_control_target", R"({"name":"Aula 3"})")), view(R"("Aula 3")", 2));
    // An empty name is a target of its own, shown as an empty string and not as null. It raises
    // the generation from 2 to 3 like any other name.
    EXPECT_EQ(session.ask(call("zelvo_link_set_control_target", R"([""])")), view(R"("")", 3));
    EXPECT_EQ(session.ask(call("zelvo_link_clear_control_target", "[]")), view("null", 4));
    // Only the start of the answer is compared: position 0 means that the line begins with the
    // argument error, whatever detail follows.
    EXPECT_EQ(session.ask(call("zelvo_link_set_control_target", R"({"name":1})")).find(R"({"err":"invalid args)"), 0U);
    EXPECT_EQ(session.ask(call("zelvo_link_clear_control_target", R"([1])")).find(R"({"err":"invalid args)"), 0U);
    // Still 4 after the two refused requests, so a bad argument changes neither the target nor the
    // generation.
    EXPECT_EQ(session.ask(call("zelvo_link_control_status", "{}")), view("null", 4));
    EXPECT_EQ(session.finish(), 0);
}

// Each dialog answer is sent as a line of its own before the command that opens the dialog. The
// choice is then read back to see which of the answers was kept.
TEST_F(LinkInvoke, ChoosesTheDestinationInTheFolderDialog) {
    TempDir folders;
    // The folders are created for real, because a chosen path where no folder exists is refused
    // further down.
    std::filesystem::create_directories(folders / "Recebidos");
    std::filesystem::create_directories(folders / "Outros");
    // Turns paths into the input line that answers a dialog, for example an object whose dialog
    // field is an array of two path strings. A cancelled dialog is sent as null instead of an
    // array.
    const auto dialog = [](std::initializer_list<std::filesystem::path> paths) {
        json::Value chosen = json::Value::array();
        for (const auto& path : paths) chosen.push_back(path.string());
        return json::Value::object({{"dialog", chosen}}).dump();
    };
    EXPECT_EQ(session.ask(call("zelvo_link_destination", "{}")), R"({"ok":{"chosen":false,"label":""}})");
    // A null answer stands for a cancelled dialog. The command then reports that nothing was
    // selected and leaves the destination unset.
    session.ask(R"({"dialog":null})");
    EXPECT_EQ(session.ask(call("zelvo_link_choose_destination", "{}")), R"({"err":"Nothing was selected."})");
    session.ask(dialog({folders / "Recebidos", folders / "Outros"}));
    // Of several folders the first in sorted order is kept.
    EXPECT_EQ(session.ask(call("zelvo_link_choose_destination", "[]")), R"({"ok":{"chosen":true,"label":"Outros"}})");
    // A second successful choice replaces the first one, so the label goes from Outros to
    // Recebidos.
    session.ask(dialog({folders / "Recebidos"}));
    EXPECT_EQ(session.ask(call("zelvo_link_choose_destination", "{}")),
              R"({"ok":{"chosen":true,"label":"Recebidos"}})");
    // This folder was never created. The command fails with the text for a missing destination,
    // yet the earlier choice survives: the next ask still gives Recebidos.
    session.ask(dialog({folders / "Nada"}));
    EXPECT_EQ(session.ask(call("zelvo_link_choose_destination", "{}")),
              R"({"err":"First, choose the folder where you want to save what you received."})");
    EXPECT_EQ(session.ask(call("zelvo_link_destination", "[]")), R"({"ok":{"chosen":true,"label":"Recebidos"}})");
    EXPECT_EQ(session.ask(call("zelvo_link_destination", R"({"x":1})")),
              refused_args("zelvo_link_destination", "unknown field `x`, there are no fields"));
    EXPECT_EQ(session.finish(), 0);
}

// Two identifiers are in play. The device id comes from pairing and serves to remember and revoke;
// the record id comes from remembering and serves to forget. Mixing them up would make the later
// steps fail.
TEST_F(LinkInvoke, RemembersForgetsRevokesAndRecordsCombinations) {
    const json::Value opened = answer_of(session.ask(call("zelvo_link_open_session", R"(["transfer"])")));
    const json::Value device = answer_of(session.ask(
        call("zelvo_link_pair_device",
             json::Value::array({opened["sessionId"], opened["code"], "Telemóvel da Ana"}).dump())))["device"];
    const std::string device_id = device["deviceId"].get<std::string>();

    EXPECT_EQ(
        session.ask(call("zelvo_link_remember_device", "[]")),
        refused_args("zelvo_link_remember_device", "invalid length 0, expected struct DeviceRequest with 1 element"));
    const json::Value remembered =
        answer_of(session.ask(call("zelvo_link_remember_device", json::Value::array({device_id}).dump())));
    std::vector<std::string> keys;
    for (const auto& [key, value] : remembered.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"recordId", "displayName", "firstSeenMs", "notice"}));
    EXPECT_EQ(remembered["displayName"], "Telemóvel da Ana");
    // The list holds exactly the record that remembering answered, so both commands must write a
    // record with the same fields and values.
    EXPECT_EQ(answer_of(session.ask(call("zelvo_link_trusted_devices", "{}"))), json::Value::array({remembered}));
    // Remembering also marks the device inside its open session, where the flag was false right
    // after pairing.
    EXPECT_EQ(answer_of(session.ask(call("zelvo_link_sessions", "{}")))[0]["devices"][0]["remembered"], true);

    // Revoking works once. The same device id is refused the second time.
    EXPECT_EQ(session.ask(call("zelvo_link_revoke_device", json::Value::object({{"deviceId", device_id}}).dump())),
              R"({"ok":null})");
    EXPECT_EQ(session.ask(call("zelvo_link_revoke_device", json::Value::array({device_id}).dump())),
              R"({"err":"This device is no longer connected to this session."})");
    // The record can still be forgotten after its device was revoked, so revoking alone does not
    // delete what was remembered. Only this step empties the list of trusted devices.
    EXPECT_EQ(session.ask(call("zelvo_link_forget_device", json::Value::array({remembered["recordId"]}).dump())),
              R"({"ok":null})");
    EXPECT_EQ(session.ask(call("zelvo_link_forget_device", json::Value::array({remembered["recordId"]}).dump())),
              R"({"err":"This device is no longer connected to this session."})");
    EXPECT_EQ(session.ask(call("zelvo_link_trusted_devices", "[]")), R"({"ok":[]})");

    // Read before anything is recorded, to pin the answer for no proven combination: an empty
    // array together with the guarantees and the honest statement.
    const json::Value empty = answer_of(session.ask(call("zelvo_link_coverage", "{}")));
    EXPECT_EQ(empty["proven"], json::Value::array());
    EXPECT_EQ(empty["guarantees"].size(), 5U);
    EXPECT_EQ(empty["guarantees"][0], zelvo::testing::english_key("backend.text.linkSessions.aLigacaoESempre"));
    EXPECT_EQ(empty["honestStatement"], zelvo::testing::english_key("backend.text.linkSessions.aindaNaoFoiComprovada"));
    // The six values follow the field order platform, osVersion, browser, network,
    // fingerprintMatched, fileSentBothWays. The seventh field of the answer, recordedMs, is not
    // part of the request.
    const json::Value report =
        answer_of(session.ask(call("zelvo_link_record_combination", R"(["android","14","chrome","wifi",true,false])")));
    ASSERT_EQ(report["proven"].size(), 1U);
    // The vector still holds the keys of the remembered record, so it is emptied before it is used
    // again.
    keys.clear();
    for (const auto& [key, value] : report["proven"][0].items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"platform", "osVersion", "browser", "network", "fingerprintMatched",
                                              "fileSentBothWays", "recordedMs"}));
    // Reading the coverage afterwards gives the same document that recording answered, including
    // the recorded time.
    EXPECT_EQ(answer_of(session.ask(call("zelvo_link_coverage", "[]"))), report);
    EXPECT_EQ(session.finish(), 0);
}

// Nothing is opened, paired or chosen first, so each part of the overview shows its starting
// value. These must agree with what the single commands answer in the same state, such as
// generation 1 for the control.
TEST_F(LinkInvoke, AnswersTheOverviewRightAfterStartAndTheEmptyReceivedLists) {
    // The raw line is kept next to the parsed answer, because the array form of the request must
    // later give exactly the same text.
    const std::string overview = session.ask(call("zelvo_link_overview", "{}"));
    const json::Value answer = answer_of(overview);
    std::vector<std::string> keys;
    for (const auto& [key, value] : answer.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"sessions", "trusted", "transfers", "payloads", "control",
                                              "destinationChosen", "scopes", "guarantees"}));
    EXPECT_EQ(answer["sessions"], json::Value::array());
    EXPECT_EQ(answer["trusted"], json::Value::array());
    EXPECT_EQ(answer["transfers"].dump(), R"({"complete":[],"incomplete":[]})");
    EXPECT_EQ(answer["payloads"], json::Value::array());
    // Comparing with nullptr checks for a JSON null, which differs from the empty string that a
    // blank target name gives.
    EXPECT_EQ(answer["control"]["target"], nullptr);
    EXPECT_EQ(answer["control"]["generation"], 1);
    EXPECT_EQ(answer["destinationChosen"], false);
    EXPECT_EQ(answer["scopes"].dump(), R"(["transfer","present"])");
    EXPECT_EQ(answer["guarantees"].size(), 5U);
    EXPECT_EQ(session.ask(call("zelvo_link_overview", "[]")), overview);
    EXPECT_EQ(session.ask(call("zelvo_link_overview", R"({"x":1})")),
              refused_args("zelvo_link_overview", "unknown field `x`, there are no fields"));
    EXPECT_EQ(session.ask(call("zelvo_link_transfer_status", "{}")), R"({"ok":{"complete":[],"incomplete":[]}})");
    EXPECT_EQ(session.ask(call("zelvo_link_payloads", "[]")), R"({"ok":[]})");
    // Transfer 4 does not exist, and abandoning it still succeeds. This differs from resuming or
    // saving an unknown transfer, which are refused.
    EXPECT_EQ(session.ask(call("zelvo_link_abandon_transfer", R"({"transferId":4})")), R"({"ok":null})");
    // Transfer ids are unsigned, so a negative number fails while the arguments are read.
    EXPECT_EQ(session.ask(call("zelvo_link_abandon_transfer", R"({"transferId":-1})")).find(R"({"err":"invalid args)"),
              0U);
    EXPECT_EQ(session.finish(), 0);
}

// Returns the value and not its text, so the caller dumps it before sending. Building it as JSON
// escapes whatever the paths contain.
json::Value dialog_of(std::initializer_list<std::filesystem::path> paths) {
    json::Value chosen = json::Value::array();
    for (const auto& path : paths) chosen.push_back(path.string());
    return json::Value::object({{"dialog", chosen}});
}

// Gives the keys in iteration order, so comparing the result with a list also checks the order of
// the fields.
std::vector<std::string> keys_of(const json::Value& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

// The tokens and the revision from the pick are what the offer is built from. The test then reads
// the offer back and cancels it by its id, 1, since it is the first offer of this process.
TEST_F(LinkInvoke, PicksFilesInTheDialogAndOffersThemToADevice) {
    TempDir files;
    zelvo::testing::write_text(files / "a.txt", "hello");
    // An empty file is a valid item. It counts in the number of files and adds nothing to the
    // total.
    zelvo::testing::write_text(files / "b.txt", "");
    session.ask(R"({"dialog":null})");
    EXPECT_EQ(session.ask(call("zelvo_link_pick_files", "{}")), R"({"err":"Nothing was selected."})");
    EXPECT_EQ(session.ask(call("zelvo_link_pick_files", R"({"x":1})")),
              refused_args("zelvo_link_pick_files", "unknown field `x`, there are no fields"));
    // Given as b then a, and answered as a then b: the pick sorts its files, and the tokens are in
    // that same order.
    session.ask(dialog_of({files / "b.txt", files / "a.txt"}).dump());
    const json::Value picked = answer_of(session.ask(call("zelvo_link_pick_files", "[]")));
    EXPECT_EQ(picked["labels"], json::Value::array({"a.txt", "b.txt"}));
    ASSERT_EQ(picked["tokens"].size(), 2U);

    const json::Value opened = answer_of(session.ask(call("zelvo_link_open_session", R"(["transfer"])")));
    // No device was paired in this test. The offer takes the device id as it is given, so any text
    // will do here.
    const json::Value request = json::Value::object({{"sessionId", opened["sessionId"]},
                                                     {"deviceId", "phone"},
                                                     {"fileTokens", picked["tokens"]},
                                                     {"revision", picked["revision"]}});
    const json::Value made = answer_of(session.ask(call("zelvo_link_offer_files", request.dump())));
    EXPECT_EQ(keys_of(made), (std::vector<std::string>{"offer", "reviewLine", "chunkBytes", "maximumItems"}));
    // Two files of 5 and 0 bytes give a total of 5.
    EXPECT_EQ(made["reviewLine"], "2 files · 5 bytes");
    EXPECT_EQ(made["chunkBytes"], 262144);
    EXPECT_EQ(made["maximumItems"], 512);
    const json::Value offer = made["offer"];
    EXPECT_EQ(keys_of(offer),
              (std::vector<std::string>{"offerId", "sessionId", "deviceId", "items", "totalBytes", "state"}));
    EXPECT_EQ(offer["deviceId"], "phone");
    EXPECT_EQ(offer["state"], "offered");
    // The item is compared as text, which pins the field order as well. Ids start at 1, the digest
    // is the SHA-256 of the five bytes of the file, and nothing has been sent yet.
    EXPECT_EQ(offer["items"][0].dump(),
              R"({"itemId":1,"name":"a.txt","bytes":5,)"
              R"("digest":"2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824","sentBytes":0})");
    // The same offer in array form, with a revision one higher than the picked one. The revision
    // has to match exactly, so a newer number is refused just as an older one would be.
    const json::Value stale = json::Value::array(
        {opened["sessionId"], "phone", picked["tokens"], picked["revision"].get<std::uint64_t>() + 1});
    EXPECT_EQ(session.ask(call("zelvo_link_offer_files", stale.dump())),
              R"({"err":"The file list changed after being viewed. Please choose again."})");
    EXPECT_EQ(
        session.ask(call("zelvo_link_offer_files", json::Value::array({opened["sessionId"], "phone"}).dump())),
        refused_args("zelvo_link_offer_files", "invalid length 2, expected struct LinkOfferRequest with 4 elements"));

    EXPECT_EQ(answer_of(session.ask(call("zelvo_link_offer_state", R"({"offerId":1})"))), offer);
    // A copy of the offer with only its state changed. Comparing it with the answer shows that
    // cancelling leaves the items, sizes and digests alone, and the read that follows shows that
    // the offer stays available.
    json::Value cancelled = offer;
    cancelled["state"] = "cancelled";
    EXPECT_EQ(answer_of(session.ask(call("zelvo_link_cancel_offer", "[1]"))), cancelled);
    EXPECT_EQ(answer_of(session.ask(call("zelvo_link_offer_state", "[1]"))), cancelled);
    // The two refused requests above took no id, so there is no offer 2.
    EXPECT_EQ(session.ask(call("zelvo_link_offer_state", "[2]")), R"({"err":"This transfer no longer exists."})");
    // Offer 1 exists at this point, yet transfer 1 does not: resuming looks among received
    // transfers and not among offers.
    EXPECT_EQ(session.ask(call("zelvo_link_resume_transfer", R"({"transferId":1,"sourceDigest":"ab"})")),
              R"({"err":"This transfer no longer exists."})");
    EXPECT_EQ(session.finish(), 0);
}

// With nothing received, each refusal shows which check comes first. The order matters to the
// user, because the first failing check decides which message is seen.
TEST_F(LinkInvoke, TheSavingPayloadAndHandoffCommandsFindNothingReceived) {
    const std::string no_transfer = R"({"err":"This transfer no longer exists."})";
    const std::string no_content = R"({"err":"This content is no longer saved."})";
    const std::string no_plan = R"({"err":"This plan does not match the selected content. Prepare it again."})";
    // Transfer 1 does not exist either, but the missing destination is reported first. Once a
    // folder is chosen, the same kind of request fails on the transfer instead.
    EXPECT_EQ(session.ask(call("zelvo_link_plan_save", R"({"transferIds":[1]})")),
              R"({"err":"First, choose the folder where you want to save what you received."})");
    TempDir folder;
    session.ask(dialog_of({folder.path()}).dump());
    ASSERT_EQ(answer_of(session.ask(call("zelvo_link_choose_destination", "{}")))["chosen"], true);
    // The outer array is the argument list and the inner one is its single field, the transfer
    // ids.
    EXPECT_EQ(session.ask(call("zelvo_link_plan_save", "[[1, 2]]")), no_transfer);
    // Confirming and discarding an unknown plan give different texts: confirming says that the
    // plan does not match, discarding that it is no longer open.
    EXPECT_EQ(session.ask(call("zelvo_link_confirm_save", R"({"planId":1,"revision":1})")), no_plan);
    EXPECT_EQ(session.ask(call("zelvo_link_discard_save", R"({"planId":1})")),
              R"({"err":"This plan is no longer open. Prepare it again."})");

    // Payload 1 does not exist, but copying is refused with its own message before the payload is
    // looked up. Saving the same payload does get as far as the lookup.
    EXPECT_EQ(session.ask(call("zelvo_link_payload_action", R"({"payloadId":1,"action":"copy"})")),
              R"({"err":"Zelvo Link does not write to the clipboard. Copy the text from here, or use Zelvo Copy & )"
              R"(Paste."})");
    EXPECT_EQ(session.ask(call("zelvo_link_payload_action", R"([1,"save"])")), no_content);
    EXPECT_EQ(
        session.ask(call("zelvo_link_payload_action", R"([1,"paste"])")),
        refused_args("zelvo_link_payload_action", "unknown variant `paste`, expected one of `save`, `copy`, `open`"));
    EXPECT_EQ(session.ask(call("zelvo_link_forget_payload", "[1]")), no_content);
    EXPECT_EQ(session.ask(call("zelvo_link_plan_save_payload", R"({"payloadId":1,"fileName":"a.txt"})")), no_content);
    EXPECT_EQ(session.ask(call("zelvo_link_confirm_save_payload", "[1,1]")), no_plan);
    // A known target passes the argument check and fails on the unknown transfer. The next request
    // has a wrong target and is refused before that, with the accepted names listed.
    EXPECT_EQ(session.ask(call("zelvo_link_forward_photo", R"({"transferId":1,"target":"house"})")), no_transfer);
    EXPECT_EQ(session.ask(call("zelvo_link_forward_photo", R"({"transferId":1,"target":"editor"})")),
              refused_args("zelvo_link_forward_photo", "unknown variant `editor`, expected `editor_pdf` or `house`"));
    // None of the refused commands may leave anything behind, so both lists are still empty.
    EXPECT_EQ(session.ask(call("zelvo_link_handoffs", "{}")), R"({"ok":[]})");
    EXPECT_EQ(session.ask(call("zelvo_link_payloads", "{}")), R"({"ok":[]})");
    EXPECT_EQ(session.finish(), 0);
}

}  // namespace
}  // namespace zelvo::apps::link
