// The user templates: the checks of a template in their order, the store's load, save,
// update and removal on a real folder, and the five commands through the real zelvo-invoke.
#include <chrono>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/encoding.hpp"
#include "core/text.hpp"
#include "modules/editor/editor_fixtures.hpp"
#include "modules/editor/editor_templates.hpp"
#include "support/invoke_session.hpp"
#include "support/test_support.hpp"

namespace zelvo::editor {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using Code = EditorTemplateError::Code;

// The smallest content that validate_template accepts for a document. It is 83 bytes long, and
// TheChecksRunInOrderAndAnswerTheirCase uses that length and the closing brace at its end to grow
// it to an exact size.
const std::string document_content =
    R"({"schemaVersion":1,"kind":"document","title":"T","assets":[],"blocks":[],"page":{}})";

// The id is the digest of the same bytes that are encoded, so an asset built here agrees with
// itself whatever bytes are passed. The type is fixed at image/png, so other bytes have to begin
// as a PNG does.
EditorTemplateAsset png_asset(const std::string& bytes = testing::png_bytes) {
    return {sha256_hex(bytes), "image/png", encode_base64(bytes_of(bytes))};
}

// Starts from the members that the kinds share and lays extra over them. A key already there is
// replaced and a new one is appended, so {"title", ...} takes the place of "T" while "blocks"
// comes after "assets".
std::string content_for(EditorKind kind, const Json& extra) {
    // Indexed by the numeric value of EditorKind, so the names must stay in the order of its
    // enumerators.
    static const char* names[] = {"document", "sheet", "slides", "pdf"};
    Json content = {
        {"schemaVersion", 1}, {"kind", names[static_cast<int>(kind)]}, {"title", "T"}, {"assets", Json::array()}};
    for (const auto& [key, value] : extra.items()) content[key] = value;
    return content.dump();
}

// One sheet, s1, which is also the active one. The cases copy this body and break one side of that
// agreement: the list is emptied, or the active id names a sheet that is not in it.
const Json sheet_body = {{"sheets", {{{"id", "s1"}, {"cells", Json::object()}}}}, {"activeSheetId", "s1"}};
// The width is a Json and not an int so that a case can pass 10000.5 as well as a whole number.
// The list of slides stays empty, which the checks accept.
Json slides_body(const Json& width) {
    return {{"slides", Json::array()}, {"theme", Json::object()}, {"aspect", {{"width", width}, {"height", 9}}}};
}

// Every default is valid, so a test changes one member and knows which one caused the answer. The
// assets start absent, which is different from an empty list until the loop of the checks turns
// one into the other.
EditorTemplateInput input_of(std::string content = document_content, EditorKind kind = EditorKind::Document) {
    return {.name = "Carta", .description = "", .kind = kind, .content = std::move(content), .assets = std::nullopt};
}

TEST(EditorTemplates, TheChecksRunInOrderAndAnswerTheirCase) {
    // Names the PNG by its id. It passes when that asset is supplied and answers InvalidContent
    // when it is not; the reverse, an asset that the content never names, is accepted.
    const std::string with_png = R"({"schemaVersion":1,"kind":"document","title":"T","assets":[{"id":")" +
                                 png_asset().id + R"("}],"blocks":[],"page":{}})";
    // Lands on the limit exactly: 82 bytes without the closing brace, 6 for the start of the new
    // member, 524288 - 83 - 7 = 524198 of filling and 2 to close give 524288. One space after it
    // is then one byte too many, though the JSON stays valid.
    const std::string padded_content = document_content.substr(0, document_content.size() - 1) + R"(,"x":")" +
                                       std::string(524288 - document_content.size() - 7, 'x') + R"("})";
    const struct {
        std::string_view name;
        // A std::function, because some of the lambdas capture the strings built above by
        // reference.
        std::function<void(EditorTemplateInput&)> change;
        // Empty means that the input is accepted.
        std::optional<Code> refused;
    } cases[] = {
        {"a plain document", [](EditorTemplateInput&) {}, std::nullopt},
        {"a name of 120 bytes",
         [](auto& i) {
             // "é" takes two bytes in UTF-8, so sixty of them make a name of 120 bytes.
             i.name.clear();
             for (int k = 0; k < 60; ++k) i.name += "é";
         },
         std::nullopt},
        {"a name of 121 bytes", [](auto& i) { i.name = std::string(121, 'n'); }, Code::InvalidName},
        {"a name of spaces", [](auto& i) { i.name = "   "; }, Code::InvalidName},
        {"a name with a tab", [](auto& i) { i.name = "a\tb"; }, Code::InvalidName},
        {"a description with a line break", [](auto& i) { i.description = "a\nb"; }, Code::DescriptionTooLong},
        {"a description of 501 bytes", [](auto& i) { i.description = std::string(501, 'd'); },
         Code::DescriptionTooLong},
        {"pdf before its content",
         [](auto& i) {
             // Two faults at once. The answer is UnsupportedKind, which shows that the kind is
             // judged before the content is parsed.
             i.kind = EditorKind::Pdf;
             i.content = "not json";
         },
         Code::UnsupportedKind},
        {"content of 524288 bytes", [&](auto& i) { i.content = padded_content; }, std::nullopt},
        {"content of 524289 bytes", [&](auto& i) { i.content = padded_content + " "; }, Code::ContentTooLarge},
        {"content that is not JSON", [](auto& i) { i.content = "{"; }, Code::InvalidContent},
        {"schemaVersion 1.0",
         [](auto& i) {
             // Equal to 1 as a number, but JSON parses it as a floating-point value, and the check
             // wants an integer.
             i.content = R"({"schemaVersion":1.0,"kind":"document","title":"T","assets":[],"blocks":[],"page":{}})";
         },
         Code::InvalidContent},
        {"another kind in the content",
         [](auto& i) {
             // The input still says Document. The content has the blocks and page of a document,
             // so the kind it names is what disagrees.
             i.content = content_for(EditorKind::Sheet, {{"blocks", Json::array()}, {"page", Json::object()}});
         },
         Code::InvalidContent},
        {"a title of 4097 bytes",
         [](auto& i) {
             i.content =
                 content_for(EditorKind::Document,
                             {{"title", std::string(4097, 't')}, {"blocks", Json::array()}, {"page", Json::object()}});
         },
         Code::InvalidContent},
        {"a top-level filePath of null",
         [](auto& i) {
             // The member is refused for being present: a null value does not make it count as
             // absent.
             i.content = content_for(EditorKind::Document,
                                     {{"filePath", nullptr}, {"blocks", Json::array()}, {"page", Json::object()}});
         },
         Code::InvalidContent},
        {"slides without slides",
         [](auto& i) {
             i.kind = EditorKind::Slides;
             i.content = content_for(EditorKind::Slides, slides_body(10000));
         },
         std::nullopt},
        {"slides 10000.5 wide",
         [](auto& i) {
             i.kind = EditorKind::Slides;
             i.content = content_for(EditorKind::Slides, slides_body(10000.5));
         },
         Code::InvalidContent},
        {"slides 0 wide",
         [](auto& i) {
             i.kind = EditorKind::Slides;
             i.content = content_for(EditorKind::Slides, slides_body(0));
         },
         Code::InvalidContent},
        {"a sheet",
         [](auto& i) {
             i.kind = EditorKind::Sheet;
             i.content = content_for(EditorKind::Sheet, sheet_body);
         },
         std::nullopt},
        {"a sheet without sheets",
         [](auto& i) {
             i.kind = EditorKind::Sheet;
             Json b = sheet_body;
             b["sheets"] = Json::array();
             i.content = content_for(EditorKind::Sheet, b);
         },
         Code::InvalidContent},
        {"an active sheet that is not there",
         [](auto& i) {
             i.kind = EditorKind::Sheet;
             Json b = sheet_body;
             b["activeSheetId"] = "s2";
             i.content = content_for(EditorKind::Sheet, b);
         },
         Code::InvalidContent},
        {"an image the content names",
         [&](auto& i) {
             i.content = with_png;
             i.assets = {{png_asset()}};
         },
         std::nullopt},
        {"an image the content does not name", [](auto& i) { i.assets = {{png_asset()}}; }, std::nullopt},
        {"an asset id in upper case",
         [&](auto& i) {
             // The digest is right and only its letter case differs, so ids are accepted in lower
             // case alone. AssetsTooLarge is also the answer for a malformed asset, not just for
             // too many or too big ones.
             auto a = png_asset();
             a.id = ascii_uppercase(a.id);
             i.assets = {{a}};
         },
         Code::AssetsTooLarge},
        {"a PNG declared JPEG",
         [](auto& i) {
             // The bytes and the id still belong to the PNG, so the refusal comes from comparing
             // the declared type with the content of the image.
             auto a = png_asset();
             a.mime = "image/jpeg";
             i.assets = {{a}};
         },
         Code::AssetsTooLarge},
        {"base64 without its padding",
         [](auto& i) {
             // This needs png_bytes to have a length that is not a multiple of three. Otherwise
             // there is no '=' to strip, and the input equals the accepted case of an image that
             // the content does not name.
             auto a = png_asset();
             while (a.base64.ends_with('=')) a.base64.pop_back();
             i.assets = {{a}};
         },
         Code::AssetsTooLarge},
        {"257 assets", [](auto& i) { i.assets = std::vector<EditorTemplateAsset>(257, png_asset()); },
         Code::AssetsTooLarge},
        {"the same image twice",
         [](auto& i) {
             // Two equal assets answer InvalidContent, while 257 equal ones answer AssetsTooLarge:
             // the count is checked before the repeats.
             i.assets = {{png_asset(), png_asset()}};
         },
         Code::InvalidContent},
        {"a reference to no asset", [&](auto& i) { i.content = with_png; }, Code::InvalidContent},
    };
    for (const auto& c : cases) {
        // A fresh input for each case, so no change carries over to the next.
        EditorTemplateInput input = input_of();
        c.change(input);
        // Stands in for an absent list. As both branches of the conditional are lvalues, the
        // chosen vector is referred to and not copied.
        static const std::vector<EditorTemplateAsset> none;
        const auto checked = validate_template(
            {input.name, input.description, input.kind, input.content, input.assets ? *input.assets : none});
        if (c.refused) {
            // An assertion, since the next line reads the error, which exists only after a
            // refusal.
            ASSERT_FALSE(checked) << c.name;
            EXPECT_EQ(checked.error().code, *c.refused) << c.name;
        } else {
            EXPECT_TRUE(checked) << c.name << ": " << (checked ? "" : testing::text_of(checked.error()));
        }
    }
}

