// Opening, saving, Save As and export through the real zelvo-invoke, the dialogs answered by
// queued dialog lines; and an export through the dispatcher over a broken intent bus.
#include <future>
#include <map>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "apps/shared/intent/intent.hpp"
#include "core/encoding.hpp"
#include "editor_fixtures.hpp"
#include "hub/dispatcher.hpp"
#include "hub/runtime.hpp"
#include "modules/editor/editor.hpp"
#include "modules/editor/editor_authority.hpp"
#include "modules/editor/editor_documents.hpp"
#include "modules/editor/native_container.hpp"
#include "platform/sim/fake_dialogs.hpp"
#include "shell/headless_host.hpp"
#include "support/invoke_session.hpp"
#include "support/program_run.hpp"
#include "support/test_support.hpp"

namespace zelvo::editor {
namespace {

using Json = nlohmann::ordered_json;

// Arguments default to an empty object and not to null, so commands without arguments can be sent
// by name alone.
std::string command(std::string_view name, const Json& args = Json::object()) {
    return Json{{"cmd", name}, {"args", args}}.dump();
}
// `paths` is a list of chosen paths, or null for a dialog that is cancelled. The line has to be
// sent before the command that opens the dialog, and is itself answered with ok and null.
std::string dialog_line(const Json& paths) { return Json{{"dialog", paths}}.dump(); }

// Parsing throws on an answer that is not JSON, which fails the test there instead of at some
// later lookup.
Json answer_of(zelvo::testing::InvokeSession& hub, const std::string& line) { return Json::parse(hub.ask(line)); }

std::string base64_of(std::string_view bytes) { return encode_base64(bytes_of(bytes)); }

// The sample document written as a container at `path`: its bytes.
std::string write_sample(const std::filesystem::path& path) {
    // A failed write is recorded by EXPECT and the helper carries on with an empty string, so the
    // missing value is never dereferenced.
    const auto bytes = write_native_container(testing::sample_document(), "0.4.0");
    EXPECT_TRUE(bytes.has_value());
    zelvo::testing::write_text(path, bytes.value_or(""));
    return bytes.value_or("");
}

// Token, kind and revision come from the session passed in. A save moves the revision on, so the
// next call must be given the session that the last save returned; a refused save leaves the old
// one usable.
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
    // The upper-case extension shows that the format is found whatever the case: the session below
    // reports "md".
    zelvo::testing::write_text(files / "notes.MARKDOWN", "# Olá");
    zelvo::testing::InvokeSession hub(data.path(), {});

    // An imported file opens as itself, and must be saved under a new name.
    EXPECT_EQ(hub.ask(dialog_line({(files / "notes.MARKDOWN").string()})), R"({"ok":null})");
    const Json opened = answer_of(hub, command("editor_open_file", {{"kind", "document"}}))["ok"];
    EXPECT_EQ(opened["payload"].dump(),
              Json({{"source", "imported"}, {"format", "md"}, {"base64", base64_of("# Olá")}}).dump());
    EXPECT_EQ(opened["session"]["format"], "imported");
    // An imported file has no id of its own, so it gets the SHA-256 of its bytes. The container
    // made from it by Save As keeps that id, as the reopened manifest shows further down.
    EXPECT_EQ(opened["session"]["documentId"], sha256_hex("# Olá"));
    EXPECT_EQ(hub.ask(command("editor_save_session", save_args(opened["session"], "{}"))),
              R"({"err":"o ficheiro importado é preservado; usa Guardar como para criar um ficheiro Zelvo"})");

