#include "services/modules/module_manager.hpp"

#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "module_fixtures.hpp"
#include "platform/linux/xdg_known_folders.hpp"
#include "platform/sim/fake_environment.hpp"
#include "platform/sim/fake_process_launcher.hpp"
#include "hub/app_handle.hpp"
#include "support/no_events.hpp"
#include "support/test_support.hpp"

namespace zelvo {
namespace {

using namespace zelvo::testing;

// An application handle with its own runtime, for the work that moves to the blocking pool.
struct Shell {
    shell::StateRegistry states;
    shell::Runtime runtime{1, 2};
    testing::NoEvents events;
    shell::AppHandle app{states, runtime, events};
};

ShellActionResult refusal(std::string text) { return {false, std::move(text)}; }

TEST(QuickActionRoutes, FollowTheModuleAndActionExactly) {
    using Route = QuickActionRoute;
    const struct {
        std::string_view module_id;
        std::string_view action_id;
        Route route;
        bool catalogue_check;
    } cases[] = {
        {"com.zelvo.cam", "camera.toggle_virtual_output", Route::Camera, true},
        {"com.zelvo.cam", "anything", Route::Camera, true},
        {"com.zelvo.duplicates", "duplicates.cancel_scan", Route::Duplicates, true},
        {"com.zelvo.audio", "audio.stop_reconciliation", Route::ReconciliationStop, false},
        {"com.zelvo.audio", "audio.toggle_system_recording", Route::AudioEngine, true},
        {"com.zelvo.audio", "audio.Stop_reconciliation", Route::AudioEngine, true},
        {"com.zelvo.voice", "voice.toggle_engine", Route::VoiceEngine, false},
        {"com.zelvo.voice", "voice.toggle_virtual_microphone", Route::VirtualMicrophone, false},
        {"com.zelvo.voice", "voice.toggle_mute", Route::NotWired, false},
        {"com.zelvo.stream", "stream.save_replay", Route::NotWired, false},
        {"com.zelvo.Cam", "camera.toggle_virtual_output", Route::NotWired, false},
        {"com.zelvo.cam ", "camera.toggle_virtual_output", Route::NotWired, false},
        {"", "", Route::NotWired, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.module_id) + " " + std::string(c.action_id));
        EXPECT_EQ(route_quick_action(c.module_id, c.action_id), c.route);
        EXPECT_EQ(needs_catalogue_check(c.route), c.catalogue_check);
    }
}

// The modules the quick actions reach, all landed.
struct Modules {
    std::shared_ptr<FakeCamera> camera = std::make_shared<FakeCamera>();
    std::shared_ptr<FakeAudio> audio = std::make_shared<FakeAudio>();
    std::shared_ptr<FakeReconciliation> reconciliation = std::make_shared<FakeReconciliation>();
    std::shared_ptr<FakeDuplicates> duplicates = std::make_shared<FakeDuplicates>();
    std::shared_ptr<FakeVoice> voice = std::make_shared<FakeVoice>();

