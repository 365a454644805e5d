#pragma once
// The multiroute runtime: four fixed route slots, each naming a physical microphone and a DSP
// profile. Starting a slot takes the microphone lease, starts (or shares) the microphone's
// capture producer, subscribes the slot to the producer's raw bus and starts the slot's DSP
// lane with its processed-audio bus. Every failure on that road is rolled back. The runtime
// has no lock of its own: its owner (the voice session) serialises every call.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "modules/voice/audio_bus.hpp"
#include "modules/voice/dsp_lane.hpp"
#include "modules/voice/native_capture.hpp"
#include "modules/voice/runtime_errors.hpp"
#include "services/device_leases/device_leases.hpp"

namespace zelvo::voice {

inline constexpr std::string_view multiroute_protocol = "zelvo-voice-multiroute/1.0";

// The lease identity of microphone capture: owner "com.zelvo.voice" / "gate-c-native-capture".
struct VoiceCaptureLeases {
    device_leases::LeaseOwner owner;
    std::shared_ptr<device_leases::DeviceLeaseCoordinator> coordinator;
    [[nodiscard]] static MultiRouteResult<VoiceCaptureLeases> create(
        std::shared_ptr<device_leases::DeviceLeaseCoordinator> leases);
};

// 1 to 64 ASCII letters, digits, "_" and "-".
[[nodiscard]] MultiRouteResult<std::string> validate_profile_id(std::string profileId);

struct RouteConfig {
    std::string deviceId;
    DspLaneProfile profile;
    std::uint8_t slot = 0;
};

struct ProducerStatus {
    std::vector<std::uint8_t> routes;
    ProducerTelemetry telemetry;
};

struct LaneStatus {
    bool hasProfile = false;
    std::uint64_t revision = 0;
    std::optional<std::string> profileId;
    DspLaneCounterValues counters;
    DspLanePeaks peaks;
    bool configured = false;
    bool running = false;
    bool shared = false;
    std::uint8_t slot = 0;
};

struct MultirouteStatus {
    std::string protocol{multiroute_protocol};
    std::vector<ProducerStatus> producers;
    std::vector<LaneStatus> lanes;  // always four, slots 0 to 3
    std::uint64_t producerCount = 0;
    std::uint64_t laneCount = 0;
};

// A microphone lease held by the runtime's owner; released at most once.
struct MicrophoneLease {
    device_leases::ResourceKey key;
    device_leases::LeaseOwner owner;
    std::shared_ptr<device_leases::DeviceLeaseCoordinator> coordinator;
    bool released = false;
};

[[nodiscard]] MultiRouteResult<MicrophoneLease> acquire_microphone_lease(const VoiceCaptureLeases& leases,
                                                                         const std::string& deviceId);
[[nodiscard]] MultiRouteResult<> release_microphone_lease(MicrophoneLease& lease);

struct MultirouteOptions {
    CaptureSetup capture;
    ThreadStarter laneThreads = start_system_thread;
};

class MultirouteRuntime {
public:
    static constexpr std::uint8_t slot_count = DspLane::slot_count;

    MultirouteRuntime(VoiceCaptureLeases leases, MultirouteOptions options)
        : leases_(std::move(leases)), options_(std::move(options)) {}
    ~MultirouteRuntime();
    MultirouteRuntime(const MultirouteRuntime&) = delete;
    MultirouteRuntime& operator=(const MultirouteRuntime&) = delete;

    // Stores or replaces the slot's configuration; refused while the slot runs.
    [[nodiscard]] MultiRouteResult<> configure_slot(RouteConfig config);
    // Replaces the slot's profile and hands it to its running lane.
    [[nodiscard]] MultiRouteResult<MultirouteStatus> update_slot_profile(std::uint8_t slot,
                                                                         const DspLaneProfile& profile);
    // Starting a running slot changes nothing and answers the status.
    [[nodiscard]] MultiRouteResult<MultirouteStatus> start_physical_input(std::uint8_t slot);
    // Slots 3 to 0: stops each lane and each producer once no slot uses it; the first error.
    [[nodiscard]] MultiRouteResult<MultirouteStatus> stop_all_routes();
    [[nodiscard]] MultiRouteResult<std::shared_ptr<AudioBusSubscription>> subscribe_processed(
        std::uint8_t slot, std::string_view consumerId);
    [[nodiscard]] MultirouteStatus snapshot();

    [[nodiscard]] const CaptureSetup& capture_setup() const { return options_.capture; }

    // For tests: the lane of a running slot.
    [[nodiscard]] DspLane* lane_for_test(std::uint8_t slot);

private:
    struct ProducerEntry {
        std::optional<MicrophoneLease> lease;
        std::unique_ptr<NativeCaptureDispatcher> producer;
        std::shared_ptr<AudioBusRegistry> rawBus;
        std::set<std::uint8_t> routes;
    };
    struct LaneEntry {
        std::unique_ptr<DspLane> lane;
        std::string deviceId;
        DspLaneProfile profile;
        std::shared_ptr<AudioBusRegistry> processedBus;
    };

    [[nodiscard]] static MultiRouteResult<> stop_physical_input(ProducerEntry& entry);
    [[nodiscard]] MultiRouteResult<> rollback_producer(const std::string& deviceId, bool existed);
    [[nodiscard]] MultiRouteResult<> stop_route(std::uint8_t slot);

    VoiceCaptureLeases leases_;
    MultirouteOptions options_;
    std::unordered_map<std::string, ProducerEntry> producers_;
    std::map<std::uint8_t, RouteConfig> routes_;
    std::map<std::uint8_t, LaneEntry> lanes_;
};

}  // namespace zelvo::voice