    // Save As: a cancel, a destination of another kind, then the right one.
    EXPECT_EQ(hub.ask(dialog_line(nullptr)), R"({"ok":null})");
    // The cancelled dialog gives null and leaves the session unchanged, so the same session
    // arguments serve for the two attempts that follow.
    EXPECT_EQ(hub.ask(command("editor_save_session_as", save_args(opened["session"], "{}"))), R"({"ok":null})");
    // A .zsheet name does not fit a session of kind "document", so the destination is refused even
    // though nothing exists there yet.
    EXPECT_EQ(hub.ask(dialog_line({(files / "notes.zsheet").string()})), R"({"ok":null})");
    EXPECT_EQ(hub.ask(command("editor_save_session_as", save_args(opened["session"], "{}"))),
              R"({"err":"o destino escolhido não corresponde ao tipo deste ficheiro"})");
    EXPECT_EQ(hub.ask(dialog_line({(files / "notes.ZDOC").string()})), R"({"ok":null})");
    const Json saved =
        answer_of(hub, command("editor_save_session_as", save_args(opened["session"], R"({"a":1})")))["ok"];
    // Save As turns the imported session into a native one, which is what lets the plain save
    // below succeed where it was refused before.
    EXPECT_EQ(saved["format"], "native");
    EXPECT_EQ(saved["fileName"], "notes.ZDOC");
    EXPECT_EQ(saved["revision"], 1);
    EXPECT_EQ(saved["savedRevision"], 1);
    // The container is a zip archive; `unzip -t` reads every entry and exits with 0 when their
    // checksums hold.
    EXPECT_EQ(zelvo::testing::run_program({"unzip", "-tq", (files / "notes.ZDOC").string()}).exit_code, 0);
    EXPECT_EQ(zelvo::testing::read_text(files / "notes.MARKDOWN"), "# Olá");

    // A plain save now works, and the file reads back as saved.
    const Json resaved = answer_of(hub, command("editor_save_session", save_args(saved, R"({"a":2})")))["ok"];
    EXPECT_EQ(resaved["revision"], 2);
    const Json listed = answer_of(hub, command("editor_list_recent_files"))["ok"];
    // One entry for the imported file and one for the container, the latest first. Saving the
    // container a second time moved its revision but added no entry.
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]["fileName"], "notes.ZDOC");
    // Opening by recentId needs no dialog, so none is queued for it.
    const Json reopened = answer_of(hub, command("editor_open_recent", {{"recentId", listed[0]["recentId"]}}))["ok"];
    EXPECT_EQ(reopened["payload"]["source"], "native");
    EXPECT_EQ(reopened["payload"]["content"], R"({"a":2})");
    // The id is still the hash of the markdown the document came from, not of the content saved
    // since.
    EXPECT_EQ(reopened["payload"]["manifest"]["documentId"], sha256_hex("# Olá"));
    EXPECT_EQ(reopened["payload"]["manifest"]["createdAt"], reopened["payload"]["manifest"]["updatedAt"]);
    EXPECT_EQ(reopened["payload"]["assets"][0]["base64"], base64_of(testing::png_bytes));

    // Export: the format's extension only, and nothing in the recent list.
    const Json pdf{{"format", "jpeg"}, {"suggestedName", "Relatório final.docx"}, {"base64", base64_of("JPEG")}};
    // The format is called "jpeg", but the name must end in "jpg", in upper or lower case: ".jpeg"
    // is refused and ".JPG" is accepted and kept as typed.
    EXPECT_EQ(hub.ask(dialog_line({(files / "Relatório final.jpeg").string()})), R"({"ok":null})");
    EXPECT_EQ(hub.ask(command("editor_export_file", pdf)),
              R"({"err":"o destino escolhido não corresponde ao tipo deste ficheiro"})");
    EXPECT_EQ(hub.ask(dialog_line({(files / "Relatório final.JPG").string()})), R"({"ok":null})");
    // The answer is the file's name alone, without its folder.
    EXPECT_EQ(hub.ask(command("editor_export_file", pdf)), R"({"ok":"Relatório final.JPG"})");
    EXPECT_EQ(zelvo::testing::read_text(files / "Relatório final.JPG"), "JPEG");
    EXPECT_EQ(hub.ask(command("editor_export_file", {{"format", "txt"}, {"suggestedName", ""}, {"base64", ""}})),
              R"({"err":"o conteúdo enviado pelo editor é inválido"})");
    // "QQ" is "QQ==" without its padding. As in batches, unpadded and empty payloads are both
    // refused as invalid content.
    EXPECT_EQ(hub.ask(command("editor_export_file", {{"format", "txt"}, {"suggestedName", ""}, {"base64", "QQ"}})),
              R"({"err":"o conteúdo enviado pelo editor é inválido"})");
    // Still the two entries from before: the export that succeeded was not added.
    EXPECT_EQ(answer_of(hub, command("editor_list_recent_files"))["ok"].size(), 2u);
    EXPECT_EQ(hub.finish(), 0);
}