    [[nodiscard]] ModuleShortcutSources sources() const {
        ModuleShortcutSources out;
        out.camera = camera;
        out.audio = audio;
        out.reconciliation = reconciliation;
        out.duplicates = duplicates;
        out.voice = voice;
        return out;
    }
};

std::expected<ShellActionResult, std::string> run(const Catalogue& catalogue, const ModuleShortcutSources& sources,
                                                  std::string module_id, std::string action_id,
                                                  std::uint64_t revision = 5) {
    Shell shell;
    return run_module_quick_action(shell.app, catalogue, sources,
                                   {std::move(module_id), std::move(action_id), revision});
}

TEST(RunModuleQuickAction, HandsEachActionToItsModuleWithTheRevision) {
    Modules modules;
    const auto sources = modules.sources();
    const Catalogue& catalogue = embedded_catalogue();

    EXPECT_THAT(run(catalogue, sources, "com.zelvo.cam", "camera.stop_session", 41),
                HoldsValue(ShellActionResult{true, "Started."}));
    EXPECT_EQ(modules.camera->calls, (std::vector<ActionCall>{{"camera.stop_session", 41}}));

    EXPECT_THAT(run(catalogue, sources, "com.zelvo.duplicates", "duplicates.cancel_scan", 42),
                HoldsValue(ShellActionResult{true, "Stopping."}));
    EXPECT_EQ(modules.duplicates->calls, (std::vector<ActionCall>{{"duplicates.cancel_scan", 42}}));

    EXPECT_THAT(run(catalogue, sources, "com.zelvo.audio", "audio.toggle_system_recording", 43),
                HoldsValue(ShellActionResult{true, "Recording."}));
    EXPECT_EQ(modules.audio->calls, (std::vector<ActionCall>{{"audio.toggle_system_recording", 43}}));

    // The embedded catalogue marks the voice engine as not integrated; this action skips the check.
    EXPECT_THAT(run(catalogue, sources, "com.zelvo.voice", "voice.toggle_engine", 44),
                HoldsValue(ShellActionResult{true, "Stopped."}));
    EXPECT_EQ(modules.voice->calls, (std::vector<ActionCall>{{"voice.toggle_engine", 44}}));
}

TEST(RunModuleQuickAction, AnswersInTheModulesWords) {
    Modules modules;
    modules.camera->answer = std::unexpected(std::string("Atalho ZelvoCam desconhecido."));
    modules.duplicates->answer = std::unexpected(std::string("the active-work ledger is unavailable"));
    modules.audio->answer = refusal("The shortcut was outdated; refresh and try again.");
    const auto sources = modules.sources();
    const Catalogue& catalogue = embedded_catalogue();
    EXPECT_THAT(run(catalogue, sources, "com.zelvo.cam", "camera.unknown"),
                HoldsValue(refusal("Atalho ZelvoCam desconhecido.")));
    EXPECT_THAT(run(catalogue, sources, "com.zelvo.duplicates", "duplicates.cancel_scan"),
                HoldsError(std::string("the active-work ledger is unavailable")));
    EXPECT_THAT(run(catalogue, sources, "com.zelvo.audio", "audio.toggle_system_recording"),
                HoldsValue(refusal("The shortcut was outdated; refresh and try again.")));
}

TEST(RunModuleQuickAction, AnswersAWorkerThatFailed) {
    Modules modules;
    modules.camera->throws = true;
    modules.voice->throws = true;
    modules.reconciliation->throws = true;
    const auto sources = modules.sources();
    const Catalogue& catalogue = embedded_catalogue();
    EXPECT_THAT(run(catalogue, sources, "com.zelvo.cam", "camera.toggle_virtual_output"),
                HoldsValue(refusal("ZelvoCam worker ended unexpectedly: camera worker crashed")));
    EXPECT_THAT(run(catalogue, sources, "com.zelvo.voice", "voice.toggle_engine"),
                HoldsValue(refusal("O trabalhador de voz terminou inesperadamente.")));
    EXPECT_THAT(run(catalogue, sources, "com.zelvo.audio", "audio.stop_reconciliation"),
                HoldsError(std::string("Audio monitoring terminated unexpectedly during shutdown.")));
}

TEST(RunModuleQuickAction, StopsReconciliationWithoutTheCatalogue) {
    const struct {
        std::string name;
        std::expected<ReconciliationState, std::string> state;
        std::expected<ShellActionResult, std::string> expected;
    } cases[] = {
        {"stopped", ReconciliationState{false, false, ReconciliationSource::Inactive},
         ShellActionResult{true, "Automatic audio monitoring stopped."}},
        {"still opted in", ReconciliationState{true, false, ReconciliationSource::Inactive},
         refusal("O Windows ainda não confirmou a paragem segura da monitorização de áudio.")},
        {"source still active", ReconciliationState{false, true, ReconciliationSource::Inactive},
         refusal("O Windows ainda não confirmou a paragem segura da monitorização de áudio.")},
        {"source stopping", ReconciliationState{false, false, ReconciliationSource::Stopping},
         refusal("O Windows ainda não confirmou a paragem segura da monitorização de áudio.")},
        {"source unknown", ReconciliationState{false, false, ReconciliationSource::Unknown},
         refusal("O Windows ainda não confirmou a paragem segura da monitorização de áudio.")},
        {"owner unavailable", std::unexpected(std::string("the audio reconciliation owner was unavailable")),
         std::unexpected(std::string("the audio reconciliation owner was unavailable"))},
    };
    // A catalogue without the audio row: the stop never asks it.
    const Catalogue catalogue = parsed(catalogue_document({tool_row("com.zelvo.files", "files", 60)}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Modules modules;
        modules.reconciliation->answer = c.state;
        EXPECT_EQ(run(catalogue, modules.sources(), "com.zelvo.audio", "audio.stop_reconciliation"), c.expected);
        EXPECT_EQ(modules.reconciliation->stops, 1);
    }
}

TEST(RunModuleQuickAction, RefusesWhatNoModuleRuns) {
    json::Value voice_integrated = tool_row("com.zelvo.voice", "voice", 30);
    voice_integrated["engineIntegrated"] = true;
    json::Value cam_not_integrated = tool_row("com.zelvo.cam", "camera", 10);
    const Catalogue tweaked = parsed(catalogue_document({voice_integrated, cam_not_integrated}));
    const Catalogue& catalogue = embedded_catalogue();
    Modules landed_modules;
    const ModuleShortcutSources landed = landed_modules.sources();
    const ModuleShortcutSources none;

    const std::string unknown_module = "Módulo Zelvo desconhecido.";
    const std::string not_integrated = "O motor desta ferramenta ainda não está integrado.";
    const std::string unknown_shortcut = "Atalho Zelvo desconhecido para esta ferramenta.";
    const struct {
        std::string name;
        const Catalogue& catalogue;
        const ModuleShortcutSources& sources;
        std::string module_id;
        std::string action_id;
        std::expected<ShellActionResult, std::string> expected;
    } cases[] = {
        {"virtual microphone", catalogue, landed, "com.zelvo.voice", "voice.toggle_virtual_microphone",
         refusal("O microfone virtual Zelvo Mic ainda não está disponível.")},
        {"mute, engine not integrated", catalogue, landed, "com.zelvo.voice", "voice.toggle_mute",
         refusal(not_integrated)},
        {"mute, engine integrated", tweaked, landed, "com.zelvo.voice", "voice.toggle_mute",
         refusal("This shortcut does not work in this version yet (5).")},
        {"known pair of a module not in the catalogue", tweaked, landed, "com.zelvo.stream", "stream.save_replay",
         refusal(unknown_module)},
        {"unknown module", catalogue, landed, "com.zelvo.nothing", "x.y", refusal(unknown_module)},
        {"unknown shortcut of an integrated module", catalogue, landed, "com.zelvo.browser", "browser.x",
         refusal(unknown_shortcut)},
        {"camera not integrated", tweaked, landed, "com.zelvo.cam", "camera.toggle_virtual_output",
         refusal("This tool is not available in this version yet.")},
        {"duplicates not in the catalogue", tweaked, landed, "com.zelvo.duplicates", "duplicates.cancel_scan",
         std::unexpected(std::string("Unknown Zelvo tool."))},
        // Modules that have not landed answer as shortcuts no module runs.
        {"camera not landed", catalogue, none, "com.zelvo.cam", "camera.toggle_virtual_output",
         refusal(unknown_shortcut)},
        {"duplicates not landed", catalogue, none, "com.zelvo.duplicates", "duplicates.cancel_scan",
         refusal(unknown_shortcut)},
        {"audio not landed", catalogue, none, "com.zelvo.audio", "audio.toggle_system_recording",
         refusal(unknown_shortcut)},
        {"reconciliation not landed", catalogue, none, "com.zelvo.audio", "audio.stop_reconciliation",
         refusal(unknown_shortcut)},
        {"voice not landed", catalogue, none, "com.zelvo.voice", "voice.toggle_engine", refusal(not_integrated)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.catalogue, c.sources, c.module_id, c.action_id), c.expected);
    }
    EXPECT_TRUE(landed_modules.camera->calls.empty());
    EXPECT_TRUE(landed_modules.voice->calls.empty());
    EXPECT_TRUE(landed_modules.duplicates->calls.empty());
}

TEST(ModuleWorkspaces, RecordOnlyModulesWithAWorkspace) {
    json::Value soon = tool_row("com.zelvo.eye-tracker", "eye_tracker", 50);
    soon["releaseStatus"] = "soon";
    soon["name"] = "Zelvo Eye Tracker";
    json::Value blocked = tool_row("com.zelvo.stream", "stream", 40);
    blocked["integrationStatus"] = "blocked";
    blocked["workspaceAvailable"] = false;
    const Catalogue catalogue = parsed(catalogue_document({tool_row("com.zelvo.files", "files", 60), soon, blocked}));
    const std::string opened = "Zelvo Ficheiros opened. Nothing was switched on.";
    const std::string closed = "Zelvo Ficheiros closed. Anything that was running stays as it was.";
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
        {"com.zelvo.Files", true, refusal("Módulo Zelvo desconhecido.")},
    };
    ModuleManager manager(std::nullopt, nullptr);
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.module_id) + (step.active ? " on" : " off"));
        EXPECT_EQ(manager.set_workspace_state(catalogue, step.module_id, step.active), step.expected);
    }
}

