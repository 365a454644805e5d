// Capture clients for recording on the simulated audio system. Each step the recorder names
// answers the call fault armed at its label; packets come from the queue of the client's
// source, then from the endpoint's live signal at real pace.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <thread>

#include <fmt/format.h>

#include "core/result.hpp"
#include "platform/sim/sim_audio_system.hpp"

namespace zelvo::platform {
namespace {

// Asks the system for the answer to this step and turns an error into a failure that names it. The
// label is copied into a string so that the failure does not depend on the caller's view.
std::expected<void, CaptureStepFailure> step(SimAudioSystem& system, std::string_view label) {
    auto answered = system.call(label);
    if (!answered) return std::unexpected(CaptureStepFailure{std::string(label), failure_text(answered.error())});
    return {};
}

// Delivers float packets from two origins: those queued for source_ come first, then ones
// generated from the live signal at the pace of the clock. The expected cycle is wait,
// next_packet_size, read_packet.
class SimCaptureClient final : public CaptureClient {
public:
    SimCaptureClient(std::shared_ptr<SimAudioSystem> system, std::string source, std::optional<SimSignal> live,
                     const CaptureSourceRequest& request)
        : system_(std::move(system)),
          source_(std::move(source)),
          live_(live),
          rate_(request.sample_rate),
          channels_(std::max<std::uint16_t>(request.channels, 1)),
          liveFrames_(std::max<std::uint32_t>(1, request.sample_rate / 100)) {}

    [[nodiscard]] std::expected<void, CaptureStepFailure> start() override {
        TRY_VOID(step(*system_, capture_step::start_stream));
        // The clock for live frames starts only once the step has succeeded, so a failed start
        // produces no live audio.
        startedAt_ = std::chrono::steady_clock::now();
        return {};
    }

    void wait(std::chrono::milliseconds timeout) override {
        if (system_->capture_packet_waiting(source_) || live_due() > 0) return;
        const auto until = std::chrono::steady_clock::now() + timeout;
        if (live_ && startedAt_) {
            // Time at which the next full live packet is due, counted from the start. At 48000 Hz
            // with 960 frames delivered and 480 per packet this is 1440 * 1000000 / 48000 = 30000
            // microseconds. The lower bound on the rate avoids a division by zero.
            const auto next = *startedAt_ + std::chrono::microseconds((liveDelivered_ + liveFrames_) * 1'000'000 /
                                                                      std::max<std::uint32_t>(rate_, 1));
            std::this_thread::sleep_until(std::min(until, next));
            return;
        }
        // Without a running live signal nothing falls due by the clock, so the whole timeout is
        // slept.
        std::this_thread::sleep_until(until);
    }

    [[nodiscard]] std::expected<std::uint32_t, CaptureStepFailure> next_packet_size() override {
        TRY_VOID(step(*system_, capture_step::read_packet_size));
        // The packet is taken from the system once and held in queued_, so asking again before
        // read_packet gives the same size and loses nothing.
        if (!queued_) queued_ = system_->take_capture_packet(source_);
        // The size is in frames, not samples: 960 samples on 2 channels are 480 frames. channels_
        // is at least 1, so the division is valid.
        if (queued_) return static_cast<std::uint32_t>(queued_->samples.size() / channels_);
        return live_due() >= liveFrames_ ? liveFrames_ : 0;
    }

    // Returns the packet announced by next_packet_size, which must run first, since this method
    // does not fetch from the system's queue itself. With nothing held and no full live packet
    // due, `bytes` ends up empty.
    [[nodiscard]] std::expected<PacketFlags, CaptureStepFailure> read_packet(std::vector<std::byte>& bytes) override {
        TRY_VOID(step(*system_, capture_step::read_packet));
        std::vector<float> samples;
        PacketFlags flags;
        if (queued_) {
            samples = std::move(queued_->samples);
            flags = queued_->flags;
            queued_.reset();
        } else if (live_ && live_due() >= liveFrames_) {
            samples.resize(std::size_t{liveFrames_} * channels_);
            // Each frame takes one value from the cursor and repeats it on all channels; the
            // cursor lives in the client, so the signal carries on from packet to packet.
            for (std::size_t f = 0; f < liveFrames_; ++f)
                std::fill_n(samples.begin() + static_cast<std::ptrdiff_t>(f * channels_), channels_,
                            static_cast<float>(cursor_.next(*live_, rate_)));
            liveDelivered_ += liveFrames_;
        }
        bytes.resize(samples.size() * sizeof(float));
        std::memcpy(bytes.data(), samples.data(), bytes.size());
        return flags;
    }

    [[nodiscard]] std::expected<void, CaptureStepFailure> stop() override {
        // Cleared before the step, so live audio ends even when the step reports a failure.
        startedAt_.reset();
        return step(*system_, capture_step::stop_stream);
    }

private:
    // Live frames due since the start and not yet handed out.
    [[nodiscard]] std::uint64_t live_due() const {
        if (!live_ || !startedAt_) return 0;
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - *startedAt_);
        const auto due = static_cast<std::uint64_t>(elapsed.count()) * rate_ / 1'000'000;
        // After 25 ms at 48000 Hz, 1200 frames are due; with 480 delivered, 720 remain. The
        // comparison keeps the unsigned subtraction from wrapping. A late reader catches up, as
        // the backlog is handed out packet by packet.
        return due > liveDelivered_ ? due - liveDelivered_ : 0;
    }