// An open hands every asset of a container over with its own record: its id, its type and
// its bytes in base64 stay together, whatever their number; past 8 MiB of assets they are
// encoded side by side.
TEST(EditorDocumentsInvoke, AnOpenKeepsEachAssetWithItsRecord) {
    zelvo::testing::TempDir data;
    zelvo::testing::TempDir files;
    NativeDocument document = testing::sample_document();
    std::uint32_t x = 1;
    // The marks run from 'a' to 'g', so seven assets of 1.25 MiB are added. Their 8.75 MiB take
    // the answer past the 8 MiB from which assets are encoded side by side.
    for (char mark = 'a'; mark < 'h'; ++mark) {
        std::string filler(std::size_t{5} << 18, '\0');  // 1.25 MiB that do not compress, as a photograph's
        // The top byte of a linear congruential generator, whose unsigned arithmetic wraps without
        // undefined behaviour. `x` carries over from one asset to the next, so the fillers differ
        // and so do the ids hashed from them.
        for (char& c : filler) c = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
        // 'a' is 97, an odd number, so the types alternate starting with JPEG: an asset paired
        // with its neighbour's record would show a wrong type. Each filler follows the opening
        // bytes of its own type.
        document.assets.push_back(mark % 2 == 0 ? AssetBytes{"image/png", testing::png_bytes + filler}
                                                : AssetBytes{"image/jpeg", testing::jpeg_bytes + filler});
    }
    zelvo::testing::write_text(files / "album.zdoc", write_native_container(document, "0.4.0").value());
    zelvo::testing::InvokeSession hub(data.path(), {});
    EXPECT_EQ(hub.ask(dialog_line({(files / "album.zdoc").string()})), R"({"ok":null})");
    const Json answer = answer_of(hub, command("editor_open_file", {{"kind", "document"}}));
    ASSERT_TRUE(answer.contains("ok")) << answer.dump().substr(0, 300);
    const Json& assets = answer["ok"]["payload"]["assets"];
    // Keyed by id, so the comparison does not depend on the order in which the answer lists the
    // assets.
    std::map<std::string, std::pair<std::string, std::string>> opened;  // id: mime and base64
    for (const Json& asset : assets) opened[asset["id"]] = {asset["mime"], asset["base64"]};
    std::map<std::string, std::pair<std::string, std::string>> stored;
    // The expected ids are computed here from the bytes, since an asset's id is the SHA-256 of its
    // content. This loop also covers the assets the sample document already had.
    for (const AssetBytes& asset : document.assets)
        stored[sha256_hex(asset.bytes)] = {asset.mime, base64_of(asset.bytes)};
    EXPECT_TRUE(opened == stored);  // maps of megabytes of base64: not printed
}

