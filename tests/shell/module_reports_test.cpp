// The hub's modules as the shell snapshot and the quick actions meet them: the real roster,
// with stand-ins registered where each module's descriptor looks for its state.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hub/runtime.hpp"
#include "modules/audio/audio_shortcuts.hpp"
#include "modules/audio_reconciliation/reconciliation_shortcuts.hpp"
#include "modules/camera/camera_shortcuts.hpp"
#include "modules/duplicates/duplicates_shortcuts.hpp"
#include "modules/voice/voice_shortcuts.hpp"
#include "services/lifecycle/hub_tabs.hpp"
#include "services/lifecycle/tab_self_test.hpp"
#include "services/modules/module_fixtures.hpp"
#include "services/modules/module_manager.hpp"
#include "services/modules/shell_snapshot.hpp"
#include "services/settings/settings.hpp"
#include "shell/module_list.hpp"
#include "support/no_events.hpp"
#include "support/test_support.hpp"

namespace zelvo {
namespace {

using namespace zelvo::testing;
using audio::AudioShortcutStatus;
using audio::RecorderPhase;
using audio_reconciliation::ReconciliationPhase;
using audio_reconciliation::ReconciliationSource;
using audio_reconciliation::ReconciliationState;
using camera::CameraShortcutStatus;
using voice::VoicePhase;
using voice::VoiceShortcutStatus;

// Drives the module roster through two paths: take_shell_snapshot, which gathers what the modules
// report, and run_module_quick_action, which hands an action to a module or refuses it. A case
// fills a Reports with fakes, Hub registers them under the interfaces they implement, and the
// shared pointers the case keeps let it read the recorded calls afterwards. Fakes must be
// configured before the snapshot or action runs. The last tests need no fakes: they compare the
// roster's settings files and tabs with fixed lists.
struct ActionCall {
    std::string action_id;
    std::uint64_t expected_revision = 0;
    // Defaulted equality lets whole call lists be compared, so a wrong id, a wrong revision, a
    // changed order or a repeated call fails the same assertion.
    friend bool operator==(const ActionCall&, const ActionCall&) = default;
};

// Serves both paths: the snapshot reads status and installed, while a quick action is recorded and
// then meets either answer or the exception.
class FakeCamera final : public camera::CameraShortcuts {
public:
    CameraShortcutStatus status;
    // Empty means the camera cannot tell whether its engine is present, which is not the same as
    // false: the pack entry then keeps what the catalogue says.
    std::optional<bool> installed;
    // An error set here does not come back as an error from run_module_quick_action; the tests
    // expect a refusal that carries the same text.
    std::expected<std::string, std::string> answer = "Started.";
    bool throws = false;
    std::vector<ActionCall> calls;
    [[nodiscard]] CameraShortcutStatus shortcut_status() const override { return status; }
    [[nodiscard]] std::optional<bool> engine_installed() const override { return installed; }
    [[nodiscard]] std::expected<std::string, std::string> run_quick_action(std::string_view action_id,
                                                                           std::uint64_t expected_revision) override {
        // Recorded before the throw, so a crashing call still leaves its trace. The id is copied
        // into a string because a view may not outlive the call.
        calls.push_back({std::string(action_id), expected_revision});
        if (throws) throw std::runtime_error("camera worker crashed");
        return answer;
    }
};

// Kept apart from FakeCamera because it implements another interface, so a hub can have the
// indicator without the camera's shortcuts.
class FakeIndicator final : public camera::CameraIndicator {
public:
    int refreshes = 0;
    bool fails = false;
    [[nodiscard]] std::expected<void, std::string> refresh_indicator() override {
        // Counted before the failure is returned, so a refresh that fails still counts as one.
        ++refreshes;
        if (fails) return std::unexpected(std::string("no indicator window"));
        return {};
    }
};

class FakeAudio final : public audio::AudioShortcuts {
public:
    // Empty by default, which stands for a recorder that cannot be read; the audio entry then gets
    // nothing from the engine, not even a revision.
    std::optional<AudioShortcutStatus> status;
    // The audio interface has no error side: a refusal is an ordinary result whose first field is
    // false.
    ShellActionResult answer{true, "Recording."};
    std::vector<ActionCall> calls;
    [[nodiscard]] std::optional<AudioShortcutStatus> shortcut_status() const override { return status; }
    [[nodiscard]] ShellActionResult run_shortcut(std::string_view action_id, std::uint64_t expected_revision) override {
        calls.push_back({std::string(action_id), expected_revision});
        return answer;
    }
};

class FakeReconciliation final : public audio_reconciliation::ReconciliationShortcuts {
public:
    // Empty means the phase cannot be read. The snapshot then shows the audio entry just as the
    // recorder alone would leave it.
    std::optional<ReconciliationPhase> phase;
    std::expected<ReconciliationState, std::string> answer = ReconciliationState{};
    bool throws = false;
    // A plain count is enough here, because the stop receives neither an action id nor a revision
    // to record.
    int stops = 0;
    [[nodiscard]] std::optional<ReconciliationPhase> shortcut_status() const override { return phase; }
    [[nodiscard]] std::expected<ReconciliationState, std::string> stop_for_shortcut(const hub::AppHandle&) override {
        // Counted first, so an attempt that throws is still seen as an attempt.
        ++stops;
        if (throws) throw std::runtime_error("monitor crashed");
        return answer;
    }
};

class FakeVoice final : public voice::VoiceShortcuts {
public:
    // Not optional, unlike the recorder's status: a voice state that is built has a phase to
    // report.
    VoiceShortcutStatus status;
    ShellActionResult answer{true, "Stopped."};
    bool throws = false;
    std::vector<ActionCall> calls;
    [[nodiscard]] VoiceShortcutStatus shortcut_status() const override { return status; }
    [[nodiscard]] ShellActionResult run_quick_action(std::string_view action_id,
                                                     std::uint64_t expected_revision) override {
        calls.push_back({std::string(action_id), expected_revision});
        // The text of this exception must not reach the user: the expected refusal is a fixed
        // sentence, while the camera's quotes the exception.
        if (throws) throw std::runtime_error("voice worker crashed");
        return answer;
    }
};

class FakeDuplicates final : public duplicates::DuplicatesShortcuts {
public:
    // The error side stands for an unavailable ledger, which leaves the duplicates entry blank and
    // does not fail the snapshot.
    std::expected<duplicates::DuplicatesActivity, std::string> status = duplicates::DuplicatesActivity{};
    ShellActionResult answer{true, "Stopping."};
    std::vector<ActionCall> calls;
    [[nodiscard]] std::expected<duplicates::DuplicatesActivity, std::string> activity() const override {
        return status;
    }
    [[nodiscard]] std::expected<ShellActionResult, std::string> run_quick_action(
        std::string_view action_id, std::uint64_t expected_revision) override {
        calls.push_back({std::string(action_id), expected_revision});
        // Converts to the value side of the expected, so this fake can answer with success or a
        // refusal but not with an error.
        return answer;
    }
};

// What the modules' states report, set up per case; null where the state was not built.
struct Reports {
    // The null defaults let a case name just the fakes it needs in a designated initializer. The
    // names must follow the declaration order here, so audio has to come before reconciliation.
    std::shared_ptr<FakeCamera> camera = nullptr;
    std::shared_ptr<FakeAudio> audio = nullptr;
    std::shared_ptr<FakeReconciliation> reconciliation = nullptr;
    std::shared_ptr<FakeVoice> voice = nullptr;
    std::shared_ptr<FakeDuplicates> duplicates = nullptr;
    std::shared_ptr<FakeIndicator> indicator = nullptr;
};

// The hub's roster, with the states of `reports` where each module's descriptor finds them.
struct Hub {
    // Declared ahead of app because members are constructed in declaration order and app is built
    // from states, runtime and events.
    hub::StateRegistry states;
    hub::Runtime runtime{1, 2};
    NoEvents events;
    hub::AppHandle app{states, runtime, events};