// A store on a temporary folder with a clock that the test moves by hand. The members are
// initialised in the order they are declared: root needs data, and the store needs root. The
// clock's lambda holds this, so a fixture must not be copied or moved once built.
struct StoreFixture {
    zelvo::testing::TempDir data;
    fs::path root = data / "editor" / "templates";
    std::chrono::system_clock::time_point now{std::chrono::milliseconds(1766145600123)};
    // Reads now at each call, so adding to it later changes the times the store records.
    EditorTemplateStore store{root, [this] { return now; }};

    // Writes through the settings store underneath, under the module's own key and limits, so
    // records that the template checks would refuse can reach the disk. A failed assertion here
    // returns from this helper and not from the test that called it.
    void write_stored(const Json& user_templates) const {
        Json root_settings = {{"userTemplates", user_templates}};
        settings::ModuleSettingsStore raw(root, {{"com.zelvo.editor", "editor"}}, template_store_limits);
        ASSERT_TRUE(raw.save("com.zelvo.editor", 0, root_settings));
    }
};

TEST(EditorTemplates, SavesUpdatesAndRemovesByVersion) {
    StoreFixture f;
    // Listing a store that was never written gives revision 0 and leaves the disk alone: the
    // folder appears with the first save.
    EXPECT_EQ(f.store.list()->settings_revision, 0U);
    EXPECT_FALSE(fs::exists(f.root));
    const EditorTemplate first = *f.store.save(input_of());
    const EditorTemplate second = *f.store.save(input_of());
    // The id joins the prefix, the clock in milliseconds and a counter.
    EXPECT_EQ(first.id, "uet_1766145600123_1");
    EXPECT_EQ(second.id, "uet_1766145600123_2");  // the same millisecond, the counter apart
    EXPECT_EQ(first.version, 1U);
    EXPECT_EQ(first.created_at_ms, 1766145600123U);
    EXPECT_EQ(f.store.list()->settings_revision, 2U);

    f.now += std::chrono::seconds(1);
    EditorTemplateInput changed = input_of();
    changed.name = "Nova";
    // A new template has version 1, so expecting 0 is refused, and the update that expects 1 below
    // still finds it unchanged.
    EXPECT_EQ(f.store.update(first.id, 0, changed).error().code, Code::VersionChanged);
    EXPECT_EQ(f.store.update("uet_0_9", 1, changed).error().code, Code::NotFound);
    const EditorTemplate updated = *f.store.update(first.id, 1, changed);
    EXPECT_EQ(updated.id, first.id);
    EXPECT_EQ(updated.created_at_ms, first.created_at_ms);
    EXPECT_EQ(updated.version, 2U);
    // One second later than the creation: 1766145600123 + 1000. The id and the time of creation do
    // not move with an update.
    EXPECT_EQ(updated.updated_at_ms, 1766145601123U);
    EXPECT_EQ(f.store.list()->templates.front(), updated);  // it keeps its place

    // The update raised the version to 2, so a caller that still holds 1 cannot remove what it has
    // not seen.
    EXPECT_EQ(f.store.remove(first.id, 1).error().code, Code::VersionChanged);
    EXPECT_TRUE(f.store.remove(first.id, 2));
    const auto left = *f.store.list();
    ASSERT_EQ(left.templates.size(), 1U);
    EXPECT_EQ(left.templates[0], second);
    EXPECT_TRUE(f.store.remove(second.id, 1));
    EXPECT_TRUE(f.store.list()->templates.empty());
    EXPECT_EQ(f.store.remove(second.id, 1).error().code, Code::NotFound);
}