TEST(ModuleWorkspaces, RefuseWhileTheRegistryIsPoisoned) {
    const Catalogue catalogue = parsed(catalogue_document({tool_row("com.zelvo.files", "files", 60)}));
    ModuleManager manager(std::nullopt, nullptr);
    manager.poison_workspaces_for_test();
    EXPECT_EQ(manager.set_workspace_state(catalogue, "com.zelvo.files", true),
              refusal("O supervisor de módulos não respondeu."));
}

TEST(ManagedFolders, ResolveByExactKind) {
    const std::optional<std::filesystem::path> data("/home/ana/.local/share/Zelvo");
    const struct {
        std::string_view kind;
        std::expected<std::filesystem::path, FolderError> expected;
    } cases[] = {
        {"data", std::filesystem::path("/home/ana/.local/share/Zelvo")},
        {"logs", std::filesystem::path("/home/ana/.local/share/Zelvo/logs")},
        {"Data", std::unexpected(FolderError::UnknownKind)},
        {"logs ", std::unexpected(FolderError::UnknownKind)},
        {"", std::unexpected(FolderError::UnknownKind)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(resolve_managed_folder(data, c.kind), c.expected);
    }
    EXPECT_THAT(resolve_managed_folder(std::nullopt, "data"), HoldsError(FolderError::NoAppDataFolder));

    platform::FakeEnvironment environment{{"XDG_DATA_HOME", "/srv/ana"}};
    const platform::XdgKnownFolders folders(environment);
    EXPECT_THAT(resolve_managed_folder(folders, "logs"), HoldsValue(std::filesystem::path("/srv/ana/Zelvo/logs")));
    const platform::FakeEnvironment empty;
    EXPECT_THAT(resolve_managed_folder(platform::XdgKnownFolders(empty), "data"),
                HoldsError(FolderError::NoAppDataFolder));
}

TEST(OpenManagedFolder, CreatesTheFolderAndOpensItWithAnArgumentList) {
    TempDir temp;
    const auto data = temp / "Zelvo";
    auto launcher = std::make_shared<platform::FakeProcessLauncher>();
    ModuleManager manager(data, launcher);

    EXPECT_EQ(manager.open_managed_folder("logs"),
              (ShellActionResult{true, "Open folder: " + (data / "logs").string()}));
    EXPECT_TRUE(std::filesystem::is_directory(data / "logs"));
    EXPECT_EQ(manager.open_managed_folder("data"), (ShellActionResult{true, "Open folder: " + data.string()}));
    EXPECT_EQ(launcher->detached(), (std::vector<std::vector<std::string>>{{"xdg-open", (data / "logs").string()},
                                                                           {"xdg-open", data.string()}}));
}

TEST(OpenManagedFolder, AnswersEveryFailureAsARefusal) {
    TempDir temp;
    write_text(temp / "Zelvo", "a file where the data folder goes");
    const struct {
        std::string name;
        std::optional<std::filesystem::path> data;
        std::string kind;
        std::optional<platform::LaunchError> launch_failure;
        std::string expected_start;
    } cases[] = {
        {"unknown kind", temp / "ok", "Data", std::nullopt, "Unknown Zelvo folder."},
        {"no app data folder", std::nullopt, "data", std::nullopt, "Windows did not provide the app data folder."},
        {"folder cannot be made", temp / "Zelvo", "logs", std::nullopt, "Could not prepare folder: "},
        {"file manager missing", temp / "ok", "logs", platform::LaunchError::ProgramNotFound,
         "Could not open folder: " + std::string(platform::describe(platform::LaunchError::ProgramNotFound))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto launcher = std::make_shared<platform::FakeProcessLauncher>();
        if (c.launch_failure) launcher->script_detached(std::unexpected(*c.launch_failure));
        ModuleManager manager(c.data, launcher);
        const ShellActionResult result = manager.open_managed_folder(c.kind);
        EXPECT_FALSE(result.ok);
        EXPECT_THAT(result.message, ::testing::StartsWith(c.expected_start));
        EXPECT_EQ(launcher->detached().size(), c.launch_failure ? 1u : 0u);
    }
}

TEST(OpenManagedFolder, HandsTheFileManagerAnAbsolutePath) {
    TempDir temp;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(temp.path());
    auto launcher = std::make_shared<platform::FakeProcessLauncher>();
    ModuleManager manager(std::filesystem::path("-n"), launcher);  // would read as an option
    const ShellActionResult result = manager.open_managed_folder("data");
    const auto expected = std::filesystem::current_path() / "-n";
    std::filesystem::current_path(previous);
    EXPECT_TRUE(result.ok) << result.message;
    ASSERT_EQ(launcher->detached().size(), 1u);
    EXPECT_EQ(launcher->detached()[0], (std::vector<std::string>{"xdg-open", expected.string()}));
}

}  // namespace
}  // namespace zelvo
