// The game commands in the hub as zelvo-invoke assembles it, against the test hub with the
// test release key, the test publisher signing the payload's entrypoint, and the local folder
// the library and the installer share.
#include <chrono>
#include <csignal>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/games/games_fixtures.hpp"
#include "modules/updates/hub_fixture_scope.hpp"
#include "support/invoke_session.hpp"
#include "support/test_support.hpp"

namespace zelvo::games {
namespace {

using namespace games::testing;
using nlohmann::json;
using zelvo::testing::TempDir;

// A catalogue of one release of the test game, valid from an hour ago for thirty days.
std::string games_catalogue_now(const GameRelease& release, std::string_view channel = "beta") {
    // The dates catalog_of fills in are fixed ones, so both are replaced with dates around the
    // real clock. This has to happen before catalog_body serialises the catalogue, because the
    // signature covers the exact bytes of that body.
    GameCatalogManifest catalog = catalog_of({release}, channel);
    const auto now = updates::utc_instant(std::chrono::system_clock::now());
    catalog.generated_at = updates::format_rfc3339_utc(updates::plus_seconds(now, -3600));
    // 30 * 86400 is 2,592,000 seconds, counted from now and not from generated_at, so the whole
    // span is thirty days and one hour.
    catalog.expires_at = updates::format_rfc3339_utc(updates::plus_seconds(now, 30 * 86400));
    return signed_catalog(catalog_body(catalog));
}

// The hub, its environment and a conversation with zelvo-invoke on <local>/Zelvo.
struct GamesInvoke {
    updates::testing::TestHub test_hub;
    TempDir dir;
    // The script sleeps for 1000 seconds so that a launched game is still running when its status
    // is read. These same bytes must go into a payload as its entrypoint, because environment()
    // declares only their digest as signed.
    std::string exe = "#!/bin/sh\nexec sleep 1000\n";

