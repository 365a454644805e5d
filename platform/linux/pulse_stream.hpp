#pragma once
// One record or playback stream of interleaved 32-bit float frames on a connection of its own,
// built corked and started by start(). Its handlers run on the connection's loop thread; none
// runs after the destructor returns. A stream bound to a named device does not follow the
// server's moves: when the device disappears the stream fails, as it does when the server dies,
// and `failed` is called once.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/linux/pulse_client.hpp"

namespace zelvo::platform {

struct PulseStreamRequest {
    enum class Direction : std::uint8_t { Record, Playback };
    Direction direction = Direction::Record;
    std::string device;  // a source to record or a sink to play on; empty: the server's default
    std::uint32_t rate = 48000;
    std::uint8_t channels = 2;
    // The server's buffer (playback) or fragment (record) in frames; none: 40 ms of playback
    // buffer, or 10 ms fragments.
    std::optional<std::uint32_t> buffer_frames{};
    std::string name = "stream";
};

struct PulseStreamHandlers {
    std::function<void(std::span<const float>)> read;  // record: frames as they arrive
    std::function<void(std::size_t)> writable;         // playback: room for this many frames
    std::function<void()> failed;                      // the device or the server went away
};

class PulseStream {
public:
    [[nodiscard]] static std::expected<std::unique_ptr<PulseStream>, std::string> open(
        const PulseStreamRequest& request, PulseStreamHandlers handlers, std::chrono::milliseconds limit);
    ~PulseStream();
    PulseStream(const PulseStream&) = delete;
    PulseStream& operator=(const PulseStream&) = delete;

    [[nodiscard]] std::expected<void, std::string> start();
    [[nodiscard]] std::expected<void, std::string> stop();
    // Playback: queues frames behind those not yet played. Also from the `writable` handler.
    [[nodiscard]] std::expected<void, std::string> write(std::span<const float> samples);
    [[nodiscard]] std::size_t writable_frames();
    // The server's buffer in frames, its request size in frames, and its latency now.
    [[nodiscard]] std::uint32_t buffer_frames();
    [[nodiscard]] std::uint32_t request_frames();
    [[nodiscard]] std::chrono::microseconds latency();
    [[nodiscard]] bool has_failed();

private:
    PulseStream(std::unique_ptr<PulseClient> client, PulseStreamHandlers handlers, std::size_t frame_bytes);
    static void state_changed(pa_stream* stream, void* self);
    static void readable(pa_stream* stream, std::size_t bytes, void* self);
    static void request(pa_stream* stream, std::size_t bytes, void* self);
    [[nodiscard]] std::expected<void, std::string> cork(bool corked);

    std::unique_ptr<PulseClient> client_;
    PulseStreamHandlers handlers_;
    std::size_t frame_bytes_;
    pa_stream* stream_ = nullptr;
    bool closing_ = false;
    bool failed_ = false;
};

}  // namespace zelvo::platform