    std::shared_ptr<SimAudioSystem> system_;
    std::string source_;
    std::optional<SimSignal> live_;
    std::uint32_t rate_;
    std::uint16_t channels_;
    // Frames in 10 ms, which is 480 at 48000 Hz. The minimum of 1 keeps rates below 100 from
    // giving empty packets.
    std::uint32_t liveFrames_;
    std::optional<std::chrono::steady_clock::time_point> startedAt_;
    std::optional<SimCapturePacket> queued_;
    std::uint64_t liveDelivered_ = 0;
    SimSignalCursor cursor_;
};

class SimAudioCapture final : public AudioCapture {
public:
    explicit SimAudioCapture(std::shared_ptr<SimAudioSystem> system) : system_(std::move(system)) {}

    [[nodiscard]] std::expected<std::unique_ptr<CaptureClient>, CaptureStepFailure> open(
        const CaptureSourceRequest& request) override {
        TRY_VOID(step(*system_, capture_step::initialize_com));
        std::string source;
        std::optional<SimSignal> live;
        if (request.kind == CaptureSourceRequest::Kind::Application) {
            TRY_VOID(step(*system_, capture_step::open_application_loopback));
            if (!system_->await_process_loopback(request.activation_limit))
                return std::unexpected(CaptureStepFailure{
                    std::string(capture_step::open_application_loopback),
                    fmt::format("the activation did not complete within {} ms", request.activation_limit.count())});
            // Packets for an application must be queued under this same key, for example
            // process:1234. This branch leaves `live` empty, so such a client delivers queued
            // packets only.
            source = fmt::format("process:{}", request.process_id);
        } else {
            TRY_VOID(step(*system_, capture_step::enumerate_devices));
            const DataFlow flow =
                request.kind == CaptureSourceRequest::Kind::Microphone ? DataFlow::Capture : DataFlow::Render;
            std::optional<std::string> id = request.endpoint_id;
            // The label records whether an endpoint was named, and a missing endpoint below is
            // reported under the same label as a fault in the step itself.
            const std::string_view opening =
                id ? capture_step::open_selected_device : capture_step::open_default_device;
            TRY_VOID(step(*system_, opening));
            // Only this default depends on the requested kind; an id given in the request is
            // looked up among render and capture endpoints alike.
            if (!id) id = system_->default_id(flow);
            const auto endpoint = id ? find_active(*id) : std::nullopt;
            if (!endpoint) return std::unexpected(CaptureStepFailure{std::string(opening), "Element not found."});
            TRY_VOID(step(*system_, capture_step::activate_client));
            source = endpoint->id;
            live = endpoint->live_signal;
        }
        TRY_VOID(step(*system_, capture_step::initialize_client));
        TRY_VOID(step(*system_, capture_step::create_event));
        TRY_VOID(step(*system_, capture_step::get_service));
        return std::make_unique<SimCaptureClient>(system_, std::move(source), live, request);
    }

private:
    [[nodiscard]] std::optional<SimEndpoint> find_active(const std::string& id) {
        for (const DataFlow flow : {DataFlow::Render, DataFlow::Capture})
            for (auto& endpoint : system_->active_endpoints(flow))
                if (endpoint.id == id) return endpoint;
        return std::nullopt;
    }

    std::shared_ptr<SimAudioSystem> system_;
};

}  // namespace

std::unique_ptr<AudioCapture> SimAudioSystem::audio_capture() {
    // The system must already be owned by a shared_ptr, or shared_from_this throws. The capture
    // object and its clients share that ownership, so the system outlives them.
    return std::make_unique<SimAudioCapture>(shared_from_this());
}

// Appends behind packets already queued. The key is an endpoint id or the process form built in
// open, and no client has to exist yet.
void SimAudioSystem::queue_capture_packets(const std::string& source, std::vector<SimCapturePacket> packets) {
    const std::lock_guard lock(mutex_);
    auto& queue = capture_packets_[source];
    std::ranges::move(packets, std::back_inserter(queue));
}

std::optional<SimCapturePacket> SimAudioSystem::take_capture_packet(std::string_view source) {
    const std::lock_guard lock(mutex_);
    const auto queue = capture_packets_.find(source);
    // A source may be unknown or already drained, since its entry stays in the map when the last
    // packet is taken.
    if (queue == capture_packets_.end() || queue->second.empty()) return std::nullopt;
    SimCapturePacket packet = std::move(queue->second.front());
    queue->second.erase(queue->second.begin());
    return packet;
}

bool SimAudioSystem::capture_packet_waiting(std::string_view source) const {
    const std::lock_guard lock(mutex_);
    const auto queue = capture_packets_.find(source);
    return queue != capture_packets_.end() && !queue->second.empty();
}

void SimAudioSystem::stall_process_loopback(bool stalled) {
    {
        const std::lock_guard lock(mutex_);
        loopback_stalled_ = stalled;
    }
    // The flag is changed under the lock first, so a woken waiter sees the new value. Setting a
    // stall also wakes waiters, which then find the stall in place and go on waiting.
    loopback_released_.notify_all();
}

bool SimAudioSystem::await_process_loopback(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // Returns true at once when nothing is stalled, and false only if the stall still holds when
    // the limit runs out. The mutex is released while waiting, so stall_process_loopback can get
    // in to end the stall.
    return loopback_released_.wait_for(lock, limit, [this] { return !loopback_stalled_; });
}

}  // namespace zelvo::platform
