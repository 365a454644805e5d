// The clipboard commands through zelvo-invoke's test build, whose own commands put content on
// its in-memory clipboard, read back what was written and set the window in front: the status
// of a fresh start, collecting counted as running work, captures, repeats, markers and
// exclusions, search, pin, remove and clear, the requests read strictly, a refused listener,
// the exit stopping a running collector; copying, combining and assisted paste; snippets,
// folders, filling, export and import.
#include <string>

#include <gtest/gtest.h>

#include "core/json.hpp"
#include "support/english_messages.hpp"
#include "support/invoke_call.hpp"
#include "support/invoke_session.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::clipboard {
namespace {

using zelvo::testing::english_key;
using zelvo::testing::TempDir;

using zelvo::testing::answer_of;
using zelvo::testing::refused_args;

// Sends the clipboard commands as JSON lines through an InvokeSession and compares the replies,
// often as exact text, so field names, field order and messages are checked along with the values.
// Each request goes through call or put, and a reply carries either "ok" or "err", from which
// answer_of takes the value. The history, snippets and id counters live on in the session between
// requests, so the steps of a test depend on the ones before them: ids and counts expected late in
// a test are the sum of everything sent earlier. The fixture gives each test its own data folder
// and session, while the Wayland test builds one session per environment.
std::string call(std::string_view command, std::string_view request = "{}") {
    return zelvo::testing::request_line(command, request);
}

// The content travels as the command's args, with keys such as text, formats and source. Building
// it as JSON rather than by joining strings leaves the escaping of line breaks and quotes to dump.
std::string put(const json::Value& content) {
    return json::Value::object({{"cmd", "test_clipboard_put"}, {"args", content}}).dump();
}

// The default policy as a fresh session reports it, already closed by its own brace, so it can be
// spliced into the middle of an expected status.
constexpr std::string_view policy =
    R"("policy":{"maxEntries":100,"maxAgeMs":86400000,"maxEntryBytes":65536,"maxTotalBytes":2097152,)"
    R"("persistBetweenSessions":false})";
// A function rather than a constant because the message is looked up at run time. The fragment
// leaves the surrounding objects open; the caller adds the closing braces.
std::string notice() {
    return R"("backgroundNotice":")" + english_key("backend.clipboard.status.backgroundNotice") +
           R"(","ownWindowOnly":false)";
}

class ClipboardInvoke : public ::testing::Test {
protected:
    // Declared before the session because members are built in order and destroyed in reverse: the
    // folder exists before the session opens it and outlives it.
    TempDir data;
    zelvo::testing::InvokeSession session{data.path(), {}};

    // The expected replies are English, so the language is fixed before the first clipboard
    // command. ASSERT stops the test here, since later text comparisons would otherwise fail for
    // the wrong reason.
    void SetUp() override {
        ASSERT_EQ(session.ask(R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})"), R"({"ok":true})");
    }

    // Starting, pausing, resuming and stopping answer with the same status object as the plain
    // query, so one helper serves them all.
    json::Value status(std::string_view command = "zelvo_clipboard_status") {
        return answer_of(session.ask(call(command)));
    }
    // Asks the exit check rather than the clipboard, which shows that collecting is seen by the
    // part that decides whether the program may close.
    std::uint64_t running_work() {
        return answer_of(session.ask(R"({"cmd":"get_exit_readiness"})"))["activeWorkCount"].get<std::uint64_t>();
    }
    void copy(const json::Value& content) { EXPECT_EQ(session.ask(put(content)), R"({"ok":null})"); }
};

