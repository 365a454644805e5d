/*
 * Runs one playback or record stream of float samples on a connection of its own. open() connects,
 * creates the stream paused and waits until it is ready; start() and stop() then only uncork and
 * cork it. Audio moves through the handlers, which the loop thread calls with its lock held, and
 * through write(). The public methods take the same lock, as the failure flag and the stream are
 * shared with that thread. Once the stream has failed, it stays failed, and a new one must be
 * opened.
 */
#include "platform/linux/pulse_stream.hpp"

namespace zelvo::platform {

PulseStream::PulseStream(std::unique_ptr<PulseClient> client, PulseStreamHandlers handlers, std::size_t frame_bytes)
    : client_(std::move(client)), handlers_(std::move(handlers)), frame_bytes_(frame_bytes) {}

std::expected<std::unique_ptr<PulseStream>, std::string> PulseStream::open(const PulseStreamRequest& request,
                                                                           PulseStreamHandlers handlers,
                                                                           std::chrono::milliseconds limit) {
    // One deadline covers both connecting and getting ready: if connecting takes 3 of 5 seconds,
    // the stream has 2 left.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto connected = PulseClient::connect("zelvo " + request.name, limit);
    if (!connected) return std::unexpected(connected.error().text);
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, request.rate, request.channels};
    if (pa_sample_spec_valid(&spec) == 0) return std::unexpected(std::string("The stream configuration is not valid."));
    std::unique_ptr<PulseStream> stream(
        new PulseStream(std::move(*connected), std::move(handlers), pa_frame_size(&spec)));
    PulseClient& client = *stream->client_;
    // Declared after stream so that an early return releases it first. The stream's destructor
    // also destroys the client and stops its loop, which must not happen with the lock held.
    const PulseClient::Lock lock(client);
    pa_channel_map map;
    pa_channel_map_init_auto(&map, request.channels, PA_CHANNEL_MAP_DEFAULT);
    stream->stream_ = pa_stream_new(client.context(), request.name.c_str(), &spec, &map);
    if (stream->stream_ == nullptr) return std::unexpected(client.last_error().text);
    pa_stream_set_state_callback(stream->stream_, &PulseStream::state_changed, stream.get());

    const bool record = request.direction == PulseStreamRequest::Direction::Record;
    // Without a requested size, recording uses a hundredth of a second and playback a
    // twenty-fifth: 480 and 1920 frames at 48000 Hz. Very low rates would round to 0, hence the
    // minimum of 1.
    const std::uint32_t frames =
        request.buffer_frames.value_or(std::max<std::uint32_t>(1, request.rate / (record ? 100 : 25)));
    const auto bytes = static_cast<std::uint32_t>(frames * stream->frame_bytes_);
    // All bits set leaves a field to the server. Only the field that matters for the direction is
    // filled in below.
    pa_buffer_attr attributes{static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1),
                              static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1),
                              static_cast<std::uint32_t>(-1)};
    // The stream starts corked, so nothing flows before start(). The two timing flags keep fresh
    // timing data on this side, from which latency() answers without a request.
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY |
                                                PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING);
    // A stream bound to a named device ends when that device goes away instead of moving to
    // another, and this is how the failed handler hears of an unplugged device.
    if (!request.device.empty()) flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_DONT_MOVE);
    const char* device = request.device.empty() ? nullptr : request.device.c_str();
    int connected_stream = 0;
    if (record) {
        attributes.fragsize = bytes;
        pa_stream_set_read_callback(stream->stream_, &PulseStream::readable, stream.get());
        connected_stream = pa_stream_connect_record(stream->stream_, device, &attributes, flags);
    } else {
        attributes.tlength = bytes;
        pa_stream_set_write_callback(stream->stream_, &PulseStream::request, stream.get());
        connected_stream = pa_stream_connect_playback(stream->stream_, device, &attributes, flags, nullptr, nullptr);
    }
    if (connected_stream < 0) return std::unexpected(client.last_error().text);
    pa_stream* raw = stream->stream_;
    const bool ready = client.wait_for(
        [raw] { return !PA_STREAM_IS_GOOD(pa_stream_get_state(raw)) || pa_stream_get_state(raw) == PA_STREAM_READY; },
        deadline);
    // Readiness is tested first, so a stream that became ready just at the deadline is still
    // returned. One that is neither ready nor broken has run out of time.
    if (pa_stream_get_state(raw) == PA_STREAM_READY) return stream;
    if (!ready && PA_STREAM_IS_GOOD(pa_stream_get_state(raw)))
        return std::unexpected("The stream was not ready within " + std::to_string(limit.count()) + " ms.");
    return std::unexpected(client.last_error().text);
}

// Clearing the callbacks under the lock ensures that no handler runs during or after the
// disconnect. The lock ends with this body, before client_ is destroyed and stops the loop. A
// handler must therefore not destroy its own stream, as the loop cannot be stopped from its own
// thread.
PulseStream::~PulseStream() {
    if (stream_ == nullptr) return;
    const PulseClient::Lock lock(*client_);
    closing_ = true;
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
}

