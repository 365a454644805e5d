// The editor's commands through the real zelvo-invoke, on a data folder of the test's own.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "modules/editor/recent_files.hpp"
#include "support/invoke_session.hpp"
#include "support/test_support.hpp"

namespace zelvo::editor {
namespace {

using Json = nlohmann::ordered_json;

// Builds one request line. The ordered JSON type keeps insertion order, so `cmd` comes before
// `args`, and a command without arguments still carries an empty object:
// `{"cmd":"editor_session_status","args":{}}`.
std::string call(std::string_view command, const Json& args = Json::object()) {
    return Json{{"cmd", command}, {"args", args}}.dump();
}

TEST(EditorInvoke, TheSessionAndRecentCommandsAnswerWithTheirTexts) {
    zelvo::testing::TempDir data;
    zelvo::testing::InvokeSession hub(data.path(), {});
    // The locale has to be set before any refusal is compared, because the texts expected below
    // are the English ones.
    EXPECT_EQ(hub.ask(call("set_backend_locale", {{"tag", "en-US"}})), R"({"ok":true})");

    const Json created = Json::parse(hub.ask(call("editor_create_session", {{"kind", "sheet"}})))["ok"];
    const std::string token = created["token"];
    // Comparing dumps of ordered JSON pins the key order as well as the values. The token and the
    // document id differ on each run, so they are copied from the answer and only their place is
    // checked.
    EXPECT_EQ(created.dump(), Json({{"token", token},
                                    {"kind", "sheet"},
                                    {"format", "native"},
                                    {"documentId", created["documentId"]},
                                    {"fileName", nullptr},
                                    {"hasDestination", false},
                                    {"readOnly", false},
                                    {"revision", 0},
                                    {"savedRevision", 0},
                                    {"lastAutosaveRevision", 0}})
                                  .dump());
    // A kind is also accepted as an object with a null value, and is answered as the plain string.
    // This second session stays open and unedited, which is why the status below counts two open
    // but one dirty.
    EXPECT_EQ(Json::parse(hub.ask(call("editor_create_session", {{"kind", {{"pdf", nullptr}}}})))["ok"]["kind"], "pdf");
    EXPECT_EQ(hub.ask(call("editor_mark_session_edited", {{"token", token}, {"kind", "document"}})),
              R"({"err":"This session belongs to another kind of editor file"})");
    // The answer is 1 and not 2, so the refused mark above did not move the counter.
    EXPECT_EQ(Json::parse(
                  hub.ask(call("editor_mark_session_edited", {{"token", token}, {"kind", "sheet"}})))["ok"]["revision"],
              1);
    EXPECT_EQ(Json::parse(hub.ask(call("editor_describe_session", {{"token", token}})))["ok"]["revision"], 1);
    const Json status = Json::parse(hub.ask(call("editor_session_status")))["ok"];
    EXPECT_EQ(status["openCount"], 2);
    ASSERT_EQ(status["dirty"].size(), 1u);
    EXPECT_EQ(status["dirty"][0]["token"], token);
    // Unsaved edits do not stop a close.
    EXPECT_EQ(hub.ask(call("editor_close_session", {{"token", token}})), R"({"ok":null})");
    EXPECT_EQ(hub.ask(call("editor_close_session", {{"token", token}})),
              R"({"err":"The editor session does not exist or was already closed"})");
    // The first eight characters are exactly `{"err":"`, so this asks for a refusal without fixing
    // its text.
    EXPECT_EQ(hub.ask(call("editor_create_session", {{"kind", "novel"}})).substr(0, 8), R"({"err":")");

    EXPECT_EQ(hub.ask(call("editor_list_recent_files")), R"({"ok":[]})");
    EXPECT_EQ(hub.ask(call("editor_forget_recent_file", {{"recentId", std::string(64, 'a')}})),
              R"({"err":"This recent file is no longer in the list"})");
    EXPECT_EQ(hub.finish(), 0);
    // Checked once the session has finished: open sessions, an empty list and a failed forget
    // leave no editor folder behind.
    EXPECT_FALSE(std::filesystem::exists(data / "editor"));
}

TEST(EditorInvoke, ListsAndForgetsWhatTheRecentFileHolds) {
    zelvo::testing::TempDir data;
    // The file must exist on disk for the list to answer `stillPresent` as true.
    zelvo::testing::write_text(data / "a.zdoc", "x");
    // Writes into the folder that the session below reads, and does so before that session starts.
    RecentList seeded(data / "editor");
    ASSERT_TRUE(seeded.record(data / "a.zdoc", EditorKind::Slides, DocumentForm::Native, "2026-12-19T12:00:00Z"));
    const std::string id = recent_id_of(data / "a.zdoc");

    zelvo::testing::InvokeSession hub(data.path(), {});
    EXPECT_EQ(
        hub.ask(call("editor_list_recent_files")),
        R"({"ok":[{"recentId":")" + id +
            R"(","kind":"slides","format":"native","fileName":"a.zdoc","openedAtUtc":"2026-12-19T12:00:00Z","stillPresent":true}]})");
    EXPECT_EQ(hub.ask(call("editor_forget_recent_file", {{"recentId", id}})), R"({"ok":null})");
    EXPECT_EQ(hub.ask(call("editor_list_recent_files")), R"({"ok":[]})");
    // A lone brace is not valid JSON. The file is replaced while the session runs, so the refusal
    // that follows shows the list being read from disk again.
    zelvo::testing::write_text(data / "editor" / "recent.json", "{");
    // This session never set a locale, so the text comes in Portuguese.
    EXPECT_EQ(hub.ask(call("editor_list_recent_files")), R"({"err":"os dados locais do editor estão danificados"})");
    EXPECT_EQ(hub.finish(), 0);
}

}  // namespace
}  // namespace zelvo::editor
