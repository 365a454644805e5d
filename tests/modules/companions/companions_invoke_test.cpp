// The companions commands through the real zelvo-invoke, with the file dialogs answered from
// its input.
#include <algorithm>
#include <fstream>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bridge_fixtures.hpp"
#include "companions_fixtures.hpp"
#include "modules/companions/external_context.hpp"
#include "modules/companions/overlay_preferences.hpp"
#include "modules/companions/store_files.hpp"
#include "support/test_support.hpp"
#include "support/zelvo_invoke_run.hpp"

namespace zelvo::companions {
namespace {

// The answers ({"ok"} or {"err"}) and the events of one run, in order.
struct InvokeOutput {
    // One entry per command of the caller, without the locale command and the queued dialog
    // answers, so an index here counts commands and not input lines.
    std::vector<json::Value> answers;
    // Kept apart from the answers. The order among events is kept, but not whether an event came
    // before or after an answer.
    std::vector<json::Value> events;
};

// Runs the program once over all the lines and sorts its output into answers and events. The
// commands of one call share a process and its memory; what should outlast a run must be read from
// the files under data.
InvokeOutput run_lines(const std::filesystem::path& data, const std::vector<std::string>& lines,
                       zelvo::testing::Environment environment = {}) {
    // Goes first because the tests compare English messages, which must not depend on the locale
    // of the machine.
    std::vector<std::string> input = {R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})"};
    input.insert(input.end(), lines.begin(), lines.end());
    // Keeps the configuration under the temporary folder, away from that of the user who runs the
    // tests.
    environment.emplace_back("XDG_CONFIG_HOME", (data / "config").string());
    const auto result = zelvo::testing::run_invoke(data, input, std::move(environment));
    // EXPECT and not ASSERT, since ASSERT returns without a value and this function has one to
    // return. The program's error output is shown with a failure.
    EXPECT_EQ(result.exit_code, 0) << result.standard_error;
    InvokeOutput out;
    for (const auto& line : zelvo::testing::split_lines(result.standard_output)) {
        json::Value value = json::Value::parse(line);
        if (value == json::Value{{"ok", nullptr}}) continue;  // a queued dialog answer; no command answers null
        (value.contains("event") ? out.events : out.answers).push_back(std::move(value));
    }
    // The locale was set by the first input line, so its answer is in front. This relies on that
    // answer not being null, as a null one would have been skipped above and a caller's answer
    // removed here.
    out.answers.erase(out.answers.begin());  // the locale
    return out;
}

// The arguments are JSON text and are inserted as they are, so a test can send values the command
// must refuse.
std::string call(std::string_view command, std::string_view args = "{}") {
    return R"({"cmd":")" + std::string(command) + R"(","args":)" + std::string(args) + "}";
}
// Queues one chosen file for the next dialog, so the line has to come before the command that
// opens it. The path is not escaped and must hold no quote or backslash.
std::string dialog(const std::filesystem::path& file) { return R"({"dialog":[")" + file.string() + R"("]})"; }
const std::string import_call = call("companions_import_projection_file");

// Writes the file at once, while the caller is still putting its input together and before the
// program starts. Two calls with one path would therefore leave only the second content for both
// imports.
std::string projection_file(const std::filesystem::path& path, std::uint64_t revision,
                            std::string_view id = testing::creature_a) {
    zelvo::testing::write_text(path, testing::compact_of(testing::valid_projection(id, revision)));
    return dialog(path);
}

// Compares the whole answer, so the defaults are pinned as well: nothing consented, the invitation
// not answered, and no bridge connection.
TEST(CompanionsInvoke, TheSnapshotOfAnEmptyStore) {
    zelvo::testing::TempDir data;
    const InvokeOutput answered = run_lines(data.path(), {call("companions_get_state")});
    ASSERT_EQ(answered.answers.size(), 1u);
    // A copy, because the guides are taken out before the rest is compared.
    json::Value snapshot = answered.answers[0]["ok"];
    EXPECT_EQ(snapshot["guides"].size(), 7u);
    // Only the number of guides is checked; their content would swamp the comparison of the state.
    snapshot.erase("guides");
    EXPECT_EQ(
        testing::compact(snapshot),
        R"({"storeRevision":0,"creatures":[],"selection":{"principal":null,"companions":[],"favourites":[]},)"
        R"("consents":{"hubPresence":false,"desktopPresence":false,"externalContext":false,"background":false,)"
        R"("startup":false,"proactiveTips":false,"sound":false,"voice":false},"invitation":"notAnswered",)"
        R"("mayOfferInvitation":true,"helpStyle":"explanatory",)"
        R"("bridge":{"connected":false,"paired":false,"pairingCode":null,"unavailableReason":null},)"
        R"("gameModuleId":"com.zelvo.companions-game","lastImport":null,"storeNotice":null,"artVendored":false})");
    EXPECT_TRUE(answered.events.empty());
    // Asking for the state only reads. It announces nothing and leaves no folder behind.
    EXPECT_FALSE(std::filesystem::exists(data / "companions"));
}

// Eight imports in one run, each after the dialog answer it uses up. They go from a cancelled
// dialog through unusable files to an accepted projection, and then to offers that are refused
// because of the revision now stored.
TEST(CompanionsInvoke, ImportsWhatTheDialogGives) {
    zelvo::testing::TempDir data;
    zelvo::testing::TempDir chosen;
    // 300 KiB of blanks. The answer speaks of the size and not of bad JSON, so the size is judged
    // before the content.
    zelvo::testing::write_text(chosen / "large.json", std::string(300 * 1024, ' '));
    zelvo::testing::write_text(chosen / "empty.json", "");
    // Valid except for its protocol. It is reported under futureProtocol with an empty list of
    // issues, so the user can be told of a newer format and not of a damaged file.
    auto newer = testing::valid_projection();
    newer.protocol = "zelvo-companions-projection/2";
    zelvo::testing::write_text(chosen / "newer.json", testing::compact_of(newer));
    // A null stands for a dialog closed without a choice. seven.json is offered twice on purpose:
    // the first import adds the creature and the second meets its own revision.
    const InvokeOutput answered = run_lines(data.path(), {
                                                             R"({"dialog":null})",
                                                             import_call,
                                                             dialog(chosen / "large.json"),
                                                             import_call,
                                                             dialog(chosen / "empty.json"),
                                                             import_call,
                                                             dialog(chosen / "newer.json"),
                                                             import_call,
                                                             projection_file(chosen / "seven.json", 7),
                                                             import_call,
                                                             dialog(chosen / "seven.json"),
                                                             import_call,
                                                             projection_file(chosen / "jump.json", 100008),
                                                             import_call,
                                                             dialog(chosen / "missing.json"),
                                                             import_call,
                                                         });
    ASSERT_EQ(answered.answers.size(), 8u);
    const auto last_import = [&](std::size_t index) {
        return testing::compact(answered.answers[index]["ok"]["lastImport"]);
    };
    // Tail of an import result when no file was judged.
    const std::string none = R"("outcome":null,"issues":[],"futureProtocol":null,"unreadable":null)";
    EXPECT_EQ(last_import(0), R"({"cancelled":true,)" + none + "}");
    EXPECT_EQ(last_import(1), R"({"cancelled":false,"outcome":null,"issues":[],"futureProtocol":null,)"
                              R"("unreadable":"The chosen file is larger than a companion presentation."})");
    // The empty path of the issue points at the document as a whole, as there is no member to
    // name.
    EXPECT_EQ(last_import(2), R"({"cancelled":false,"outcome":null,"issues":[{"path":"","code":"notJson"}],)"
                              R"("futureProtocol":null,"unreadable":null})");
    EXPECT_EQ(last_import(3), R"({"cancelled":false,"outcome":null,"issues":[],)"
                              R"("futureProtocol":"zelvo-companions-projection/2","unreadable":null})");
    // The first offer for this creature is taken at revision 7; the limit on jumps needs a stored
    // revision to compare with.
    EXPECT_EQ(last_import(4), R"({"cancelled":false,"outcome":{"outcome":"added","revision":7},"issues":[],)"
                              R"("futureProtocol":null,"unreadable":null})");
    EXPECT_EQ(last_import(5), R"({"cancelled":false,"outcome":{"outcome":"rejected","reason":)"
                              R"({"kind":"duplicateRevision","revision":7}},"issues":[],"futureProtocol":null,)"
                              R"("unreadable":null})");
    // From 7 to 100008 is a step of 100001, one more than the limit. The refusal carries the
    // stored and the offered revision, so the message can name both.
    EXPECT_EQ(last_import(6), R"({"cancelled":false,"outcome":{"outcome":"rejected","reason":{"kind":"revisionJump",)"
                              R"("stored":7,"offered":100008,"limit":100000}},"issues":[],"futureProtocol":null,)"
                              R"("unreadable":null})");
    // Only the beginning is compared, since the rest is the reason given for the missing file.
    EXPECT_THAT(answered.answers[7]["ok"]["lastImport"]["unreadable"].get<std::string>(),
                ::testing::StartsWith("Could not read the file: "));
    // The first four imports changed nothing in the store, and its revision stays at 0.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(answered.answers[i]["ok"]["storeRevision"], 0);
    EXPECT_EQ(answered.answers[4]["ok"]["storeRevision"], 1);
    json::Value creature = answered.answers[4]["ok"]["creatures"][0];
    // The time comes from the clock. Its ending is checked here and then the value is replaced by
    // T, so the rest of the creature can be compared as one string.
    EXPECT_TRUE(creature["observedAtUtc"].get<std::string>().ends_with("Z"));
    creature["observedAtUtc"] = "T";
    EXPECT_EQ(testing::compact(creature),
              R"({"creatureId":"01HZY3K5Q8V6W4R2T0M9N7P5XA","profileId":"7ZZZZZZZZZZZZZZZZZZZZZZZZZ","revision":7,)"
              R"("name":"Pip","bodyFamily":"echo","stage":"baby","level":3,"visual":{"palette":"palette-moss-2",)"
              R"("pattern":"pattern/spots","earOrAntenna":"ear-long","tailOrAccessory":"tail/short",)"
              R"("baseExpression":"face-calm"},"personality":["curious","calm"],"helpStyleHint":"direct",)"
              R"("traitsAndMilestones":[],"artRefs":["body/echo"],"observedAtUtc":"T","source":"file"})");
    // Still 1 after the duplicate, the jump and the missing file: only an accepted projection
    // moves the store's revision.
    EXPECT_EQ(answered.answers[7]["ok"]["storeRevision"], 1);
    ASSERT_EQ(answered.events.size(), 8u) << "every import is announced, cancelled and rejected ones too";
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(answered.events[i]["event"], "zelvo://companions-state-changed");
        // The event carries the same snapshot as the answer, so a window that only listens ends up
        // with the same state.
        EXPECT_EQ(answered.events[i]["payload"], answered.answers[i]["ok"]);
    }
    // Reads the file after the program has ended, which shows that the accepted projection was
    // saved and not merely held in memory.
    const auto stored = read_store_file<StoreDocument>(data / "companions/projections.json");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->creatures.at(std::string(testing::creature_a)).projection, testing::valid_projection());
}