TEST(EditorTemplates, TheTwentyFifthSaveIsRefusedAndWritesNothing) {
    StoreFixture f;
    for (int i = 0; i < 24; ++i) ASSERT_TRUE(f.store.save(input_of()));
    const auto refused = f.store.save(input_of());
    ASSERT_FALSE(refused);
    EXPECT_EQ(testing::text_of(refused.error()), "You have reached the limit of personal templates.");
    // Each accepted save raises the revision by one, so 24 shows that the refused one wrote
    // nothing.
    EXPECT_EQ(f.store.list()->settings_revision, 24U);
}

TEST(EditorTemplates, AStoreAtTheFileLimitRefusesTheSaveInTheStoresWords) {
    StoreFixture f;
    // Each template within its own limits (an image of 1 MiB, 512 KiB of content), but a few
    // of them together pass the store's 16 MiB.
    const EditorTemplateAsset image = png_asset(testing::png_bytes + std::string(1 << 20, 'p'));
    // Comes to 524285 bytes, three under the limit: 88 before the filling, 524195 of filling and 2
    // after it.
    const std::string big =
        R"({"schemaVersion":1,"kind":"document","title":"T","assets":[],"blocks":[],"page":{},"x":")" +
        std::string(524288 - 93, 'x') + R"("})";
    EditorTemplateInput input = input_of(big);
    input.assets = {{image}};
    // Checked alone first, so that the refusal below cannot come from the limits of a single
    // template.
    ASSERT_TRUE(validate_template({input.name, input.description, input.kind, input.content, *input.assets}));
    std::optional<EditorTemplateError> refusal;
    // Stops at the first refusal, and after 24 saves at the latest, so the limit on the number of
    // templates is never what answers.
    for (int i = 0; i < 24 && !refusal; ++i)
        if (auto saved = f.store.save(input); !saved) refusal = saved.error();
    ASSERT_TRUE(refusal);
    EXPECT_EQ(testing::text_of(*refusal), "the settings payload exceeds 16777216 bytes");
    const auto list = *f.store.list();
    // Both numbers grow by one with each accepted save. If they are equal, the refused save
    // neither stored a template nor raised the revision.
    EXPECT_EQ(list.templates.size(), list.settings_revision);
}