// One long session in which each count builds on the last. An inserted copy shifts the ids and the
// totals checked further down.
TEST_F(ClipboardInvoke, CollectsSearchesAndEditsTheHistory) {
    EXPECT_EQ(session.ask(call("zelvo_clipboard_status", "[]")),
              R"({"ok":{"state":"off","stateLabel":")" + english_key("backend.clipboard.status.off") +
                  R"(","explanation":")" + english_key("backend.clipboard.status.offExplanation") +
                  R"(","listenerRegistered":false,"entries":0,"ignored":0,)" + std::string(policy) +
                  R"(,"excludedApplications":[],)" + notice() + "}}");
    // Even a command without arguments reads its request strictly: an empty array or object
    // passes, an unknown key is refused.
    EXPECT_EQ(session.ask(call("zelvo_clipboard_status", R"({"x":1})")),
              refused_args("zelvo_clipboard_status", "unknown field `x`, there are no fields"));

    const json::Value started = status("zelvo_clipboard_start_collecting");
    EXPECT_EQ(started["state"], "collecting");
    EXPECT_EQ(started["stateLabel"], english_key("backend.clipboard.status.collecting"));
    EXPECT_EQ(started["listenerRegistered"], true);
    EXPECT_EQ(running_work(), 1U);

    copy({{"text", "Olá\nmundo"}});
    copy({{"text", "Olá\nmundo"}});  // the newest entry again
    // Announces a change without new content, so it counts as ignored through the repeat check,
    // not through the comparison of texts.
    EXPECT_EQ(session.ask(R"({"cmd":"test_clipboard_repeat","args":{}})"), R"({"ok":null})");
    copy({{"text", "private"}, {"formats", {{"ExcludeClipboardContentFromMonitorProcessing", ""}}}});
    copy({{"text", "not for history"}, {"formats", {{"CanIncludeInClipboardHistory", 0}}}});
    copy({{"text", "for history"}, {"formats", {{"CanIncludeInClipboardHistory", 1}}}});
    copy({{"formats", {{"image/png", "PNG"}}}});
    // The name is trimmed and lowercased before it is stored, which is why the source "KeePassXC"
    // is matched further down.
    EXPECT_EQ(answer_of(session.ask(call("zelvo_clipboard_exclude_application", R"({"name":"  KeePassXC "})"))),
              json::Value::array({"keepassxc"}));
    // A blank name is no error: it adds nothing and the list comes back as it was.
    EXPECT_EQ(answer_of(session.ask(call("zelvo_clipboard_exclude_application", R"([" "])"))),
              json::Value::array({"keepassxc"}));
    copy({{"text", "hunter2"}, {"source", "KeePassXC"}});
    copy({{"text", "from the editor"}, {"source", "gedit"}});

    const json::Value collected = status();
    EXPECT_EQ(collected["entries"], 3);
    // Six changes were not captured: the same text again, the repeated announcement, the two
    // refused by their markers, the image without text and the copy from the excluded program. The
    // other three became entries 1 to 3.
    EXPECT_EQ(collected["ignored"], 6);
    EXPECT_EQ(collected["excludedApplications"], json::Value::array({"keepassxc"}));

    const json::Value listed = answer_of(session.ask(call("zelvo_clipboard_entries")));
    ASSERT_EQ(listed.size(), 3U);
    EXPECT_EQ(listed[0]["text"], "from the editor");
    EXPECT_EQ(listed[0]["source"], "gedit");
    // The list runs from newest to oldest, so the first capture is the last of the three.
    const json::Value first = listed[2];
    std::vector<std::string> keys;
    for (const auto& [key, value] : first.items()) keys.push_back(key);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"id", "text", "preview", "characters", "bytes", "atMs", "pinned", "source"}));
    EXPECT_EQ(first["id"], 1);
    EXPECT_EQ(first["text"], "Olá\nmundo");
    EXPECT_EQ(first["preview"], "Olá mundo");
    // The "á" is one character but two bytes, and the line break counts as one of each: 9
    // characters, 10 bytes.
    EXPECT_EQ(first["characters"], 9);
    EXPECT_EQ(first["bytes"], 10);
    EXPECT_EQ(first["source"], nullptr);
    EXPECT_EQ(answer_of(session.ask(call("zelvo_clipboard_entries", "[]"))), listed);
    EXPECT_EQ(answer_of(session.ask(call("zelvo_clipboard_entries", R"({"query":"  "})"))), listed);
    EXPECT_EQ(answer_of(session.ask(call("zelvo_clipboard_entries", R"([" OLÁ "])"))), json::Value::array({first}));
    // The query may be left out, but an explicit null is refused. Looking for the prefix at
    // position 0 checks the kind of error without fixing the rest of its wording.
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
    // Still pinned: the refused requests in between, one of which asked for pinned false, changed
    // nothing.
    EXPECT_EQ(answer_of(session.ask(call("zelvo_clipboard_entries", R"({"query":"mundo"})")))[0]["pinned"], true);
    EXPECT_EQ(session.ask(call("zelvo_clipboard_pin_entry", "[9,true]")),
              R"({"err":"This entry is no longer in the history."})");
    // The answer is the number of entries left, not the removed id.
    EXPECT_EQ(session.ask(call("zelvo_clipboard_remove_entry", R"({"entryId":3})")), R"({"ok":2})");
    EXPECT_EQ(session.ask(call("zelvo_clipboard_remove_entry", "[3]")),
              R"({"err":"This entry is no longer in the history."})");

    const json::Value paused = status("zelvo_clipboard_pause_collecting");
    EXPECT_EQ(paused["state"], "paused");
    EXPECT_EQ(paused["listenerRegistered"], true);
    // This copy is not captured, but it does count as ignored, which takes the total from 6 to 7
    // below.
    copy({{"text", "while paused"}});
    EXPECT_EQ(status("zelvo_clipboard_resume_collecting")["state"], "collecting");
    EXPECT_EQ(running_work(), 1U);

    // Both remaining entries go, the pinned one included: a pin protects from the trim, not from a
    // clear. The ignored count is left as it was.
    EXPECT_EQ(session.ask(call("zelvo_clipboard_clear_history")),
              R"({"ok":{"removed":2,"notice":")" + english_key("backend.clipboard.status.clearedNotice") + R"("}})");
    EXPECT_EQ(status()["ignored"], 7);

    const json::Value stopped = status("zelvo_clipboard_stop_collecting");
    EXPECT_EQ(stopped["state"], "off");
    EXPECT_EQ(stopped["listenerRegistered"], false);
    EXPECT_EQ(running_work(), 0U);
    EXPECT_EQ(session.finish(), 0);
}