// The store holds at most 64 creatures. A new one is refused when it is full, and no stored
// creature is dropped to make room.
TEST(CompanionsInvoke, AFullStoreTakesNoNewCreature) {
    zelvo::testing::TempDir data;
    zelvo::testing::TempDir chosen;
    StoreDocument full;
    for (int i = 0; i < 64; ++i) {
        // The first 24 characters of creature_b and two digits, with a leading zero below ten, so
        // that each identifier keeps its 26 characters: 7 gives an ending of 07. None of them
        // equals creature_a, which the import offers, so that one counts as new.
        std::string id = std::string(testing::creature_b.substr(0, 24)) + (i < 10 ? "0" : "") + std::to_string(i);
        full.creatures.emplace(id, StoredProjection{testing::valid_projection(id), "t", ProjectionSource::Bridge});
    }
    ASSERT_TRUE(write_store_file(data / "companions/projections.json", full).has_value());
    const std::string before = zelvo::testing::read_text(data / "companions/projections.json");
    const InvokeOutput answered = run_lines(data.path(), {projection_file(chosen / "new.json", 1), import_call});
    ASSERT_EQ(answered.answers.size(), 1u);
    EXPECT_EQ(testing::compact(answered.answers[0]["ok"]["lastImport"]["outcome"]),
              R"({"outcome":"rejected","reason":{"kind":"storeFull","limit":64}})");
    // The file is the same byte for byte, so the refusal didn't rewrite it.
    EXPECT_EQ(zelvo::testing::read_text(data / "companions/projections.json"), before);
}

