#pragma once
// What the shell asks of the modules that have a live entry in the shell snapshot and
// quick actions of their own: one small interface per module. Each reports facts about
// its state; the shell snapshot turns them into the entry's fields and quick-action flags,
// so that mapping lives in one place. Quick actions run through the same interfaces.
//
// A module offers its interface by registering its managed state under the interface type
// too, at its place in the start-up order:
//
//   states.manage(camera_runtime);                     // as ZelvoCamRuntime
//   states.manage<CameraShortcuts>(camera_runtime);    // as what the shell asks
//
// A module whose interface is not registered has not landed: its snapshot entry keeps the
// values the catalogue gives it, and its quick actions are answered as unavailable.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/json_table.hpp"

namespace zelvo::shell {
class AppHandle;
class StateRegistry;
}  // namespace zelvo::shell

namespace zelvo {

// The answer of the module manager's commands and of a module's quick action: a refusal or
// a partial failure is ok false with a text for the user.
struct ShellActionResult {
    bool ok = false;
    std::string message;
    friend bool operator==(const ShellActionResult&, const ShellActionResult&) = default;
};
constexpr auto json_record(json::For<ShellActionResult>) {
    return json::record("ShellActionResult", json::field("ok", &ShellActionResult::ok),
                        json::field("message", &ShellActionResult::message));
}

// One quick action the snapshot offers for a module.
struct ShellQuickAction {
    std::string id;
    bool enabled = false;
    bool active = false;
    bool busy = false;
    friend bool operator==(const ShellQuickAction&, const ShellQuickAction&) = default;
};
constexpr auto json_record(json::For<ShellQuickAction>) {
    using json::field;
    return json::record("ShellQuickAction", field("id", &ShellQuickAction::id),
                        field("enabled", &ShellQuickAction::enabled), field("active", &ShellQuickAction::active),
                        field("busy", &ShellQuickAction::busy));
}

// ---- Feature packs (FeaturePackManager) ----

class InstalledPacks {
public:
    virtual ~InstalledPacks() = default;
    // The active version from the pack's activation record, when the record reads and
    // belongs to that pack; nothing otherwise. Reports no failure.
    [[nodiscard]] virtual std::optional<std::string> installed_pack_version(std::string_view module_id) const = 0;
};

// ---- Camera (ZelvoCamRuntime, CameraSafeMode) ----

struct CameraShortcutStatus {
    bool engine_loaded = false;  // the engine is in one of its loaded phases
    bool output_active = false;  // the virtual camera output is on
    std::uint64_t revision = 0;
    bool toggle_allowed = false;  // the status allows the output to be toggled
    bool transitional = false;    // the engine is in its transitional phase
};

class CameraShortcuts {
public:
    virtual ~CameraShortcuts() = default;
    // Read even through a poisoned lock.
    [[nodiscard]] virtual CameraShortcutStatus shortcut_status() const = 0;
    // "camera.stop_session" or "camera.toggle_virtual_output" against the expected revision:
    // the user's message, or a failure text. Called on the blocking pool.
    [[nodiscard]] virtual std::expected<std::string, std::string> run_quick_action(std::string_view action_id,
                                                                                   std::uint64_t expected_revision) = 0;
};

class CameraIndicator {
public:
    virtual ~CameraIndicator() = default;
    // Re-reads camera activity and shows or hides the camera-active indicator to match.
    [[nodiscard]] virtual std::expected<void, std::string> refresh_indicator() = 0;
};

// ---- System-audio recorder (ZelvoAudioEngine) ----

enum class RecorderPhase { Idle, Starting, Recording, Stopping, Complete, Failed };

struct AudioShortcutStatus {
    RecorderPhase recorder = RecorderPhase::Idle;
    std::uint64_t revision = 0;
};

class AudioShortcuts {
public:
    virtual ~AudioShortcuts() = default;
    // Nothing when the recorder's status cannot be read.
    [[nodiscard]] virtual std::optional<AudioShortcutStatus> shortcut_status() const = 0;
    // "audio.toggle_system_recording" against the expected revision; never fails.
    [[nodiscard]] virtual ShellActionResult run_shortcut(std::string_view action_id,
                                                         std::uint64_t expected_revision) = 0;
};

// ---- Audio reconciliation (AudioReconciliationRuntime) ----

enum class ReconciliationPhase { Inactive, Active, Stopping };
enum class ReconciliationSource { Inactive, Starting, Active, Stopping, Unknown };

// The runtime's state after a stop the user asked for.
struct ReconciliationState {
    bool opted_in = false;
    bool source_active = false;
    ReconciliationSource source_state = ReconciliationSource::Unknown;
};

class ReconciliationShortcuts {
public:
    virtual ~ReconciliationShortcuts() = default;
    // Nothing when the runtime's status cannot be read.
    [[nodiscard]] virtual std::optional<ReconciliationPhase> shortcut_status() const = 0;
    // Stops the automatic monitoring and waits for the system to confirm; the state it
    // reached, or a failure text. Called on the blocking pool.
    [[nodiscard]] virtual std::expected<ReconciliationState, std::string> stop_for_shortcut(
        const shell::AppHandle& app) = 0;
};

// ---- Duplicates finder (DuplicatesScanner) ----

struct DuplicatesActivity {
    std::uint64_t ledger_revision = 0;
    bool ledger_holds_entry = false;  // an open ledger entry is owned by the duplicates module
    bool scanning = false;            // the scanner is walking or hashing
};

class DuplicatesShortcuts {
public:
    virtual ~DuplicatesShortcuts() = default;
    // Fails with the ledger's text when its lock is poisoned.
    [[nodiscard]] virtual std::expected<DuplicatesActivity, std::string> activity() const = 0;
    // "duplicates.cancel_scan" against the expected revision; a command error otherwise.
    [[nodiscard]] virtual std::expected<ShellActionResult, std::string> run_quick_action(
        std::string_view action_id, std::uint64_t expected_revision) = 0;
};

// ---- Voice session (VoicePhysicalSession) ----

enum class VoicePhase { Inactive, Starting, Running, Stopping };

struct VoiceShortcutStatus {
    VoicePhase phase = VoicePhase::Inactive;
    bool output_active = false;
    std::uint64_t revision = 0;
};

class VoiceShortcuts {
public:
    virtual ~VoiceShortcuts() = default;
    // Read even through a poisoned lock.
    [[nodiscard]] virtual VoiceShortcutStatus shortcut_status() const = 0;
    // "voice.toggle_engine" against the expected revision; never fails. Called on the
    // blocking pool.
    [[nodiscard]] virtual ShellActionResult run_quick_action(std::string_view action_id,
                                                             std::uint64_t expected_revision) = 0;
};

// ---- Browser (BrowserRuntime) ----

class BrowserActivity {
public:
    virtual ~BrowserActivity() = default;
    // False when the browser's lock is poisoned.
    [[nodiscard]] virtual bool has_running_entries() const = 0;
    // 0 when the browser's lock is poisoned.
    [[nodiscard]] virtual std::uint64_t status_counter() const = 0;
};

// The interfaces as the managed states offer them; null where the module has not landed.
struct ModuleShortcutSources {
    std::shared_ptr<InstalledPacks> packs;
    std::shared_ptr<CameraShortcuts> camera;
    std::shared_ptr<CameraIndicator> camera_indicator;
    std::shared_ptr<AudioShortcuts> audio;
    std::shared_ptr<ReconciliationShortcuts> reconciliation;
    std::shared_ptr<DuplicatesShortcuts> duplicates;
    std::shared_ptr<VoiceShortcuts> voice;
    std::shared_ptr<BrowserActivity> browser;
};

[[nodiscard]] ModuleShortcutSources find_shortcut_sources(const shell::StateRegistry& states);

}  // namespace zelvo
