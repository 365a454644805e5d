#pragma once
// The physical voice session: the managed state behind live microphone processing. A refresh
// lists the microphones and issues one candidate token per microphone; a start names a token
// and the voice settings, compiles a DSP profile, configures and starts route 0 of the
// multiroute runtime and records the work in the active-work ledger. Effects updates, stop,
// close and the status record complete it. The processed voice plays on up to two render
// endpoints at once, one per output role, chosen by the tokens of the outputs' own refresh.
// One mutex guards the whole state and is held for the whole of every operation, device and
// output start and stop included; a poisoned lock is used as it was left.
#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_table.hpp"
#include "core/poisonable.hpp"
#include "core/random.hpp"
#include "modules/voice/multiroute.hpp"
#include "modules/voice/voice_candidates.hpp"
#include "modules/voice/voice_output.hpp"
#include "modules/voice/voice_output_worker.hpp"
#include "modules/voice/voice_requests.hpp"
#include "modules/voice/voice_shortcuts.hpp"
#include "services/active_work/active_work.hpp"

namespace zelvo::voice {

enum class VoiceSessionPhase : std::uint8_t { Stopped, Starting, Running, Stopping, Failed };
constexpr auto json_enum(json::For<VoiceSessionPhase>) {
    return json::enum_names<VoiceSessionPhase>({{VoiceSessionPhase::Stopped, "stopped"},
                                                {VoiceSessionPhase::Starting, "starting"},
                                                {VoiceSessionPhase::Running, "running"},
                                                {VoiceSessionPhase::Stopping, "stopping"},
                                                {VoiceSessionPhase::Failed, "failed"}});
}

struct VirtualMicrophoneAvailability {
    std::string state;
    std::string reason;
    std::string message;
};
constexpr auto json_record(json::For<VirtualMicrophoneAvailability>) {
    using V = VirtualMicrophoneAvailability;
    return json::record("VirtualMicrophoneAvailability", json::field("state", &V::state),
                        json::field("reason", &V::reason), json::field("message", &V::message));
}

struct VoicePhysicalTelemetry {
    std::uint64_t capturedFrames = 0;
    std::uint64_t processedFrames = 0;
    std::uint64_t callbackDropouts = 0;
    std::uint64_t busDrops = 0;
    std::optional<std::uint32_t> sampleRate;
    std::optional<double> inputPeak;
    std::optional<double> processedPeak;
};
constexpr auto json_record(json::For<VoicePhysicalTelemetry>) {
    using T = VoicePhysicalTelemetry;
    using json::field;
    return json::record("VoicePhysicalTelemetry", field("capturedFrames", &T::capturedFrames),
                        field("processedFrames", &T::processedFrames), field("callbackDropouts", &T::callbackDropouts),
                        field("busDrops", &T::busDrops), field("sampleRate", &T::sampleRate),
                        field("inputPeak", &T::inputPeak), field("processedPeak", &T::processedPeak));
}

struct VoiceOutputStatus {
    VoiceOutputRole role = VoiceOutputRole::Monitor;
    bool active = false;
    bool playing = false;
    std::optional<std::string> displayName;
    VoiceOutputTelemetry telemetry;
    std::optional<std::string> lastError;