// Each accepted change answers with the whole snapshot and is announced. A refused one answers
// with err alone and announces nothing.
TEST(CompanionsInvoke, TheStateCommandsAnswerAndAnnounce) {
    zelvo::testing::TempDir data;
    zelvo::testing::TempDir chosen;
    const std::string a(testing::creature_a);
    const InvokeOutput answered =
        run_lines(data.path(), {
                                   projection_file(chosen / "a.json", 7),
                                   import_call,
                                   call("companions_select", R"({"selection":{"principal":")" + a + "\"}}"),
                                   call("companions_select", R"({"selection":{"companions":["x","y","z"]}})"),
                                   call("companions_set_consent", R"({"flag":"voice","value":true})"),
                                   call("companions_set_help_style", R"({"style":"direct"})"),
                                   call("companions_set_invitation", R"({"answer":"activated"})"),
                                   call("companions_set_invitation", R"({"answer":"someday"})"),
                               });
    // Eight input lines, of which the dialog answer gives no entry.
    ASSERT_EQ(answered.answers.size(), 7u);
    EXPECT_EQ(answered.answers[1]["ok"]["selection"]["principal"], a);
    // The import made it 1 and the selection made it 2, so choosing a companion counts as a change
    // of the store.
    EXPECT_EQ(answered.answers[1]["ok"]["storeRevision"], 2);
    // Three companions are one too many. The count is judged before anything else here, although
    // x, y and z are no stored creatures either.
    EXPECT_EQ(answered.answers[2]["err"], "You can choose one primary and up to 2 companions.");
    EXPECT_EQ(answered.answers[3]["ok"]["consents"]["voice"], true);
    EXPECT_EQ(answered.answers[4]["ok"]["helpStyle"], "direct");
    EXPECT_EQ(answered.answers[5]["ok"]["invitation"], "activated");
    // Once the invitation has been answered with activated it must not be offered again; an empty
    // store says true here.
    EXPECT_EQ(answered.answers[5]["ok"]["mayOfferInvitation"], false);
    // Refused while the arguments are being read, so the text names the argument, the command and
    // the values that would be accepted.
    EXPECT_EQ(answered.answers[6]["err"],
              "invalid args `answer` for command `companions_set_invitation`: unknown variant `someday`, expected one "
              "of `notAnswered`, `activated`, `later`, `neverShow`");
    // The import, the first selection, the consent, the help style and the first invitation.
    EXPECT_EQ(answered.events.size(), 5u);
    // Consents, invitation and help style share one file, so a change to one must carry the other
    // two along. The comparison includes the indentation of two blanks and the lack of a line feed
    // at the end.
    EXPECT_EQ(zelvo::testing::read_text(data / "companions/consents.json"),
              "{\n  \"schemaVersion\": 1,\n  \"consents\": {\n    \"hubPresence\": false,\n"
              "    \"desktopPresence\": false,\n    \"externalContext\": false,\n    \"background\": false,\n"
              "    \"startup\": false,\n    \"proactiveTips\": false,\n    \"sound\": false,\n    \"voice\": true\n"
              "  },\n  \"invitation\": \"activated\",\n  \"helpStyle\": \"direct\"\n}");
}

