// get_module_settings and save_module_settings through the real zelvo-invoke.
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/test_support.hpp"
#include "support/zelvo_invoke_run.hpp"

namespace zelvo {
namespace {

using ::testing::ElementsAre;

// Both refusals are whole answer lines, compared byte for byte, so a change in wording, accents or
// JSON spacing fails the test.
constexpr std::string_view updates_refusal =
    R"({"err":"As definições de atualização só podem ser alteradas pelo comando dedicado."})";
constexpr std::string_view camera_safe_refusal =
    R"({"err":"As definições do modo seguro só podem ser alteradas pelo comando dedicado."})";

// All five requests go through one call over one data folder, so their order matters: the first
// save moves com.zelvo.files from revision 0 to 1, which makes the second save's expected revision
// 0 stale, and the last get shows that the refused save changed nothing.
TEST(SettingsCommands, LoadAndSaveThroughTheDataFolder) {
    testing::TempDir data;
    const auto lines = testing::invoke_lines(
        data.path(),
        {
            R"({"cmd":"get_module_settings","args":{"moduleId":"com.zelvo.files"}})",
            R"({"cmd":"save_module_settings","args":{"moduleId":"com.zelvo.files","expectedRevision":0,"settings":{"b":1,"a":{"d":[true],"c":null}}}})",
            R"({"cmd":"save_module_settings","args":{"moduleId":"com.zelvo.files","expectedRevision":0,"settings":{}}})",
            R"({"cmd":"get_module_settings","args":{"moduleId":"com.zelvo.files"}})",
            R"({"cmd":"save_module_settings","args":{"moduleId":"com.zelvo.cam","expectedRevision":0,"settings":"plain"}})",
        });
    // ElementsAre checks the number and order of the answers as well as their text. The saved
    // members b, a come back as a, b, with d and c inside a sorted too, and a bare string is
    // accepted as a whole settings tree. The conflict answer needs the raw string delimiter j
    // because its text contains a parenthesis followed by a quote, which would end a plain raw
    // string early.
    EXPECT_THAT(
        lines,
        ElementsAre(
            R"({"ok":{"schemaVersion":1,"moduleId":"com.zelvo.files","revision":0,"settings":{}}})",
            R"({"ok":{"schemaVersion":1,"moduleId":"com.zelvo.files","revision":1,"settings":{"a":{"c":null,"d":[true]},"b":1}}})",
            R"j({"err":"settings changed in another workspace revision (expected 0, actual 1)"})j",
            R"({"ok":{"schemaVersion":1,"moduleId":"com.zelvo.files","revision":1,"settings":{"a":{"c":null,"d":[true]},"b":1}}})",
            R"({"ok":{"schemaVersion":1,"moduleId":"com.zelvo.cam","revision":1,"settings":"plain"}})"));
    // A file is named by the module's key, not its id: com.zelvo.cam is stored under camera. The
    // revision is padded with zeros to 20 digits.
    const auto folder = data.path() / "settings" / "modules";
    EXPECT_TRUE(std::filesystem::exists(folder / "files-00000000000000000001.json"));
    EXPECT_TRUE(std::filesystem::exists(folder / "camera-00000000000000000001.json"));
}

// Settings written by a newer hub are neither rolled back nor overwritten: both commands
// refuse the module while that file is the newest.
TEST(SettingsCommands, ANewerSchemaBlocksTheModuleAndIsNeverReplaced) {
    testing::TempDir data;
    const auto folder = data.path() / "settings" / "modules";
    std::filesystem::create_directories(folder);
    const std::string older =
        R"({"schemaVersion":1,"moduleId":"com.zelvo.files","revision":1,"settings":{"old":true}})";
    const std::string newer =
        R"({"schemaVersion":2,"moduleId":"com.zelvo.files","revision":2,"settings":{"new":true}})";
    // Both files are in place before the commands run, so the store meets them as leftovers from
    // an earlier run. Only the second has a schema version other than 1.
    testing::write_text(folder / "files-00000000000000000001.json", older);
    testing::write_text(folder / "files-00000000000000000002.json", newer);

    constexpr std::string_view envelope_refused = R"({"err":"the settings file envelope is invalid"})";
    // The saves try the older file's revision, 1, and the newer one's, 2. Both get the envelope
    // error, not a revision conflict, so the newest file is decoded and checked before revisions
    // are compared.
    const auto lines = testing::invoke_lines(
        data.path(),
        {
            R"({"cmd":"get_module_settings","args":{"moduleId":"com.zelvo.files"}})",
            R"({"cmd":"save_module_settings","args":{"moduleId":"com.zelvo.files","expectedRevision":1,"settings":{}}})",
            R"({"cmd":"save_module_settings","args":{"moduleId":"com.zelvo.files","expectedRevision":2,"settings":{}}})",
            R"({"cmd":"get_module_settings","args":{"moduleId":"com.zelvo.files"}})",
        });
    EXPECT_THAT(lines, ElementsAre(envelope_refused, envelope_refused, envelope_refused, envelope_refused));
    // Comparing the full text shows that neither file was rewritten, and the absence of revision 3
    // shows that no save went past the refused file.
    EXPECT_EQ(testing::read_text(folder / "files-00000000000000000001.json"), older);
    EXPECT_EQ(testing::read_text(folder / "files-00000000000000000002.json"), newer);
    EXPECT_FALSE(std::filesystem::exists(folder / "files-00000000000000000003.json"));
}

// The cases also fix the order of the checks. Arguments are decoded first: revision -1 for
// com.zelvo.updates gets the decoding error, not that module's refusal. With well-formed arguments
// the refusal wins, even over a stale revision such as 99 or an empty settings key.
TEST(SettingsCommands, RefuseBadArgumentsAndReservedModules) {
    testing::TempDir data;
    const struct {
        std::string_view request;
        std::string_view answer;
    } cases[] = {
        // The two modules with commands of their own, before any other check.
        {R"({"cmd":"get_module_settings","args":{"moduleId":"com.zelvo.updates"}})", updates_refusal},
        {R"({"cmd":"get_module_settings","args":{"moduleId":"com.zelvo.camera-safe"}})", camera_safe_refusal},
        {R"({"cmd":"save_module_settings","args":{"moduleId":"com.zelvo.updates","expectedRevision":99,"settings":{"":1}}})",
         updates_refusal},
        {R"({"cmd":"save_module_settings","args":{"moduleId":"com.zelvo.camera-safe","expectedRevision":5,"settings":[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]}})",
         camera_safe_refusal},
        {R"({"cmd":"get_module_settings","args":{"moduleId":"COM.zelvo.files"}})", R"({"err":"unknown Zelvo module"})"},
        {R"({"cmd":"save_module_settings","args":{"moduleId":"com.zelvo.nothing","expectedRevision":0,"settings":{}}})",
         R"({"err":"unknown Zelvo module"})"},
        {R"({"cmd":"save_module_settings","args":{"moduleId":"com.zelvo.files","expectedRevision":0,"settings":{"a\tb":1}}})",
         R"({"err":"a settings key is empty, too long, or contains a control character"})"},
        {R"({"cmd":"get_module_settings","args":{}})",
         R"({"err":"invalid args `moduleId` for command `get_module_settings`: command get_module_settings missing required key moduleId"})"},
        {R"({"cmd":"save_module_settings","args":{"moduleId":"com.zelvo.files","expectedRevision":0}})",
         R"({"err":"invalid args `settings` for command `save_module_settings`: command save_module_settings missing required key settings"})"},
        {R"({"cmd":"save_module_settings","args":{"moduleId":"com.zelvo.updates","expectedRevision":-1,"settings":{}}})",
         R"({"err":"invalid args `expectedRevision` for command `save_module_settings`: invalid value: integer `-1`, expected u64"})"},
        {R"({"cmd":"save_module_settings","args":{"moduleId":"com.zelvo.files","expectedRevision":1.5,"settings":{}}})",
         R"({"err":"invalid args `expectedRevision` for command `save_module_settings`: invalid type: floating point `1.5`, expected u64"})"},
        {R"({"cmd":"get_module_settings","args":{"moduleId":7}})",
         R"({"err":"invalid args `moduleId` for command `get_module_settings`: invalid type: integer `7`, expected a string"})"},
    };
    // The requests run as one batch over the same folder, in table order, so that answer i belongs
    // to case i.
    std::vector<std::string> requests;
    for (const auto& c : cases) requests.emplace_back(c.request);
    const auto lines = testing::invoke_lines(data.path(), requests);
    // This must be an ASSERT: the loop below indexes cases by the answer's position, and a surplus
    // answer would read past the end of the table.
    ASSERT_EQ(lines.size(), std::size(cases));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(cases[i].request);
        EXPECT_EQ(lines[i], cases[i].answer);
    }
    // Nothing was saved by the refused commands: the only settings are the updater's own
    // record, at start-up, of the version that ran.
    std::error_code error;
    // The error_code overload turns a missing settings folder into an empty walk instead of an
    // exception, so the check also holds when nothing at all was written.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data.path() / "settings", error)) {
        if (entry.is_regular_file()) {
            EXPECT_TRUE(entry.path().filename().string().starts_with("updates-")) << entry.path();
        }
    }
}

}  // namespace
}  // namespace zelvo
