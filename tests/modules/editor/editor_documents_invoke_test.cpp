// Opening, saving, Save As and export through the real zelvo-invoke, the dialogs answered by
// queued dialog lines.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/encoding.hpp"
#include "editor_fixtures.hpp"
#include "modules/editor/native_container.hpp"
#include "support/invoke_session.hpp"
#include "support/program_run.hpp"
#include "support/test_support.hpp"

namespace zelvo::editor {
namespace {

using Json = nlohmann::ordered_json;

std::string command(std::string_view name, const Json& args = Json::object()) {
    return Json{{"cmd", name}, {"args", args}}.dump();
}
std::string dialog_line(const Json& paths) { return Json{{"dialog", paths}}.dump(); }

Json answer_of(zelvo::testing::InvokeSession& hub, const std::string& line) { return Json::parse(hub.ask(line)); }

std::string base64_of(std::string_view bytes) { return encode_base64(bytes_of(bytes)); }

Json save_args(const Json& session, const std::string& content) {
    return {{"token", session["token"]},
            {"kind", session["kind"]},
            {"expectedRevision", session["revision"]},
            {"content", content},
            {"assets", Json::array({{{"mime", "image/png"}, {"base64", base64_of(testing::png_bytes)}}})}};
}

TEST(EditorDocumentsInvoke, ADocumentIsSavedAsOpenedAgainAndExported) {
    zelvo::testing::TempDir data;
    zelvo::testing::TempDir files;
    zelvo::testing::write_text(files / "notes.MARKDOWN", "# Olá");
    zelvo::testing::InvokeSession hub(data.path(), {});

    // An imported file opens as itself, and must be saved under a new name.
    EXPECT_EQ(hub.ask(dialog_line({(files / "notes.MARKDOWN").string()})), R"({"ok":null})");
    const Json opened = answer_of(hub, command("editor_open_file", {{"kind", "document"}}))["ok"];
    EXPECT_EQ(opened["payload"].dump(),
              Json({{"source", "imported"}, {"format", "md"}, {"base64", base64_of("# Olá")}}).dump());
    EXPECT_EQ(opened["session"]["format"], "imported");
    EXPECT_EQ(opened["session"]["documentId"], sha256_hex("# Olá"));
    EXPECT_EQ(hub.ask(command("editor_save_session", save_args(opened["session"], "{}"))),
              R"({"err":"o ficheiro importado é preservado; usa Guardar como para criar um ficheiro Zelvo"})");

    // Save As: a cancel, a destination of another kind, then the right one.
    EXPECT_EQ(hub.ask(dialog_line(nullptr)), R"({"ok":null})");
    EXPECT_EQ(hub.ask(command("editor_save_session_as", save_args(opened["session"], "{}"))), R"({"ok":null})");
    EXPECT_EQ(hub.ask(dialog_line({(files / "notes.zsheet").string()})), R"({"ok":null})");
    EXPECT_EQ(hub.ask(command("editor_save_session_as", save_args(opened["session"], "{}"))),
              R"({"err":"o destino escolhido não corresponde ao tipo deste ficheiro"})");
    EXPECT_EQ(hub.ask(dialog_line({(files / "notes.ZDOC").string()})), R"({"ok":null})");
    const Json saved =
        answer_of(hub, command("editor_save_session_as", save_args(opened["session"], R"({"a":1})")))["ok"];
    EXPECT_EQ(saved["format"], "native");
    EXPECT_EQ(saved["fileName"], "notes.ZDOC");
    EXPECT_EQ(saved["revision"], 1);
    EXPECT_EQ(saved["savedRevision"], 1);
    EXPECT_EQ(zelvo::testing::run_program({"unzip", "-tq", (files / "notes.ZDOC").string()}).exit_code, 0);
    EXPECT_EQ(zelvo::testing::read_text(files / "notes.MARKDOWN"), "# Olá");

    // A plain save now works, and the file reads back as saved.
    const Json resaved = answer_of(hub, command("editor_save_session", save_args(saved, R"({"a":2})")))["ok"];
    EXPECT_EQ(resaved["revision"], 2);
    const Json listed = answer_of(hub, command("editor_list_recent_files"))["ok"];
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]["fileName"], "notes.ZDOC");
    const Json reopened = answer_of(hub, command("editor_open_recent", {{"recentId", listed[0]["recentId"]}}))["ok"];
    EXPECT_EQ(reopened["payload"]["source"], "native");
    EXPECT_EQ(reopened["payload"]["content"], R"({"a":2})");
    EXPECT_EQ(reopened["payload"]["manifest"]["documentId"], sha256_hex("# Olá"));
    EXPECT_EQ(reopened["payload"]["manifest"]["createdAt"], reopened["payload"]["manifest"]["updatedAt"]);
    EXPECT_EQ(reopened["payload"]["assets"][0]["base64"], base64_of(testing::png_bytes));