// The eight overlay commands on a hub without a display: every show, pause and hide meets no
// monitor, and the rest answer the state.
TEST(CompanionsInvoke, TheOverlayCommandsAnswerTheStateOrTheirFailure) {
    zelvo::testing::TempDir data;
    const std::string no_monitor = "The system did not indicate any monitor to show the companion.";
    const InvokeOutput answered =
        run_lines(data.path(), {
                                   call("companions_overlay_get_state"),
                                   call("companions_overlay_show"),
                                   call("companions_set_consent", R"({"flag":"desktopPresence","value":true})"),
                                   call("companions_overlay_show"),
                                   call("companions_overlay_open_menu"),
                                   call("companions_overlay_close_menu"),
                                   call("companions_overlay_pause"),
                                   call("companions_overlay_hide"),
                                   call("companions_overlay_set_preferences", R"({"preferences":{"size":"large"}})"),
                                   call("companions_overlay_set_preferences", R"({"preferences":{"size":"huge"}})"),
                                   call("companions_overlay_stop"),
                               });
    // Every line sent is a command, so the answers have the same numbers as the lines above,
    // starting from 0.
    ASSERT_EQ(answered.answers.size(), 11u);
    const auto& answers = answered.answers;
    json::Value first = answers[0]["ok"];
    EXPECT_EQ(testing::compact(first["presence"]), R"({"request":"stopped","system":"active"})");
    EXPECT_EQ(first["effective"], "stopped");
    EXPECT_EQ(first["placement"], nullptr);
    EXPECT_EQ(testing::compact(first["captureExclusion"]), R"({"state":"notRequested"})");
    EXPECT_EQ(first["monitors"].size(), 0u);
    EXPECT_EQ(first["shortcutLabel"], "Ctrl + Alt + B");
    // The consent is judged before the monitors: without it the refusal names the consent,
    // although there is no monitor either.
    EXPECT_EQ(answers[1]["err"], "Appearing on the desktop is not allowed. Turn it on in the companion’s card.");
    EXPECT_EQ(answers[2]["ok"]["consents"]["desktopPresence"], true);
    // With the consent given the same command gets further and fails on the monitor. The request
    // is still recorded as shown, which the list of events below confirms and the menu steps rely
    // on.
    EXPECT_EQ(answers[3]["err"], no_monitor);
    EXPECT_EQ(answers[4]["ok"]["menuOpen"], true);  // shown, without a window: no window step
    EXPECT_EQ(answers[5]["ok"]["menuOpen"], false);
    // Pause and hide answer with the failure and yet change the requested presence; their events
    // say paused and hidden.
    EXPECT_EQ(answers[6]["err"], no_monitor);
    EXPECT_EQ(answers[7]["err"], no_monitor);
    // The preferences are taken although the overlay can't be placed, so the command answers ok
    // and the missing monitor appears only in lastError. The request is still hidden from the
    // command before.
    const json::Value preferred = answers[8]["ok"];
    EXPECT_EQ(preferred["preferences"]["size"], "large");
    EXPECT_EQ(preferred["lastError"], no_monitor);
    EXPECT_EQ(testing::compact(preferred["presence"]), R"({"request":"hidden","system":"active"})");
    // Refused while reading the arguments, before the stored preferences are touched. The list of
    // accepted values that follows is not compared.
    EXPECT_THAT(answers[9]["err"].get<std::string>(),
                ::testing::StartsWith("invalid args `preferences` for command `companions_overlay_set_preferences`: "
                                      "unknown variant `huge`"));
    const json::Value stopped = answers[10]["ok"];
    // At the start this was notRequested; after a stop it reports that there is no window. The
    // stop also clears the last error.
    EXPECT_EQ(testing::compact(stopped["captureExclusion"]), R"({"state":"noWindow"})");
    EXPECT_EQ(stopped["lastError"], nullptr);
    // The file holds the large size from the accepted command, so the refused one left it alone,
    // and so did the stop.
    EXPECT_EQ(read_store_file<OverlayPreferences>(data / "companions/overlay.json")->size, SizePreference::Large);

    // Takes only the overlay's own events, because a consent is announced under the other name.
    // Eight of the eleven commands leave one: reading the state, giving the consent and the
    // refused size do not.
    std::vector<std::string> overlay_events;
    for (const auto& event : answered.events)
        if (event["event"] == "zelvo://companions-overlay-changed")
            overlay_events.push_back(event["payload"]["presence"]["request"].get<std::string>());
    // The refused show, show, open and close (shown), pause, hide, preferences, stop.
    EXPECT_EQ(overlay_events, (std::vector<std::string>{"stopped", "shown", "shown", "shown", "paused", "hidden",
                                                        "hidden", "stopped"}));
}