    explicit Hub(const Reports& reports) {
        // The roster is itself a registered state, and it is there even when the reports are
        // empty. The snapshot and the quick actions receive only app, so the modules have to be
        // reachable through it.
        states.manage(std::make_shared<hub::ModuleRoster>(hub::ModuleRoster{shell::modules_in_startup_order()}));
        // The interface is named explicitly so that the state is filed under CameraShortcuts and
        // not under the fake's own type. A null pointer is skipped, so the state is absent, not
        // present and null.
        if (reports.camera) states.manage<camera::CameraShortcuts>(reports.camera);
        if (reports.indicator) states.manage<camera::CameraIndicator>(reports.indicator);
        if (reports.audio) states.manage<audio::AudioShortcuts>(reports.audio);
        if (reports.reconciliation)
            states.manage<audio_reconciliation::ReconciliationShortcuts>(reports.reconciliation);
        if (reports.voice) states.manage<voice::VoiceShortcuts>(reports.voice);
        if (reports.duplicates) states.manage<duplicates::DuplicatesShortcuts>(reports.duplicates);
    }
};

// Builds a fake with one field preset. The field is a template argument because its name differs
// between fakes: phase in FakeReconciliation, status in the others. Value has to be the member's
// exact type, which is why the wrappers below spell out the optional or the expected.
template <class Fake, class Value, Value Fake::*member>
std::shared_ptr<Fake> reporting(Value value) {
    auto fake = std::make_shared<Fake>();
    (*fake).*member = std::move(value);
    return fake;
}
// These helpers share their names with the module namespaces. That works because a name in front
// of :: is looked up only among namespaces, types and templates, so camera::CameraShortcuts still
// finds the namespace. The fields map as follows: {true, false, 8, true, true} gives a loaded
// entry without output at revision 8, whose toggle is active and busy but disabled by the
// transition.
auto camera(CameraShortcutStatus status) {
    return reporting<FakeCamera, CameraShortcutStatus, &FakeCamera::status>(status);
}
// The phases do not line up with a single flag. Starting and Recording both make the toggle
// active, but only Recording sets the output flag; Stopping keeps the engine loaded and disables
// the toggle.
auto audio(std::optional<AudioShortcutStatus> status) {
    return reporting<FakeAudio, std::optional<AudioShortcutStatus>, &FakeAudio::status>(status);
}
// Active and Stopping mark the audio entry as loaded and add the stop action, but bring no
// revision: over an idle recorder at revision 4 the entry keeps 4, and over an unreadable one it
// stays 0. Inactive adds nothing.
auto reconciliation(std::optional<ReconciliationPhase> phase) {
    return reporting<FakeReconciliation, std::optional<ReconciliationPhase>, &FakeReconciliation::phase>(phase);
}
// The second field reaches the entry's output flag whatever the phase: {Inactive, true, 14} gives
// an entry that is not loaded, has active output, keeps revision 14 and offers no action.
auto voice(VoiceShortcutStatus status) { return reporting<FakeVoice, VoiceShortcutStatus, &FakeVoice::status>(status); }
// The revision comes first in this activity. {22, true, false} gives a loaded entry at revision 22
// with no cancel action, and {23, false, false} an unloaded one that still carries revision 23.
auto duplicates(std::expected<duplicates::DuplicatesActivity, std::string> status) {
    return reporting<FakeDuplicates, std::expected<duplicates::DuplicatesActivity, std::string>,
                     &FakeDuplicates::status>(std::move(status));
}

// The flags are positional, in the order enabled, active, busy. Swapping two of them still
// compiles, so check the order when adding a case.
ShellQuickAction action(std::string id, bool enabled, bool active, bool busy) {
    return {std::move(id), enabled, active, busy};
}

// A refusal is a successful call whose answer is no. Tests that expect the call itself to fail use
// std::unexpected instead.
ShellActionResult refusal(std::string text) { return {false, std::move(text)}; }

// The modules that report, and one that nobody fills.
std::expected<modules::Catalogue, modules::RegistryError> hub_catalogue() {
    json::Value cam = tool_row("com.zelvo.cam", "camera", 10);
    cam["delivery"] = "feature_pack";
    cam["engineIntegrated"] = true;
    json::Value audio = tool_row("com.zelvo.audio", "audio", 20);
    audio["engineIntegrated"] = true;
    return parsed(catalogue_document({cam, audio, tool_row("com.zelvo.voice", "voice", 30),
                                      tool_row("com.zelvo.duplicates", "duplicates", 40),
                                      tool_row("com.zelvo.files", "files", 60)}));
}

// Returns a reference into the snapshot, so the snapshot must outlive its use. An id that is
// absent throws and fails the test, instead of leaving nothing valid to refer to.
const modules::ShellModule& entry(const modules::ShellSnapshot& snapshot, std::string_view id) {
    for (const modules::ShellModule& module : snapshot.modules)
        if (module.definition->id == id) return module;
    throw std::runtime_error("no entry " + std::string(id));
}

// Keeps the four fields that modules fill in and drops the definition and the pack state, so that
// an entry can be compared with a blank ModuleActivity.
hub::ModuleActivity live(const modules::ShellModule& module) {
    return {module.engine_loaded, module.output_active, module.runtime_revision, module.quick_actions};
}

// The snapshot of `catalogue` that a hub with the states of `reports` built takes.
std::expected<modules::ShellSnapshot, std::string> snapshot_with(
    const std::expected<modules::Catalogue, modules::RegistryError>& catalogue, const Reports& reports) {
    // The hub is destroyed on return while the snapshot lives on in the test, so what the tests
    // read later must not depend on the hub's states.
    Hub hub(reports);
    return modules::take_shell_snapshot(catalogue,
                                        modules::ModuleManager(std::filesystem::path("/data/Zelvo"), nullptr), hub.app);
}

// Each row builds a hub with just its own fakes. The entry named by id must equal the expected
// activity in full, and the remaining entries must stay blank.
TEST(ModuleReports, FillEachModulesEntryFromWhatItReports) {
    using Phase = RecorderPhase;
    // An idle recorder still offers an enabled, inactive toggle. The reconciliation rows over an
    // idle recorder repeat it, ahead of the stop action where there is one.
    const ShellQuickAction recording_idle = action("audio.toggle_system_recording", true, false, false);
    const struct {
        std::string name;
        Reports reports;
        std::string_view id;
        // The values are loaded, output active, revision and quick actions, in that order. Empty
        // braces expect an entry that nothing has touched.
        hub::ModuleActivity expected;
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
        // Reconciliation adds to the audio entry after the engine, whatever the start-up order.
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
        // Duplicates: loaded while its ledger entry lives; the cancel only while a scan runs.
        {"duplicates scanning",
         {.duplicates = duplicates(duplicates::DuplicatesActivity{21, true, true})},
         "com.zelvo.duplicates",
         {true, false, 21, {action("duplicates.cancel_scan", true, true, false)}}},
        {"duplicates deleting",
         {.duplicates = duplicates(duplicates::DuplicatesActivity{22, true, false})},
         "com.zelvo.duplicates",
         {true, false, 22, {}}},
        {"duplicates idle",
         {.duplicates = duplicates(duplicates::DuplicatesActivity{23, false, false})},
         "com.zelvo.duplicates",
         {false, false, 23, {}}},
        {"duplicates with the ledger unavailable",
         {.duplicates = duplicates(std::unexpected(std::string("the ledger is unavailable")))},
         "com.zelvo.duplicates",
         {}},
    };
    // One catalogue serves the whole table and stays a named local, so it outlives the snapshots
    // whose definitions are read below.
    const auto catalogue = hub_catalogue();
    for (const auto& c : cases) {
        // The rows share the same assertion lines, so the name is what tells a failing row apart.
        SCOPED_TRACE(c.name);
        const auto snapshot = snapshot_with(catalogue, c.reports);
        // An assertion and not an expectation, because the lines below dereference the snapshot.
        // It leaves the whole test, so later rows do not run after such a failure.
        ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
        EXPECT_EQ(live(entry(*snapshot, c.id)), c.expected);
        // Each module fills only its own entry.
        for (const modules::ShellModule& other : snapshot->modules) {
            if (other.definition->id == c.id) continue;
            // Nested inside the row's trace, so a failure names both the case and the entry that
            // was filled by mistake.
            SCOPED_TRACE(other.definition->id);
            EXPECT_EQ(live(other), hub::ModuleActivity{});
        }
    }
}

// The audio entry shows at most two quick actions: a third (here a stand-in for what the
// engine might offer) keeps the stop out.
TEST(ModuleReports, ReconciliationAddsNoThirdActionToTheAudioEntry) {
    // Calls describe_reconciliation directly on handmade entries, because no recorder report in
    // the snapshot cases yields two actions.
    Hub hub({.reconciliation = reconciliation(ReconciliationPhase::Active)});
    hub::ModuleActivity entry{
        false, false, 4, {action("audio.a", true, false, false), action("audio.b", true, false, false)}};
    audio_reconciliation::describe_reconciliation(hub.app, entry);
    // Being loaded does not depend on finding room for the action: the entry began as not loaded
    // with two actions, and gains the flag although the stop is dropped.
    EXPECT_TRUE(entry.engine_loaded);
    EXPECT_EQ(entry.quick_actions.size(), 2u);
    // One action leaves room for a second, so here it is the matching id that keeps the stop from
    // being added twice.
    hub::ModuleActivity offered{false, false, 4, {action("audio.stop_reconciliation", false, false, false)}};
    audio_reconciliation::describe_reconciliation(hub.app, offered);
    // The action already there keeps its own flags: it stays disabled and inactive, although an
    // active reconciliation would otherwise offer the stop as enabled and active.
    EXPECT_EQ(offered.quick_actions, (std::vector{action("audio.stop_reconciliation", false, false, false)}));
}

TEST(ModuleReports, RefreshTheCameraIndicatorAndIgnoreItsFailure) {
    // Held in a local as well as in the reports, so that the count can be read once the snapshot
    // is taken.
    auto indicator = std::make_shared<FakeIndicator>();
    indicator->fails = true;
    Hub hub({.indicator = indicator});
    const auto catalogue = hub_catalogue();
    const auto snapshot = modules::take_shell_snapshot(
        catalogue, modules::ModuleManager(std::filesystem::path("/data/Zelvo"), nullptr), hub.app);
    // The indicator's error must not become the snapshot's error.
    ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
    // Exactly one refresh for one snapshot, and it happens although no CameraShortcuts state is
    // registered in this hub.
    EXPECT_EQ(indicator->refreshes, 1);
    // The failed refresh leaves no mark on the camera entry either, which stays as blank as if
    // nothing had reported.
    EXPECT_EQ(live(entry(*snapshot, "com.zelvo.cam")), hub::ModuleActivity{});
}

// The pack entries of camera and voice say what the modules find, not what the catalogue
// expected: the camera catalogued as bundled without its engine, the voice catalogued as a
// pack to fetch while its engine runs in the hub.
TEST(ModuleReports, PackEntriesFollowTheEngineTheModuleFinds) {
    json::Value cam = tool_row("com.zelvo.cam", "camera", 10);
    cam["delivery"] = "feature_pack";
    cam["engineIntegrated"] = true;
    json::Value voice_row = tool_row("com.zelvo.voice", "voice", 30);
    // Both rows are feature packs and differ in engineIntegrated. With no module state built, true
    // reads as Bundled and false as NotDownloaded, so a row that departs from this pair shows a
    // module overriding its catalogue entry.
    voice_row["delivery"] = "feature_pack";
    voice_row["engineIntegrated"] = false;
    const std::expected<modules::Catalogue, modules::RegistryError> catalogue =
        parsed(catalogue_document({cam, voice_row}));
    // Sets only installed and leaves the status at its default, so the camera rows differ from one
    // another in nothing else.
    const auto camera_found = [](std::optional<bool> installed) {
        auto fake = std::make_shared<FakeCamera>();
        fake->installed = installed;
        return fake;
    };
    using modules::PackState;
    const struct {
        std::string name;
        Reports reports;
        // Both pack states are checked in each row, so a camera answer that leaked into the voice
        // entry, or the reverse, would fail.
        PackState camera;
        PackState voice;
    } cases[] = {
        {"no module state built", {}, PackState::Bundled, PackState::NotDownloaded},
        {"camera engine missing", {.camera = camera_found(false)}, PackState::NotDownloaded, PackState::NotDownloaded},
        {"camera engine installed", {.camera = camera_found(true)}, PackState::Bundled, PackState::NotDownloaded},
        {"camera cannot tell", {.camera = camera_found(std::nullopt)}, PackState::Bundled, PackState::NotDownloaded},
        {"voice session state built", {.voice = std::make_shared<FakeVoice>()}, PackState::Bundled, PackState::Bundled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto snapshot = snapshot_with(catalogue, c.reports);
        ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
        // Only a definite false moves the camera away from Bundled. True agrees with the
        // catalogue, and an empty answer leaves the catalogue's word standing.
        EXPECT_EQ(entry(*snapshot, "com.zelvo.cam").pack_state, c.camera);
        // For voice it is enough that the state exists: a FakeVoice with its default status turns
        // NotDownloaded into Bundled.
        EXPECT_EQ(entry(*snapshot, "com.zelvo.voice").pack_state, c.voice);
    }
}

// The modules the quick actions reach, all built.
Reports all_modules() {
    // Makes new fakes on each call, so answers and recorded calls do not carry over between tests.
    // The members are shared pointers, so a test can still adjust the fakes through a const
    // Reports.
    return {.camera = std::make_shared<FakeCamera>(),
            .audio = std::make_shared<FakeAudio>(),
            .reconciliation = std::make_shared<FakeReconciliation>(),
            .voice = std::make_shared<FakeVoice>(),
            .duplicates = std::make_shared<FakeDuplicates>()};
}

// Has two levels of failure: an error means the call itself failed, while a refusal is a value
// whose first field is false. Most cases leave the revision at its default because their outcome
// does not compare it.
std::expected<ShellActionResult, std::string> run(const modules::Catalogue& catalogue, const Reports& reports,
                                                  std::string module_id, std::string action_id,
                                                  std::uint64_t revision = 5) {
    // A new hub for each action, around the same fakes, so that several runs on one Reports add up
    // in the same call lists.
    Hub hub(reports);
    return modules::run_module_quick_action(hub.app, catalogue, {std::move(module_id), std::move(action_id), revision});
}

// Each call uses a different revision, so one that was dropped, fixed or mixed up between modules
// shows in the recorded calls.
TEST(ModuleQuickActions, HandEachActionToItsModuleWithTheRevision) {
    const Reports modules = all_modules();
    const modules::Catalogue& catalogue = embedded_catalogue();

    EXPECT_THAT(run(catalogue, modules, "com.zelvo.cam", "camera.stop_session", 41),
                HoldsValue(ShellActionResult{true, "Started."}));
    // Comparing the whole list also proves that the action was delivered once and not repeated.
    EXPECT_EQ(modules.camera->calls, (std::vector<ActionCall>{{"camera.stop_session", 41}}));

    EXPECT_THAT(run(catalogue, modules, "com.zelvo.audio", "audio.toggle_system_recording", 43),
                HoldsValue(ShellActionResult{true, "Recording."}));
    // Another case of the stop's id is no stop: the engine takes it.
    EXPECT_THAT(run(catalogue, modules, "com.zelvo.audio", "audio.Stop_reconciliation", 45),
                HoldsValue(ShellActionResult{true, "Recording."}));
    // Both ids arrive unchanged and in order. The capital S is enough to miss the stop, so the
    // match on that id is case-sensitive.
    EXPECT_EQ(modules.audio->calls,
              (std::vector<ActionCall>{{"audio.toggle_system_recording", 43}, {"audio.Stop_reconciliation", 45}}));
    // Both audio actions share a module id with the stop, so this confirms that neither was
    // diverted to reconciliation.
    EXPECT_EQ(modules.reconciliation->stops, 0);

    // The embedded catalogue marks the voice engine as not integrated; this action skips the check.
    EXPECT_THAT(run(catalogue, modules, "com.zelvo.voice", "voice.toggle_engine", 44),
                HoldsValue(ShellActionResult{true, "Stopped."}));
    EXPECT_EQ(modules.voice->calls, (std::vector<ActionCall>{{"voice.toggle_engine", 44}}));

    EXPECT_THAT(run(catalogue, modules, "com.zelvo.duplicates", "duplicates.cancel_scan", 46),
                HoldsValue(ShellActionResult{true, "Stopping."}));
    EXPECT_EQ(modules.duplicates->calls, (std::vector<ActionCall>{{"duplicates.cancel_scan", 46}}));
}

TEST(ModuleQuickActions, AnswerInTheModulesWords) {
    const Reports modules = all_modules();
    // The camera refuses through the error side and the audio module through a result marked
    // false, yet the caller must see the same shape from both, with the text untouched.
    modules.camera->answer = std::unexpected(std::string("Atalho ZelvoCam desconhecido."));
    modules.audio->answer = refusal("The shortcut was outdated; refresh and try again.");
    const modules::Catalogue& catalogue = embedded_catalogue();
    EXPECT_THAT(run(catalogue, modules, "com.zelvo.cam", "camera.unknown"),
                HoldsValue(refusal("Atalho ZelvoCam desconhecido.")));
    EXPECT_THAT(run(catalogue, modules, "com.zelvo.audio", "audio.toggle_system_recording"),
                HoldsValue(refusal("The shortcut was outdated; refresh and try again.")));
}

// An exception in a module must not escape the quick action, but the three modules turn it into
// different answers.
TEST(ModuleQuickActions, AnswerAWorkerThatFailed) {
    const Reports modules = all_modules();
    modules.camera->throws = true;
    modules.voice->throws = true;
    modules.reconciliation->throws = true;
    const modules::Catalogue& catalogue = embedded_catalogue();
    // The camera's refusal adds the exception's own text after a fixed opening.
    EXPECT_THAT(run(catalogue, modules, "com.zelvo.cam", "camera.toggle_virtual_output"),
                HoldsValue(refusal("ZelvoCam worker ended unexpectedly: camera worker crashed")));
    EXPECT_THAT(run(catalogue, modules, "com.zelvo.voice", "voice.toggle_engine"),
                HoldsValue(refusal("The voice worker ended unexpectedly.")));
    // The stop differs from the other two: its exception comes back as an error, not as a refusal,
    // and the text is fixed.
    EXPECT_THAT(run(catalogue, modules, "com.zelvo.audio", "audio.stop_reconciliation"),
                HoldsError(std::string("Audio monitoring terminated unexpectedly during shutdown.")));
}

TEST(ModuleQuickActions, StopReconciliationWithoutTheCatalogue) {
    // Shared by the four rows in which the stop was carried out but some part of the state does
    // not yet say so.
    const std::string unconfirmed = "The sound server has not yet confirmed that audio monitoring stopped safely.";
    const struct {
        std::string name;
        // Success needs all three fields to agree: {false, false, Inactive} is the one state
        // reported as stopped. A single differing field, including an Unknown source, gives the
        // refusal, and an error is passed on unchanged.
        std::expected<ReconciliationState, std::string> state;
        std::expected<ShellActionResult, std::string> expected;
    } cases[] = {
        {"stopped", ReconciliationState{false, false, ReconciliationSource::Inactive},
         ShellActionResult{true, "Automatic audio monitoring stopped."}},
        {"still opted in", ReconciliationState{true, false, ReconciliationSource::Inactive}, refusal(unconfirmed)},
        {"source still active", ReconciliationState{false, true, ReconciliationSource::Inactive}, refusal(unconfirmed)},
        {"source stopping", ReconciliationState{false, false, ReconciliationSource::Stopping}, refusal(unconfirmed)},
        {"source unknown", ReconciliationState{false, false, ReconciliationSource::Unknown}, refusal(unconfirmed)},
        {"owner unavailable", std::unexpected(std::string("the audio reconciliation owner was unavailable")),
         std::unexpected(std::string("the audio reconciliation owner was unavailable"))},
    };
    // A catalogue without the audio row: the stop never asks it.
    const modules::Catalogue catalogue = parsed(catalogue_document({tool_row("com.zelvo.files", "files", 60)}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // New fakes for each row, or the stop count checked below would grow from row to row.
        const Reports modules = all_modules();
        modules.reconciliation->answer = c.state;
        EXPECT_EQ(run(catalogue, modules, "com.zelvo.audio", "audio.stop_reconciliation"), c.expected);
        // Asked exactly once, even where the answer is unconfirmed or an error: the action does
        // not retry.
        EXPECT_EQ(modules.reconciliation->stops, 1);
        // The recorder answers to the same module id, so this shows that the stop is picked out
        // before the engine is offered the action.
        EXPECT_TRUE(modules.audio->calls.empty());
    }
}

TEST(ModuleQuickActions, RefuseWhatNoModuleRuns) {
    json::Value voice_integrated = tool_row("com.zelvo.voice", "voice", 30);
    voice_integrated["engineIntegrated"] = true;
    json::Value cam_not_integrated = tool_row("com.zelvo.cam", "camera", 10);
    // Holds two rows only: voice with its engine integrated, and a camera row without that mark.
    // Audio and stream are missing on purpose, which lets the same catalogue serve the rows about
    // modules it does not know.
    const modules::Catalogue tweaked = parsed(catalogue_document({voice_integrated, cam_not_integrated}));
    const modules::Catalogue& catalogue = embedded_catalogue();
    const Reports built = all_modules();
    // All pointers are null, so the hub built from it registers the roster and no module state.
    const Reports none;

    const std::string unknown_module = "Unknown Zelvo module.";
    // For voice.toggle_engine this depends on the state: once built, the voice module takes the
    // action without the integration check, but with no state the catalogue decides, and it marks
    // the engine as not integrated. The camera and audio toggles without a state end as unknown
    // shortcuts instead.
    const std::string not_integrated = "This tool's engine is not integrated yet.";
    const std::string unknown_shortcut = "Unknown Zelvo shortcut for this tool.";
    const struct {
        std::string name;
        // The table holds references, so the catalogues and reports must be locals declared before
        // it and must outlive the loop.
        const modules::Catalogue& catalogue;
        const Reports& reports;
        std::string module_id;
        std::string action_id;
        // Nearly all rows expect a refusal. An audio action whose row is missing from the
        // catalogue is the exception: it comes back as an error.
        std::expected<ShellActionResult, std::string> expected;
    } cases[] = {
        {"virtual microphone", catalogue, built, "com.zelvo.voice", "voice.toggle_virtual_microphone",
         refusal("The Zelvo Mic virtual microphone is not available yet.")},
        {"mute, engine not integrated", catalogue, built, "com.zelvo.voice", "voice.toggle_mute",
         refusal(not_integrated)},
        {"mute, engine integrated", tweaked, built, "com.zelvo.voice", "voice.toggle_mute",
         refusal("This shortcut does not work in this version yet (5).")},
        {"known pair of a module not in the catalogue", tweaked, built, "com.zelvo.stream", "stream.save_replay",
         refusal(unknown_module)},
        {"known pair of a module to come", catalogue, built, "com.zelvo.eye-tracker", "eye.toggle_pointer_control",
         refusal(not_integrated)},
        {"unknown module", catalogue, built, "com.zelvo.nothing", "x.y", refusal(unknown_module)},
        {"module id in another case", catalogue, built, "com.zelvo.Cam", "camera.toggle_virtual_output",
         refusal(unknown_module)},
        {"unknown shortcut of an integrated module", catalogue, built, "com.zelvo.browser", "browser.x",
         refusal(unknown_shortcut)},
        {"camera not integrated", tweaked, built, "com.zelvo.cam", "camera.toggle_virtual_output",
         refusal("This tool is not available in this version yet.")},
        {"audio not in the catalogue", tweaked, built, "com.zelvo.audio", "audio.toggle_system_recording",
         std::unexpected(std::string("Unknown Zelvo tool."))},
        // States not built in this run answer as shortcuts no module runs.
        {"camera not built", catalogue, none, "com.zelvo.cam", "camera.toggle_virtual_output",
         refusal(unknown_shortcut)},
        {"audio not built", catalogue, none, "com.zelvo.audio", "audio.toggle_system_recording",
         refusal(unknown_shortcut)},
        {"reconciliation not built", catalogue, none, "com.zelvo.audio", "audio.stop_reconciliation",
         refusal(unknown_shortcut)},
        {"voice not built", catalogue, none, "com.zelvo.voice", "voice.toggle_engine", refusal(not_integrated)},
        {"duplicates not built", catalogue, none, "com.zelvo.duplicates", "duplicates.cancel_scan",
         refusal(unknown_shortcut)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.catalogue, c.reports, c.module_id, c.action_id), c.expected);
    }
    // Checked after the loop because the rows share these fakes: a single refused action that
    // still reached one of them would leave a call here.
    EXPECT_TRUE(built.camera->calls.empty());
    EXPECT_TRUE(built.audio->calls.empty());
    EXPECT_TRUE(built.voice->calls.empty());
}

TEST(HubModules, KeepTheirSettingsInTheFilesTheStoreKnows) {
    // The store learns its files from the roster's descriptors, so the table below checks the
    // modules' own declarations.
    const settings::ModuleSettingsStore store("/data/Zelvo/settings/modules",
                                              settings::settings_files(shell::modules_in_startup_order()));
    const std::pair<std::string_view, std::string_view> table[] = {
        {"com.zelvo.cam", "camera"},
        {"com.zelvo.camera-safe", "camera-safe"},
        {"com.zelvo.link", "link"},
        {"com.zelvo.audio", "audio"},
        {"com.zelvo.voice", "voice"},
        {"com.zelvo.files", "files"},
        {"com.zelvo.media", "media"},
        {"com.zelvo.focus", "focus"},
        {"com.zelvo.house", "house"},
        {"com.zelvo.shell", "shell"},
        {"com.zelvo.stream", "stream"},
        {"com.zelvo.editor", "editor"},
        {"com.zelvo.backup", "backup"},
        {"com.zelvo.agenda", "agenda"},
        {"com.zelvo.karaoke", "karaoke"},
        {"com.zelvo.desktop", "desktop"},
        {"com.zelvo.updates", "updates"},
        {"com.zelvo.clipboard", "clipboard"},
        {"com.zelvo.duplicates", "duplicates"},
        {"com.zelvo.cinderhoof", "cinderhoof"},
        {"com.zelvo.eye-tracker", "eye-tracker"},
        {"com.zelvo.pc-diagnostics", "pc-diagnostics"},
    };
    // The id is printed on failure because the keys alone would not say which module lost or
    // changed its file.
    for (const auto& [id, key] : table) EXPECT_EQ(store.file_key(id), key) << id;
    // The loop only finds entries that are missing or wrong. Comparing the sizes also catches a
    // module that declares a settings file the table does not list.
    EXPECT_EQ(settings::settings_files(shell::modules_in_startup_order()).size(), std::size(table));
    // These two modules give a reason why their settings change only through a dedicated command.
    // The text is compared in full, so rewording it means changing this line too.
    EXPECT_EQ(store.own_commands_only("com.zelvo.camera-safe"),
              "As definições do modo seguro só podem ser alteradas pelo comando dedicado.");
    EXPECT_EQ(store.own_commands_only("com.zelvo.updates"),
              "As definições de atualização só podem ser alteradas pelo comando dedicado.");
}

TEST(HubModules, ShowTheInterfacesTabsInTheirFixedOrder) {
    // Compares the whole list, order included, so adding, dropping or moving a tab in the roster
    // fails here until hub_tab_ids agrees.
    EXPECT_EQ(lifecycle::interface_tabs(shell::modules_in_startup_order()), testing::hub_tab_ids());
}

}  // namespace
}  // namespace zelvo
