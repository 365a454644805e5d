// The ten clipboard commands through zelvo-invoke's test build, whose own commands put content
// on its in-memory clipboard: the status of a fresh start, collecting counted as running work,
// captures, repeats, markers and exclusions, search, pin, remove and clear, the requests read
// strictly, a refused listener, and the exit stopping a running collector.
#include <string>

#include <gtest/gtest.h>

#include "core/json.hpp"
#include "support/invoke_call.hpp"
#include "support/invoke_session.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::clipboard {
namespace {

using zelvo::testing::TempDir;

using zelvo::testing::answer_of;
using zelvo::testing::refused_args;

std::string call(std::string_view command, std::string_view request = "{}") {
    return zelvo::testing::request_line(command, request);
}

std::string put(const json::Value& content) {
    return json::Value::object({{"cmd", "test_clipboard_put"}, {"args", content}}).dump();
}

constexpr std::string_view policy =
    R"("policy":{"maxEntries":100,"maxAgeMs":86400000,"maxEntryBytes":65536,"maxTotalBytes":2097152,)"
    R"("persistBetweenSessions":false})";
constexpr std::string_view notice =
    R"("backgroundNotice":"A recolha só funciona com o Zelvo aberto, incluindo quando está na área de notificação. )"
    R"(O Zelvo não arranca com o sistema nem instala serviços para isto.")";

class ClipboardInvoke : public ::testing::Test {
protected:
    TempDir data;
    zelvo::testing::InvokeSession session{data.path(), {}};

    void SetUp() override {
        ASSERT_EQ(session.ask(R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})"), R"({"ok":true})");
    }

    json::Value status(std::string_view command = "zelvo_clipboard_status") {
        return answer_of(session.ask(call(command)));
    }
    std::uint64_t running_work() {
        return answer_of(session.ask(R"({"cmd":"get_exit_readiness"})"))["activeWorkCount"].get<std::uint64_t>();
    }
    void copy(const json::Value& content) { EXPECT_EQ(session.ask(put(content)), R"({"ok":null})"); }
};