// An opened file is saved back over itself in its own format, from the page's export of the
// content in that format; it stays the session's file, imported, and clean.
TEST(EditorDocumentsInvoke, AnOpenedFileIsSavedBackInItsOwnFormat) {
    zelvo::testing::TempDir data;
    zelvo::testing::TempDir files;
    // Not a real docx: an imported file is handed over as bytes, so short texts are enough to tell
    // which version is on disk.
    zelvo::testing::write_text(files / "Carta.docx", "DOCX-1");
    write_sample(files / "nota.zdoc");
    zelvo::testing::InvokeSession hub(data.path(), {});
    // Queues the dialog's answer and then opens, in that order. The session is returned by value,
    // so it outlives the parsed answer it is taken from.
    const auto open = [&](const std::filesystem::path& path) {
        EXPECT_EQ(hub.ask(dialog_line({path.string()})), R"({"ok":null})");
        return answer_of(hub, command("editor_open_file", {{"kind", "document"}}))["ok"]["session"];
    };
    // Builds the request without sending it, so that each call below can choose which session, and
    // so which revision, it goes with.
    const auto back = [](const Json& session, std::string_view format, std::string_view bytes) {
        return command("editor_save_session_back", {{"token", session["token"]},
                                                    {"kind", session["kind"]},
                                                    {"expectedRevision", session["revision"]},
                                                    {"format", format},
                                                    {"base64", base64_of(bytes)}});
    };
    const Json opened = open(files / "Carta.docx");
    const std::string mismatch = R"({"err":"o destino escolhido não corresponde ao tipo deste ficheiro"})";
    // The format must match the extension of the opened file. Markdown for a .docx is refused
    // before anything is written, as the next line checks.
    EXPECT_EQ(hub.ask(back(opened, "md", "# outro")), mismatch);
    EXPECT_EQ(zelvo::testing::read_text(files / "Carta.docx"), "DOCX-1");

    // Marking the session as edited returns it with its current revision, which is the one the
    // save has to quote.
    const Json edited =
        answer_of(hub, command("editor_mark_session_edited", {{"token", opened["token"]}, {"kind", "document"}}))["ok"];
    const Json saved = answer_of(hub, back(edited, "docx", "DOCX-2"))["ok"];
    EXPECT_EQ(zelvo::testing::read_text(files / "Carta.docx"), "DOCX-2");
    EXPECT_EQ(saved["format"], "imported");
    EXPECT_EQ(saved["fileName"], "Carta.docx");
    // Equal revisions are what makes the session clean: nothing has been edited since the save.
    EXPECT_EQ(saved["savedRevision"], saved["revision"]);
    const Json again = answer_of(hub, back(saved, "docx", "DOCX-3"))["ok"];
    // No edit was marked between the two saves, yet the revision goes up by one: each save back
    // counts as a step of its own.
    EXPECT_EQ(again["revision"], saved["revision"].get<int>() + 1) << again.dump();
    EXPECT_EQ(zelvo::testing::read_text(files / "Carta.docx"), "DOCX-3");
    EXPECT_EQ(answer_of(hub, command("editor_list_recent_files"))["ok"][0]["fileName"], "Carta.docx");

    // The editor's own files keep their own save.
    const Json native = open(files / "nota.zdoc");
    // The document is a container, so saving it back as an export is refused whatever format is
    // named.
    EXPECT_EQ(hub.ask(back(native, "docx", "DOCX")), mismatch);
    EXPECT_EQ(hub.finish(), 0);
}

