#pragma once
// A native capture producer: one physical microphone captured by a capture engine handle into
// a lock-free CaptureRing, and the dispatcher thread "zelvo-mic-raw-dispatch" that drains the
// ring and publishes each block on the producer's raw bus. The thread is started before the
// stream and joined after it, so no captured block is lost for lack of a reader.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "modules/voice/audio_bus.hpp"
#include "modules/voice/capture_engine_handle.hpp"
#include "modules/voice/capture_records.hpp"
#include "modules/voice/runtime_errors.hpp"
#include "platform/audio_devices.hpp"

namespace zelvo::voice {

struct NativeInput {
    NativeDeviceId id;
    std::string name;
    std::vector<std::uint32_t> sampleRates;
    std::uint16_t maxChannels = 0;
    bool isDefault = false;
};

struct ProducerTelemetry {
    bool capturing = false;
    std::uint32_t sampleRate = 0;
    std::uint64_t framesCaptured = 0;
    std::uint64_t callbacks = 0;
    std::uint64_t dropped = 0;
    std::uint64_t queued = 0;
    std::uint64_t framesDispatched = 0;
    std::uint64_t fullDrops = 0;
    std::uint64_t rejected = 0;
    std::uint64_t busLosses = 0;
    std::uint16_t channels = 0;
    friend bool operator==(const ProducerTelemetry&, const ProducerTelemetry&) = default;
};

// What a producer needs of its surroundings: the audio device port and the engine's limits.
struct CaptureSetup {
    std::shared_ptr<platform::AudioDevices> devices;
    CaptureEngineLimits limits{};
};

class NativeCaptureDispatcher {
public:
    // The capture inputs that have a valid identifier, in enumeration order.
    [[nodiscard]] static MultiRouteResult<std::vector<NativeInput>> list_inputs(platform::AudioDevices& devices);
    // Starts the dispatcher thread, then the capture stream, and checks that the stream
    // confirms exactly the requested endpoint. Nothing is left running on failure.
    [[nodiscard]] static MultiRouteResult<std::unique_ptr<NativeCaptureDispatcher>> start(
        const CaptureSetup& setup, const std::string& deviceId, std::shared_ptr<AudioBusRegistry> rawBus);
    // Stops the stream, then lets the dispatcher publish what is left in the ring and joins it.
    // A second call does nothing.
    [[nodiscard]] MultiRouteResult<> stop();
    [[nodiscard]] ProducerTelemetry telemetry();
    ~NativeCaptureDispatcher();
    NativeCaptureDispatcher(const NativeCaptureDispatcher&) = delete;
    NativeCaptureDispatcher& operator=(const NativeCaptureDispatcher&) = delete;

    // The ring the capture callback writes, for tests that stand in for the stream.
    [[nodiscard]] CaptureRing& ring() { return *ring_; }

private:
    struct Counters {
        std::atomic<std::uint64_t> frames{0};
        std::atomic<std::uint64_t> losses{0};
        std::atomic<bool> stopFlag{false};
        std::atomic<bool> failed{false};
    };
    NativeCaptureDispatcher(std::shared_ptr<CaptureRing> ring, std::shared_ptr<Counters> counters, std::thread thread)
        : ring_(std::move(ring)), counters_(std::move(counters)), thread_(std::move(thread)) {}
    static void dispatch(Counters& counters, CaptureRing& ring, AudioBusRegistry& bus);
    void end_thread();

    std::shared_ptr<CaptureRing> ring_;
    std::shared_ptr<Counters> counters_;
    std::thread thread_;
    std::unique_ptr<CaptureEngineHandle> engine_;
    bool stopped_ = false;
};

}  // namespace zelvo::voice
