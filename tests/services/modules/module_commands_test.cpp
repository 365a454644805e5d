// The module manager's and the shell snapshot's commands through the real zelvo-invoke.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "support/descriptor_reads.hpp"
#include "support/test_support.hpp"
#include "support/zelvo_invoke_run.hpp"

namespace zelvo {
namespace {

using ::testing::ElementsAre;

// Batches that compare message texts send this request first. It takes up an answer line of its
// own, so the answers that follow are shifted by one.
const std::string english = R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})";

// Keys come back in the object's iteration order, so comparing them with ElementsAre fixes the
// order of the keys as well as the set.
std::vector<std::string> keys_of(const json::Value& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

TEST(ModuleCommands, SnapshotListsTheEmbeddedCatalogue) {
    // A fresh folder serves as the data folder, so the dataRoot and logsRoot in the answer can be
    // compared with known paths.
    testing::TempDir data;
    const auto lines = testing::invoke_lines(data.path(), {R"({"cmd":"get_shell_snapshot","args":{}})"});
    ASSERT_EQ(lines.size(), 1u);
    const auto answer = json::parse(lines[0]);
    // This and the next check stop the test before the value is dereferenced, and they print the
    // raw line, which is what a maintainer needs when the answer is not JSON or carries an error.
    ASSERT_TRUE(answer.has_value()) << lines[0];
    ASSERT_TRUE(answer->value().contains("ok")) << lines[0];
    const json::Value& snapshot = answer->value()["ok"];
    EXPECT_THAT(keys_of(snapshot), ElementsAre("appVersion", "channel", "catalogueVerified", "releaseSignatureVerified",
                                               "modules", "dataRoot", "logsRoot"));
    EXPECT_EQ(snapshot["appVersion"], "0.4.0");
    EXPECT_EQ(snapshot["channel"], "development");
    EXPECT_EQ(snapshot["catalogueVerified"], true);
    EXPECT_EQ(snapshot["releaseSignatureVerified"], false);
    EXPECT_EQ(snapshot["dataRoot"], data.path().string());
    EXPECT_EQ(snapshot["logsRoot"], (data / "logs").string());
    EXPECT_FALSE(std::filesystem::exists(data / "logs")) << "the snapshot creates no folder";

    const json::Value& modules = snapshot["modules"];
    // The count must hold before entries are picked by position: the highest index used below is
    // 114, the last of 115.
    ASSERT_EQ(modules.size(), 115u);
    // The pack entries say what the modules find, not what the catalogue expected: no camera
    // engine beside zelvo-invoke, while the voice engine runs in the hub.
    EXPECT_EQ(modules[0]["id"], "com.zelvo.cam");
    EXPECT_EQ(modules[0]["packState"], "not_downloaded");
    EXPECT_EQ(modules[2]["id"], "com.zelvo.voice");
    EXPECT_EQ(modules[2]["packState"], "bundled");
    EXPECT_EQ(modules[114]["packState"], "external");
    // The camera fills its own entry: no engine beside zelvo-invoke, so its action is offered
    // disabled, at the runtime's first revision.
    EXPECT_EQ(modules[0]["engineLoaded"], false);
    EXPECT_EQ(modules[0]["runtimeRevision"], 1);
    // Comparing the dumped text fixes the order of the keys inside the action too, which a
    // comparison of two JSON values might not.
    EXPECT_EQ(modules[0]["quickActions"].dump(),
              R"([{"id":"camera.toggle_virtual_output","enabled":false,"active":false,"busy":false}])");
    // The system-audio engine fills its own: nothing recorded yet, its action offered at the
    // engine's first revision. The browser fills its own at its runtime's first revision, with no
    // action. The rest are as the catalogue builds them.
    for (const json::Value& module : modules) {
        // The camera entry was already checked by position above, and its values differ from the
        // ones expected in this loop.
        if (module["id"] == "com.zelvo.cam") continue;
        SCOPED_TRACE(module["id"].get<std::string>());
        if (module["id"] == "com.zelvo.audio") {
            EXPECT_EQ(module["engineLoaded"], false);
            EXPECT_EQ(module["outputActive"], false);
            EXPECT_EQ(module["runtimeRevision"], 1);
            EXPECT_EQ(module["quickActions"].dump(),
                      R"([{"id":"audio.toggle_system_recording","enabled":true,"active":false,"busy":false}])");
            continue;
        }
        EXPECT_EQ(module["engineLoaded"], false);
        // The browser is the one entry reaching this line that expects 1; the others have had no
        // runtime report and stay at 0.
        EXPECT_EQ(module["runtimeRevision"], module["id"] == "com.zelvo.browser" ? 1 : 0);
        // The list must be an empty array, so a null or a missing key fails here.
        EXPECT_EQ(module["quickActions"], json::Value::array());
    }
}

// Two kinds of failure are kept apart. A refusal by the module manager is a normal answer, an
// outer "ok" holding an inner "ok" of false, while an argument that is missing or of the wrong
// type gives an outer "err". For the camera, expected revision 3 is refused against actual 1, the
// same first revision that the snapshot test finds.
TEST(ModuleCommands, AnswerWorkspaceChangesAndQuickActions) {
    testing::TempDir data;
    const struct {
        std::string_view request;
        std::string_view answer;
    } cases[] = {
        {R"({"cmd":"set_module_workspace_state","args":{"moduleId":"com.zelvo.files","active":true}})",
         R"({"ok":{"ok":true,"message":"Zelvo Files opened. Nothing was switched on."}})"},
        {R"({"cmd":"set_module_workspace_state","args":{"moduleId":"com.zelvo.files","active":false}})",
         R"({"ok":{"ok":true,"message":"Zelvo Files closed. Anything that was running stays as it was."}})"},
        {R"({"cmd":"set_module_workspace_state","args":{"moduleId":"com.zelvo.eye-tracker","active":true}})",
         R"({"ok":{"ok":false,"message":"This tool is coming soon. It is not part of this version yet."}})"},
        {R"({"cmd":"set_module_workspace_state","args":{"moduleId":"com.zelvo.nothing","active":true}})",
         R"({"ok":{"ok":false,"message":"Unknown Zelvo module."}})"},
        {R"({"cmd":"set_module_workspace_state","args":{"moduleId":"com.zelvo.files"}})",
         R"({"err":"invalid args `active` for command `set_module_workspace_state`: command set_module_workspace_state missing required key active"})"},
        {R"({"cmd":"run_module_quick_action","args":{"moduleId":"com.zelvo.voice","actionId":"voice.toggle_mute","expectedRevision":7}})",
         R"({"ok":{"ok":false,"message":"This tool's engine is not integrated yet."}})"},
        {R"({"cmd":"run_module_quick_action","args":{"moduleId":"com.zelvo.voice","actionId":"voice.toggle_virtual_microphone","expectedRevision":0}})",
         R"({"ok":{"ok":false,"message":"The Zelvo Mic virtual microphone is not available yet."}})"},
        {R"({"cmd":"run_module_quick_action","args":{"moduleId":"com.zelvo.cam","actionId":"camera.toggle_virtual_output","expectedRevision":3}})",
         R"({"ok":{"ok":false,"message":"The ZelvoCam state changed in the meantime (expected 3, actual 1). Update and try again."}})"},
        {R"({"cmd":"run_module_quick_action","args":{"moduleId":"com.zelvo.nothing","actionId":"x","expectedRevision":3}})",
         R"({"ok":{"ok":false,"message":"Unknown Zelvo module."}})"},
        {R"({"cmd":"run_module_quick_action","args":{"moduleId":"com.zelvo.cam","actionId":"camera.stop_session","expectedRevision":-1}})",
         R"({"err":"invalid args `expectedRevision` for command `run_module_quick_action`: invalid value: integer `-1`, expected u64"})"},
        {R"({"cmd":"run_module_quick_action","args":{"moduleId":"com.zelvo.cam","actionId":"camera.stop_session","expectedRevision":1.5}})",
         R"({"err":"invalid args `expectedRevision` for command `run_module_quick_action`: invalid type: floating point `1.5`, expected u64"})"},
    };
    // The requests go out as one batch, and the locale has to be set before the cases because
    // their expected texts are English.
    std::vector<std::string> requests{english};
    for (const auto& c : cases) requests.emplace_back(c.request);
    const auto lines = testing::invoke_lines(data.path(), requests);
    // One answer is expected per request, plus the one for the locale. Without this stop, a short
    // reply would make the loop index past the end of the lines.
    ASSERT_EQ(lines.size(), std::size(cases) + 1);
    EXPECT_EQ(lines[0], R"({"ok":true})");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].request);
        // The answer to cases[0] is lines[1], because lines[0] belongs to the locale request.
        // Whole lines are compared, so wording and key order both count.
        EXPECT_EQ(lines[i + 1], cases[i].answer);
    }
}