// Another program changes the file between the open (or the last save) and the save: the
// save is refused with a text that offers Save As, and what that program left stays as it
// left it. A link at the file's name, or a folder swapped for a link, is never written
// through.
TEST(EditorDocumentsInvoke, ASaveNeverOverwritesWhatAnotherProgramWroteSince) {
    zelvo::testing::TempDir data;
    zelvo::testing::TempDir files;
    const std::string changed =
        R"({"err":"outro programa alterou, substituiu ou removeu este ficheiro desde que foi aberto ou guardado )"
        R"(pela última vez; para não perder nenhuma das versões, usa Guardar como"})";
    const std::string link = R"({"err":"o nome deste ficheiro é uma ligação simbólica e o Zelvo não grava através )"
                             R"(dela; usa Guardar como para guardar o documento noutro ficheiro"})";
    // In the last case the answer is the "changed" text and not the one about links: the file's
    // own name is no link, but the folder above it now leads to another file. In "opened through a
    // link" the other program does nothing, since the link alone is reason to refuse.
    const struct {
        const char* what;
        const char* opened;     // in the case's own folder
        bool saved_first;       // saved once before the other program runs
        const char* meanwhile;  // the other program, run in the case's folder
        const char* watched;    // the file whose bytes it leaves, which the refusal keeps
        std::string answer;
    } cases[] = {
        {"rewritten in place", "nota.zdoc", false, "printf outro > nota.zdoc", "nota.zdoc", changed},
        {"rewritten after a save", "nota.zdoc", true, "printf outro > nota.zdoc", "nota.zdoc", changed},
        {"replaced by a rename", "nota.zdoc", false, "printf outro > .t && mv .t nota.zdoc", "nota.zdoc", changed},
        {"removed", "nota.zdoc", false, "rm nota.zdoc", "nota.zdoc", changed},
        {"a docx replaced", "Carta.docx", false, "printf DOCX-outro > .t && mv .t Carta.docx", "Carta.docx", changed},
        {"a link put at the name", "nota.zdoc", false, "printf outro > alvo && ln -sf alvo nota.zdoc", "alvo", link},
        {"opened through a link", "ligacao.zdoc", false, "true", "nota.zdoc", link},
        {"a folder swapped for a link", "pasta/nota.zdoc", false,
         "mv pasta antiga && mkdir outra && printf outro > outra/nota.zdoc && ln -s outra pasta", "outra/nota.zdoc",
         changed},
    };
    zelvo::testing::InvokeSession hub(data.path(), {});
    // Fixed before the cases run, because the expected answers are compared as whole Portuguese
    // texts.
    EXPECT_EQ(hub.ask(command("set_backend_locale", {{"tag", "pt-PT"}})), R"({"ok":true})");
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a numbered folder of its own, so what one shell command moves or deletes
        // cannot affect the next case, although they share one hub.
        const std::filesystem::path folder = files / std::to_string(++number);
        std::filesystem::create_directories(folder / "pasta");
        write_sample(folder / "nota.zdoc");
        write_sample(folder / "pasta/nota.zdoc");
        // The target is relative and so resolves inside the case's folder, to the container
        // written above.
        std::filesystem::create_symlink("nota.zdoc", folder / "ligacao.zdoc");
        zelvo::testing::write_text(folder / "Carta.docx", "DOCX-1");
        EXPECT_EQ(hub.ask(dialog_line({(folder / c.opened).string()})), R"({"ok":null})");
        Json session = answer_of(hub, command("editor_open_file"))["ok"]["session"];
        const bool imported = session["format"] == "imported";
        // Captures `session` by reference, so after a first save it quotes the new revision. With
        // the old one, the second save could fail for a reason other than the changed file.
        const auto save = [&] {
            // Containers and imported files are saved by different commands, and both have to
            // notice the change.
            if (!imported) return hub.ask(command("editor_save_session", save_args(session, R"({"z":1})")));
            return hub.ask(command("editor_save_session_back", {{"token", session["token"]},
                                                                {"kind", session["kind"]},
                                                                {"expectedRevision", session["revision"]},
                                                                {"format", "docx"},
                                                                {"base64", base64_of("DOCX-2")}}));
        };
        if (c.saved_first) session = Json::parse(save())["ok"];
        // The `cd` lets the cases use relative names. The path is put in single quotes for the
        // shell, so it must not contain one itself.
        ASSERT_EQ(zelvo::testing::run_program({"sh", "-c", "cd '" + folder.string() + "' && " + c.meanwhile}).exit_code,
                  0);
        // Read after the other program has run and before the save, so it records what that
        // program left. For the removed file this is false, and the check after the save then
        // proves that the file was not created again.
        const bool present = std::filesystem::exists(folder / c.watched);
        const std::string left = present ? zelvo::testing::read_text(folder / c.watched) : "";
        EXPECT_EQ(save(), c.answer);
        EXPECT_EQ(std::filesystem::exists(folder / c.watched), present);
        if (present) {
            EXPECT_EQ(zelvo::testing::read_text(folder / c.watched), left);
        }
    }
    EXPECT_EQ(hub.finish(), 0);
}

TEST(EditorDocumentsInvoke, AnExportTheIntentBusCannotRecordStillSucceeds) {
    zelvo::testing::TempDir files;
    hub::StateRegistry states;
    hub::CommandRegistry commands;
    // Only the editor's commands are registered and only the two states managed below are
    // provided, so the export runs without the rest of the program.
    editor_descriptor.attach_commands(commands);
    auto bus = std::make_shared<apps::IntentBus>();
    // Broken before the command runs, so that the attempt to record the export is what fails.
    bus->poison_for_test();
    states.manage(bus);
    states.manage(std::make_shared<EditorFileAuthority>(files / "editor", "0.4.0"));
    auto dialogs = std::make_shared<platform::FakeDialogs>();
    // Queued ahead of the call, like the dialog lines of the other tests.
    dialogs->answer_next({files / "out.txt"});
    shell::HeadlessHost host(nullptr, dialogs);
    hub::Runtime runtime(1, 1);
    hub::AppHandle app(states, runtime, host, host);

    // The answer comes through a callback, so the promise carries it back to the test, which waits
    // for at most ten seconds instead of hanging.
    std::promise<hub::Settlement> settled;
    auto answer = settled.get_future();
    const Json args{{"format", "txt"}, {"suggestedName", "out"}, {"base64", base64_of("texto")}};
    hub::invoke(commands, app,
                hub::Invocation{"editor_export_file",
                                std::make_shared<const json::Value>(json::Value::parse(args.dump())), hub::CallOrigin{},
                                hub::AnswerChannel([&](hub::Settlement s) { settled.set_value(std::move(s)); })});
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const hub::Settlement settlement = answer.get();
    EXPECT_TRUE(settlement.ok);
    // The body is JSON text, so the file name comes with its quotes.
    EXPECT_EQ(std::get<std::string>(settlement.body), R"("out.txt")");
    EXPECT_EQ(zelvo::testing::read_text(files / "out.txt"), "texto");
    // Shows that the bus was indeed unusable. Without this check the test would also pass with a
    // working bus and prove nothing.
    EXPECT_FALSE(bus->editor_exports().has_value());
    runtime.shut_down();
}