// ---- The game bridge, against a fake game on 127.0.0.1 --------------------------------

using zelvo::testing::close_connection;
using zelvo::testing::FakeBridgeGame;
using zelvo::testing::receive;
using zelvo::testing::send;

// Answers a projection request when the game has no creature yet. The hub still counts as
// connected after it, so scripts use it to finish a connect without any creature.
const std::string not_ready = R"({"type":"error","kind":"notReady"})";
const std::string connect_call = call("companions_bridge_connect");

// The kind is passed as text and not as the enumeration, which lets a test send one the hub
// doesn't know, such as "Rest" with a capital.
std::string intent_call(std::string_view creature, std::string_view kind) {
    return call("companions_bridge_intent",
                R"({"creatureId":")" + std::string(creature) + R"(","kind":")" + std::string(kind) + "\"}");
}

// Builds either of the two lines that carry a projection. Only projection.value answers a request
// and has an id; the game puts the id of the request it received in place of {id}, as the hub
// chooses it anew each time. A push comes unasked and has none.
std::string projection_line(std::string_view type, std::string_view creature, std::uint64_t revision) {
    const std::string id = type == "projection.value" ? R"("requestId":"{id}",)" : "";
    return R"({"type":")" + std::string(type) + "\"," + id + R"("projection":)" +
           testing::compact_of(testing::valid_projection(creature, revision)) + "}";
}

// The hub runs on `data` with the endpoint of `game` under LOCALAPPDATA.
InvokeOutput run_with_game(const zelvo::testing::TempDir& data, const FakeBridgeGame& game,
                           const std::vector<std::string>& lines) {
    // The port is known only once the game is listening, so the file is written here, just before
    // the program starts. LOCALAPPDATA comes first in the search for the endpoint, so a real game
    // on the machine is not found.
    testing::write_endpoint(data / "local", game.port());
    return run_lines(data.path(), lines, {{"LOCALAPPDATA", (data / "local").string()}});
}

