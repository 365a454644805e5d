// Capture clients over the sound server: an output is heard through its sink's monitor source,
// a microphone directly. The server cannot hand over one process's sound apart from the rest
// of its output, so an application capture is refused at its loopback step.
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/audio_capture.hpp"
#include "platform/linux/pulse_audio.hpp"
#include "platform/linux/pulse_errors.hpp"
#include "platform/linux/pulse_stream.hpp"

namespace zelvo::platform {
namespace {

constexpr std::string_view no_such_device = "The sound server has no such device.";
constexpr std::string_view no_process_capture = "The sound server cannot capture one process's sound on its own.";
// Packets a reader left waiting beyond this much sound are dropped, oldest first.
constexpr std::chrono::seconds backlog_limit{2};

CaptureStepFailure failure(std::string_view step, std::string_view text) {
    return {std::string(step), std::string(text)};
}

// The packets the server delivered and the reader has not taken yet.
struct PacketQueue {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<std::vector<float>> packets;
    std::size_t samples = 0;
    std::size_t limit = 0;  // in samples
    bool dropped = false;
    bool lost = false;

    void push(std::span<const float> data) {
        {
            const std::lock_guard lock(mutex);
            packets.emplace_back(data.begin(), data.end());
            samples += data.size();
            while (samples > limit && packets.size() > 1) {
                samples -= packets.front().size();
                packets.pop_front();
                dropped = true;
            }
        }
        arrived.notify_all();
    }
    void lose() {
        {
            const std::lock_guard lock(mutex);
            lost = true;
        }
        arrived.notify_all();
    }
};

class PulseCaptureClient final : public CaptureClient {
public:
    PulseCaptureClient(std::unique_ptr<PulseStream> stream, std::shared_ptr<PacketQueue> queue, std::uint16_t channels)
        : stream_(std::move(stream)), queue_(std::move(queue)), channels_(channels) {}

    std::expected<void, CaptureStepFailure> start() override {
        if (auto started = stream_->start(); !started)
            return std::unexpected(failure(capture_step::start_stream, started.error()));
        return {};
    }

    void wait(std::chrono::milliseconds timeout) override {
        std::unique_lock lock(queue_->mutex);
        queue_->arrived.wait_for(lock, timeout, [this] { return !queue_->packets.empty() || queue_->lost; });
    }

    std::expected<std::uint32_t, CaptureStepFailure> next_packet_size() override {
        const std::lock_guard lock(queue_->mutex);
        if (!queue_->packets.empty()) return static_cast<std::uint32_t>(queue_->packets.front().size() / channels_);
        if (queue_->lost) return std::unexpected(failure(capture_step::read_packet_size, device_unplugged_text));
        return 0;
    }

    std::expected<PacketFlags, CaptureStepFailure> read_packet(std::vector<std::byte>& bytes) override {
        const std::lock_guard lock(queue_->mutex);
        PacketFlags flags;
        bytes.clear();
        if (queue_->packets.empty()) {
            if (queue_->lost) return std::unexpected(failure(capture_step::read_packet, device_unplugged_text));
            return flags;
        }
        const std::vector<float>& packet = queue_->packets.front();
        bytes.resize(packet.size() * sizeof(float));
        std::memcpy(bytes.data(), packet.data(), bytes.size());
        queue_->samples -= packet.size();
        queue_->packets.pop_front();
        flags.discontinuity = std::exchange(queue_->dropped, false);
        return flags;
    }

    std::expected<void, CaptureStepFailure> stop() override {
        if (auto stopped = stream_->stop(); !stopped)
            return std::unexpected(failure(capture_step::stop_stream, stopped.error()));
        return {};
    }

private:
    std::unique_ptr<PulseStream> stream_;
    std::shared_ptr<PacketQueue> queue_;
    std::uint16_t channels_;
};

class PulseAudioCapture final : public AudioCapture {
public:
    std::expected<std::unique_ptr<CaptureClient>, CaptureStepFailure> open(
        const CaptureSourceRequest& request) override {
        if (request.kind == CaptureSourceRequest::Kind::Application)
            return std::unexpected(failure(capture_step::open_application_loopback, no_process_capture));
        auto snapshot = link_.snapshot();
        if (!snapshot) return std::unexpected(failure(capture_step::enumerate_devices, snapshot.error().text));
        const std::string_view opening =
            request.endpoint_id ? capture_step::open_selected_device : capture_step::open_default_device;
        const auto source = source_of(*snapshot, request);
        if (!source) return std::unexpected(failure(opening, no_such_device));

        const std::uint16_t channels = std::max<std::uint16_t>(request.channels, 1);
        auto queue = std::make_shared<PacketQueue>();
        queue->limit = static_cast<std::size_t>(request.sample_rate) * channels * backlog_limit.count();
        PulseStreamHandlers handlers{.read = [queue](std::span<const float> data) { queue->push(data); },
                                     .writable = nullptr,
                                     .failed = [queue] { queue->lose(); }};
        const PulseStreamRequest stream_request{.direction = PulseStreamRequest::Direction::Record,
                                                .device = *source,
                                                .rate = request.sample_rate,
                                                .channels = static_cast<std::uint8_t>(channels),
                                                .buffer_frames = std::nullopt,
                                                .name = "zelvo recording"};
        auto stream = PulseStream::open(stream_request, std::move(handlers), std::chrono::seconds(5));
        if (!stream) return std::unexpected(failure(capture_step::initialize_client, stream.error()));
        return std::make_unique<PulseCaptureClient>(std::move(*stream), std::move(queue), channels);
    }

private:
    // The source to record: an output's monitor, or a microphone; nothing when it is not there.
    static std::optional<std::string> source_of(const PulseSnapshot& snapshot, const CaptureSourceRequest& request) {
        const bool output = request.kind == CaptureSourceRequest::Kind::SystemOutput;
        if (!request.endpoint_id) {
            if (output) {
                const PulseDevice* sink = snapshot.sink(snapshot.default_sink);
                return sink == nullptr ? std::nullopt : std::optional(sink->monitor_source);
            }
            const PulseDevice* source = snapshot.source(snapshot.default_source);
            if (source == nullptr || source->is_monitor) return std::nullopt;
            return source->name;
        }
        // An explicit endpoint is opened whatever its flow.
        if (const PulseDevice* sink = snapshot.sink(*request.endpoint_id)) return sink->monitor_source;
        const PulseDevice* source = snapshot.source(*request.endpoint_id);
        if (source == nullptr || source->is_monitor) return std::nullopt;
        return source->name;
    }

    PulseLink link_{"zelvo capture"};
};

}  // namespace

std::shared_ptr<AudioCapture> make_pulse_audio_capture() { return std::make_shared<PulseAudioCapture>(); }

}  // namespace zelvo::platform
