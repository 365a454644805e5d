#pragma once
// The audio module's system-audio recording: the recorder wrapped with what the hub expects
// around a recording (device leases, an active-work entry, the user's music folder, the quick
// action "audio.toggle_system_recording" with its revision, and the answer to the exit).
// Errors are user texts, returned as they are.
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_table.hpp"
#include "core/poisonable.hpp"
#include "modules/audio/audio_recorder.hpp"
#include "modules/audio/audio_shortcuts.hpp"
#include "services/active_work/active_work.hpp"
#include "services/device_leases/device_leases.hpp"

namespace zelvo::audio {

struct AudioEngineStatus {
    RecordingStatus recorder;
    bool engineActive = false;
    std::optional<std::string> outputDirectory;
};
constexpr auto json_record(json::For<AudioEngineStatus>) {
    using json::field;
    return json::record("AudioEngineStatus", field("recorder", &AudioEngineStatus::recorder),
                        field("engineActive", &AudioEngineStatus::engineActive),
                        field("outputDirectory", &AudioEngineStatus::outputDirectory));
}

class ZelvoAudioEngine final : public AudioShortcuts {
public:
    ZelvoAudioEngine(std::shared_ptr<active_work::ActiveWorkLedger> ledger,
                     std::shared_ptr<device_leases::DeviceLeaseCoordinator> leases, RecorderOptions recorder,
                     std::shared_ptr<const platform::Environment> environment);

    // Records the given output (none: the default) into the user's music folder.
    [[nodiscard]] std::expected<AudioEngineStatus, std::string> start_recording(
        std::optional<std::string> endpoint_id, std::optional<std::uint32_t> max_duration_seconds);
    [[nodiscard]] std::expected<AudioEngineStatus, std::string> stop_recording();
    // Releases a recording that ended by itself before answering.
    [[nodiscard]] std::expected<AudioEngineStatus, std::string> recording_status();
    // The user's success text, or the failure text.
    [[nodiscard]] std::expected<std::string, std::string> run_quick_action(std::string_view action_id,
                                                                           std::uint64_t expected_revision);

    // AudioShortcuts
    [[nodiscard]] std::optional<AudioShortcutStatus> shortcut_status() const override;
    [[nodiscard]] hub::ShellActionResult run_shortcut(std::string_view action_id,
                                                      std::uint64_t expected_revision) override;
    // For the exit: stops a recording the engine holds; the failure text.
    [[nodiscard]] std::optional<std::string> exit_readiness();

    void poison_for_test() { session_.poison_for_test(); }

private:
    struct Session {
        device_leases::LeaseOwner owner;
        active_work::ActiveWorkGuard work;
        std::string outputDirectory;
    };
    void release(Session& session);

    std::shared_ptr<device_leases::DeviceLeaseCoordinator> leases_;
    std::shared_ptr<active_work::ActiveWorkLedger> ledger_;
    std::shared_ptr<const platform::Environment> environment_;
    mutable AudioRecorder recorder_;
    Poisonable<std::optional<Session>> session_;
    std::atomic<std::uint64_t> shortcutRevision_{1};
};

}  // namespace zelvo::audio
