// The duplicates finder's commands through the real zelvo-invoke, in pt-PT, with the folder
// dialog answered from its input, the desktop's Trash in a data folder of the test's own, and
// a stop asked for beside a running scan.
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/json.hpp"
#include "duplicates_fixtures.hpp"
#include "support/invoke_session.hpp"
#include "support/test_support.hpp"

namespace zelvo::duplicates {
namespace {

using namespace testing;
using ::testing::HasSubstr;

std::string call(std::string_view command, const json::Value& args = json::Value::object()) {
    return json::Value{{"cmd", command}, {"args", args}}.dump();
}

std::string dialog(const std::vector<path>& folders) {
    json::Value chosen = json::Value::array();
    for (const auto& folder : folders) chosen.push_back(folder.string());
    return json::Value{{"dialog", chosen}}.dump();
}

json::Value answer(zelvo::testing::InvokeSession& session, const std::string& request) {
    return json::Value::parse(session.ask(request));
}

class Hub {
public:
    explicit Hub(const zelvo::testing::TempDir& data)
        : session(data.path(),
                  {{"XDG_DATA_HOME", (data / "xdg-data").string()}, {"XDG_CONFIG_HOME", (data / "config").string()}}) {
        std::filesystem::create_directories(data / "xdg-data");
        EXPECT_EQ(answer(session, call("set_backend_locale", {{"tag", "pt-PT"}}))["ok"], true);
    }
    json::Value ask(const std::string& request) { return answer(session, request); }

    // The status once the phase is final.
    json::Value finished() {
        return zelvo::testing::read_until(
            [&] { return ask(call("get_duplicate_scan_status"))["ok"]; },
            [](const json::Value& status) { return status["phase"] != "walking" && status["phase"] != "hashing"; },
            std::chrono::seconds(60), std::chrono::milliseconds(10));
    }

    zelvo::testing::InvokeSession session;
};

TEST(DuplicatesInvoke, PickScanAndDeleteToTheTrash) {
    zelvo::testing::TempDir data;
    const path one = data / "one";
    const path two = data / "two";
    write_file(one / "a.bin", "the same bytes");
    write_file(two / "b.bin", "the same bytes");
    write_file(two / "other.bin", "other bytes");
    std::filesystem::create_directories(data / "unpicked");
    Hub hub(data);

    EXPECT_EQ(hub.ask(call("get_duplicate_scan_status"))["ok"],
              json::Value::parse(R"({"phase":"idle","scanId":0,"roots":[],"filesSeen":0,"bytesSeen":0,)"
                                 R"("truncated":false,"groups":[],"reclaimableTotalBytes":0,"error":null})"));
    EXPECT_EQ(hub.ask(call("start_duplicate_scan", {{"roots", {one.string()}}}))["err"],
              "só podes analisar pastas escolhidas no diálogo do Zelvo");
    EXPECT_EQ(hub.ask(dialog({two, one, two})), json::Value({{"ok", nullptr}}));
    EXPECT_EQ(hub.ask(call("pick_duplicate_scan_folders"))["ok"], json::Value({one.string(), two.string()}));
    // A cancelled dialog keeps the earlier pick.
    EXPECT_EQ(hub.ask(R"({"dialog":null})"), json::Value({{"ok", nullptr}}));
    EXPECT_EQ(hub.ask(call("pick_duplicate_scan_folders"))["ok"], json::Value::array());
    EXPECT_EQ(hub.ask(call("start_duplicate_scan", {{"roots", {(data / "unpicked").string()}}}))["err"],
              "só podes analisar pastas escolhidas no diálogo do Zelvo");
    EXPECT_EQ(hub.ask(call("start_duplicate_scan", {{"roots", {one.string()}}, {"minimumFileMb", 8193}}))["err"],
              "o tamanho mínimo deve estar entre 0 e 8192 MB");

    const json::Value started =
        hub.ask(call("start_duplicate_scan", {{"roots", {one.string(), two.string()}}, {"minimumFileMb", nullptr}}));
    EXPECT_EQ(started["ok"]["phase"], "walking");
    EXPECT_EQ(started["ok"]["scanId"], 1);
    EXPECT_EQ(started["ok"]["roots"], json::Value({one.string(), two.string()}));
    const json::Value status = hub.finished();
    EXPECT_EQ(status["phase"], "complete");
    EXPECT_EQ(status["filesSeen"], 3);
    ASSERT_EQ(status["groups"].size(), 1u);
    EXPECT_EQ(status["groups"][0]["confirmation"], "byteIdentical");
    EXPECT_EQ(status["groups"][0]["files"][0]["path"], (one / "a.bin").string());
    EXPECT_EQ(status["reclaimableTotalBytes"], 14);

    EXPECT_EQ(hub.ask(call("delete_duplicate_files", {{"scanId", 1}, {"paths", {(one / "none").string()}}}))["ok"],
              json::Value::parse(R"({"requested":1,"deleted":0,"freedBytes":0,"skipped":[{"path":")" +
                                 (one / "none").string() +
                                 R"(","reason":"não pertence aos grupos verificados desta análise"}]})"));
    EXPECT_EQ(hub.ask(call("delete_duplicate_files", {{"scanId", 1}, {"paths", {(two / "b.bin").string()}}}))["ok"],
              json::Value::parse(R"({"requested":1,"deleted":1,"freedBytes":14,"skipped":[]})"));
    EXPECT_FALSE(std::filesystem::exists(two / "b.bin"));
    EXPECT_TRUE(std::filesystem::exists(data / "xdg-data/Trash/files/b.bin"));
    EXPECT_TRUE(std::filesystem::exists(data / "xdg-data/Trash/info/b.bin.trashinfo"));
    const json::Value after = hub.ask(call("cancel_duplicate_scan"))["ok"];
    EXPECT_EQ(after["phase"], "complete");
    EXPECT_EQ(after["groups"], json::Value::array());
    EXPECT_EQ(hub.ask(call("delete_duplicate_files", {{"scanId", -1}, {"paths", {"x"}}})).contains("err"), true);
    EXPECT_EQ(hub.session.finish(), 0);
}

