#include "services/modules/shell_snapshot.hpp"

#include <functional>
#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/json_write.hpp"
#include "module_fixtures.hpp"
#include "services/modules/module_manager.hpp"
#include "support/test_support.hpp"

namespace zelvo {
namespace {

using namespace zelvo::testing;

json::Value row(std::string id, std::string key, std::uint32_t sort, std::string delivery, bool engine) {
    json::Value module = tool_row(std::move(id), std::move(key), sort);
    module["delivery"] = std::move(delivery);
    module["engineIntegrated"] = engine;
    return module;
}

// The modules the shell asks, and two that nobody fills.
std::expected<Catalogue, RegistryError> hub_catalogue() {
    json::Value duplicates = row("com.zelvo.duplicates", "duplicates", 58, "built_in", true);
    duplicates["integrationStatus"] = "ready";
    duplicates.erase("blocker");
    return parsed(catalogue_document({
        row("com.zelvo.cam", "camera", 10, "feature_pack", true),
        row("com.zelvo.audio", "audio", 20, "built_in", true),
        row("com.zelvo.voice", "voice", 30, "feature_pack", false),
        row("com.zelvo.browser", "browser", 56, "built_in", true),
        duplicates,
        row("com.zelvo.files", "files", 60, "built_in", false),
        game_row("com.zelvo.classics.chess", "classics_chess", 100),
    }));
}

ModuleManager manager_on(std::optional<std::filesystem::path> data_folder) {
    return ModuleManager(std::move(data_folder), nullptr);
}

const ShellModule& entry(const ShellSnapshot& snapshot, std::string_view id) {
    for (const ShellModule& module : snapshot.modules) {
        if (module.definition->id == id) return module;
    }
    throw std::runtime_error("no entry " + std::string(id));
}

// The live fields of one entry, as the table below expects them.
struct Live {
    bool engine_loaded = false;
    bool output_active = false;
    std::uint64_t revision = 0;
    std::vector<ShellQuickAction> actions;
};

void expect_live(const ShellModule& module, const Live& expected) {
    EXPECT_EQ(module.engine_loaded, expected.engine_loaded);
    EXPECT_EQ(module.output_active, expected.output_active);
    EXPECT_EQ(module.runtime_revision, expected.revision);
    EXPECT_EQ(module.quick_actions, expected.actions);
}

// What the modules report, set up per case.
struct Reports {
    std::shared_ptr<FakeCamera> camera = nullptr;
    std::shared_ptr<FakeAudio> audio = nullptr;
    std::shared_ptr<FakeReconciliation> reconciliation = nullptr;
    std::optional<DuplicatesActivity> duplicates = std::nullopt;
    std::shared_ptr<FakeVoice> voice = nullptr;
    std::shared_ptr<FakeBrowser> browser = nullptr;