void PulseStream::state_changed(pa_stream* stream, void* self) {
    auto* owner = static_cast<PulseStream*>(self);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && !owner->closing_ && !owner->failed_) {
        // Set before the handler and the signal, so whoever they wake sees the failure. It also
        // limits the handler to one call.
        owner->failed_ = true;
        if (owner->handlers_.failed) owner->handlers_.failed();
    }
    owner->client_->signal();
}

void PulseStream::readable(pa_stream* stream, std::size_t, void* self) {
    auto* owner = static_cast<PulseStream*>(self);
    // Takes all waiting fragments in one go. An error value from the size call also counts as
    // above zero, and then the peek fails and ends the loop.
    while (pa_stream_readable_size(stream) > 0) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
        // Null data with a size is a gap in the recording: nothing is handed on, but it still has
        // to be dropped. The samples are interleaved and valid only until the drop, so the handler
        // must copy what it keeps.
        if (data != nullptr && owner->handlers_.read)
            owner->handlers_.read(std::span(static_cast<const float*>(data), bytes / sizeof(float)));
        pa_stream_drop(stream);
    }
}

void PulseStream::request(pa_stream*, std::size_t bytes, void* self) {
    auto* owner = static_cast<PulseStream*>(self);
    if (owner->handlers_.writable) owner->handlers_.writable(bytes / owner->frame_bytes_);
    owner->client_->signal();
}

// Waits for the server's answer, so it must not be called from a handler on the loop thread.
std::expected<void, std::string> PulseStream::cork(bool corked) {
    const PulseClient::Lock lock(*client_);
    if (failed_) return std::unexpected(std::string("The stream has ended."));
    pa_operation* operation = pa_stream_cork(
        stream_, corked ? 1 : 0, [](pa_stream*, int, void* client) { static_cast<PulseClient*>(client)->signal(); },
        client_.get());
    if (operation == nullptr) return std::unexpected(client_->last_error().text);
    const bool done = client_->wait_for([&] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
    pa_operation_unref(operation);
    if (!done) return std::unexpected(client_->last_error().text);
    return {};
}

std::expected<void, std::string> PulseStream::start() {
    {
        // A playback stream's first request may have come before its owner could answer it.
        const PulseClient::Lock lock(*client_);
        // Here the handler runs on the caller's thread, with the lock held as it is on the loop
        // thread.
        if (handlers_.writable && !failed_) {
            const std::size_t bytes = pa_stream_writable_size(stream_);
            if (bytes != static_cast<std::size_t>(-1) && bytes > 0) handlers_.writable(bytes / frame_bytes_);
        }
    }
    // Called after the scope above has released the lock: waiting gives up just one level of it,
    // and a second would keep the loop thread out.
    return cork(false);
}
std::expected<void, std::string> PulseStream::stop() { return cork(true); }

// No free function is passed, so libpulse copies the samples and the caller may reuse them at
// once. They must make up whole frames and are appended to what is queued.
std::expected<void, std::string> PulseStream::write(std::span<const float> samples) {
    const PulseClient::Lock lock(*client_);
    if (failed_) return std::unexpected(std::string("The stream has ended."));
    if (pa_stream_write(stream_, samples.data(), samples.size_bytes(), nullptr, 0, PA_SEEK_RELATIVE) < 0)
        return std::unexpected(client_->last_error().text);
    return {};
}

std::size_t PulseStream::writable_frames() {
    const PulseClient::Lock lock(*client_);
    const std::size_t bytes = pa_stream_writable_size(stream_);
    // The library reports an error as the largest size, which would otherwise look like endless
    // room.
    return bytes == static_cast<std::size_t>(-1) ? 0 : bytes / frame_bytes_;
}

// Gives the size the server settled on, which can differ from the one requested. The presence of a
// writable handler decides which field counts, so playback streams need one.
std::uint32_t PulseStream::buffer_frames() {
    const PulseClient::Lock lock(*client_);
    const pa_buffer_attr* attributes = pa_stream_get_buffer_attr(stream_);
    if (attributes == nullptr) return 0;
    const bool playback = static_cast<bool>(handlers_.writable);
    return static_cast<std::uint32_t>((playback ? attributes->tlength : attributes->fragsize) / frame_bytes_);
}

std::uint32_t PulseStream::request_frames() {
    const PulseClient::Lock lock(*client_);
    const pa_buffer_attr* attributes = pa_stream_get_buffer_attr(stream_);
    return attributes == nullptr ? 0 : static_cast<std::uint32_t>(attributes->minreq / frame_bytes_);
}

std::chrono::microseconds PulseStream::latency() {
    const PulseClient::Lock lock(*client_);
    pa_usec_t usec = 0;
    int negative = 0;
    // Gives zero while no timing data has arrived and also for a negative latency.
    if (pa_stream_get_latency(stream_, &usec, &negative) < 0 || negative != 0) return {};
    return std::chrono::microseconds(static_cast<std::int64_t>(usec));
}

bool PulseStream::has_failed() {
    const PulseClient::Lock lock(*client_);
    return failed_;
}

}  // namespace zelvo::platform
