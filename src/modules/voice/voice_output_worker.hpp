#pragma once
// The render worker of one voice output: a thread named "zelvo-voice-" + the role's label that
// drains the output's processed-audio subscription into a VoiceOutputQueue and plays it on one
// render endpoint as a shared, event-driven mono float stream at the rate of the processed
// sound. spawn() returns once the worker plays, failed to start, or did not answer in time;
// what the worker does afterwards shows only in its statistics.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/clock.hpp"
#include "core/json_table.hpp"
#include "core/poisonable.hpp"
#include "modules/voice/audio_bus.hpp"
#include "modules/voice/voice_requests.hpp"
#include "platform/render_endpoints.hpp"

namespace zelvo::voice {

// "hub-voice-monitor" or "hub-voice-virtual-cable": the worker thread's role and the consumer
// id of the output's subscription.
[[nodiscard]] std::string_view output_label(VoiceOutputRole role);

// The endpoint listing with blank or missing names given the unnamed-output text.
struct RenderEndpoint {
    std::string id;
    std::string name;
    bool isDefault = false;
};
// The translated "could not list" text when the listing fails.
[[nodiscard]] std::expected<std::vector<RenderEndpoint>, std::string> list_render_endpoints(
    platform::RenderEndpoints& endpoints);

struct VoiceOutputTelemetry {
    bool running = false;
    std::optional<std::uint32_t> sampleRate;
    std::optional<std::uint32_t> bufferFrames;
    std::optional<double> bufferMs;
    std::optional<double> devicePeriodMs;
    std::optional<double> streamLatencyMs;
    std::optional<std::uint32_t> inputBlockFrames;
    std::optional<std::uint32_t> queueTargetFrames;
    std::optional<double> estimatedLatencyMs;
    std::uint64_t renderedFrames = 0;
    std::uint64_t underrunFrames = 0;
    std::uint64_t droppedFrames = 0;
    std::optional<std::string> error;
};
constexpr auto json_record(json::For<VoiceOutputTelemetry>) {
    using T = VoiceOutputTelemetry;
    using json::field;
    return json::record("VoiceOutputTelemetry", field("running", &T::running), field("sampleRate", &T::sampleRate),
                        field("bufferFrames", &T::bufferFrames), field("bufferMs", &T::bufferMs),
                        field("devicePeriodMs", &T::devicePeriodMs), field("streamLatencyMs", &T::streamLatencyMs),
                        field("inputBlockFrames", &T::inputBlockFrames),
                        field("queueTargetFrames", &T::queueTargetFrames),
                        field("estimatedLatencyMs", &T::estimatedLatencyMs),
                        field("renderedFrames", &T::renderedFrames), field("underrunFrames", &T::underrunFrames),
                        field("droppedFrames", &T::droppedFrames), field("error", &T::error));
}

// The figures a worker publishes while it runs; shared with the readers of its telemetry.
struct VoiceOutputStats {
    std::atomic<bool> running{false};
    std::atomic<std::uint32_t> sampleRate{0};
    std::atomic<std::uint32_t> bufferFrames{0};
    std::atomic<std::int64_t> devicePeriod{0};   // 100-ns units
    std::atomic<std::int64_t> streamLatency{0};  // 100-ns units
    std::atomic<std::uint32_t> inputBlockFrames{0};
    std::atomic<std::uint32_t> queueTargetFrames{0};
    std::atomic<std::uint64_t> renderedFrames{0};
    std::atomic<std::uint64_t> underrunFrames{0};
    std::atomic<std::uint64_t> droppedFrames{0};
    Poisonable<std::optional<std::string>> lastError;

    // Keeps the first failure only (a poisoned lock discards it); running becomes false.
    void record_error(std::string text);
    [[nodiscard]] VoiceOutputTelemetry snapshot();
};

// The waits of a worker; tests shorten the last one.
struct VoiceOutputTimings {
    std::uint64_t handshakeMs = 8000;
    std::uint64_t firstBlockMs = 2000;
    // How long a worker that missed its handshake, or was asked to stop, gets to end before it
    // is let go.
    std::chrono::milliseconds abandonAfter{2000};
};

struct VoiceOutputContext {
    std::shared_ptr<platform::RenderEndpoints> endpoints;
    std::shared_ptr<const Clock> clock;
    VoiceOutputTimings timings{};
};

class VoiceOutputWorker {
public:
    [[nodiscard]] static std::expected<VoiceOutputWorker, std::string> spawn(
        const VoiceOutputContext& context, VoiceOutputRole role, std::string endpointId,
        std::shared_ptr<AudioBusSubscription> subscription);

    VoiceOutputWorker(VoiceOutputWorker&&) noexcept = default;
    VoiceOutputWorker& operator=(VoiceOutputWorker&&) noexcept = default;
    ~VoiceOutputWorker();

    // Stops and joins the thread; the "stopped unexpectedly" text when it ended by an uncaught
    // failure. A thread still in the system's calls after abandonAfter (a sound server that no
    // longer answers) is let go, its subscription closed, with the "did not respond" text: a stop
    // never holds its caller without limit. A second call succeeds at once.
    [[nodiscard]] std::expected<void, std::string> stop();

    [[nodiscard]] const std::shared_ptr<VoiceOutputStats>& stats() const { return stats_; }
    // The thread has ended, normally or by an uncaught failure.
    [[nodiscard]] bool ended() const;

    // Shared between the handle and its thread.
    struct Control;

private:
    // Asks the thread to stop and joins it when it ends within abandonAfter; one still in the
    // system's calls then (it may never end) is let go, its subscription closed, so no caller
    // is held without limit. Whether it ended.
    bool end_or_let_go();

    VoiceOutputWorker(std::shared_ptr<Control> control, std::shared_ptr<VoiceOutputStats> stats, std::jthread thread,
                      std::shared_ptr<AudioBusSubscription> subscription, std::chrono::milliseconds abandon_after)
        : control_(std::move(control)),
          stats_(std::move(stats)),
          thread_(std::move(thread)),
          subscription_(std::move(subscription)),
          abandonAfter_(abandon_after) {}

    std::shared_ptr<Control> control_;
    std::shared_ptr<VoiceOutputStats> stats_;
    std::jthread thread_;
    std::shared_ptr<AudioBusSubscription> subscription_;
    std::chrono::milliseconds abandonAfter_;
};

}  // namespace zelvo::voice