TEST(EditorDocumentsInvoke, OpeningRefusesWithTheTextOfEachFault) {
    zelvo::testing::TempDir data;
    zelvo::testing::TempDir files;
    zelvo::testing::write_text(files / "deck.pptx", "x");
    zelvo::testing::write_text(files / "sheet.zdoc", "not a container");
    std::filesystem::create_directories(files / "folder.docx");
    auto schema_two = write_native_container(testing::sample_document(), "0.4.0");
    ASSERT_TRUE(schema_two.has_value());
    // The container holds a document but gets the extension of a sheet, so it is well formed and
    // is refused for its kind alone.
    zelvo::testing::write_text(files / "a.zsheet", *schema_two);
    zelvo::testing::write_text(files / "future.zdoc", testing::container(testing::manifest_for("{}", "[]", "2"), "{}"));
    // A file of a few MiB whose images expand past what one open hands over.
    std::vector<std::string> images;
    // Each image is as large as one asset may be, so none is refused by itself and it is the sum
    // that passes the limit. The differing seeds make them four distinct images.
    for (std::uint32_t seed = 1; seed <= 4; ++seed) images.push_back(testing::compressible_png(max_asset_bytes, seed));
    zelvo::testing::write_text(files / "images.zdoc", testing::container_of_pngs(std::move(images)));
    // Sparse files of zeros at and one byte above each cap: at the cap the file is read.
    const auto sized = [&](const char* name, std::uintmax_t size) {
        // The file has to exist before resize_file can extend it. The added part reads as zeros
        // and need not take up disk space.
        zelvo::testing::write_text(files / name, "");
        std::filesystem::resize_file(files / name, size);
        return Json::array({(files / name).string()});
    };
    const std::string too_large = R"({"err":"The file exceeds the largest supported size"})";
    const struct {
        Json dialog;
        std::string answer;
        bool opens = false;  // the answer only begins so
    } cases[] = {
        {sized("cap.md", max_imported_bytes), R"({"ok":{"session":{"token":")", true},
        {sized("over.md", max_imported_bytes + 1), too_large},
        {sized("cap.zdoc", max_container_bytes), R"({"err":"This file is not a valid Zelvo container"})"},
        {sized("over.zdoc", max_container_bytes + 1), too_large},
        {Json::array({(files / "future.zdoc").string()}),
         R"x({"err":"This file was created by a newer version of Zelvo (schema 2)"})x"},
        {Json::array({(files / "images.zdoc").string()}),
         R"({"err":"The container exceeds the largest supported size"})"},
        {Json::array({(files / "missing.DOCM").string()}),
         R"({"err":"Files with macros are not opened by Zelvo Editor"})"},
        {Json::array({(files / "deck.pptx").string()}),
         R"({"err":"This kind of file is not supported by Zelvo Editor"})"},
        {Json::array({(files / "folder.docx").string()}), R"({"err":"The chosen file could not be read"})"},
        {Json::array({(files / "sheet.zdoc").string()}), R"({"err":"This file is not a valid Zelvo container"})"},
        {Json::array({(files / "a.zsheet").string()}),
         R"({"err":"This container belongs to another kind of editor file"})"},
        {Json::array({Json{{"url", "smb://server/a.docx"}}}), R"({"err":"The chosen file is not a valid path"})"},
        {Json::array({Json{{"url", "file://localhost" + (files / "deck.pptx").string()}}}),
         R"({"err":"This kind of file is not supported by Zelvo Editor"})"},
        {nullptr, R"({"ok":null})"},
    };
    zelvo::testing::InvokeSession hub(data.path(), {});
    EXPECT_EQ(hub.ask(command("set_backend_locale", {{"tag", "en-US"}})), R"({"ok":true})");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dialog.dump());
        EXPECT_EQ(hub.ask(dialog_line(c.dialog)), R"({"ok":null})");
        const std::string answer = hub.ask(command("editor_open_file"));
        // The document that opens has a token that cannot be known beforehand, so its answer is
        // compared up to where the token begins.
        EXPECT_EQ(c.opens ? answer.substr(0, c.answer.size()) : answer, c.answer);
    }
    // Of all the cases just cap.md opens; the refusals and the cancelled dialog leave no session
    // behind.
    EXPECT_EQ(answer_of(hub, command("editor_session_status"))["ok"]["openCount"], 1);
    EXPECT_EQ(hub.finish(), 0);
}

