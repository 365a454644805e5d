#include "services/modules/module_manager.hpp"

#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "module_fixtures.hpp"
#include "platform/linux/xdg_known_folders.hpp"
#include "platform/sim/fake_environment.hpp"
#include "platform/sim/fake_process_launcher.hpp"
#include "support/exit_fakes.hpp"
#include "support/test_support.hpp"

namespace zelvo {
namespace {

using namespace zelvo::testing;

// A refusal is an ordinary result with ok set to false. It is not the error side of std::expected,
// which the tests reserve for failures such as an unknown tool or a runner's own error.
ShellActionResult refusal(std::string text) { return {false, std::move(text)}; }

// What the stand-in runners were asked, registered as a managed state.
struct RunnerLog {
    // Entries are appended in call order, for example "stop audio.stop 42", so one comparison
    // covers which runner was picked, what it was handed and in what order.
    std::vector<std::string> runs;  // "<runner> <action> <revision>"
    bool built = true;              // false: the runners' state was not built in this run
};

// The name is a template argument, so each name yields its own plain function with the same
// signature, which a constexpr descriptor can hold in .run. The answer has three forms: nullopt
// when the runner has no state to work with, an error text, or a result that carries the runner's
// name.
template <StepText runner>
hub::QuickActionAnswer logged_run(const hub::AppHandle& app, std::string_view action_id,
                                  std::uint64_t expected_revision) {
    const auto log = app.states().find<RunnerLog>();
    // Leaving before the log is written keeps runs empty when the state counts as not built. A hub
    // without any log gives the same answer.
    if (!log || !log->built) return std::nullopt;
    // The call is recorded before the failure below, so a failing action still shows up in the
    // log.
    log->runs.push_back(runner.str() + " " + std::string(action_id) + " " + std::to_string(expected_revision));
    // This action id forces the error side: the runner named "engine" answers "engine failed".
    if (action_id == "fail") return std::unexpected(runner.str() + " failed");
    return ShellActionResult{true, runner.str()};
}

// These arrays have static storage, which lets the constexpr descriptors below refer to them.
constexpr std::string_view stop_actions[] = {"audio.stop"};
constexpr std::string_view mute_not_wired[] = {"voice.mute"};
constexpr std::string_view engine_actions[] = {"voice.engine"};
// In start-up order the module that takes every audio action comes before the one that
// names the stop.
constexpr hub::ModuleDescriptor every_audio_action{
    .name = "engine",
    .quick_actions = {.module = "com.zelvo.audio", .check_catalogue = true, .run = logged_run<"engine">}};
// It names a single action and does not ask for the catalogue check, so audio.stop runs even when
// the catalogue has no audio row.
constexpr hub::ModuleDescriptor audio_stop{
    .name = "stop", .quick_actions = {.module = "com.zelvo.audio", .actions = stop_actions, .run = logged_run<"stop">}};
// One action is run and another is only listed as not wired. The lookup finds no runner for
// voice.mute, but the listing changes the refusal from "unknown shortcut" to "does not work in
// this version yet".
constexpr hub::ModuleDescriptor voice_engine{.name = "voice",
                                             .quick_actions = {.module = "com.zelvo.voice",
                                                               .actions = engine_actions,
                                                               .not_wired = mute_not_wired,
                                                               .run = logged_run<"voice">}};
// A module with no quick actions at all, placed first in the roster, so the lookup has to pass
// over it.
constexpr hub::ModuleDescriptor without_actions{.name = "quiet"};
// A module still to land: shortcuts the interface may offer, none it runs.
constexpr std::string_view replay_not_wired[] = {"stream.replay"};
// With no .run there is nothing to hand an action to, so the lookup yields null for this module,
// both for the listed shortcut and for others.
constexpr hub::ModuleDescriptor stream_to_come{
    .name = "stream", .quick_actions = {.module = "com.zelvo.stream", .not_wired = replay_not_wired}};
// The roster holds pointers to the descriptors above, and the lookup test compares addresses, so
// it must point at these very objects and not at copies.
constexpr const hub::ModuleDescriptor* action_roster[] = {&without_actions, &every_audio_action, &audio_stop,
                                                          &voice_engine, &stream_to_come};

// Builds the request from its parts and passes it to the function under test. The revision
// defaults to 5 for tests that do not look at what the runner was handed.
std::expected<ShellActionResult, std::string> run(TestHub& hub, const modules::Catalogue& catalogue,
                                                  std::string module_id, std::string action_id,
                                                  std::uint64_t revision = 5) {
    return modules::run_module_quick_action(hub.app, catalogue, {std::move(module_id), std::move(action_id), revision});
}

// Tests the lookup alone, without hub or catalogue. An exact name wins over a catch-all that
// stands earlier in the roster: audio.stop gives audio_stop although every_audio_action comes
// first. Matching is exact, so audio.Stop falls to the catch-all, while "voice.engine " with its
// trailing space finds nothing because the voice module has no catch-all.
TEST(QuickActions, GoToTheModuleThatNamesTheActionElseToTheOneThatTakesEvery) {
    const struct {
        std::string_view module_id;
        std::string_view action_id;
        const hub::QuickActions* expected;
    } cases[] = {
        {"com.zelvo.audio", "audio.stop", &audio_stop.quick_actions},
        {"com.zelvo.audio", "audio.record", &every_audio_action.quick_actions},
        {"com.zelvo.audio", "audio.Stop", &every_audio_action.quick_actions},
        {"com.zelvo.voice", "voice.engine", &voice_engine.quick_actions},
        {"com.zelvo.voice", "voice.mute", nullptr},
        {"com.zelvo.stream", "stream.replay", nullptr},
        {"com.zelvo.stream", "stream.other", nullptr},
        {"com.zelvo.voice", "voice.engine ", nullptr},
        {"com.zelvo.Audio", "audio.stop", nullptr},
        {"", "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.module_id) + " " + std::string(c.action_id));
        // Both sides are pointers, so this asks for the same object, with null standing for no
        // runner.
        EXPECT_EQ(modules::quick_actions_for(action_roster, c.module_id, c.action_id), c.expected);
    }
}

TEST(QuickActions, HandTheActionOverWithItsRevisionAndItsAnswer) {
    TestHub hub(action_roster);
    // The test keeps its own share of the log, so it can read the entries after the hub has been
    // given the log.
    auto log = std::make_shared<RunnerLog>();
    hub.states.manage(log);
    json::Value audio = tool_row("com.zelvo.audio", "audio", 20);
    // The fixture row has no integrated engine. The catch-all audio module asks for the catalogue
    // check, so without this change audio.record would be refused before reaching its runner.
    audio["engineIntegrated"] = true;
    const modules::Catalogue catalogue = parsed(catalogue_document({audio}));

    EXPECT_THAT(run(hub, catalogue, "com.zelvo.audio", "audio.record", 41),
                HoldsValue(ShellActionResult{true, "engine"}));
    EXPECT_THAT(run(hub, catalogue, "com.zelvo.audio", "audio.stop", 42), HoldsValue(ShellActionResult{true, "stop"}));
    // The voice runner asks no catalogue: the voice row is missing here.
    EXPECT_THAT(run(hub, catalogue, "com.zelvo.voice", "voice.engine", 43),
                HoldsValue(ShellActionResult{true, "voice"}));
    // An error from the runner is passed on as an error, not turned into a refusal, and no other
    // runner is tried: the log compared below holds a single entry for revision 44.
    EXPECT_THAT(run(hub, catalogue, "com.zelvo.audio", "fail", 44), HoldsError(std::string("engine failed")));
    EXPECT_EQ(log->runs, (std::vector<std::string>{"engine audio.record 41", "stop audio.stop 42",
                                                   "voice voice.engine 43", "engine fail 44"}));
}

// The module and the log are the same in each case; only the catalogue and the action differ. A
// missing row is an error and a row without an integrated engine is a refusal, but both apply to
// audio.record only, since audio.stop goes to a module that does not ask for the check.
TEST(QuickActions, CheckTheCatalogueOnlyWhereTheModuleAsks) {
    json::Value audio_not_integrated = tool_row("com.zelvo.audio", "audio", 20);
    const modules::Catalogue without_audio = parsed(catalogue_document({tool_row("com.zelvo.files", "files", 60)}));
    const modules::Catalogue not_integrated = parsed(catalogue_document({audio_not_integrated}));
    const struct {
        std::string name;
        const modules::Catalogue& catalogue;
        std::string action_id;
        std::expected<ShellActionResult, std::string> expected;
    } cases[] = {
        {"module missing", without_audio, "audio.record", std::unexpected(std::string("Unknown Zelvo tool."))},
        {"engine not integrated", not_integrated, "audio.record",
         refusal("This tool is not available in this version yet.")},
        {"a runner that asks none, module missing", without_audio, "audio.stop", ShellActionResult{true, "stop"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new hub and a new log for each case keep one case from affecting the next.
        TestHub hub(action_roster);
        hub.states.manage(std::make_shared<RunnerLog>());
        EXPECT_EQ(run(hub, c.catalogue, "com.zelvo.audio", c.action_id), c.expected);
    }
}

// Covers what is answered when no runner delivers a result. The files row keeps its engine
// unintegrated, so files.x is refused for that reason before the question whether the shortcut
// exists; voice.other, on an integrated row, gets as far as "unknown shortcut".
TEST(QuickActions, RefuseWhatNoModuleRuns) {
    json::Value voice = tool_row("com.zelvo.voice", "voice", 30);
    voice["engineIntegrated"] = true;
    json::Value stream = tool_row("com.zelvo.stream", "stream", 40);
    stream["engineIntegrated"] = true;
    json::Value audio = tool_row("com.zelvo.audio", "audio", 20);
    audio["engineIntegrated"] = true;
    const modules::Catalogue catalogue =
        parsed(catalogue_document({voice, stream, audio, tool_row("com.zelvo.files", "files", 60)}));
    const std::string unknown_module = "Unknown Zelvo module.";
    const std::string not_integrated = "This tool's engine is not integrated yet.";
    const std::string unknown_shortcut = "Unknown Zelvo shortcut for this tool.";
    const std::string not_wired = "This shortcut does not work in this version yet (5).";
    const struct {
        std::string name;
        bool built;
        std::string module_id;
        std::string action_id;
        ShellActionResult expected;
    } cases[] = {
        {"listed as not wired by its module", true, "com.zelvo.voice", "voice.mute", refusal(not_wired)},
        {"a shortcut of a module to come", true, "com.zelvo.stream", "stream.replay", refusal(not_wired)},
        {"another action of a module to come", true, "com.zelvo.stream", "stream.other", refusal(unknown_shortcut)},
        {"unknown shortcut of a known module", true, "com.zelvo.voice", "voice.other", refusal(unknown_shortcut)},
        {"engine not integrated", true, "com.zelvo.files", "files.x", refusal(not_integrated)},
        {"unknown module", true, "com.zelvo.nothing", "x.y", refusal(unknown_module)},
        // A runner whose state was not built in this run.
        {"state not built", false, "com.zelvo.audio", "audio.record", refusal(unknown_shortcut)},
        {"state not built, action named", false, "com.zelvo.voice", "voice.engine", refusal(unknown_shortcut)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestHub hub(action_roster);
        auto log = std::make_shared<RunnerLog>();
        // With built set to false the runner answers nullopt, and the caller then sees the same
        // text as for a shortcut that does not exist.
        log->built = c.built;
        hub.states.manage(log);
        EXPECT_THAT(run(hub, catalogue, c.module_id, c.action_id), HoldsValue(c.expected));
        // In the cases with an unbuilt state this does not prove that the runner was not called,
        // only that it left before recording anything.
        EXPECT_TRUE(log->runs.empty());
    }
}

TEST(ModuleWorkspaces, RecordOnlyModulesWithAWorkspace) {
    // Only the release status sets this row apart from a usable one; its workspace is still marked
    // as available. That is why opening is refused while closing is accepted.
    json::Value soon = tool_row("com.zelvo.eye-tracker", "eye_tracker", 50);
    soon["releaseStatus"] = "soon";
    soon["name"] = "Zelvo Eye Tracker";
    json::Value blocked = tool_row("com.zelvo.stream", "stream", 40);
    blocked["integrationStatus"] = "blocked";
    // Without a workspace both directions are refused, unlike the row that is coming soon.
    blocked["workspaceAvailable"] = false;
    const modules::Catalogue catalogue =
        parsed(catalogue_document({tool_row("com.zelvo.files", "files", 60), soon, blocked}));
    // The fixture row is named "Zelvo Ficheiros", so these texts also show that the name is given
    // in English rather than as the catalogue holds it.
    const std::string opened = "Zelvo Files opened. Nothing was switched on.";
    const std::string closed = "Zelvo Files closed. Anything that was running stays as it was.";
    const struct {
        std::string_view module_id;
        bool active;
        ShellActionResult expected;
    } steps[] = {
        {"com.zelvo.files", true, {true, opened}},
        {"com.zelvo.files", true, {true, opened}},  // already open: no change
        {"com.zelvo.files", false, {true, closed}},
        {"com.zelvo.files", false, {true, closed}},  // already closed: no change
        {"com.zelvo.eye-tracker", true, refusal("This tool is coming soon. It is not part of this version yet.")},
        {"com.zelvo.eye-tracker",
         false,
         {true, "Zelvo Eye Tracker closed. Anything that was running stays as it was."}},
        {"com.zelvo.stream", true, refusal("This tool is not available yet.")},
        {"com.zelvo.stream", false, refusal("This tool is not available yet.")},
        {"com.zelvo.Files", true, refusal("Unknown Zelvo module.")},
    };
    // Workspace changes need neither a data folder nor a launcher. One manager serves all the
    // steps, so their order matters: the repeated steps test a change to a state that already
    // holds.
    modules::ModuleManager manager(std::nullopt, nullptr);
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.module_id) + (step.active ? " on" : " off"));
        EXPECT_EQ(manager.set_workspace_state(catalogue, step.module_id, step.active), step.expected);
    }
}

TEST(ModuleWorkspaces, RefuseWhileTheRegistryIsPoisoned) {
    const modules::Catalogue catalogue = parsed(catalogue_document({tool_row("com.zelvo.files", "files", 60)}));
    modules::ModuleManager manager(std::nullopt, nullptr);
    // The same request on a healthy manager succeeds in the test above, so the refusal here can
    // only come from the poisoned registry.
    manager.poison_workspaces_for_test();
    EXPECT_EQ(manager.set_workspace_state(catalogue, "com.zelvo.files", true),
              refusal("The module supervisor did not respond."));
}

// Resolving yields a path and needs no folder on disk. Kinds match exactly, so a capital letter or
// a trailing space is unknown, and so is an empty kind.
TEST(ManagedFolders, ResolveByExactKind) {
    const std::optional<std::filesystem::path> data("/home/ana/.local/share/Zelvo");
    const struct {
        std::string_view kind;
        std::expected<std::filesystem::path, modules::FolderError> expected;
    } cases[] = {
        {"data", std::filesystem::path("/home/ana/.local/share/Zelvo")},
        {"logs", std::filesystem::path("/home/ana/.local/share/Zelvo/logs")},
        {"Data", std::unexpected(modules::FolderError::UnknownKind)},
        {"logs ", std::unexpected(modules::FolderError::UnknownKind)},
        {"", std::unexpected(modules::FolderError::UnknownKind)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(modules::resolve_managed_folder(data, c.kind), c.expected);
    }
    // The kind is valid here, so the error can only come from the missing data folder.
    EXPECT_THAT(modules::resolve_managed_folder(std::nullopt, "data"),
                HoldsError(modules::FolderError::NoAppDataFolder));

    // This overload asks the known folders for the base: /srv/ana from XDG_DATA_HOME becomes
    // /srv/ana/Zelvo, and the kind "logs" adds its own part.
    platform::FakeEnvironment environment{{"XDG_DATA_HOME", "/srv/ana"}};
    const platform::XdgKnownFolders folders(environment);
    EXPECT_THAT(modules::resolve_managed_folder(folders, "logs"),
                HoldsValue(std::filesystem::path("/srv/ana/Zelvo/logs")));
    // An empty environment has no XDG_DATA_HOME and no HOME to fall back on, so no data folder can
    // be worked out.
    const platform::FakeEnvironment empty;
    EXPECT_THAT(modules::resolve_managed_folder(platform::XdgKnownFolders(empty), "data"),
                HoldsError(modules::FolderError::NoAppDataFolder));
}

TEST(OpenManagedFolder, CreatesTheFolderAndOpensItWithAnArgumentList) {
    TempDir temp;
    // This folder does not exist yet, so opening "logs" first has to create two levels, Zelvo and
    // then logs.
    const auto data = temp / "Zelvo";
    auto launcher = std::make_shared<platform::FakeProcessLauncher>();
    modules::ModuleManager manager(data, launcher);

    EXPECT_EQ(manager.open_managed_folder("logs"),
              (ShellActionResult{true, "Open folder: " + (data / "logs").string()}));
    EXPECT_TRUE(std::filesystem::is_directory(data / "logs"));
    EXPECT_EQ(manager.open_managed_folder("data"), (ShellActionResult{true, "Open folder: " + data.string()}));
    // Each launch is a program and one separate argument, so a path is never parsed as a command
    // line. The lists appear in the order of the two calls.
    EXPECT_EQ(launcher->detached(), (std::vector<std::vector<std::string>>{{"xdg-open", (data / "logs").string()},
                                                                           {"xdg-open", data.string()}}));
}

TEST(OpenManagedFolder, AnswersEveryFailureAsARefusal) {
    TempDir temp;
    // A regular file takes the place of the data folder, so creating Zelvo/logs below it must
    // fail.
    write_text(temp / "Zelvo", "a file where the data folder goes");
    const struct {
        std::string name;
        std::optional<std::filesystem::path> data;
        std::string kind;
        // When this is empty the launcher keeps its default behaviour; a value is the error that
        // the next detached launch returns.
        std::optional<platform::LaunchError> launch_failure;
        // Only the beginning is compared, because the folder failure goes on with a text that this
        // table does not fix.
        std::string expected_start;
    } cases[] = {
        {"unknown kind", temp / "ok", "Data", std::nullopt, "Unknown Zelvo folder."},
        {"no app data folder", std::nullopt, "data", std::nullopt, "The system did not provide the app data folder."},
        {"folder cannot be made", temp / "Zelvo", "logs", std::nullopt, "Could not prepare folder: "},
        {"file manager missing", temp / "ok", "logs", platform::LaunchError::ProgramNotFound,
         "Could not open folder: " + std::string(platform::describe(platform::LaunchError::ProgramNotFound))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto launcher = std::make_shared<platform::FakeProcessLauncher>();
        // The failure must be scripted before the folder is opened, since the launch happens
        // inside that call.
        if (c.launch_failure) launcher->script_detached(std::unexpected(*c.launch_failure));
        modules::ModuleManager manager(c.data, launcher);
        const ShellActionResult result = manager.open_managed_folder(c.kind);
        EXPECT_FALSE(result.ok);
        EXPECT_THAT(result.message, ::testing::StartsWith(c.expected_start));
        // A launch is attempted only in the case where the launcher itself fails; the other
        // failures must end before anything is started.
        EXPECT_EQ(launcher->detached().size(), c.launch_failure ? 1u : 0u);
    }
}

TEST(OpenManagedFolder, HandsTheFileManagerAnAbsolutePath) {
    TempDir temp;
    const auto previous = std::filesystem::current_path();
    // The working directory belongs to the whole process, so the previous one is saved first and
    // put back below.
    std::filesystem::current_path(temp.path());
    auto launcher = std::make_shared<platform::FakeProcessLauncher>();
    modules::ModuleManager manager(std::filesystem::path("-n"), launcher);  // would read as an option
    const ShellActionResult result = manager.open_managed_folder("data");
    // Worked out while the temporary folder is still current, and from current_path rather than
    // temp.path(), because the two spellings can differ when the path runs through a symbolic
    // link.
    const auto expected = std::filesystem::current_path() / "-n";
    // Restored ahead of the checks, because a failing ASSERT returns from the test at once and
    // would leave later tests in the temporary folder.
    std::filesystem::current_path(previous);
    EXPECT_TRUE(result.ok) << result.message;
    ASSERT_EQ(launcher->detached().size(), 1u);
    EXPECT_EQ(launcher->detached()[0], (std::vector<std::string>{"xdg-open", expected.string()}));
}

}  // namespace
}  // namespace zelvo