// The first connection finds the hub already paired, the second goes through a pairing with a
// code, and the last command disconnects. One script per connection, in that order.
TEST(CompanionsBridgeInvoke, ConnectsPairsMergesAndDisconnectsKeepingTheRecord) {
    const std::string token(64, 't');
    // In the first script the push arrives between the request and its answer. The hub has to
    // merge it and go on waiting, and not take it for the answer. In the second script the pairing
    // is confirmed with a session token before the hub asks for the creatures.
    FakeBridgeGame game({
        testing::paired_then({receive(), send(projection_line("projection.push", testing::creature_a, 7)),
                              send(projection_line("projection.value", testing::creature_b, 3))}),
        {receive(),
         send(
             R"({"type":"hello.result","protocol":"zelvo-companions-bridge/1","paired":false,"awaitingConfirmation":true})"),
         send(R"({"type":"pairing.pending","code":"AB12","expiresInSeconds":60})"),
         send(R"({"type":"pairing.result","accepted":true,"sessionToken":")" + token + "\"}"), receive(),
         send(not_ready)},
    });
    zelvo::testing::TempDir data;
    const InvokeOutput out =
        run_with_game(data, game, {connect_call, connect_call, call("companions_bridge_disconnect")});
    ASSERT_EQ(out.answers.size(), 3u);
    const std::string connected = R"({"connected":true,"paired":true,"pairingCode":null,"unavailableReason":null})";
    EXPECT_EQ(testing::compact(out.answers[0]["ok"]["bridge"]), connected);
    // The game had no creature to show on this connection, and that doesn't make the connect fail.
    EXPECT_EQ(testing::compact(out.answers[1]["ok"]["bridge"]), connected);
    EXPECT_EQ(testing::compact(out.answers[2]["ok"]["bridge"]),
              R"({"connected":false,"paired":false,"pairingCode":null,"unavailableReason":null})");
    const auto& creatures = out.answers[0]["ok"]["creatures"];
    // creature_a came with the push and creature_b with the answer; both are in the snapshot of
    // the same command.
    ASSERT_EQ(creatures.size(), 2u);
    EXPECT_EQ(creatures[0]["source"], "bridge");
    EXPECT_EQ(creatures[1]["revision"], 3);
    // One event for each of the three commands, and one more with the pairing code while the
    // second connect was under way.
    ASSERT_EQ(out.events.size(), 4u);
    EXPECT_EQ(out.events[0]["payload"], out.answers[0]["ok"]);
    // This event has the code and its lifetime as payload and not a snapshot. It comes before the
    // one of the finished connect, since the user needs the code while the command is still
    // waiting.
    EXPECT_EQ(testing::compact(out.events[1]), R"({"event":"zelvo://companions-state-changed",)"
                                               R"("payload":{"pairingCode":"AB12","expiresInSeconds":60}})");
    EXPECT_EQ(out.events[2]["payload"], out.answers[1]["ok"]);
    EXPECT_EQ(out.events[3]["payload"], out.answers[2]["ok"]);

    // The hello, the request for the creatures and the goodbye.
    const auto first = game.lines(0);
    ASSERT_EQ(first.size(), 3u);
    const auto hub_id = json::Value::parse(first[0])["hubInstanceId"].get<std::string>();
    EXPECT_THAT(hub_id, ::testing::MatchesRegex("hub-[0-9a-f]{16}"));
    // There is no creatureId, so the request asks for every creature.
    EXPECT_THAT(first[1], ::testing::MatchesRegex(R"(\{"type":"projection.get","requestId":"p-[0-9a-f]{16}"\})"));
    EXPECT_EQ(first[2], R"({"type":"bye"})") << "a new connection first says goodbye on the old one";
    // The second hello repeats the hub identifier of the first, so the game can recognize the hub.
    // It has no sessionToken, as the first connection was paired without handing one out.
    const auto second = game.lines(1);
    EXPECT_EQ(second.front(), R"({"type":"hello","protocol":"zelvo-companions-bridge/1","listenerToken":")" +
                                  testing::listener_token + R"(","hubInstanceId":")" + hub_id + "\"}");
    EXPECT_EQ(second.back(), R"({"type":"bye"})");

    // The disconnect kept the record; the token is sealed in the file.
    const auto record = json::Value::parse(zelvo::testing::read_text(data / "companions/bridge.json"));
    // The identifier on disk is the one the game was shown, so a later run would introduce itself
    // in the same way.
    EXPECT_EQ(record["hubInstanceId"], hub_id);
    ASSERT_TRUE(record["sessionToken"].is_string());
    // Looks for the token in the whole text of the file, and not just in its own member.
    EXPECT_THAT(zelvo::testing::read_text(data / "companions/bridge.json"),
                ::testing::Not(::testing::HasSubstr(token)));
    // Disconnecting ends the connection only; the creatures received over it stay in the store.
    EXPECT_EQ(read_store_file<StoreDocument>(data / "companions/projections.json")->creatures.size(), 2u);
}

