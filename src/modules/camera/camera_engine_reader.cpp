#include "modules/camera/camera_engine_reader.hpp"

#include <cerrno>
#include <charconv>
#include <limits>
#include <system_error>
#include <tuple>
#include <vector>

#include <unistd.h>

#include "core/result.hpp"
#include "core/threads.hpp"

namespace zelvo::camera {
namespace {

std::unexpected<CameraEngineError> refuse(CameraEngineError error) { return std::unexpected(std::move(error)); }

std::uint32_t big_endian(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

// Fills the span or fails: an end of the stream before it is full is "failed to fill whole buffer".
std::expected<void, CameraEngineError> read_exact(int fd, std::span<std::uint8_t> out) {
    while (!out.empty()) {
        const ssize_t count = ::read(fd, out.data(), out.size());
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return refuse(engine_error::Io{std::system_category().message(errno)});
        if (count == 0) return refuse(engine_error::Io{"failed to fill whole buffer"});
        out = out.subspan(static_cast<std::size_t>(count));
    }
    return {};
}

// The rest of a frame after its marker, in one buffer that starts with the marker.
std::expected<std::vector<std::uint8_t>, CameraEngineError> read_frame(int fd, std::uint8_t marker) {
    if (marker == control_marker) {
        std::vector<std::uint8_t> frame(control_prefix_bytes);
        frame[0] = marker;
        TRY_VOID(read_exact(fd, std::span(frame).subspan(1)));
        const std::uint32_t length = big_endian(&frame[1]);
        if (length > max_control_json_bytes) return refuse(engine_error::Protocol{"control frame exceeds limit"});
        frame.resize(control_prefix_bytes + length);
        TRY_VOID(read_exact(fd, std::span(frame).subspan(control_prefix_bytes)));
        return frame;
    }
    if (marker == preview_marker) {
        std::vector<std::uint8_t> frame(preview_prefix_bytes);
        frame[0] = marker;
        TRY_VOID(read_exact(fd, std::span(frame).subspan(1)));
        const std::uint32_t header = big_endian(&frame[1]);
        const std::uint32_t jpeg = big_endian(&frame[5]);
        if (header > max_preview_header_bytes || jpeg > max_preview_jpeg_bytes)
            return refuse(engine_error::Protocol{"preview frame exceeds limit"});
        frame.resize(preview_prefix_bytes + header + jpeg);
        TRY_VOID(read_exact(fd, std::span(frame).subspan(preview_prefix_bytes)));
        return frame;
    }
    return refuse(engine_error::Protocol{"unknown frame marker: " + std::to_string(marker)});
}

std::optional<std::uint64_t> event_number(std::string_view digits) {
    if (digits.empty() || (digits.size() > 1 && digits.front() == '0')) return std::nullopt;
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc() || end != digits.data() + digits.size() || number == 0) return std::nullopt;
    return number;
}

std::expected<void, CameraEngineError> take_event_number(EngineShared& shared, std::string_view digits) {
    const auto number = event_number(digits);
    if (!number) return refuse(engine_error::Protocol{"invalid event requestId"});
    auto state = shared.state.lock_ignoring_poison();
    const std::uint64_t last = state->last_event;
    const std::uint64_t expected = last == std::numeric_limits<std::uint64_t>::max() ? last : last + 1;
    if (*number != expected) return refuse(engine_error::Protocol{"non-monotonic event requestId"});
    state->last_event = *number;
    return {};
}

void apply_stats(EngineShared& shared, const WireStatsEvent& event) {
    auto state = shared.state.lock_ignoring_poison();
    if (state->engine_state && state->engine_state->generation == event.generation)
        state->engine_state->stats = event.stats;
}

void apply_async_error(EngineShared& shared, std::uint64_t generation, CheckedEngineError error) {
    auto state = shared.state.lock_ignoring_poison();
    auto& held = state->engine_state;
    if (held && held->generation == generation) {
        if (!(error.retryable && held->output_active)) held->last_error = std::move(error);
    } else if (!held || held->generation < generation) {
        state->pending_error = PendingAsyncError{generation, std::move(error)};
    }
}

std::expected<void, CameraEngineError> handle_event(EngineShared& shared, const ControlFrame& frame,
                                                    std::string_view digits) {
    TRY_VOID(take_event_number(shared, digits));
    if (frame.name == message::state_changed) {
        const auto state = TRY(parse_engine_state(frame.payload));
        return check_engine_state(shared, state);
    }
    if (frame.name == message::stats) {
        const auto event = decode_stats_event(frame.payload);
        if (!event) return refuse(engine_error::InvalidResponse{"control payload"});
        apply_stats(shared, *event);
        return {};
    }
    if (frame.name == message::error) {
        const auto event = decode_async_error(frame.payload);
        if (!event) return refuse(engine_error::InvalidResponse{"control payload"});
        auto checked = check_engine_error(event->code, event->user_message, event->retryable);
        if (!checked) return refuse(engine_error::InvalidResponse{"engine error"});
        apply_async_error(shared, event->generation, std::move(*checked));
        return {};
    }
    return refuse(engine_error::Protocol{"unsolicited control message: " + frame.name});
}

std::expected<void, CameraEngineError> handle_reply(EngineShared& shared, ControlFrame frame) {
    auto pending = shared.pending.lock_ignoring_poison();
    const auto entry = pending->find(frame.request_id);
    if (entry == pending->end()) return refuse(engine_error::Protocol{"uncorrelated response: " + frame.request_id});
    ReplySender sender = std::move(entry->second);
    pending->erase(entry);
    sender.send(std::move(frame));
    return {};
}

std::expected<void, CameraEngineError> handle_control(EngineShared& shared, std::span<const std::uint8_t> bytes,
                                                      const SessionKey& key) {
    auto decoded = decode_control_frame(bytes, key);
    if (!decoded) {
        if (const auto* other = std::get_if<protocol_error::IncompatibleControlProtocol>(&decoded.error()))
            return refuse(
                engine_error::IncompatibleEngineProtocol{std::string(control_protocol), shorten_text(other->received)});
        return refuse(engine_error::Protocol{to_text(decoded.error())});
    }
    if (decoded->consumed != bytes.size()) return refuse(engine_error::Protocol{"control frame length mismatch"});
    constexpr std::string_view event_prefix = "event-";
    if (decoded->request_id.starts_with(event_prefix))
        return handle_event(shared, *decoded, std::string_view(decoded->request_id).substr(event_prefix.size()));
    return handle_reply(shared, std::move(*decoded));
}

bool plausible(const PreviewFrame& frame) {
    const auto& jpeg = frame.jpeg;
    return jpeg.size() >= 4 && frame.generation != 0 && frame.sequence != 0 && frame.timestamp_ns != 0 &&
           frame.width >= 1 && frame.width <= 960 && frame.height >= 1 && frame.height <= 540 && jpeg[0] == 0xFF &&
           jpeg[1] == 0xD8 && jpeg[jpeg.size() - 2] == 0xFF && jpeg[jpeg.size() - 1] == 0xD9;
}

std::expected<void, CameraEngineError> handle_preview(EngineShared& shared, std::span<const std::uint8_t> bytes,
                                                      const SessionKey& key) {
    auto decoded = decode_preview_frame(bytes, key);
    if (!decoded) return refuse(engine_error::Protocol{to_text(decoded.error())});
    if (decoded->consumed != bytes.size()) return refuse(engine_error::Protocol{"preview frame length mismatch"});
    if (!plausible(*decoded)) return refuse(engine_error::InvalidResponse{"preview frame"});
    {
        auto state = shared.state.lock_ignoring_poison();
        const auto& held = state->engine_state;
        if (!held || !held->preview_enabled || held->generation != decoded->generation) return {};
    }
    auto image = std::make_shared<const PreviewImage>(PreviewImage{std::move(decoded->jpeg), decoded->generation,
                                                                   decoded->sequence, decoded->timestamp_ns,
                                                                   decoded->width, decoded->height, decoded->variant});
    keep_preview_image(*shared.preview.lock_ignoring_poison(), std::move(image));
    return {};
}

// The end of the output: expected while stopping, and after a failure, which killed the
// engine (its reason stays the one reported); a failure otherwise.
void end_of_output(const std::weak_ptr<EngineShared>& weak) {
    const auto shared = weak.lock();
    if (!shared) return;
    EngineClientState phase = shared->state.lock_ignoring_poison()->phase;
    if (phase == EngineClientState::Stopped || phase == EngineClientState::ShuttingDown ||
        phase == EngineClientState::Failed)
        return;
    fail(*shared, engine_error::EngineFailed{"engine stdout closed"});
}

template <class Body>
std::expected<WorkerThread, CameraEngineError> start_worker(std::string_view name, Body body) {
    try {
        return WorkerThread::start("cam", "engine", [name, body = std::move(body)]() mutable {
            // The kernel keeps the first 15 bytes of the name, the logs all of it.
            set_current_thread_name(name);
            body();
        });
    } catch (const std::exception& error) {
        return refuse(engine_error::SpawnFailed{error.what()});
    }
}

}  // namespace

void keep_preview_image(std::optional<PreviewPair>& pair, SharedPreviewImage image) {
    const auto place = [&](PreviewPair& into) {
        (image->variant == PreviewVariant::After ? into.after : into.before) = std::move(image);
    };
    if (pair && pair->newest()) {
        const auto& held = *pair->newest();
        const auto held_at = std::tie(held.generation, held.sequence);
        const auto new_at = std::tie(image->generation, image->sequence);
        if (new_at < held_at) return;
        if (new_at > held_at) *pair = PreviewPair{};
        place(*pair);
        return;
    }
    pair = PreviewPair{};
    place(*pair);
}

void engine_reader_loop(std::weak_ptr<EngineShared> weak, UniqueFd output, SessionKey key) {
    std::expected<void, CameraEngineError> outcome;
    for (;;) {
        std::uint8_t marker = 0;
        ssize_t count = 0;
        do {
            count = ::read(output.get(), &marker, 1);
        } while (count < 0 && errno == EINTR);
        if (count == 0) {
            end_of_output(weak);
            return;
        }
        if (count < 0) {
            outcome = refuse(engine_error::Io{std::system_category().message(errno)});
            break;
        }
        auto frame = read_frame(output.get(), marker);
        if (!frame) {
            outcome = refuse(frame.error());
            break;
        }
        const auto shared = weak.lock();
        if (!shared) return;
        outcome =
            marker == control_marker ? handle_control(*shared, *frame, key) : handle_preview(*shared, *frame, key);
        if (!outcome) break;
    }
    if (const auto shared = weak.lock()) fail(*shared, outcome.error());
}

void engine_heartbeat_loop(std::weak_ptr<EngineShared> weak, std::shared_ptr<StopSignal> stop) {
    for (;;) {
        std::chrono::milliseconds interval{};
        if (const auto shared = weak.lock()) {
            interval = shared->limits.heartbeat_interval;
        } else {
            return;
        }
        {
            std::unique_lock lock(stop->mutex);
            if (stop->stop) return;
            stop->wake.wait_for(lock, interval, [&] { return stop->stop; });
            if (stop->stop) return;
        }
        const auto shared = weak.lock();
        if (!shared) return;
        std::optional<std::string> session;
        {
            auto state = shared->state.lock_ignoring_poison();
            if (state->phase != EngineClientState::Ready) return;
            if (state->process) session = state->process->session_id;
        }
        auto pong =
            send_request(*shared, message::ping, {}, message::pong, shared->limits.ping, EngineClientState::Ready);
        if (!pong) {
            const auto& error = pong.error();
            if (!std::holds_alternative<engine_error::Busy>(error) &&
                !std::holds_alternative<engine_error::NotStarted>(error))
                fail(*shared, error);
            return;
        }
        if (pong->payload.size() != 1) return fail(*shared, engine_error::InvalidResponse{"pong payload"});
        const auto member = pong->payload.find("sessionId");
        const auto* text = member == pong->payload.end() ? nullptr : member->second.get<std::string>();
        if (text == nullptr || !session || *text != *session)
            return fail(*shared, engine_error::InvalidResponse{"pong sessionId"});
        shared->state.lock_ignoring_poison()->last_good_pong = MonotonicClock::now();
    }
}

std::expected<WorkerThread, CameraEngineError> start_engine_reader(std::weak_ptr<EngineShared> shared, UniqueFd output,
                                                                   SessionKey key) {
    auto fd = std::make_shared<UniqueFd>(std::move(output));
    return start_worker(engine_reader_thread, [shared = std::move(shared), fd, key]() mutable {
        engine_reader_loop(std::move(shared), std::move(*fd), key);
    });
}

std::expected<WorkerThread, CameraEngineError> start_engine_heartbeat(std::weak_ptr<EngineShared> shared,
                                                                      std::shared_ptr<StopSignal> stop) {
    return start_worker(engine_heartbeat_thread, [shared = std::move(shared), stop = std::move(stop)]() mutable {
        engine_heartbeat_loop(std::move(shared), std::move(stop));
    });
}

}  // namespace zelvo::camera