TEST_F(ClipboardInvoke, CollectsSearchesAndEditsTheHistory) {
    EXPECT_EQ(session.ask(call("zelvo_clipboard_status", "[]")),
              R"({"ok":{"state":"off","stateLabel":"Desligado","explanation":"O histórico está desligado. O Zelvo )"
              R"(não está a observar a área de transferência.","listenerRegistered":false,"entries":0,"ignored":0,)" +
                  std::string(policy) + R"(,"excludedApplications":[],)" + std::string(notice) + "}}");
    EXPECT_EQ(session.ask(call("zelvo_clipboard_status", R"({"x":1})")),
              refused_args("zelvo_clipboard_status", "unknown field `x`, there are no fields"));

    const json::Value started = status("zelvo_clipboard_start_collecting");
    EXPECT_EQ(started["state"], "collecting");
    EXPECT_EQ(started["stateLabel"], "A recolher");
    EXPECT_EQ(started["listenerRegistered"], true);
    EXPECT_EQ(running_work(), 1U);

    copy({{"text", "Olá\nmundo"}});
    copy({{"text", "Olá\nmundo"}});  // the newest entry again
    EXPECT_EQ(session.ask(R"({"cmd":"test_clipboard_repeat","args":{}})"), R"({"ok":null})");
    copy({{"text", "private"}, {"formats", {{"ExcludeClipboardContentFromMonitorProcessing", ""}}}});
    copy({{"text", "not for history"}, {"formats", {{"CanIncludeInClipboardHistory", 0}}}});
    copy({{"text", "for history"}, {"formats", {{"CanIncludeInClipboardHistory", 1}}}});
    copy({{"formats", {{"image/png", "PNG"}}}});
    EXPECT_EQ(answer_of(session.ask(call("zelvo_clipboard_exclude_application", R"({"name":"  KeePassXC "})"))),
              json::Value::array({"keepassxc"}));
    EXPECT_EQ(answer_of(session.ask(call("zelvo_clipboard_exclude_application", R"([" "])"))),
              json::Value::array({"keepassxc"}));
    copy({{"text", "hunter2"}, {"source", "KeePassXC"}});
    copy({{"text", "from the editor"}, {"source", "gedit"}});

    const json::Value collected = status();
    EXPECT_EQ(collected["entries"], 3);
    EXPECT_EQ(collected["ignored"], 6);
    EXPECT_EQ(collected["excludedApplications"], json::Value::array({"keepassxc"}));

    const json::Value listed = answer_of(session.ask(call("zelvo_clipboard_entries")));
    ASSERT_EQ(listed.size(), 3U);
    EXPECT_EQ(listed[0]["text"], "from the editor");
    EXPECT_EQ(listed[0]["source"], "gedit");
    const json::Value first = listed[2];
    std::vector<std::string> keys;
    for (const auto& [key, value] : first.items()) keys.push_back(key);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"id", "text", "preview", "characters", "bytes", "atMs", "pinned", "source"}));
    EXPECT_EQ(first["id"], 1);
    EXPECT_EQ(first["text"], "Olá\nmundo");
    EXPECT_EQ(first["preview"], "Olá mundo");
    EXPECT_EQ(first["characters"], 9);
    EXPECT_EQ(first["bytes"], 10);
    EXPECT_EQ(first["source"], nullptr);
    EXPECT_EQ(answer_of(session.ask(call("zelvo_clipboard_entries", "[]"))), listed);
    EXPECT_EQ(answer_of(session.ask(call("zelvo_clipboard_entries", R"({"query":"  "})"))), listed);
    EXPECT_EQ(answer_of(session.ask(call("zelvo_clipboard_entries", R"([" OLÁ "])"))), json::Value::array({first}));
    EXPECT_EQ(session.ask(call("zelvo_clipboard_entries", R"({"query":null})")).find(R"({"err":"invalid args)"), 0U);

    EXPECT_EQ(session.ask(call("zelvo_clipboard_pin_entry", R"({"entryId":1,"pinned":true})")), R"({"ok":null})");
    EXPECT_EQ(session.ask(call("zelvo_clipboard_pin_entry", R"({"entryId":1,"pinned":false,"x":1})"))
                  .find(R"({"err":"invalid args)"),
              0U);
    // A key given twice is refused before the command sees it.
    EXPECT_NE(session.ask(call("zelvo_clipboard_pin_entry", R"({"entryId":1,"entryId":2,"pinned":false})"))
                  .find("duplicate field `entryId`"),
              std::string::npos);
    EXPECT_EQ(
        session.ask(call("zelvo_clipboard_pin_entry", "[1]")),
        refused_args("zelvo_clipboard_pin_entry", "invalid length 1, expected struct PinRequest with 2 elements"));
    EXPECT_EQ(answer_of(session.ask(call("zelvo_clipboard_entries", R"({"query":"mundo"})")))[0]["pinned"], true);
    EXPECT_EQ(session.ask(call("zelvo_clipboard_pin_entry", "[9,true]")),
              R"({"err":"This entry is no longer in the history."})");
    EXPECT_EQ(session.ask(call("zelvo_clipboard_remove_entry", R"({"entryId":3})")), R"({"ok":2})");
    EXPECT_EQ(session.ask(call("zelvo_clipboard_remove_entry", "[3]")),
              R"({"err":"This entry is no longer in the history."})");

    const json::Value paused = status("zelvo_clipboard_pause_collecting");
    EXPECT_EQ(paused["state"], "paused");
    EXPECT_EQ(paused["listenerRegistered"], true);
    copy({{"text", "while paused"}});
    EXPECT_EQ(status("zelvo_clipboard_resume_collecting")["state"], "collecting");
    EXPECT_EQ(running_work(), 1U);

    EXPECT_EQ(session.ask(call("zelvo_clipboard_clear_history")),
              R"({"ok":{"removed":2,"notice":"O histórico do Zelvo ficou vazio. Isto não limpa o histórico do )"
              R"(sistema nem o de outras aplicações."}})");
    EXPECT_EQ(status()["ignored"], 7);

    const json::Value stopped = status("zelvo_clipboard_stop_collecting");
    EXPECT_EQ(stopped["state"], "off");
    EXPECT_EQ(stopped["listenerRegistered"], false);
    EXPECT_EQ(running_work(), 0U);
    EXPECT_EQ(session.finish(), 0);
}

TEST_F(ClipboardInvoke, ARefusedListenerChangesNothingAndTheExitStopsARunningOne) {
    EXPECT_EQ(session.ask(R"x({"cmd":"test_clipboard_fail_start","args":{"error":"no display (2)"}})x"),
              R"({"ok":null})");
    EXPECT_EQ(session.ask(call("zelvo_clipboard_start_collecting")),
              R"x({"err":"The system refused to register clipboard monitoring: no display (2)"})x");
    EXPECT_EQ(status()["state"], "off");
    EXPECT_EQ(running_work(), 0U);

    EXPECT_EQ(status("zelvo_clipboard_resume_collecting")["state"], "collecting");
    copy({{"text", "kept after the exit's stop"}});
    EXPECT_EQ(running_work(), 1U);
    EXPECT_EQ(answer_of(session.ask(R"({"cmd":"stop_all_active_work_for_exit"})"))["ok"], true);
    const json::Value after = status();
    EXPECT_EQ(after["state"], "off");
    EXPECT_EQ(after["listenerRegistered"], false);
    EXPECT_EQ(after["entries"], 1);
    EXPECT_EQ(running_work(), 0U);
    EXPECT_EQ(session.finish(), 0);
}

}  // namespace
}  // namespace zelvo::apps::clipboard