// A failed start must leave neither a changed state nor counted work behind. The prepared failure
// is spent by the first attempt, so the next one succeeds; it uses resume, which also starts
// collecting from the off state.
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
    // The outer "ok" is removed by answer_of; the one read here is a field of the command's own
    // answer. The stop ends the listener and the counted work but keeps the entry already
    // captured.
    EXPECT_EQ(answer_of(session.ask(R"({"cmd":"stop_all_active_work_for_exit"})"))["ok"], true);
    const json::Value after = status();
    EXPECT_EQ(after["state"], "off");
    EXPECT_EQ(after["listenerRegistered"], false);
    EXPECT_EQ(after["entries"], 1);
    EXPECT_EQ(running_work(), 0U);
    EXPECT_EQ(session.finish(), 0);
}

// Returns the keys in the order of the reply, so comparing with a list also fixes the field order.
std::vector<std::string> keys_of(const json::Value& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

// Closes the inner object only; the expected replies add the last brace.
constexpr std::string_view copied =
    R"("notice":"The text is on the clipboard. Zelvo types and sends nothing for you."})";

// Copies made by the commands come back through the running listener like any other copy. The
// number of written texts, read several times, shows which requests reached the clipboard and
// which were refused before writing.
TEST_F(ClipboardInvoke, CopiesCombinesAndStagesForTheWindowInFront) {
    EXPECT_EQ(status("zelvo_clipboard_start_collecting")["state"], "collecting");
    copy({{"text", "um"}});
    copy({{"text", "dois"}});
    EXPECT_EQ(session.ask(call("zelvo_clipboard_copy_entry", R"({"entryId":1})")),
              R"({"ok":{"characters":2,)" + std::string(copied) + "}");
    // The listener reads the clipboard when it handles a change, so two writes in a row could
    // be seen as one: reading back what was written waits until the first write was handled.
    EXPECT_EQ(answer_of(session.ask(R"({"cmd":"test_clipboard_written","args":{}})")), json::Value::array({"um"}));
    // Counts characters, not bytes: the euro sign takes three bytes but the answer is 4.
    EXPECT_EQ(session.ask(call("zelvo_clipboard_copy_text", R"(["€abc"])")),
              R"({"ok":{"characters":4,)" + std::string(copied) + "}");
    EXPECT_EQ(session.ask(call("zelvo_clipboard_copy_text", R"({"text":""})")),
              R"({"err":"There is nothing to copy."})");
    EXPECT_EQ(session.ask(call("zelvo_clipboard_copy_text", R"({"text":"a","x":1})")),
              refused_args("zelvo_clipboard_copy_text", "unknown field `x`, expected `text`"));
    EXPECT_EQ(session.ask(call("zelvo_clipboard_copy_entry", "[99]")),
              R"({"err":"This entry is no longer in the history."})");
    EXPECT_EQ(answer_of(session.ask(R"({"cmd":"test_clipboard_written","args":{}})")),
              json::Value::array({"um", "€abc"}));
    // "um" is captured a second time because "dois" was the newest entry by then, so the four
    // entries are um, dois, um and €abc.
    EXPECT_EQ(status()["entries"], 4);  // both copies came back through the listener

    // Entries are joined in the order asked for and an id may occur twice: 1, 2 and 1 are used, 9
    // does not exist and is reported as missing instead of failing the whole request.
    EXPECT_EQ(session.ask(call("zelvo_clipboard_combine", R"({"entryIds":[1,2,9,1],"separator":["custom"," + "]})")),
              R"({"ok":{"text":"um + dois + um","used":3,"missing":[9]}})");
    EXPECT_EQ(session.ask(call("zelvo_clipboard_combine", R"([[2],{"kind":"comma"}])")),
              R"({"ok":{"text":"dois","used":1,"missing":[]}})");
    EXPECT_EQ(session.ask(call("zelvo_clipboard_combine", R"({"entryIds":[1],"separator":{"kind":"NewLine"}})")),
              refused_args("zelvo_clipboard_combine",
                           "unknown variant `NewLine`, expected one of `newLine`, `blankLine`, `space`, `comma`, "
                           "`custom`"));

    // The unknown "x" inside expectedTarget is tolerated, unlike one at the top level of the
    // request. The process name is in capitals to show that the match ignores case. The same
    // request is sent twice, before and after a window is in front.
    const std::string paste = R"({"text":"olá","expectedTarget":{"processName":"GEDIT","windowTitle":null,"x":1}})";
    EXPECT_EQ(session.ask(call("zelvo_clipboard_assisted_paste", paste)),
              R"({"err":"no window is in the foreground"})");
    EXPECT_EQ(session.ask(R"({"cmd":"test_clipboard_foreground","args":{"process":"gedit","handle":42}})"),
              R"({"ok":null})");
    EXPECT_EQ(session.ask(call("zelvo_clipboard_assisted_paste", paste)),
              R"({"ok":{"characters":3,"targetProcess":"gedit","targetHandle":42,"stagedToClipboard":true,)"
              R"("autoSubmitted":false,"notice":"Text placed on the clipboard for pasting into the checked )"
              R"(destination. No message was submitted automatically."}})");
    // A matching name is not enough when a handle is given: 41 against the observed 42 is refused.
    EXPECT_EQ(session.ask(call("zelvo_clipboard_assisted_paste", R"(["hi",["gedit",null,41]])")),
              R"({"err":"the foreground window changed ID (expected 41, observed 42); assisted paste was refused"})");
    // The positional form of the target holds up to three values, so a fourth is refused. A
    // shorter one such as ["kate"] is accepted, as the last request shows.
    EXPECT_EQ(session.ask(call("zelvo_clipboard_assisted_paste", R"(["hi",["gedit",null,42,1]])"))
                  .find(R"({"err":"invalid args)"),
              0U);
    EXPECT_EQ(session.ask(call("zelvo_clipboard_assisted_paste", R"({"text":"hi","expectedTarget":["kate"],"y":2})"))
                  .find(R"({"err":"invalid args)"),
              0U);
    EXPECT_EQ(session.ask(call("zelvo_clipboard_assisted_paste", R"({"text":"hi","expectedTarget":["kate"]})")),
              R"({"err":"the foreground window («gedit») does not match the intended target («kate»); assisted )"
              R"(paste was refused"})");
    // The two copies and the one accepted paste; the refused pastes wrote nothing.
    EXPECT_EQ(answer_of(session.ask(R"({"cmd":"test_clipboard_written","args":{}})")).size(), 3U);
    EXPECT_EQ(session.finish(), 0);
}