    // An output of the role that does not run.
    [[nodiscard]] static VoiceOutputStatus inactive(VoiceOutputRole role) {
        VoiceOutputStatus status;
        status.role = role;
        return status;
    }
};
constexpr auto json_record(json::For<VoiceOutputStatus>) {
    using S = VoiceOutputStatus;
    using json::field;
    return json::record("VoiceOutputStatus", field("role", &S::role), field("active", &S::active),
                        field("playing", &S::playing), field("displayName", &S::displayName),
                        field("telemetry", &S::telemetry), field("lastError", &S::lastError));
}

struct VoiceOutputsStatus {
    VoiceOutputStatus monitor = VoiceOutputStatus::inactive(VoiceOutputRole::Monitor);
    VoiceOutputStatus virtualCable = VoiceOutputStatus::inactive(VoiceOutputRole::VirtualCable);
};
constexpr auto json_record(json::For<VoiceOutputsStatus>) {
    return json::record("VoiceOutputsStatus", json::field("monitor", &VoiceOutputsStatus::monitor),
                        json::field("virtualCable", &VoiceOutputsStatus::virtualCable));
}

struct VoicePhysicalSessionStatus {
    VoiceSessionPhase phase = VoiceSessionPhase::Stopped;
    bool active = false;
    bool busy = false;
    bool outputActive = false;
    std::uint64_t runtimeRevision = 0;
    std::uint64_t candidatesRevision = 0;
    std::optional<std::string> inputDisplayName;
    VirtualMicrophoneAvailability virtualMicrophone;
    VoicePhysicalTelemetry telemetry;
    VoiceOutputsStatus outputs;
    std::optional<std::string> lastError;
};
constexpr auto json_record(json::For<VoicePhysicalSessionStatus>) {
    using S = VoicePhysicalSessionStatus;
    using json::field;
    return json::record(
        "VoicePhysicalSessionStatus", field("phase", &S::phase), field("active", &S::active), field("busy", &S::busy),
        field("outputActive", &S::outputActive), field("runtimeRevision", &S::runtimeRevision),
        field("candidatesRevision", &S::candidatesRevision), field("inputDisplayName", &S::inputDisplayName),
        field("virtualMicrophone", &S::virtualMicrophone), field("telemetry", &S::telemetry),
        field("outputs", &S::outputs), field("lastError", &S::lastError));
}

struct PhysicalInputRow {
    std::string token;
    std::string displayName;
    bool isDefault = false;
};
constexpr auto json_record(json::For<PhysicalInputRow>) {
    return json::record("PhysicalInputRow", json::field("token", &PhysicalInputRow::token),
                        json::field("displayName", &PhysicalInputRow::displayName),
                        json::field("isDefault", &PhysicalInputRow::isDefault));
}

struct PhysicalInputRefresh {
    VoicePhysicalSessionStatus status;
    std::vector<PhysicalInputRow> inputs;
};
constexpr auto json_record(json::For<PhysicalInputRefresh>) {
    return json::record("PhysicalInputRefresh", json::field("status", &PhysicalInputRefresh::status),
                        json::field("inputs", &PhysicalInputRefresh::inputs));
}

struct VoiceOutputCandidateRow {
    std::string token;
    std::string displayName;
    bool isDefault = false;
    bool isVirtualCable = false;
};
constexpr auto json_record(json::For<VoiceOutputCandidateRow>) {
    using R = VoiceOutputCandidateRow;
    return json::record("VoiceOutputCandidateRow", json::field("token", &R::token),
                        json::field("displayName", &R::displayName), json::field("isDefault", &R::isDefault),
                        json::field("isVirtualCable", &R::isVirtualCable));
}

struct VoiceOutputRefresh {
    VoicePhysicalSessionStatus status;
    std::vector<VoiceOutputCandidateRow> outputs;
    bool virtualCableDetected = false;
};
constexpr auto json_record(json::For<VoiceOutputRefresh>) {
    using R = VoiceOutputRefresh;
    return json::record("VoiceOutputRefresh", json::field("status", &R::status), json::field("outputs", &R::outputs),
                        json::field("virtualCableDetected", &R::virtualCableDetected));
}

// One microphone as the enumeration gives it.
struct EnumeratedMicrophone {
    std::string id;
    std::string displayName;
    bool isDefault = false;
};

// The microphones of the audio port; the session's text when the listing fails. No lock.
[[nodiscard]] std::expected<std::vector<EnumeratedMicrophone>, std::string> enumerate_physical_microphones(
    platform::AudioDevices& devices);

// What a session is built from: the shared ledger and coordinator, the audio port and the
// runtime's limits, the generator its two token registries draw their keys from, and the
// render endpoints and clock its outputs play with (a monotonic clock when none is given).
struct VoiceSessionSetup {
    std::shared_ptr<active_work::ActiveWorkLedger> ledger;
    std::shared_ptr<device_leases::DeviceLeaseCoordinator> leases;
    MultirouteOptions runtime;
    RandomSource* random = &system_random();
    VoiceOutputContext outputs{};
};

class VoicePhysicalSession final : public VoiceShortcuts {
public:
    // Builds the multiroute runtime first (its failure is the result), then the idle state.
    [[nodiscard]] static std::expected<std::shared_ptr<VoicePhysicalSession>, std::string> create(
        VoiceSessionSetup setup);
    // Stops the outputs (monitor first) and then every route; their failures are dropped.
    ~VoicePhysicalSession() override;