    // Export: the format's extension only, and nothing in the recent list.
    const Json pdf{{"format", "jpeg"}, {"suggestedName", "Relatório final.docx"}, {"base64", base64_of("JPEG")}};
    EXPECT_EQ(hub.ask(dialog_line({(files / "Relatório final.jpeg").string()})), R"({"ok":null})");
    EXPECT_EQ(hub.ask(command("editor_export_file", pdf)),
              R"({"err":"o destino escolhido não corresponde ao tipo deste ficheiro"})");
    EXPECT_EQ(hub.ask(dialog_line({(files / "Relatório final.JPG").string()})), R"({"ok":null})");
    EXPECT_EQ(hub.ask(command("editor_export_file", pdf)), R"({"ok":"Relatório final.JPG"})");
    EXPECT_EQ(zelvo::testing::read_text(files / "Relatório final.JPG"), "JPEG");
    EXPECT_EQ(hub.ask(command("editor_export_file", {{"format", "txt"}, {"suggestedName", ""}, {"base64", ""}})),
              R"({"err":"o conteúdo enviado pelo editor é inválido"})");
    EXPECT_EQ(hub.ask(command("editor_export_file", {{"format", "txt"}, {"suggestedName", ""}, {"base64", "QQ"}})),
              R"({"err":"o conteúdo enviado pelo editor é inválido"})");
    EXPECT_EQ(answer_of(hub, command("editor_list_recent_files"))["ok"].size(), 2u);
    EXPECT_EQ(hub.finish(), 0);
}

TEST(EditorDocumentsInvoke, OpeningRefusesWithTheTextOfEachFault) {
    zelvo::testing::TempDir data;
    zelvo::testing::TempDir files;
    zelvo::testing::write_text(files / "deck.pptx", "x");
    zelvo::testing::write_text(files / "sheet.zdoc", "not a container");
    std::filesystem::create_directories(files / "folder.docx");
    auto schema_two = write_native_container(testing::sample_document(), "0.4.0");
    ASSERT_TRUE(schema_two.has_value());
    zelvo::testing::write_text(files / "a.zsheet", *schema_two);
    const struct {
        Json dialog;
        std::string answer;
    } cases[] = {
        {Json::array({(files / "missing.DOCM").string()}),
         R"({"err":"ficheiros com macros não são abertos pelo Zelvo Editor"})"},
        {Json::array({(files / "deck.pptx").string()}),
         R"({"err":"este tipo de ficheiro não é suportado pelo Zelvo Editor"})"},
        {Json::array({(files / "folder.docx").string()}), R"({"err":"não foi possível ler o ficheiro escolhido"})"},
        {Json::array({(files / "sheet.zdoc").string()}), R"({"err":"este ficheiro não é um contentor Zelvo válido"})"},
        {Json::array({(files / "a.zsheet").string()}),
         R"({"err":"este contentor pertence a outro tipo de ficheiro do editor"})"},
        {Json::array({Json{{"url", "smb://server/a.docx"}}}), R"({"err":"The chosen file is not a valid path"})"},
        {Json::array({Json{{"url", "file://localhost" + (files / "deck.pptx").string()}}}),
         R"({"err":"este tipo de ficheiro não é suportado pelo Zelvo Editor"})"},
        {nullptr, R"({"ok":null})"},
    };
    zelvo::testing::InvokeSession hub(data.path(), {});
    EXPECT_EQ(hub.ask(command("set_backend_locale", {{"tag", "en-US"}})), R"({"ok":true})");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dialog.dump());
        EXPECT_EQ(hub.ask(dialog_line(c.dialog)), R"({"ok":null})");
        EXPECT_EQ(hub.ask(command("editor_open_file")), c.answer);
    }
    EXPECT_EQ(answer_of(hub, command("editor_session_status"))["ok"]["openCount"], 0);
    EXPECT_EQ(hub.finish(), 0);
}

TEST(EditorDocumentsInvoke, RecoveryCopiesAreWrittenListedReadAndDiscarded) {
    zelvo::testing::TempDir data;
    zelvo::testing::InvokeSession hub(data.path(), {});
    const Json session = answer_of(hub, command("editor_create_session", {{"kind", "slides"}}))["ok"];
    const Json write{
        {"token", session["token"]}, {"kind", "slides"}, {"expectedRevision", 0}, {"content", "{\"s\":1}"}};
    EXPECT_EQ(answer_of(hub, command("editor_write_recovery_snapshot", write))["ok"]["lastAutosaveRevision"], 0);
    const Json listed = answer_of(hub, command("editor_list_recovery_snapshots"))["ok"];
    ASSERT_EQ(listed.size(), 1u);
    const std::string id = session["documentId"].get<std::string>() + "-00000000000000000000";
    EXPECT_EQ(listed[0]["recoveryId"], id);
    EXPECT_EQ(listed[0]["originFileName"], nullptr);
    EXPECT_EQ(listed[0]["contentBytes"], 7);
    EXPECT_EQ(answer_of(hub, command("editor_read_recovery_snapshot", {{"recoveryId", id}}))["ok"]["content"],
              "{\"s\":1}");
    EXPECT_EQ(hub.ask(command("editor_discard_recovery_snapshot", {{"recoveryId", id}})), R"({"ok":null})");
    EXPECT_EQ(hub.ask(command("editor_read_recovery_snapshot", {{"recoveryId", id}})),
              R"({"err":"esta cópia de recuperação já não existe"})");
    EXPECT_EQ(hub.finish(), 0);
}

}  // namespace
}  // namespace zelvo::editor