// On a Wayland session no program sees which window is in front or pastes into another's, so
// assisted paste is refused with the session's reason before anything is written, even where
// the window in front would have matched; no window is offered to choose from, for the same reason.
TEST(ClipboardInvokeOnWayland, AssistedPasteIsRefusedWithTheSessionsReasonAndNothingIsCopied) {
    struct Case {
        zelvo::testing::Environment session;
        std::string_view refusal;
        std::string_view no_windows;
    };
    // Two ways to recognise Wayland: by its display variable, here with a Hyprland signature that
    // selects a more specific message, and by the session type alone while the display variable is
    // empty.
    const Case cases[] = {
        {{{"WAYLAND_DISPLAY", "wayland-9"}, {"HYPRLAND_INSTANCE_SIGNATURE", "test"}},
         "On Hyprland's Wayland session Zelvo cannot see the window in front or paste into another program; nothing "
         "was copied.",
         "On Hyprland's Wayland session Zelvo cannot see the window in front or paste into another program, so it "
         "has no windows for you to choose from."},
        {{{"WAYLAND_DISPLAY", ""}, {"XDG_SESSION_TYPE", "wayland"}},
         "On a Wayland session Zelvo cannot see the window in front or paste into another program; nothing was "
         "copied.",
         "On a Wayland session Zelvo cannot see the window in front or paste into another program, so it has no "
         "windows for you to choose from."},
    };
    for (const Case& each : cases) {
        // Each case has its own folder, declared before the session that uses it so that it is
        // removed last.
        TempDir data;
        zelvo::testing::Environment environment = each.session;
        // Blanks the other display variables and points the message bus at a path in the new
        // folder where nothing listens, so the desktop the tests run on cannot influence the
        // result.
        environment.insert(environment.end(),
                           {{"ZELVO_DISPLAY_STATE", ""},
                            {"DISPLAY", ""},
                            {"SWAYSOCK", ""},
                            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (data / "no-bus").string()}});
        zelvo::testing::InvokeSession session{data.path(), environment};
        ASSERT_EQ(session.ask(R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})"), R"({"ok":true})");
        // A window that matches the request is set first, so the refusal can only come from the
        // kind of session, not from a missing or different window.
        ASSERT_EQ(session.ask(R"({"cmd":"test_clipboard_foreground","args":{"process":"gedit","handle":42}})"),
                  R"({"ok":null})");
        EXPECT_EQ(session.ask(call("zelvo_clipboard_assisted_paste",
                                   R"({"text":"olá","expectedTarget":{"processName":"gedit"}})")),
                  R"({"err":")" + std::string(each.refusal) + R"("})");
        EXPECT_EQ(answer_of(session.ask(R"({"cmd":"test_clipboard_written","args":{}})")), json::Value::array());
        EXPECT_EQ(session.ask(call("zelvo_clipboard_paste_targets", "{}")),
                  R"({"ok":{"windows":[],"unavailable":")" + std::string(each.no_windows) + R"("}})");
        EXPECT_EQ(session.finish(), 0);
    }
}