    [[nodiscard]] VoicePhysicalSessionStatus status();
    [[nodiscard]] std::expected<PhysicalInputRefresh, std::string> refresh_inputs(
        const std::vector<EnumeratedMicrophone>& microphones);
    [[nodiscard]] std::expected<VoicePhysicalSessionStatus, std::string> start(
        const StartVoicePhysicalSessionRequest& request);
    [[nodiscard]] std::expected<VoicePhysicalSessionStatus, std::string> update_effects(
        const VoiceProcessingRequest& request);
    [[nodiscard]] std::expected<VoicePhysicalSessionStatus, std::string> stop(
        const StopVoicePhysicalSessionRequest& request);
    // Stops whatever runs; failures land in lastError. Never fails.
    VoicePhysicalSessionStatus close();

    // The outputs: a refresh of the render endpoints' tokens (the listing is taken before,
    // without the lock), and a start or stop of one role.
    [[nodiscard]] std::expected<VoiceOutputRefresh, std::string> refresh_outputs(
        const std::vector<RenderEndpoint>& endpoints);
    [[nodiscard]] std::expected<VoicePhysicalSessionStatus, std::string> start_output(
        const StartVoiceOutputRequest& request);
    [[nodiscard]] std::expected<VoicePhysicalSessionStatus, std::string> stop_output(
        const StopVoiceOutputRequest& request);

    [[nodiscard]] VoiceShortcutStatus shortcut_status() const override;
    [[nodiscard]] hub::ShellActionResult run_quick_action(std::string_view action_id,
                                                          std::uint64_t expected_revision) override;
    [[nodiscard]] std::expected<void, std::string> close_for_exit();

    [[nodiscard]] const CaptureSetup& capture_setup() const { return capture_; }
    [[nodiscard]] platform::RenderEndpoints& render_endpoints() const { return *outputContext_.endpoints; }

    // Test face: runs `body` on the state's runtime under the session lock.
    template <class F>
    auto with_runtime_for_test(F&& body) {
        auto state = state_.lock_ignoring_poison();
        return body(*state->multiroute);
    }

private:
    struct PhysicalInputCandidate {
        NativeDeviceId id;
        std::string displayName;
        DeviceIdentity identity;
    };
    struct OutputCandidate {
        std::string endpointId;
        std::string displayName;
        DeviceIdentity identity;
        bool isVirtualCable = false;
    };
    struct RunningOutput {
        std::unique_ptr<VoiceOutput> output;
        std::string endpointId;
        std::string displayName;
    };
    struct State {
        VoiceCandidateRegistry inputRegistry;
        std::map<std::string, PhysicalInputCandidate, std::less<>> inputCandidates;
        std::optional<std::string> profileId;
        std::uint64_t profileRevision = 0;
        VoiceCandidateRegistry outputRegistry;
        std::map<std::string, OutputCandidate, std::less<>> outputCandidates;
        std::array<std::optional<std::string>, 2> outputErrors;  // by role
        std::optional<active_work::ActiveWorkGuard> workGuard;
        std::uint64_t runtimeRevision = 0;
        std::shared_ptr<active_work::ActiveWorkLedger> ledger;
        std::optional<std::string> inputDisplayName;
        std::optional<std::string> lastError;
        std::unique_ptr<MultirouteRuntime> multiroute;
        // By role; after the runtime, so that they go before it.
        std::array<std::optional<RunningOutput>, 2> outputs;
        VoiceSessionPhase phase = VoiceSessionPhase::Stopped;
        bool busy = false;
    };

    VoicePhysicalSession(State state, CaptureSetup capture,
                         std::shared_ptr<device_leases::DeviceLeaseCoordinator> leases,
                         VoiceOutputContext outputContext)
        : state_(std::move(state)),
          capture_(std::move(capture)),
          leases_(std::move(leases)),
          outputContext_(std::move(outputContext)) {}

    [[nodiscard]] static std::expected<void, std::string> check_revision(const State& state, std::uint64_t expected);
    [[nodiscard]] static VoicePhysicalSessionStatus status_of(State& state);
    [[nodiscard]] static std::expected<void, std::string> open_route(State& state, const PhysicalInputCandidate& input,
                                                                     const StartVoicePhysicalSessionRequest& request,
                                                                     const audio_dsp::VoiceDspSettings& settings);
    static VoicePhysicalSessionStatus close_locked(State& state);
    [[nodiscard]] static VoiceOutputStatus output_status(const State& state, VoiceOutputRole role);
    // Takes the role's output out and stops it; a failure is also kept as the role's error.
    [[nodiscard]] static std::expected<void, std::string> stop_output_role(State& state, VoiceOutputRole role);

    mutable Poisonable<State> state_;
    CaptureSetup capture_;
    std::shared_ptr<device_leases::DeviceLeaseCoordinator> leases_;
    VoiceOutputContext outputContext_;
};

}  // namespace zelvo::voice