TEST(EditorTemplates, AnUnusableStoreRefusesEveryCommandThatReadsIt) {
    // A record the store would read without complaint. The cases spoil one thing in it, or in the
    // object around it.
    const Json good = {{"id", "uet_1_1"},
                       {"name", "n"},
                       {"description", ""},
                       {"kind", "document"},
                       {"content", document_content},
                       {"assets", Json::array()},
                       {"version", 1},
                       {"createdAtMs", 1},
                       {"updatedAtMs", 1}};
    // Replaces a member of the good record, or adds one it does not know, such as "extra", and
    // wraps the result as a store of schema 1 with that single template.
    const auto with = [&](const char* key, const Json& value) {
        Json stored = good;
        stored[key] = value;
        return Json{{"schemaVersion", 1}, {"templates", {stored}}};
    };
    const struct {
        std::string_view name;
        Json stored;
        std::string text;
    } cases[] = {
        {"an id without its prefix", with("id", "x_1"),
         "The template store is invalid: a stored template has invalid identity or version"},
        {"version 0", with("version", 0),
         "The template store is invalid: a stored template has invalid identity or version"},
        {"an id twice", Json{{"schemaVersion", 1}, {"templates", {good, good}}},
         "The template store is invalid: a stored template has invalid identity or version"},
        {"an unknown member", with("extra", 1), "The template store is invalid: the user template record is malformed"},
        {"schema 2", Json{{"schemaVersion", 2}, {"templates", Json::array()}},
         "The template store is invalid: the stored version or count is unsupported"},
        {"invalid content", with("content", "{}"), "The template content is not a valid Zelvo template."},
    };
    for (const auto& c : cases) {
        // A new folder for each case, as the stored file is written once at the start of it.
        StoreFixture f;
        f.write_stored(c.stored);
        // Generic, because the commands return different outcome types. "accepted" equals none of
        // the expected texts, so a command that lets a bad store through shows up as a mismatch.
        const auto text = [](const auto& outcome) {
            return outcome ? std::string("accepted") : testing::text_of(outcome.error());
        };
        EXPECT_EQ(text(f.store.list()), c.text) << c.name;
        // The input is valid and its record would be new, yet the save has to read the stored list
        // first and so fails with it.
        EXPECT_EQ(text(f.store.save(input_of())), c.text) << c.name;
        EXPECT_EQ(text(f.store.update("uet_1_1", 1, input_of())), c.text) << c.name;
        EXPECT_EQ(text(f.store.remove("uet_1_1", 1)), c.text) << c.name;
        EXPECT_EQ(text(f.store.find("uet_1_1")), c.text) << c.name;
        // A built-in template is refused before anything is read.
        EXPECT_EQ(text(f.store.remove("builtin:carta", 1)), "The built-in template cannot be changed.") << c.name;
    }
}

