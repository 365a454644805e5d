// Render endpoints over the sound server: its sinks, and a mono float playback stream whose
// "room for more" event is the server's write request.
#include <condition_variable>
#include <mutex>

#include "core/result.hpp"
#include "platform/linux/pulse_audio.hpp"
#include "platform/linux/pulse_errors.hpp"
#include "platform/linux/pulse_stream.hpp"
#include "platform/render_endpoints.hpp"

namespace zelvo::platform {
namespace {

// One microsecond is ten units of 100 ns, so 10000 µs becomes 100000.
std::int64_t to_100ns(std::chrono::microseconds duration) { return duration.count() * 10; }

// The event a writer waits on: set by the server's requests and by the stream's end.
struct RoomEvent {
    std::mutex mutex;
    std::condition_variable signalled;
    bool set = false;

    // The flag is set under the mutex, so a raise with nobody waiting is kept for the next wait.
    // Several raises before a wait count as one.
    void raise() {
        {
            const std::lock_guard lock(mutex);
            set = true;
        }
        signalled.notify_all();
    }
    // Returns alike after a raise and after a timeout, so the caller has to ask current_padding()
    // what happened. The flag is cleared under the same lock, which keeps a later raise from being
    // lost.
    void wait(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex);
        signalled.wait_for(lock, timeout, [this] { return set; });
        set = false;
    }
};

class PulseRenderStream final : public RenderStream {
public:
    PulseRenderStream(std::unique_ptr<PulseStream> stream, std::shared_ptr<RoomEvent> room, std::uint32_t rate)
        : stream_(std::move(stream)), room_(std::move(room)), rate_(rate) {}

    RenderStreamFacts facts() const override {
        const std::uint32_t buffer = stream_->buffer_frames();
        // Widened to 64 bits before multiplying, as 4295 frames times 1000000 no longer fits in
        // 32. With 480 frames at 48000 Hz the period is 10000 µs.
        const auto period = std::chrono::microseconds(std::uint64_t{stream_->request_frames()} * 1'000'000 / rate_);
        return {buffer, to_100ns(period), to_100ns(stream_->latency())};
    }
    std::expected<void, std::string> start() override { return stream_->start(); }
    void wait_event(std::chrono::milliseconds timeout) override { room_->wait(timeout); }

    // Padding is what is still queued: a buffer of 480 frames with 300 writable gives 180. The
    // server can ask for more than the buffer holds, so room is capped to keep the unsigned
    // subtraction from wrapping.
    std::expected<std::uint32_t, std::string> current_padding() override {
        if (stream_->has_failed()) return std::unexpected(std::string(device_unplugged_text));
        const std::uint32_t buffer = stream_->buffer_frames();
        const auto room = static_cast<std::uint32_t>(std::min<std::size_t>(stream_->writable_frames(), buffer));
        return buffer - room;
    }

    std::expected<void, std::string> write(std::span<const float> frames) override {
        const std::uint32_t padding = TRY(current_padding());
        // The stream is mono, so the number of samples is the number of frames. With 180 of 480
        // queued, 300 more fit and 301 are refused before anything is sent.
        if (padding + frames.size() > stream_->buffer_frames())
            return std::unexpected(std::string("The write is larger than the free part of the buffer."));
        if (auto written = stream_->write(frames); !written) return std::unexpected(std::string(device_unplugged_text));
        return {};
    }

    void stop() override { (void)stream_->stop(); }

private:
    std::unique_ptr<PulseStream> stream_;
    // The stream's handlers hold this event too, so it still exists if one runs while the members
    // are being destroyed.
    std::shared_ptr<RoomEvent> room_;
    std::uint32_t rate_;
};

class PulseRenderEndpoints final : public RenderEndpoints {
public:
    std::expected<std::vector<RenderEndpointEntry>, std::string> list() override {
        auto snapshot = link_.snapshot();
        if (!snapshot) return std::unexpected(snapshot.error().text);
        std::vector<RenderEndpointEntry> rows;
        // The row's first field is the sink's name, which open() takes as its id. Names and
        // default come from the same snapshot.
        for (const auto& sink : snapshot->sinks)
            rows.push_back({sink.name, sink.description, sink.name == snapshot->default_sink});
        return rows;
    }

    std::expected<std::unique_ptr<RenderStream>, std::string> open(std::string_view id,
                                                                   std::uint32_t sampleRate) override {
        auto room = std::make_shared<RoomEvent>();
        // A failure raises the same event as a write request, so a waiting writer wakes at once
        // and learns of the end from current_padding().
        PulseStreamHandlers handlers{
            .read = nullptr, .writable = [room](std::size_t) { room->raise(); }, .failed = [room] { room->raise(); }};
        // The buffer holds a hundredth of a second, 480 frames at 48000 Hz, and at least one
        // frame.
        const PulseStreamRequest request{.direction = PulseStreamRequest::Direction::Playback,
                                         .device = std::string(id),
                                         .rate = sampleRate,
                                         .channels = 1,
                                         .buffer_frames = std::max<std::uint32_t>(1, sampleRate / 100),
                                         .name = "zelvo playback"};
        auto stream = TRY(PulseStream::open(request, std::move(handlers), std::chrono::seconds(5)));
        return std::make_unique<PulseRenderStream>(std::move(stream), std::move(room), sampleRate);
    }

private:
    // Serves list() only; each opened stream makes a connection of its own.
    PulseLink link_{"zelvo render endpoints"};
};

}  // namespace

std::shared_ptr<RenderEndpoints> make_pulse_render_endpoints() { return std::make_shared<PulseRenderEndpoints>(); }

}  // namespace zelvo::platform