// Intents are tried in every state: without a connection, with an unknown kind, with a malformed
// identifier, with a creature that isn't stored, and then twice with a stored one, of which the
// first is answered and the second is not.
TEST(CompanionsBridgeInvoke, IntentsReachTheGameOnlyForAStoredCreature) {
    zelvo::testing::TempDir data;
    // Stored before the program starts, at revision 7, because an intent needs a stored creature
    // and sends its revision along.
    ASSERT_TRUE(write_store_file(data / "companions/projections.json", testing::store_with({testing::creature_a})));
    // After the pairing there are four turns: the first request finds no creature, the intent is
    // turned down as busy, the refresh after it brings revision 8, and the last intent is received
    // and then met with a closed connection.
    FakeBridgeGame game({testing::paired_then(
        {receive(), send(not_ready), receive(),
         send(R"({"type":"intent.result","requestId":"{id}","accepted":false,"revision":8,"reason":"busy"})"),
         receive(), send(projection_line("projection.value", testing::creature_a, 8)), receive(),
         close_connection()})});
    const std::string creature(testing::creature_a);
    const InvokeOutput out = run_with_game(
        data, game,
        {intent_call(creature, "showCreature"), connect_call, intent_call(creature, "Rest"), intent_call("bad", "rest"),
         intent_call(testing::creature_b, "rest"), intent_call(creature, "feedBasic"),
         intent_call(creature, "openCare"), call("companions_get_state")});
    ASSERT_EQ(out.answers.size(), 8u);
    // The creature is stored and the kind is known, so what is missing is the connection.
    EXPECT_EQ(out.answers[0], (json::Value{{"err", "Sync unavailable."}}));
    EXPECT_TRUE(out.answers[1].contains("ok"));
    EXPECT_TRUE(out.answers[2].contains("err"));
    // An identifier of the wrong form gets another message than a well-formed one that isn't in
    // the store, which is the next answer.
    EXPECT_EQ(out.answers[3], (json::Value{{"err", "Invalid creature identifier."}}));
    EXPECT_EQ(out.answers[4],
              (json::Value{{"err", "Zelvo does not have a validated presentation of this creature to sync yet."}}));
    const auto& answer = out.answers[5]["ok"];
    // The hub makes the id at random, so it is taken from the answer and then looked for in the
    // line the game received. That ties the outcome to its request.
    const auto request_id = answer["outcome"]["requestId"].get<std::string>();
    EXPECT_EQ(testing::compact(answer["outcome"]),
              R"({"requestId":")" + request_id + R"(","accepted":false,"revision":8,"reason":"busy"})");
    EXPECT_EQ(answer["snapshot"]["creatures"][0]["revision"], 8) << "a refused intent still refreshes the creature";
    // The intent went out, but the game closed the connection without an answer, and the hub
    // reports this with the general sentence.
    EXPECT_EQ(out.answers[6], (json::Value{{"err", "Sync unavailable."}}));
    EXPECT_EQ(out.answers[7]["ok"]["bridge"]["connected"], true) << "a closed connection is noticed by no one";
    // Intents that end in an error announce nothing, whether they were refused by the hub or lost
    // on the way.
    ASSERT_EQ(out.events.size(), 2u) << "the connect and the answered intent";
    EXPECT_EQ(out.events[1]["payload"], answer["snapshot"]);

    const auto lines = game.lines(0);
    // The hello, the first request, the intent, the refresh and the last intent. The four calls
    // that failed earlier sent nothing to the game.
    ASSERT_EQ(lines.size(), 5u);
    // The 7 is the revision in the store when the command ran. The game can compare it with its
    // own.
    EXPECT_EQ(lines[2], R"({"type":"intent","requestId":")" + request_id + R"(","creatureId":")" + creature +
                            R"(","expectedRevision":7,"kind":"feedBasic"})");
    // The refresh names the creature, so it asks for that one and not for all of them.
    EXPECT_THAT(lines[3], ::testing::HasSubstr(R"(,"creatureId":")" + creature + "\"}"));
    // The refresh had been merged by then, so the next intent carries 8.
    EXPECT_THAT(lines[4], ::testing::HasSubstr(R"("expectedRevision":8,"kind":"openCare"})"));
}

// The commands carry ids, so the second may start before the first is answered. Both must succeed,
// and the game must see two whole connections one after the other.
TEST(CompanionsBridgeInvoke, TwoConnectsAtOnceTakeTurns) {
    FakeBridgeGame game(
        {testing::paired_then({receive(), send(not_ready)}), testing::paired_then({receive(), send(not_ready)})});
    zelvo::testing::TempDir data;
    const InvokeOutput out = run_with_game(data, game,
                                           {R"({"id":1,"cmd":"companions_bridge_connect","args":{}})",
                                            R"({"id":2,"cmd":"companions_bridge_connect","args":{}})"});
    ASSERT_EQ(out.answers.size(), 2u);
    // The order of the two answers is left open; each must report a connection.
    for (const auto& answer : out.answers) EXPECT_EQ(answer["ok"]["bridge"]["connected"], true);
    EXPECT_EQ(game.connections(), 2u);
    EXPECT_EQ(game.lines(0).back(), R"({"type":"bye"})") << "the second dropped the first one's connection";
}