std::string template_call(std::string_view command, const Json& args = Json::object()) {
    return Json{{"cmd", command}, {"args", args}}.dump();
}

TEST(EditorTemplatesInvoke, TheFiveCommandsAnswerWithTheirTexts) {
    zelvo::testing::TempDir data;
    zelvo::testing::InvokeSession hub(data.path(), {});
    const Json input = {{"name", "Carta"}, {"description", "d"}, {"kind", "document"}, {"content", document_content}};
    EXPECT_EQ(hub.ask(template_call("editor_list_user_templates")),
              R"({"ok":{"schemaVersion":1,"settingsRevision":0,"templates":[],"maximum":24}})");
    // A refusal has "err" in place of "ok". saved would then be null, and reading its id throws,
    // which ends the test here.
    const Json saved = Json::parse(hub.ask(template_call("editor_save_user_template", {{"input", input}})))["ok"];
    const std::string id = saved["id"];
    // This test sets no clock, so of the id only the prefix can be known.
    EXPECT_TRUE(id.starts_with("uet_")) << saved.dump();
    EXPECT_EQ(saved["assets"], Json::array());
    EXPECT_EQ(saved["version"], 1);
    EXPECT_TRUE(fs::exists(data / "editor" / "templates"));
    EXPECT_EQ(Json::parse(hub.ask(template_call("editor_list_user_templates")))["ok"]["settingsRevision"], 1);

    Json pdf = input;
    pdf["kind"] = "pdf";
    // The session answers in Portuguese, where the store tests above compare English texts.
    EXPECT_EQ(hub.ask(template_call("editor_save_user_template", {{"input", pdf}})),
              R"({"err":"Só são suportados Documento, Folha e Apresentação."})");
    EXPECT_EQ(hub.ask(template_call("editor_update_user_template",
                                    {{"id", "builtin:x"}, {"expectedVersion", 1}, {"input", input}})),
              R"({"err":"O modelo incorporado não pode ser alterado."})");
    EXPECT_EQ(
        Json::parse(hub.ask(template_call("editor_update_user_template",
                                          {{"id", id}, {"expectedVersion", 1}, {"input", input}})))["ok"]["version"],
        2);
    // The update just made the version 2, so 1 is out of date. The template stays, and the steps
    // below still use it.
    EXPECT_EQ(hub.ask(template_call("editor_remove_user_template", {{"id", id}, {"expectedVersion", 1}})),
              R"({"err":"A versão do modelo mudou. Volta a carregar a lista antes de guardar."})");

    const Json opened = Json::parse(hub.ask(template_call("editor_create_from_user_template", {{"id", id}})))["ok"];
    EXPECT_EQ(opened["session"]["kind"], "document");
    EXPECT_EQ(opened["session"]["revision"], 0);
    EXPECT_EQ(opened["template"]["id"], id);
    EXPECT_EQ(Json::parse(hub.ask(template_call("editor_session_status")))["ok"]["openCount"], 1);
    // Opening a built-in id answers that the template does not exist, while changing one answers
    // that it cannot be changed.
    EXPECT_EQ(hub.ask(template_call("editor_create_from_user_template", {{"id", "builtin:x"}})),
              R"({"err":"O modelo não existe ou foi removido."})");
    // Counts from 1 because the session opened from the template is already there: 31 more make
    // 32, and the next one is refused.
    for (int i = 1; i < 32; ++i)
        ASSERT_TRUE(hub.ask(template_call("editor_create_session", {{"kind", "sheet"}})).starts_with(R"({"ok")"));
    EXPECT_EQ(hub.ask(template_call("editor_create_from_user_template", {{"id", id}})),
              R"({"err":"A sessão do Editor não pôde ser criada: já existem 32 ficheiros abertos no editor"})");
    // Sessions are still open, one of them made from this template, and the removal goes through
    // all the same. It returns nothing, hence the null.
    EXPECT_EQ(hub.ask(template_call("editor_remove_user_template", {{"id", id}, {"expectedVersion", 2}})),
              R"({"ok":null})");
    EXPECT_EQ(hub.finish(), 0);
}

}  // namespace
}  // namespace zelvo::editor