TEST(EditorDocumentsInvoke, ASaveRefusesBadAssetsAndLeavesTheFileAsItWas) {
    zelvo::testing::TempDir data;
    zelvo::testing::TempDir files;
    const std::string original = write_sample(files / "doc.zdoc");
    zelvo::testing::InvokeSession hub(data.path(), {});
    EXPECT_EQ(hub.ask(dialog_line({(files / "doc.zdoc").string()})), R"({"ok":null})");
    const Json session = answer_of(hub, command("editor_open_file"))["ok"]["session"];

    const auto assets = [](std::size_t count, const std::string& base64) {
        // This constructor of Json makes an array with `count` copies of the same asset.
        return Json(count, Json{{"mime", "image/png"}, {"base64", base64}});
    };
    std::string unpadded = base64_of(testing::png_bytes);
    // If the sample image needed no padding, removing it would change nothing and the last case
    // would send valid content, so the test stops here in that event.
    ASSERT_TRUE(unpadded.ends_with("="));
    while (unpadded.ends_with("=")) unpadded.pop_back();
    const std::string invalid = R"({"err":"o conteúdo enviado pelo editor é inválido"})";
    // "!" is not base64 at all. With 257 assets the answer is about their number, and with 256 the
    // same text fails as invalid content, which places the limit at 256 and the count first.
    const struct {
        const char* what;
        Json assets;
        std::string answer;
    } cases[] = {
        // The count is checked before any asset is decoded.
        {"257 undecodable assets", assets(257, "!"), R"({"err":"o contentor tem recursos a mais"})"},
        {"256 undecodable assets", assets(256, "!"), invalid},
        {"an asset without its padding", assets(1, unpadded), invalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Json args = save_args(session, "{}");
        // Replaces the one valid asset from save_args, so the rest of the request stays correct
        // and the refusal can come from the assets alone.
        args["assets"] = c.assets;
        EXPECT_EQ(hub.ask(command("editor_save_session", args)), c.answer);
    }
    EXPECT_EQ(zelvo::testing::read_text(files / "doc.zdoc"), original);
    // The session from the open is still good: the refused saves did not move its revision, and
    // the first one accepted takes it to 1.
    EXPECT_EQ(answer_of(hub, command("editor_save_session", save_args(session, "{}")))["ok"]["savedRevision"], 1);
    EXPECT_EQ(hub.finish(), 0);
}

TEST(EditorDocumentsInvoke, FilesOfferedByTheFilesAppOpenInTheEditor) {
    zelvo::testing::TempDir data;
    zelvo::testing::TempDir files;
    write_sample(files / "doc.zdoc");
    zelvo::testing::write_text(files / "macro.docm", "x");
    zelvo::testing::InvokeSession hub(data.path(), {});
    // The dialog is answered with the folder itself, because it is the files app that asks here,
    // for a root to work in.
    EXPECT_EQ(hub.ask(dialog_line({files.path().string()})), R"({"ok":null})");
    const Json roots = answer_of(hub, command("zelvo_files_choose_roots", {{"request", Json::object()}}))["ok"];
    // The request is a list read by position: the root's token, the revision it was given with,
    // and the names of the children. It returns the tokens that the offer needs, as the editor is
    // never sent a path.
    const Json tokens =
        answer_of(hub, command("zelvo_files_adopt_children",
                               {{"request", Json::array({roots["rootTokens"][0], roots["revision"],
                                                         Json::array({"doc.zdoc", "macro.docm"})})}}))["ok"];
    const Json offered = answer_of(
        hub,
        command("zelvo_intents_offer_files",
                {{"request", {{"kind", "prepare_documents"}, {"revision", roots["revision"]}, {"tokens", tokens}}}}));
    const Json id = offered["ok"]["offer"]["intentId"];
    // Checked at once, with the whole answer printed, because a refused offer would otherwise show
    // up as a puzzling failure in the accept below.
    ASSERT_TRUE(id.is_string()) << offered.dump();

    const Json accepted =
        answer_of(hub, command("zelvo_intents_accept_in_editor", {{"request", {{"intentId", id}}}}))["ok"];
    // One file of the offer is refused and the other still opens: each gets its own entry in the
    // results, in the order they were offered.
    EXPECT_EQ(accepted["openedCount"], 1);
    EXPECT_EQ(accepted["refusedCount"], 1);
    ASSERT_EQ(accepted["results"].size(), 2u);
    const Json opened = accepted["results"][0]["opened"];
    // A container brings its document id along, here the sample's row of 64 'a', where an imported
    // file would get the hash of its bytes.
    EXPECT_EQ(opened["session"]["documentId"], std::string(64, 'a'));
    EXPECT_EQ(opened["session"]["fileName"], "doc.zdoc");
    EXPECT_EQ(opened["payload"]["content"], testing::sample_document().content);
    EXPECT_EQ(accepted["results"][1]["refusal"], "ficheiros com macros não são abertos pelo Zelvo Editor");

    // The opened file is the editor's like any other: a session, a recent entry, a save in place.
    EXPECT_EQ(answer_of(hub, command("editor_session_status"))["ok"]["openCount"], 1);
    const Json recent = answer_of(hub, command("editor_list_recent_files"))["ok"];
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_EQ(recent[0]["fileName"], "doc.zdoc");
    EXPECT_EQ(
        answer_of(hub, command("editor_save_session", save_args(opened["session"], R"({"b":1})")))["ok"]["format"],
        "native");
    // An offer can be accepted once. Repeating it with the same id is refused, so the file is not
    // opened a second time.
    EXPECT_EQ(hub.ask(command("zelvo_intents_accept_in_editor", {{"request", {{"intentId", id}}}})),
              R"({"err":"Esta proposta já foi aceite. Nada foi repetido."})");
    EXPECT_EQ(hub.finish(), 0);
}

TEST(EditorDocumentsInvoke, RecoveryCopiesAreWrittenListedReadAndDiscarded) {
    zelvo::testing::TempDir data;
    zelvo::testing::InvokeSession hub(data.path(), {});
    const Json session = answer_of(hub, command("editor_create_session", {{"kind", "slides"}}))["ok"];
    // A new session is at revision 0, so that is the revision the snapshot has to quote. The
    // document has never been saved to a file.
    const Json write{
        {"token", session["token"]}, {"kind", "slides"}, {"expectedRevision", 0}, {"content", "{\"s\":1}"}};
    EXPECT_EQ(answer_of(hub, command("editor_write_recovery_snapshot", write))["ok"]["lastAutosaveRevision"], 0);
    const Json listed = answer_of(hub, command("editor_list_recovery_snapshots"))["ok"];
    ASSERT_EQ(listed.size(), 1u);
    // The recovery id is the document's id, a dash and a row of zeros for this snapshot at
    // revision 0. Working it out here pins the format, since the same id is then used to read and
    // to discard the copy.
    const std::string id = session["documentId"].get<std::string>() + "-00000000000000000000";
    EXPECT_EQ(listed[0]["recoveryId"], id);
    // Null because the session was created and not opened, so there is no file it came from.
    EXPECT_EQ(listed[0]["originFileName"], nullptr);
    // Counts the bytes of the content alone: {"s":1} is seven characters, all ASCII.
    EXPECT_EQ(listed[0]["contentBytes"], 7);
    EXPECT_EQ(answer_of(hub, command("editor_read_recovery_snapshot", {{"recoveryId", id}}))["ok"]["content"],
              "{\"s\":1}");
    EXPECT_EQ(hub.ask(command("editor_discard_recovery_snapshot", {{"recoveryId", id}})), R"({"ok":null})");
    // Reading after the discard gives an error and not an empty answer, so a copy that is gone
    // cannot be taken for an empty document.
    EXPECT_EQ(hub.ask(command("editor_read_recovery_snapshot", {{"recoveryId", id}})),
              R"({"err":"esta cópia de recuperação já não existe"})");
    EXPECT_EQ(hub.finish(), 0);
}

}  // namespace
}  // namespace zelvo::editor