// The external reading context through the door: this desktop offers no Settings window, and
// the settings pages are KDE's System Settings modules (a stand-in from PATH that notes them).
TEST(CompanionsInvoke, TheExternalContextOnThisDesktop) {
    // Walks through the whole session: an offer without consent, the consent, offers with a known
    // and an unknown guide, the choice of a window that was never offered, an observation, the
    // end, and the two settings pages.
    zelvo::testing::TempDir data;
    zelvo::testing::TempDir programs;
    const auto opener = programs / "systemsettings";
    const auto opened_pages = programs / "opened";
    // The script adds its arguments as a line to a file, and appends because both pages may be
    // opened at nearly the same time. It needs nothing but what the shell has built in, as PATH
    // will name only this folder.
    zelvo::testing::write_text(opener, "#!/bin/sh\necho \"$@\" >> '" + opened_pages.string() + "'\n");
    // Without the execute bit the program could not be started from PATH.
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    // PATH is replaced and not extended, so a real systemsettings on the machine can't be opened
    // by the test. XDG_CURRENT_DESKTOP makes the hub take the desktop for KDE, wherever the test
    // runs.
    const InvokeOutput answered =
        run_lines(data.path(),
                  {call("companions_external_offer_windows", R"({"guide":"displayScale"})"),
                   call("companions_set_consent", R"({"flag":"externalContext","value":true})"),
                   call("companions_external_offer_windows", R"({"guide":"soundOutput"})"),
                   call("companions_external_offer_windows", R"({"guide":"volume"})"),
                   call("companions_external_choose_window", R"({"guide":"soundOutput","candidate":"00"})"),
                   call("companions_external_observe", R"({"guide":"soundOutput","token":"00"})"),
                   call("companions_external_end_session"),
                   call("companions_external_open_destination", R"({"destination":"soundOutput"})"),
                   call("companions_external_open_destination", R"({"destination":"displayScale"})")},
                  {{"PATH", programs.path().string()}, {"XDG_CURRENT_DESKTOP", "KDE"}});
    ASSERT_EQ(answered.answers.size(), 9U);
    // Builds the answer for a session without a window. Doubled braces stand for single ones in
    // the format. The consent and the guide are inserted as JSON, so a guide needs its own quotes
    // and null is passed without them.
    const auto view = [](std::string_view consent, std::string_view guide, std::string_view notice) {
        return fmt::format(R"({{"ok":{{"consent":{},"guide":{},"token":null,"windowCaption":null,"candidates":[],)"
                           R"("notice":"{}"}}}})",
                           consent, guide, notice);
    };
    // One entry per command, in the order sent. The empty string marks the answer to the consent,
    // which is a whole companions snapshot and isn't compared here. Before the consent the guide
    // stays null even though one was asked for; afterwards it is remembered until the session
    // ends.
    const std::string expected[] = {
        view("false", "null", notice::text(notice::no_consent)),
        "",
        view("true", R"("soundOutput")", notice::text(notice::no_window)),
        R"({"err":"invalid args `guide` for command `companions_external_offer_windows`: unknown variant `volume`, )"
        R"(expected `displayScale` or `soundOutput`"})",
        view("true", R"("soundOutput")", notice::text(notice::not_identified)),
        fmt::format(R"({{"ok":{{"outcome":{{"kind":"notIdentified"}},"notice":"{}","fallbackGuide":"soundOutput"}}}})",
                    notice::text(notice::session_ended)),
        view("true", "null", notice::text(notice::session_ended)),
        R"({"ok":{"destination":"soundOutput","opened":true,"message":null}})",
        R"({"ok":{"destination":"displayScale","opened":true,"message":null}})",
    };
    // The loop runs over the answers, so the table needs as many entries as the nine counted
    // above.
    for (std::size_t i = 0; i < answered.answers.size(); ++i) {
        if (!expected[i].empty()) {
            EXPECT_EQ(testing::compact(answered.answers[i]), expected[i]) << i;
        }
    }
    // Detached, each page notes itself in its own time.
    EXPECT_TRUE(zelvo::testing::eventually([&] {
        // Opened again at each try. Until a page has written its note the file may be missing or
        // short, the lists differ, and the check is repeated.
        std::ifstream noted(opened_pages);
        std::vector<std::string> lines;
        for (std::string line; std::getline(noted, line);) lines.push_back(line);
        // Either page may be the first to write, so the lines are put in order before they are
        // compared.
        std::sort(lines.begin(), lines.end());
        // One line for each destination: kcm_kscreen for the display scale and kcm_pulseaudio for
        // the sound output. A page opened twice would add a line and fail the comparison.
        return lines == std::vector<std::string>{"kcm_kscreen", "kcm_pulseaudio"};
    }));
}

}  // namespace
}  // namespace zelvo::companions