// Follows one folder and one snippet from creation to export, deletion and import. An id of 0 asks
// for a new record, and the first of each kind gets id 1.
TEST_F(ClipboardInvoke, KeepsSnippetsInFoldersFillsExportsAndImportsThem) {
    EXPECT_EQ(session.ask(call("zelvo_clipboard_save_folder", R"({"id":0,"name":"Trabalho"})")),
              R"({"ok":{"id":1,"name":"Trabalho"}})");
    EXPECT_EQ(session.ask(call("zelvo_clipboard_save_folder", R"([0,"  "])")), R"({"err":"Name the folder."})");
    // The positional form gives id, folder, title, body and tags. The body has one placeholder
    // with blanks inside its braces and one without; both are recognised when it is filled.
    const json::Value saved = answer_of(
        session.ask(call("zelvo_clipboard_save_snippet", R"([0,1,"Saudação","Olá {{ nome }}, {{data}}",["a"]])")));
    EXPECT_EQ(keys_of(saved),
              (std::vector<std::string>{"id", "folderId", "title", "body", "tags", "createdMs", "updatedMs"}));
    EXPECT_EQ(saved["id"], 1);
    EXPECT_EQ(saved["folderId"], 1);
    EXPECT_EQ(saved["createdMs"], saved["updatedMs"]);
    EXPECT_EQ(session.ask(call("zelvo_clipboard_save_snippet", R"({"id":0,"title":"t","body":"b","folderId":7})")),
              R"({"err":"This snippets folder no longer exists."})");
    EXPECT_EQ(session.ask(call("zelvo_clipboard_save_snippet", R"({"id":0,"title":"t"})")),
              refused_args("zelvo_clipboard_save_snippet", "missing field `body`"));

    const json::Value view = answer_of(session.ask(call("zelvo_clipboard_snippets")));
    EXPECT_EQ(keys_of(view), (std::vector<std::string>{"folders", "snippets", "maximumSnippets", "localValues"}));
    EXPECT_EQ(view["snippets"], json::Value::array({saved}));
    EXPECT_EQ(view["maximumSnippets"], 2000);
    EXPECT_EQ(view["localValues"].dump(),
              R"([{"placeholder":"data","label":"Data de hoje"},{"placeholder":"hora","label":"Hora actual"},)"
              R"({"placeholder":"data_hora","label":"Data e hora"}])");

    // A blank value counts as missing. Only "nome" is reported, because "data" is one of the
    // values the program fills in itself.
    EXPECT_EQ(session.ask(call("zelvo_clipboard_fill_snippet", R"({"snippetId":1,"values":{"nome":" "}})")),
              R"({"ok":{"outcome":"missing","fields":["nome"]}})");
    const json::Value ready =
        answer_of(session.ask(call("zelvo_clipboard_fill_snippet", R"([1,{"nome":"Ana","data":"x"}])")));
    EXPECT_EQ(keys_of(ready), (std::vector<std::string>{"outcome", "text"}));
    EXPECT_EQ(ready["outcome"], "ready");
    // The "x" sent for "data" is not used: the local date takes its place. Only the leading "20"
    // of the year is compared, since the rest changes from day to day.
    EXPECT_TRUE(ready["text"].get<std::string>().starts_with("Olá Ana, 20")) << ready.dump();
    EXPECT_EQ(session.ask(call("zelvo_clipboard_fill_snippet", R"({"snippetId":1,"values":{"nome":1}})"))
                  .find(R"({"err":"invalid args)"),
              0U);

    const json::Value exported = answer_of(session.ask(call("zelvo_clipboard_export_snippets")));
    EXPECT_EQ(exported["appId"], "com.zelvo.clipboard");
    EXPECT_EQ(exported["collections"][0]["records"][0]["title"], "Saudação");
    // Answers with the number of snippets left, here none.
    EXPECT_EQ(session.ask(call("zelvo_clipboard_delete_snippet", R"({"snippetId":1})")), R"({"ok":0})");
    EXPECT_EQ(session.ask(call("zelvo_clipboard_delete_snippet", R"([1])")),
              R"({"err":"This snippet no longer exists."})");
    EXPECT_EQ(session.ask(call("zelvo_clipboard_fill_snippet", R"({"snippetId":1})")),
              R"({"err":"This snippet no longer exists."})");
    // The answer names the collections that were loaded. The snippet then returns with its old id
    // and both times, equal to what was saved first.
    EXPECT_EQ(
        session.ask(call("zelvo_clipboard_import_snippets", json::Value::object({{"snapshot", exported}}).dump())),
        R"({"ok":["snippets","folders"]})");
    EXPECT_EQ(answer_of(session.ask(call("zelvo_clipboard_snippets")))["snippets"], json::Value::array({saved}));
    // Only the app id differs from the accepted snapshot, so the refusal can have no other cause.
    json::Value foreign = exported;
    foreign["appId"] = "com.zelvo.focus";
    EXPECT_EQ(session.ask(call("zelvo_clipboard_import_snippets", json::Value::object({{"snapshot", foreign}}).dump())),
              R"({"err":"This data belongs to another Zelvo app and was not loaded."})");
    // Snapshots whose snippets do not all read, share an id, or are none: refused whole.
    const auto with_snippets = [&](json::Value records) {
        json::Value snapshot = exported;
        snapshot["collections"][0]["records"] = std::move(records);
        // Each bad snapshot also carries a valid new folder. If an import loaded the folders
        // before refusing the snippets, "nova" would show up in the comparison at the end.
        snapshot["collections"][1]["records"] = json::Value::array({{{"id", 9}, {"name", "nova"}}});
        return call("zelvo_clipboard_import_snippets", json::Value::object({{"snapshot", snapshot}}).dump());
    };
    const json::Value stored = exported["collections"][0]["records"][0];
    const json::Value before = answer_of(session.ask(call("zelvo_clipboard_snippets")));
    // Records are counted from 1 in the message, so the second of the two is "Record 2".
    EXPECT_EQ(session.ask(with_snippets({stored, {{"id", 2}, {"oops", 1}}})),
              R"({"err":"Record 2 of “snippets” is not a valid record of this app; nothing was imported."})");
    EXPECT_EQ(session.ask(with_snippets({stored, stored})),
              R"({"err":"The identifier “1” appears more than once in “snippets”; nothing was imported."})");
    // An empty collection is refused because one snippet is stored at this point; it must not wipe
    // what is there.
    EXPECT_EQ(session.ask(with_snippets(json::Value::array())),
              R"({"err":"The import would empty “snippets” (records stored now: 1); nothing was imported."})");
    EXPECT_EQ(answer_of(session.ask(call("zelvo_clipboard_snippets"))), before);
    EXPECT_EQ(session.finish(), 0);
}

}  // namespace
}  // namespace zelvo::apps::clipboard