    // Scripts two answers on the hub: the signed catalogue of the channel, and the payload at the
    // path that catalogue names. A second call with another version takes over the channel's
    // catalogue, while its payload gets a path of its own, since version and digest are both part
    // of payload_path.
    void publish(const std::string& payload, std::string_view version, std::string_view channel = "beta",
                 hub_fixture::Answer answer = {}) {
        const GameRelease release = release_for(payload, version);
        test_hub.hub().script("/v1/games/" + std::string(channel) + ".json",
                              {{.body = games_catalogue_now(release, channel)}});
        // The caller uses `answer` only for the way the bytes are sent, such as piece and pause; a
        // body set there is overwritten.
        answer.body = payload;
        test_hub.hub().script("/" + release.payload_path, {answer});
    }
    // Everything the process needs to accept the test hub: its address, the public half of the
    // signing key, the expected subject, and the entrypoint's digest paired with its signer. It is
    // built when a session is made, so a later change to `exe` does not reach a session that
    // already exists.
    [[nodiscard]] zelvo::testing::Environment environment() {
        return {{"ZELVO_TEST_UPDATES_HUB_URL", test_hub.hub().base_url()},
                {"ZELVO_TEST_UPDATE_KEY_V1", encode_base64(games_signing_key().public_key().raw())},
                {"ZELVO_TEST_UPDATE_SUBJECT_1", std::string(test_publisher)},
                {"ZELVO_TEST_AUTHENTICODE_SIGNED", digest_of(exe) + "=" + std::string(test_publisher)},
                {"LOCALAPPDATA", (dir / "local").string()}};
    }
    // Here the data folder is the Zelvo folder below LOCALAPPDATA, so the two places coincide;
    // session_on is for tests that need them apart.
    [[nodiscard]] std::unique_ptr<zelvo::testing::InvokeSession> session() { return session_on(dir / "local/Zelvo"); }
    // Sets the locale before any other command, because some tests compare whole English error
    // sentences. The session talks to the hub and works in the folder owned by this object, so a
    // test declares its GamesInvoke first and the session is destroyed before it.
    [[nodiscard]] std::unique_ptr<zelvo::testing::InvokeSession> session_on(const std::filesystem::path& data) {
        auto invoke = std::make_unique<zelvo::testing::InvokeSession>(data, environment());
        EXPECT_EQ(invoke->ask(R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})"), R"({"ok":true})");
        return invoke;
    }
};

// Takes the next reply as the answer to this command, which holds only while no other call is
// pending; TaggedCalls is for calls that overlap.
json ask(zelvo::testing::InvokeSession& invoke, std::string_view command, const json& args) {
    return json::parse(invoke.ask(json{{"cmd", command}, {"args", args}}.dump()));
}

// A braced list holding one pair of a string and a value becomes a JSON object, so the default
// gives {"moduleId": "com.zelvo.brindlemoor"}.
json game(std::string_view id = test_game) { return {{"moduleId", id}}; }

// Tagged calls side by side: their answers by id, whatever order they come in.
class TaggedCalls {
public:
    explicit TaggedCalls(zelvo::testing::InvokeSession& invoke) : invoke_(invoke) {}
    // Returns without waiting for a reply. Ids start at 1 and are not reused, so each one names a
    // single call of this object.
    int send(std::string_view command, const json& args) {
        invoke_.send(json{{"id", ++last_}, {"cmd", command}, {"args", args}}.dump());
        return last_;
    }
    // Reads replies until the wanted one has come and stores the others under their own ids. If
    // install is call 1 and a status is call 2, answer(2) may read reply 1 first; it is kept, and
    // answer(1) later returns it without reading. An id that was not sent would be waited for in
    // vain.
    json answer(int id) {
        while (!answers_.contains(id)) {
            const json line = json::parse(invoke_.next_reply());
            answers_[line.at("id").get<int>()] = line;
        }
        return answers_.at(id);
    }
    json call(std::string_view command, const json& args) { return answer(send(command, args)); }

private:
    zelvo::testing::InvokeSession& invoke_;
    int last_ = 0;
    std::map<int, json> answers_;
};

// One session goes through install, update, rollback, check and launch. Each step starts from the
// state the step before it left, so the order cannot be changed freely.
TEST(GamesInvoke, InstallsChecksAndRollsBackAGameFromTheHub) {
    GamesInvoke games;
    // The data file differs between the two versions ("level data 1" and "level data 2") while the
    // entrypoint stays the same, so the payload digests differ but the one signed digest fits
    // both.
    const std::string first = payload_bytes(games.exe, "level data 1");
    games.publish(first, "1.4.0");
    auto invoke = games.session();

    const json installed = ask(*invoke, "install_game_update", game());
    ASSERT_TRUE(installed.contains("ok")) << installed.dump();
    EXPECT_EQ(installed["ok"]["phase"], "ready");
    EXPECT_EQ(installed["ok"]["catalogue"], "verified-beta");
    EXPECT_EQ(installed["ok"]["channel"], "beta");
    EXPECT_EQ(installed["ok"]["installedVersion"], "1.4.0");
    EXPECT_EQ(installed["ok"]["running"], false);
    std::vector<std::string> phases;
    // Events of other names may be in the list, so they are filtered out. Only the first and last
    // phases are fixed below; how many come between them is left open.
    for (const std::string& line : invoke->events()) {
        const json event = json::parse(line);
        if (event["event"] == "zelvo://game-install-changed") phases.push_back(event["payload"]["phase"]);
    }
    ASSERT_FALSE(phases.empty());
    EXPECT_EQ(phases.front(), "downloading");
    EXPECT_EQ(phases.back(), "ready");

    // The library finds what the installer put under the same local folder.
    const json found = ask(*invoke, "get_standalone_game_status", game());
    EXPECT_EQ(found["ok"]["state"], "installed") << found.dump();
    EXPECT_EQ(found["ok"]["displayName"], "Brindlemoor");

    games.publish(payload_bytes(games.exe, "level data 2"), "1.5.0");
    // A null channel works like an absent one: 1.5.0 was published on beta alone, and it is found.
    const json updated = ask(*invoke, "install_game_update", {{"moduleId", test_game}, {"channel", nullptr}});
    EXPECT_EQ(updated["ok"]["installedVersion"], "1.5.0") << updated.dump();
    EXPECT_EQ(ask(*invoke, "get_game_install_status", game())["ok"]["canRollback"], true);

    // The update kept 1.4.0 beside 1.5.0, and the rollback returns to it. It goes back one step
    // only: canRollback is then false, and a second rollback is answered with state-io.
    const json rolled = ask(*invoke, "rollback_game_version", game());
    EXPECT_EQ(rolled["ok"]["installedVersion"], "1.4.0") << rolled.dump();
    EXPECT_EQ(rolled["ok"]["canRollback"], false);
    EXPECT_EQ(rolled["ok"]["phase"], "idle");
    EXPECT_EQ(ask(*invoke, "rollback_game_version", game()), json({{"err", "state-io"}}));

    // The session's events pile up from its start, so the count is taken first to prove that the
    // check raised an event of its own.
    const std::size_t events_before = invoke->events().size();
    const json checked = ask(*invoke, "check_game_updates", game());
    EXPECT_EQ(checked["ok"]["catalogue"], "verified-beta") << checked.dump();
    // The hub still publishes 1.5.0 while the rollback left 1.4.0 installed, so the version just
    // rolled back from is offered again as an update.
    EXPECT_EQ(checked["ok"]["availableVersion"], "1.5.0");
    EXPECT_EQ(checked["ok"]["updateAvailable"], true);
    ASSERT_GT(invoke->events().size(), events_before);
    EXPECT_EQ(json::parse(invoke->events().back())["payload"], json({{"gameId", test_game},
                                                                     {"phase", "idle"},
                                                                     {"downloadedBytes", nullptr},
                                                                     {"totalBytes", nullptr},
                                                                     {"code", nullptr}}));

    // The installed entrypoint, a shell script, is a program the library starts.
    const json played = ask(*invoke, "launch_standalone_game", game());
    // The test stops here unless the game runs, because the next statement reads processId from
    // this reply and kills that process, which would otherwise sleep on after the test.
    ASSERT_EQ(played["ok"]["state"], "running") << played.dump();
    (void)::kill(played["ok"]["processId"].get<pid_t>(), SIGKILL);
}

// A hub on a data folder of its own still installs where the library looks: under the local
// application-data folder.
TEST(GamesInvoke, InstallsWhereTheLibraryLooksWhateverTheDataFolder) {
    GamesInvoke games;
    games.publish(payload_bytes(games.exe, "level data 1"), "1.4.0");
    // The session gets `data` as its folder while LOCALAPPDATA still names `local`, so an install
    // that followed the data folder would show up in the wrong one.
    auto invoke = games.session_on(games.dir / "data");

    const json installed = ask(*invoke, "install_game_update", game());
    EXPECT_EQ(installed["ok"]["phase"], "ready") << installed.dump();
    const json found = ask(*invoke, "get_standalone_game_status", game());
    EXPECT_EQ(found["ok"]["state"], "installed") << found.dump();
    EXPECT_TRUE(std::filesystem::exists(games.dir / "local/Zelvo/games" / test_game / "current.json"));
    EXPECT_FALSE(std::filesystem::exists(games.dir / "data/games"));
    EXPECT_EQ(invoke->finish(), 0);
}

TEST(GamesInvoke, ACancelDuringTheDownloadStopsTheInstallAndOneOperationRunsPerGame) {
    GamesInvoke games;
    // About two seconds on the wire.
    games.publish(payload_bytes(games.exe, std::string(2 * 1024 * 1024, 'x')), "1.4.0", "beta",
                  {.piece = 64 * 1024, .pause = std::chrono::milliseconds(50)});
    // The 2 MiB of data make 32 pieces of 64 KiB, sent 50 ms apart, so the transfer lasts some 1.6
    // seconds. The status poll, the three refused calls and the cancel all have to fit into that
    // time.
    auto invoke = games.session();
    TaggedCalls calls(*invoke);
    const int install = calls.send("install_game_update", game());
    // Each poll is a new tagged call. Should the install's own reply arrive meanwhile, it is
    // stored and not mistaken for a status.
    ASSERT_TRUE(zelvo::testing::eventually(
        [&] { return calls.call("get_game_install_status", game())["ok"]["phase"] == "downloading"; },
        std::chrono::seconds(20)))
        << "the download never started";

    // The running install holds the game, so a check, a rollback and a second install are refused
    // at once and do not queue behind it.
    EXPECT_EQ(calls.call("check_game_updates", game())["err"], "operation-in-flight");
    EXPECT_EQ(calls.call("rollback_game_version", game())["err"], "operation-in-flight");
    EXPECT_EQ(calls.call("install_game_update", game())["err"], "operation-in-flight");
    // The cancel only places a request and answers with the status of that moment, which is still
    // downloading. The end of the transfer is seen in the install's own answer, which is
    // "cancelled".
    const json cancelling = calls.call("cancel_game_transfer", game());
    EXPECT_EQ(cancelling["ok"]["phase"], "downloading") << cancelling.dump();
    EXPECT_EQ(calls.answer(install)["err"], "cancelled");
    const json after = calls.call("get_game_install_status", game());
    EXPECT_EQ(after["ok"]["phase"], "idle") << after.dump();
    // A cancel is not recorded as a failure: the game is idle again and has no last error.
    EXPECT_EQ(after["ok"]["lastErrorCode"], nullptr);
}

TEST(GamesInvoke, RefusesWhatCannotBeDone) {
    GamesInvoke games;
    auto invoke = games.session();
    // An "err" holds either a fixed code such as state-io or a sentence in the session's locale.
    // No catalogue is published in this test, so none of these answers rests on one.
    const struct {
        std::string_view command;
        json args;
        json answer;
    } cases[] = {
        {"cancel_game_transfer", game("com.zelvo.karaoke"), {{"err", "unknown-game-id"}}},
        {"rollback_game_version", game("com.zelvo.karaoke"), {{"err", "unknown-game-id"}}},
        {"rollback_game_version", game(), {{"err", "state-io"}}},
        {"install_game_update", {{"moduleId", test_game}, {"channel", "alpha"}}, {{"err", "manifest-invalid"}}},
        {"check_game_updates",
         game("com.zelvo.mossgarden"),
         {{"err", "This game is coming soon. It cannot be installed or played yet."}}},
        {"launch_standalone_game",
         game("com.zelvo.corvex.colosso"),
         {{"err", "This game is coming soon. It cannot be installed or played yet."}}},
        {"open_standalone_game_page", game("com.zelvo.karaoke"), {{"err", "This game has no public page."}}},
        {"get_standalone_game_status", game("com.zelvo.nothing"), {{"err", "Unknown Zelvo standalone game."}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
        EXPECT_EQ(ask(*invoke, c.command, c.args), c.answer);
    }
    // Asking for the status of an unknown game succeeds and reports known = false with the code
    // inside, whereas cancel and rollback in the table above answer the same id with an error.
    const json unknown = ask(*invoke, "get_game_install_status", game("com.zelvo.karaoke"));
    EXPECT_EQ(unknown["ok"]["known"], false);
    EXPECT_EQ(unknown["ok"]["lastErrorCode"], "unknown-game-id");
    // A released module that is no managed game: a status, not an error, and its event.
    const json not_managed = ask(*invoke, "check_game_updates", game("com.zelvo.karaoke"));
    EXPECT_EQ(not_managed["ok"]["known"], false) << not_managed.dump();
    EXPECT_EQ(not_managed["ok"]["phase"], "idle");
    EXPECT_EQ(not_managed["ok"]["lastErrorCode"], "unknown-game-id");
    ASSERT_FALSE(invoke->events().empty());
    EXPECT_EQ(json::parse(invoke->events().back())["payload"]["code"], "unknown-game-id");
    const json missing = ask(*invoke, "get_standalone_game_status", game("com.zelvo.classics.mines"));
    EXPECT_EQ(missing["ok"]["state"], "not_installed");
    EXPECT_EQ(missing["ok"]["provider"], "local");
    // Arguments of the wrong shape, a number as channel and a missing moduleId, must be answered
    // with an error; its wording is not fixed here.
    EXPECT_TRUE(ask(*invoke, "install_game_update", {{"moduleId", test_game}, {"channel", 5}}).contains("err"));
    EXPECT_TRUE(ask(*invoke, "get_game_install_status", json::object()).contains("err"));
}

}  // namespace
}  // namespace zelvo::games