// The script and the FIFO live in a second folder, so the data folder holds nothing that the
// command did not put there. The script learns where to write from an environment variable passed
// to the run.
TEST(ModuleCommands, OpenManagedFolderStartsTheFileManagerWithTheFolder) {
    testing::TempDir data;
    testing::TempDir tools;
    // What the stand-in file manager was given.
    testing::FifoReader opened(tools / "opened");
    // A stand-in for xdg-open that reports its arguments, one per line.
    testing::write_text(tools / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$ZELVO_TEST_OPENED\"\n");
    // A program is found through PATH only if it may be executed, so the script needs the execute
    // bit.
    std::filesystem::permissions(tools / "xdg-open", std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    const auto lines =
        testing::invoke_lines(data.path(),
                              {english, R"({"cmd":"open_managed_folder","args":{"kind":"logs"}})",
                               R"({"cmd":"open_managed_folder","args":{"kind":"Data"}})"},
                              {{"PATH", tools.path().string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")},
                               {"ZELVO_TEST_OPENED", opened.path().string()}});
    const std::string logs = (data / "logs").string();
    // "Data" is refused because folder kinds are matched with their exact case, and the refusal
    // still arrives inside an outer "ok".
    EXPECT_THAT(lines, ElementsAre(R"({"ok":true})", R"({"ok":{"ok":true,"message":"Open folder: )" + logs + R"("}})",
                                   R"({"ok":{"ok":false,"message":"Unknown Zelvo folder."}})"));
    // Asking to open the folder creates it, whereas taking a snapshot leaves it absent.
    EXPECT_TRUE(std::filesystem::is_directory(data / "logs"));
    // The script prints its argument count first. The leading 1 shows that the path arrived as a
    // single argument; a path split in two would start with 2.
    EXPECT_EQ(opened.read_all(std::chrono::seconds(10)), "1\n" + logs + "\n");
}

}  // namespace
}  // namespace zelvo