// Two large sparse files take seconds to hash, long enough to stop them midway.
TEST(DuplicatesInvoke, TheQuickActionAndATaggedCancelStopARunningScan) {
    zelvo::testing::TempDir data;
    const path root = data / "big";
    std::filesystem::create_directories(root);
    for (const char* name : {"a", "b"})
        std::filesystem::resize_file((write_file(root / name, ""), root / name), 8ULL << 30);
    Hub hub(data);
    ASSERT_EQ(hub.ask(dialog({root})), json::Value({{"ok", nullptr}}));
    ASSERT_EQ(hub.ask(call("pick_duplicate_scan_folders"))["ok"], json::Value({root.string()}));

    ASSERT_TRUE(hub.ask(call("start_duplicate_scan", {{"roots", {root.string()}}})).contains("ok"));
    const json::Value snapshot = hub.ask(call("get_shell_snapshot"))["ok"];
    json::Value entry;
    for (const auto& module : snapshot["modules"])
        if (module["id"] == "com.zelvo.duplicates") entry = module;
    ASSERT_EQ(entry["engineLoaded"], true) << entry.dump();
    EXPECT_EQ(entry["quickActions"],
              json::Value::parse(R"([{"id":"duplicates.cancel_scan","enabled":true,"active":true,"busy":false}])"));
    const json::Value quick =
        hub.ask(call("run_module_quick_action", {{"moduleId", "com.zelvo.duplicates"},
                                                 {"actionId", "duplicates.cancel_scan"},
                                                 {"expectedRevision", entry["runtimeRevision"]}}));
    EXPECT_EQ(quick["ok"],
              json::Value::parse(R"({"ok":true,"message":"A análise de duplicados está a parar em segurança."})"));
    EXPECT_EQ(hub.finished()["phase"], "cancelled");

    ASSERT_TRUE(hub.ask(call("start_duplicate_scan", {{"roots", {root.string()}}})).contains("ok"));
    hub.session.send(json::Value{{"id", 7}, {"cmd", "cancel_duplicate_scan"}, {"args", json::Value::object()}}.dump());
    const json::Value tagged = json::Value::parse(hub.session.next_reply());
    EXPECT_EQ(tagged["id"], 7);
    EXPECT_THAT(tagged["ok"]["phase"].get<std::string>(), ::testing::AnyOf("walking", "hashing"));
    const json::Value cancelled = hub.finished();
    EXPECT_EQ(cancelled["phase"], "cancelled");
    EXPECT_EQ(cancelled["groups"], json::Value::array());
    EXPECT_EQ(hub.session.finish(), 0);
}

}  // namespace
}  // namespace zelvo::duplicates