    [[nodiscard]] ModuleShortcutSources sources() const {
        ModuleShortcutSources out;
        out.camera = camera;
        out.audio = audio;
        out.reconciliation = reconciliation;
        out.voice = voice;
        out.browser = browser;
        return out;
    }
};

std::shared_ptr<FakeCamera> camera(CameraShortcutStatus status) {
    auto fake = std::make_shared<FakeCamera>();
    fake->status = status;
    return fake;
}

std::shared_ptr<FakeAudio> audio(std::optional<AudioShortcutStatus> status) {
    auto fake = std::make_shared<FakeAudio>();
    fake->status = status;
    return fake;
}

std::shared_ptr<FakeReconciliation> reconciliation(std::optional<ReconciliationPhase> phase) {
    auto fake = std::make_shared<FakeReconciliation>();
    fake->phase = phase;
    return fake;
}

std::shared_ptr<FakeVoice> voice(VoiceShortcutStatus status) {
    auto fake = std::make_shared<FakeVoice>();
    fake->status = status;
    return fake;
}

std::shared_ptr<FakeBrowser> browser(bool running, std::uint64_t counter) {
    auto fake = std::make_shared<FakeBrowser>();
    fake->running = running;
    fake->counter = counter;
    return fake;
}

ShellQuickAction action(std::string id, bool enabled, bool active, bool busy) {
    return {std::move(id), enabled, active, busy};
}

TEST(ShellSnapshot, FillsEachModulesEntryFromWhatItReports) {
    using Phase = RecorderPhase;
    const ShellQuickAction recording_idle = action("audio.toggle_system_recording", true, false, false);
    const struct {
        std::string name;
        Reports reports;
        std::string_view id;
        Live expected;
    } cases[] = {
        // Camera: enabled when it may toggle and is not in transition; active while loaded.
        {"camera loaded",
         {.camera = camera({true, true, 7, true, false})},
         "com.zelvo.cam",
         {true, true, 7, {action("camera.toggle_virtual_output", true, true, false)}}},
        {"camera in transition",
         {.camera = camera({true, false, 8, true, true})},
         "com.zelvo.cam",
         {true, false, 8, {action("camera.toggle_virtual_output", false, true, true)}}},
        {"camera not loaded",
         {.camera = camera({false, false, 2, true, false})},
         "com.zelvo.cam",
         {false, false, 2, {action("camera.toggle_virtual_output", true, false, false)}}},
        {"camera may not toggle",
         {.camera = camera({true, false, 3, false, false})},
         "com.zelvo.cam",
         {true, false, 3, {action("camera.toggle_virtual_output", false, true, false)}}},
        // Audio engine: loaded unless idle; active while starting or recording; never busy.
        {"recorder idle",
         {.audio = audio(AudioShortcutStatus{Phase::Idle, 4})},
         "com.zelvo.audio",
         {false, false, 4, {recording_idle}}},
        {"recorder starting",
         {.audio = audio(AudioShortcutStatus{Phase::Starting, 5})},
         "com.zelvo.audio",
         {true, false, 5, {action("audio.toggle_system_recording", true, true, false)}}},
        {"recorder recording",
         {.audio = audio(AudioShortcutStatus{Phase::Recording, 6})},
         "com.zelvo.audio",
         {true, true, 6, {action("audio.toggle_system_recording", true, true, false)}}},
        {"recorder stopping",
         {.audio = audio(AudioShortcutStatus{Phase::Stopping, 7})},
         "com.zelvo.audio",
         {true, false, 7, {action("audio.toggle_system_recording", false, false, false)}}},
        {"recorder unreadable", {.audio = audio(std::nullopt)}, "com.zelvo.audio", {}},
        // Reconciliation adds to the audio entry after the engine.
        {"reconciliation active, recorder idle",
         {.audio = audio(AudioShortcutStatus{Phase::Idle, 4}),
          .reconciliation = reconciliation(ReconciliationPhase::Active)},
         "com.zelvo.audio",
         {true, false, 4, {recording_idle, action("audio.stop_reconciliation", true, true, false)}}},
        {"reconciliation stopping",
         {.audio = audio(AudioShortcutStatus{Phase::Idle, 4}),
          .reconciliation = reconciliation(ReconciliationPhase::Stopping)},
         "com.zelvo.audio",
         {true, false, 4, {recording_idle, action("audio.stop_reconciliation", false, true, true)}}},
        {"reconciliation active, recorder unreadable",
         {.audio = audio(std::nullopt), .reconciliation = reconciliation(ReconciliationPhase::Active)},
         "com.zelvo.audio",
         {true, false, 0, {action("audio.stop_reconciliation", true, true, false)}}},
        {"reconciliation inactive",
         {.audio = audio(AudioShortcutStatus{Phase::Idle, 4}),
          .reconciliation = reconciliation(ReconciliationPhase::Inactive)},
         "com.zelvo.audio",
         {false, false, 4, {recording_idle}}},
        {"reconciliation unreadable",
         {.audio = audio(AudioShortcutStatus{Phase::Recording, 4}), .reconciliation = reconciliation(std::nullopt)},
         "com.zelvo.audio",
         {true, true, 4, {action("audio.toggle_system_recording", true, true, false)}}},
        // Duplicates: from the activity read before the snapshot.
        {"duplicates scanning",
         {.duplicates = DuplicatesActivity{9, true, true}},
         "com.zelvo.duplicates",
         {true, false, 9, {action("duplicates.cancel_scan", true, true, false)}}},
        {"duplicates entry, scanner idle",
         {.duplicates = DuplicatesActivity{9, true, false}},
         "com.zelvo.duplicates",
         {true, false, 9, {}}},
        {"duplicates scanning without an entry",
         {.duplicates = DuplicatesActivity{3, false, true}},
         "com.zelvo.duplicates",
         {false, false, 3, {}}},
        // Voice: loaded while starting, running or stopping; busy while stopping.
        {"voice running",
         {.voice = voice({VoicePhase::Running, true, 11})},
         "com.zelvo.voice",
         {true, true, 11, {action("voice.toggle_engine", true, true, false)}}},
        {"voice starting",
         {.voice = voice({VoicePhase::Starting, false, 12})},
         "com.zelvo.voice",
         {true, false, 12, {action("voice.toggle_engine", true, true, false)}}},
        {"voice stopping",
         {.voice = voice({VoicePhase::Stopping, true, 13})},
         "com.zelvo.voice",
         {true, true, 13, {action("voice.toggle_engine", true, true, true)}}},
        {"voice inactive",
         {.voice = voice({VoicePhase::Inactive, true, 14})},
         "com.zelvo.voice",
         {false, true, 14, {}}},
        // Browser: the shell fills it from the browser's activity.
        {"browser busy", {.browser = browser(true, 21)}, "com.zelvo.browser", {true, false, 21, {}}},
        {"browser quiet", {.browser = browser(false, 22)}, "com.zelvo.browser", {false, false, 22, {}}},
    };
    const auto catalogue = hub_catalogue();
    const ModuleManager manager = manager_on("/data/Zelvo");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto snapshot = take_shell_snapshot(catalogue, manager, c.reports.sources(), c.reports.duplicates);
        ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
        expect_live(entry(*snapshot, c.id), c.expected);
        // Each module fills only its own entry.
        for (const ShellModule& other : snapshot->modules) {
            if (other.definition->id == c.id) continue;
            SCOPED_TRACE(other.definition->id);
            expect_live(other, {});
        }
    }
}

TEST(ShellSnapshot, StartsFromTheCatalogueWhenNoModuleReports) {
    const auto catalogue = hub_catalogue();
    const auto snapshot = take_shell_snapshot(catalogue, manager_on("/data/Zelvo"), {}, std::nullopt);
    ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
    EXPECT_EQ(snapshot->app_version, "0.4.0");
    EXPECT_EQ(snapshot->channel, "development");
    EXPECT_TRUE(snapshot->catalogue_verified);
    EXPECT_FALSE(snapshot->release_signature_verified);
    EXPECT_EQ(snapshot->data_root, "/data/Zelvo");
    EXPECT_EQ(snapshot->logs_root, "/data/Zelvo/logs");
    ASSERT_EQ(snapshot->modules.size(), catalogue->modules.size());
    const struct {
        std::string_view id;
        PackState pack_state;
    } expected[] = {
        {"com.zelvo.cam", PackState::Bundled},
        {"com.zelvo.audio", PackState::BuiltIn},
        {"com.zelvo.voice", PackState::NotDownloaded},
        {"com.zelvo.browser", PackState::BuiltIn},
        {"com.zelvo.duplicates", PackState::BuiltIn},
        {"com.zelvo.files", PackState::BuiltIn},
        {"com.zelvo.classics.chess", PackState::External},
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const ShellModule& module = snapshot->modules[i];
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(module.definition, &catalogue->modules[i]);
        EXPECT_EQ(module.pack_state, expected[i].pack_state);
        expect_live(module, {});
        EXPECT_EQ(module.installed_pack_version, std::nullopt);
        EXPECT_EQ(module.available_pack_version, std::nullopt);
        EXPECT_EQ(module.pack_download_bytes, std::nullopt);
        EXPECT_FALSE(module.development_playable);
    }
}

TEST(ShellSnapshot, MarksInstalledFeaturePacksOnly) {
    const auto catalogue = hub_catalogue();
    ModuleShortcutSources sources;
    auto packs = std::make_shared<FakePacks>();
    // The audio row is built in: an activation record for it is not a pack of the snapshot.
    packs->installed = {{"com.zelvo.voice", "0.2.1"}, {"com.zelvo.audio", "9.9.9"}};
    sources.packs = packs;
    const auto snapshot = take_shell_snapshot(catalogue, manager_on("/data/Zelvo"), sources, std::nullopt);
    ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
    EXPECT_EQ(entry(*snapshot, "com.zelvo.voice").pack_state, PackState::Installed);
    EXPECT_EQ(entry(*snapshot, "com.zelvo.voice").installed_pack_version, "0.2.1");
    EXPECT_EQ(entry(*snapshot, "com.zelvo.cam").pack_state, PackState::Bundled);
    EXPECT_EQ(entry(*snapshot, "com.zelvo.audio").pack_state, PackState::BuiltIn);
    EXPECT_EQ(entry(*snapshot, "com.zelvo.audio").installed_pack_version, std::nullopt);
}

TEST(ShellSnapshot, RefreshesTheCameraIndicatorAndIgnoresItsFailure) {
    const auto catalogue = hub_catalogue();
    ModuleShortcutSources sources;
    auto indicator = std::make_shared<FakeIndicator>();
    indicator->fails = true;
    sources.camera_indicator = indicator;
    EXPECT_TRUE(take_shell_snapshot(catalogue, manager_on("/data/Zelvo"), sources, std::nullopt).has_value());
    EXPECT_EQ(indicator->refreshes, 1);
}

TEST(ShellSnapshot, FailsWithOneTextAndNoPartialSnapshot) {
    json::Value broken = catalogue_document({tool_row("com.zelvo.files", "files", 60)});
    broken["channel"] = "nightly";
    const auto refused = parse_module_registry(catalogue_text(broken));
    auto camera_fake = camera({true, true, 1, true, false});
    ModuleShortcutSources sources;
    sources.camera = camera_fake;

    const auto registry_failure = take_shell_snapshot(refused, manager_on("/data/Zelvo"), sources, std::nullopt);
    EXPECT_THAT(
        registry_failure,
        HoldsError(std::string("invalid Zelvo registry metadata: channel must be development, beta, or stable")));

    const auto catalogue = hub_catalogue();
    const auto folder_failure = take_shell_snapshot(catalogue, manager_on(std::nullopt), sources, std::nullopt);
    EXPECT_THAT(folder_failure, HoldsError(std::string("Windows did not provide the app data folder.")));
}

TEST(ShellSnapshot, WritesKeysInTheInterfacesOrder) {
    json::Value cam = row("com.zelvo.cam", "camera", 10, "feature_pack", true);
    cam["name"] = "ZelvoCam";
    cam["summary"] = "Câmara virtual.";
    cam["version"] = "0.9.4";
    cam["accent"] = "violet";
    cam["icon"] = "camera";
    cam["runtimeKind"] = "driver_backed";
    cam["resourceClass"] = "intensive";
    cam["capabilities"] = {"Câmara", "Câmara virtual"};
    cam["blocker"] = "Falta provar a câmara virtual.";
    json::Value chess = game_row("com.zelvo.classics.chess", "classics_chess", 100);
    chess["summary"] = "Xadrez clássico.";
    chess["accent"] = "gold";
    chess["releaseStatus"] = "soon";
    const std::expected<Catalogue, RegistryError> catalogue = parsed(catalogue_document({cam, chess}));
    ModuleShortcutSources sources;
    auto packs = std::make_shared<FakePacks>();
    packs->installed = {{"com.zelvo.cam", "0.9.5"}};
    sources.packs = packs;
    sources.camera = camera({true, true, 7, true, false});
    const auto snapshot =
        take_shell_snapshot(catalogue, manager_on("/home/ana/.local/share/Zelvo"), sources, std::nullopt);
    ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
    const auto written = json::write_pretty(json::to_value(*snapshot), 2);
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(*written + "\n",
              read_text(std::filesystem::path(ZELVO_MODULES_TEST_DATA) / "shell_snapshot_golden.json"));
}

}  // namespace
}  // namespace zelvo
