// zelvo-cam-engine (fake): two cameras, start and stop, live updates, the preview switch,
// stats and error events and before/after JPEG pairs, over the engine protocol. ZELVOCAM_FAKE_FAULT
// names one departure from the contract (see `Fault`); the tests drive the host through it.
// "refuse_<request>" answers that one request with an engine error ("startFailed"); "pair_skew"
// gives each after image a timestamp 1 ns later than its before image.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <jpeglib.h>
#include <unistd.h>

#include "modules/camera/camera_engine_checks.hpp"
#include "modules/camera/camera_engine_messages.hpp"
#include "modules/camera/frame_protocol.hpp"
#include "platform/process_identity.hpp"

namespace {

using namespace zelvo::camera;
using Bytes = std::vector<std::uint8_t>;

// An unset variable reads as an empty string, which equals none of the fault names tested here.
std::string fault() {
    const char* text = std::getenv("ZELVOCAM_FAKE_FAULT");
    return text != nullptr ? text : "";
}
bool fault_is(std::string_view name) {
    // Read once, on the first call, and kept: changing the variable later has no effect on a
    // running engine.
    static const std::string chosen = fault();
    return chosen == name;
}
std::uint32_t fault_number(const char* variable, std::uint32_t otherwise) {
    const char* text = std::getenv(variable);
    // The fallback applies when the variable is unset. Text that does not start with a number
    // gives 0 instead.
    return text != nullptr ? static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10)) : otherwise;
}

// The token holds two hexadecimal digits for each key byte, so "0a" becomes 10. A missing token or
// one of the wrong length gives no key, and main() then exits with 2.
std::optional<std::array<std::uint8_t, session_key_bytes>> session_key() {
    const char* token = std::getenv("ZELVOCAM_ENGINE_TOKEN");
    if (token == nullptr || std::strlen(token) != 2 * session_key_bytes) return std::nullopt;
    std::array<std::uint8_t, session_key_bytes> key{};
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(std::stoul(std::string(token + 2 * i, 2), nullptr, 16));
    return key;
}

// A gradient picture; the after image is the before one inverted.
Bytes encode_jpeg(std::uint32_t width, std::uint32_t height, bool after, std::uint64_t sequence) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The error manager has to be in place before jpeg_create_compress, which may already report
    // through it. The standard one ends the process on a fatal error.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0, libjpeg allocates the output itself and enlarges it as
    // needed. The memory then belongs to the caller, hence the free() after the copy.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first. They also set a quality, so
    // jpeg_set_quality has to follow.
    jpeg_set_defaults(&info);
    // ZELVOCAM_FAKE_QUALITY asks for noise at that quality: large images, for the benchmarks.
    const std::uint32_t quality = fault_number("ZELVOCAM_FAKE_QUALITY", 0);
    jpeg_set_quality(&info, quality != 0 ? static_cast<int>(quality) : 80, TRUE);
    // Seeded from the sequence number alone, so both images of a pair draw the same noise and
    // differ just by the inversion.
    std::uint32_t noise = static_cast<std::uint32_t>(sequence) * 2654435761U + 1;
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
    while (info.next_scanline < info.image_height) {
        for (std::uint32_t x = 0; x < width; ++x) {
            noise = noise * 1664525U + 1013904223U;
            const auto level =
                static_cast<unsigned char>(quality != 0 ? noise >> 24 : (x + info.next_scanline + sequence) & 0xFF);
            // The inversion touches the first channel: a level of 200 becomes 55 in the after
            // image, while the other two channels are equal in both.
            row[3 * x] = after ? 255 - level : level;
            row[3 * x + 1] = static_cast<unsigned char>(info.next_scanline & 0xFF);
            row[3 * x + 2] = 128;
        }
        JSAMPROW rows[] = {row.data()};
        // Advances info.next_scanline, which is what ends the outer loop.
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    // Valid only after jpeg_finish_compress, which flushes the last bytes and sets buffer and
    // size.
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

// Answers requests strictly one after another: run() reads a frame from standard input, handle()
// changes the state and writes the reply to standard output, followed by any events and pictures.
// That single loop owns the generation, the phase and the live settings. Faults are injected where
// a frame is built or sent, so the normal path stays the same for the remaining cases.
class Engine {
public:
    explicit Engine(std::array<std::uint8_t, session_key_bytes> key) : key_(key) {
        const auto identity = zelvo::platform::current_process_identity();
        // Without an identity the value-initialised one stays, and the handshake reports that.
        if (identity) identity_ = *identity;
    }

    void run() {
        for (;;) {
            auto frame = read_frame();
            // End of input and a frame that fails to decode both end the engine; neither gets an
            // error reply.
            if (!frame) return;
            if (fault_is("stdin_never_read")) {
                // The first frame is still read and a hello answered, so the host completes its
                // handshake before its later writes go unread.
                if (frame->name == message::hello) answer(*frame, message::hello_ack, hello_ack(frame->payload));
                for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
            }
            if (!handle(*frame)) return;
        }
    }

private:
    std::optional<ControlFrame> read_frame() {
        std::array<std::uint8_t, control_prefix_bytes> prefix{};
        if (!read_exact(prefix)) return std::nullopt;
        // The length is big-endian in bytes 1 to 4 of the prefix: 0, 0, 1, 2 means 258 bytes to
        // follow.
        const std::uint32_t length =
            static_cast<std::uint32_t>(prefix[1]) << 24 | prefix[2] << 16 | prefix[3] << 8 | prefix[4];
        // The prefix stays at the front because the decoder is given the whole frame, not just its
        // body.
        Bytes frame(prefix.begin(), prefix.end());
        frame.resize(control_prefix_bytes + length);
        if (!read_exact(std::span(frame).subspan(control_prefix_bytes))) return std::nullopt;
        auto decoded = decode_control_frame(frame, key_);
        if (!decoded) return std::nullopt;
        return std::move(*decoded);
    }

    static bool read_exact(std::span<std::uint8_t> out) {
        while (!out.empty()) {
            // A pipe may deliver fewer bytes than asked for, so the loop goes on until the span is
            // full. End of input in the middle of a frame counts as a failure.
            const ssize_t count = ::read(STDIN_FILENO, out.data(), out.size());
            if (count <= 0) return false;
            out = out.subspan(static_cast<std::size_t>(count));
        }
        return true;
    }

    void write_bytes(std::span<const std::uint8_t> bytes) {
        // Held for the whole span, since a write may be partial and bytes of another frame must
        // not land in between.
        const std::scoped_lock lock(write_mutex_);
        while (!bytes.empty()) {
            const ssize_t count = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
            // Ends the process at once with status 0 when the output is gone, as on the first
            // request after "stdout_closed".
            if (count <= 0) std::_Exit(0);
            bytes = bytes.subspan(static_cast<std::size_t>(count));
        }
    }

    void send(std::string request_id, std::string_view name, JsonObject payload) {
        if (fault_is("non_canonical")) {
            // A space after the colon: valid JSON, but not the one spelling the protocol allows.
            std::string text =
                R"({"mac": "00", "name":"x","payload":{},"protocol":"zelvocam-control/1.4","requestId":"r"})";
            // The size goes into the lowest length byte alone, so the text above must stay shorter
            // than 256 bytes.
            Bytes frame{control_marker, 0, 0, 0, static_cast<std::uint8_t>(text.size())};
            frame.insert(frame.end(), text.begin(), text.end());
            return write_bytes(frame);
        }
        auto message = ControlMessage::make(std::move(request_id), std::string(name), std::move(payload));
        // Status 3 means that the engine could not build or encode its own message, which tells it
        // apart from a bad token (2).
        if (!message) std::_Exit(3);
        const bool forged = fault_is("bad_mac");
        std::array<std::uint8_t, session_key_bytes> key = key_;
        // The bit is flipped in a copy. key_ stays intact, so incoming frames still decode and
        // preview frames keep the right key.
        if (forged) key[0] ^= 1;
        auto frame = encode_control_frame(*message, key);
        if (!frame) std::_Exit(3);
        write_bytes(*frame);
    }

    void answer(const ControlFrame& request, std::string_view name, JsonObject payload) {
        std::string id = request.request_id;
        // Hello is exempt here and in the duplicate case below, so the session gets established
        // and the fault shows on a later reply.
        if (fault_is("uncorrelated_reply") && request.name != message::hello) id = "hub-999999";
        // Passes the payload by copy because a duplicate may still need it; the second send can
        // then move it.
        send(id, name, payload);
        if (fault_is("duplicate_reply") && request.name != message::hello) send(id, name, std::move(payload));
    }

    void event(std::string_view name, JsonObject payload) {
        // The faults below rewrite just the local number, while events_ keeps the real count:
        // "event_repeat" sends 1, 1, 3, and "event_gap" begins at 2.
        std::uint64_t number = ++events_;
        if (fault_is("event_gap") && number == 1) number = 2;
        if (fault_is("event_repeat") && number == 2) number = 1;
        send("event-" + std::to_string(number), name, std::move(payload));
    }

    JsonObject hello_ack(const JsonObject& hello) {
        std::string nonce;
        // The client's nonce is echoed back. If it is missing or not a string, an empty one is
        // returned.
        if (const auto member = hello.find("clientNonce"); member != hello.end())
            if (const auto* text = member->second.get<std::string>()) nonce = *text;
        if (fault_is("wrong_nonce")) nonce = std::string(32, '0');
        JsonArray capabilities;
        for (const auto name : required_capabilities) capabilities.emplace_back(name);
        if (fault_is("extra_capability")) capabilities.emplace_back("teleportation");
        return {
            {"protocol", "zelvocam-control/1.4"},
            {"protocolMajor", 1},
            {"protocolMinor", fault_is("protocol_1_5") ? 5 : 4},
            {"clientNonce", nonce},
            {"serverNonce", "fake-server-nonce-0001"},
            {"sessionId", session_id_},
            {"enginePid", identity_.pid + (fault_is("wrong_pid") ? 1U : 0U)},
            {"engineCreationTime100ns", identity_.creation_time_100ns + (fault_is("wrong_creation_time") ? 1U : 0U)},
            {"capabilities", std::move(capabilities)}};
    }

    // A full snapshot of the current state, used by the start, stop, shutdown, live update and
    // preview switch replies and by the state event. Callers change the members first and then
    // build it, so a reply already shows the effect of its request.
    JsonObject state(std::string_view phase) const {
        const bool live = output_active_;
        JsonObject out{{"schemaVersion", 1},
                       {"phase", phase},
                       {"sidecarReady", true},
                       {"sessionId", session_id_},
                       {"runtime", JsonObject{{"processId", identity_.pid},
                                              {"processCreationTime100ns", identity_.creation_time_100ns},
                                              {"sessionId", session_id_}}},
                       {"generation", generation_},
                       {"outputActive", live},
                       {"output", JsonObject{{"backend", "native"}, {"deviceName", "ZelvoCam Virtual Camera"}}},
                       {"liveSettings", live_},
                       {"previewEnabled", preview_enabled_},
                       {"pipelineState", live ? "live" : "idle"},
                       {"preview", JsonObject{{"offeredFrames", 0},
                                              {"encodedFrames", 0},
                                              {"droppedFrames", 0},
                                              {"maxWidth", 960},
                                              {"maxHeight", 540},
                                              {"maxJpegBytes", 1048576}}},
                       {"stats", stats()}};
        // Left out until a first start has chosen a camera. A stop does not clear it, so it is
        // still reported afterwards.
        if (!selected_camera_.empty()) out.emplace("selectedCameraId", selected_camera_);
        return out;
    }

    // Fixed figures except for the two frame counts, which follow frames_ and so rise by one for
    // each before/after pair.
    JsonObject stats() const {
        return {{"captureFpsMilli", 30000}, {"outputFpsMilli", 30000},   {"captureFrames", frames_},
                {"outputFrames", frames_},  {"droppedCaptureFrames", 0}, {"latencyUs", 33000},
                {"actualWidth", 1280},      {"actualHeight", 720},       {"targetFps", 30}};
    }

    JsonObject pong() const {
        if (fault_is("pong_empty")) return {};
        if (fault_is("pong_extra_member")) return {{"sessionId", session_id_}, {"uptimeMs", 1}};
        if (fault_is("pong_other_session")) return {{"sessionId", "fake-session-000000000002"}};
        if (fault_is("pong_numeric_session")) return {{"sessionId", 1}};
        return {{"sessionId", session_id_}};
    }

    // An error event for ZELVOCAM_FAKE_ERROR_GENERATION (generations from now: 0 is the current
    // one, 1 the next), with "error_event" or "error_event_retryable".
    void error_event() {
        const bool retryable = fault_is("error_event_retryable");
        // The number is added to the current generation: with generation 2, a setting of 1 reports
        // the error for generation 3.
        event(message::error, {{"generation", generation_ + fault_number("ZELVOCAM_FAKE_ERROR_GENERATION", 0)},
                               {"code", "E_CAMERA_LOST"},
                               {"userMessage", "camera disconnected"},
                               {"retryable", retryable}});
    }

    // "refuse_<request>" answers that request with an engine error.
    static bool refuses(std::string_view name) {
        static const std::string chosen = fault();
        // The prefix "refuse_" is 7 characters long, so what remains from index 7 must equal the
        // request's name in full.
        return chosen.starts_with("refuse_") && std::string_view(chosen).substr(7) == name;
    }

    // Returns false when the engine should end.
    bool handle(const ControlFrame& request) {
        const auto& name = request.name;
        // After a start the error goes out ahead of the next reply: the client has taken the
        // start's state by the time it sends another request.
        if (std::exchange(error_due_, false)) error_event();
        // Tested before any request is acted on, so a refused start leaves the generation, the
        // phase and the camera as they were.
        if (refuses(name)) {
            answer(request, message::error,
                   {{"code", "startFailed"}, {"userMessage", "refused"}, {"retryable", false}});
            return true;
        }
        if (name == message::hello) {
            // Only delays: after the sleep the hello goes on to the normal answer below, unless
            // the process is stopped first.
            if (fault_is("late_hello"))
                std::this_thread::sleep_for(std::chrono::milliseconds(fault_number("ZELVOCAM_FAKE_DELAY_MS", 4000)));
            if (fault_is("marker_7b")) {
                write_bytes(Bytes{0x7B});
                return true;
            }
            if (fault_is("oversize_control")) {
                // The length bytes 0, 1, 0, 1 announce 65537 bytes, and no body follows; the host
                // has to decide from the prefix alone.
                write_bytes(Bytes{control_marker, 0, 1, 0, 1});
                return true;
            }
            if (fault_is("stdout_closed")) {
                ::close(STDOUT_FILENO);
                return true;
            }
            if (fault_is("crash")) std::abort();
            answer(request, message::hello_ack, hello_ack(request.payload));
            return true;
        }
        if (name == message::ping) {
            answer(request, message::pong, pong());
            return true;
        }
        if (name == message::list_cameras) {
            JsonArray devices{JsonObject{{"cameraId", "camera-0123456789abcdef01234567"},
                                         {"displayName", "Fake Front"},
                                         {"backend", "fake"}},
                              JsonObject{{"cameraId", "camera-89abcdef0123456789abcdef"},
                                         {"displayName", "Fake Side"},
                                         {"backend", "fake"}}};
            answer(request, message::cameras, {{"devices", std::move(devices)}});
            return true;
        }
        if (name == message::update_live) {
            if (const auto* patch = request.payload.at("patch").get<JsonObject>())
                for (const auto& [key, value] : *patch) live_.insert_or_assign(key, value);
            answer(request, message::live_updated, state(phase_));
            return true;
        }
        if (name == message::effect_command) {
            answer(request, message::effect_command_applied, {});
            return true;
        }
        if (name == message::set_interaction) {
            answer(request, message::interaction_updated, {});
            return true;
        }
        if (name == message::set_preview_enabled) {
            preview_enabled_ = *request.payload.at("enabled").get<bool>();
            answer(request, message::preview_enabled_changed, state(phase_));
            return true;
        }
        if (name == message::start_virtual_camera) {
            // Raised before the reply is built, so the reply, the events and the pictures of this
            // start carry the new number. The first start is generation 2.
            ++generation_;
            selected_camera_ = *request.payload.at("cameraId").get<std::string>();
            preview_enabled_ = *request.payload.at("previewEnabled").get<bool>();
            // The payload also holds members that are not live settings, such as cameraId. The
            // contains() test keeps them out of live_.
            for (const auto& [key, value] : request.payload)
                if (live_.contains(key)) live_.insert_or_assign(key, value);
            output_active_ = true;
            phase_ = "running";
            answer(request, message::virtual_camera_starting, state(phase_));
            // With an error event chosen the reply is the only state of the generation, so
            // no later state without the error replaces the one that took it.
            error_due_ = fault_is("error_event") || fault_is("error_event_retryable");
            if (!error_due_) event(message::state_changed, state(phase_));
            // Pictures come after the reply, so the host has learned of the new generation before
            // it sees frames marked with it.
            send_pictures();
            return true;
        }
        if (name == message::stop) {
            // A stop keeps the generation, the chosen camera and the live settings; the next start
            // raises the generation again.
            output_active_ = false;
            phase_ = "stopped";
            answer(request, message::stopped, state(phase_));
            return true;
        }
        if (name == message::shutdown) {
            // Sends no reply and keeps the loop running, so the engine ends only when its input
            // closes or the host kills it.
            if (fault_is("shutdown_ignored")) return true;
            output_active_ = false;
            phase_ = "shuttingDown";
            answer(request, message::shutting_down, state(phase_));
            // Both branches return false and so end run(). The lingering one first sleeps for an
            // hour, after the reply has gone out, which leaves the host with an acknowledged
            // shutdown and a live process.
            return fault_is("shutdown_lingers") ? (std::this_thread::sleep_for(std::chrono::hours(1)), false) : false;
        }
        answer(request, message::error,
               {{"code", "E_UNKNOWN"}, {"userMessage", "unknown request"}, {"retryable", false}});
        return true;
    }

    void preview(PreviewVariant variant, std::uint64_t sequence, std::uint32_t width, std::uint32_t height) {
        PreviewFrame frame;
        frame.jpeg = encode_jpeg(width, height, variant == PreviewVariant::After, sequence);
        // A JPEG ends with the marker bytes FF D9, so overwriting the last one removes the end of
        // the image. This happens before the frame is encoded.
        if (fault_is("implausible_preview")) frame.jpeg.back() = 0x00;
        frame.generation = generation_;
        frame.sequence = sequence;
        // Derived from the sequence, not from a clock: sequence 3 gives 99 ms. Both images of a
        // pair share the sequence and therefore the timestamp, unless "pair_skew" adds its
        // nanosecond.
        frame.timestamp_ns = sequence * 33'000'000ULL;
        if (fault_is("pair_skew") && variant == PreviewVariant::After) ++frame.timestamp_ns;
        frame.width = width;
        frame.height = height;
        frame.variant = variant;
        auto bytes = encode_preview_frame(frame, key_);
        if (!bytes) std::_Exit(3);
        write_bytes(*bytes);
    }

    // A stats event and the pairs ZELVOCAM_FAKE_PAIRS asks for (default 2), largest 960 x 540.
    void send_pictures() {
        // The stats event needs the generation, which the stats object inside state() does not
        // carry, so it is added to a copy here.
        event(message::stats, [&] {
            JsonObject s = stats();
            s.emplace("generation", generation_);
            return s;
        }());
        // Nine bytes that begin with the preview marker, with no picture behind them. No pairs are
        // sent after this.
        if (fault_is("oversize_preview")) return write_bytes(Bytes{preview_marker, 0, 0, 0x10, 1, 0, 0, 0, 0});
        const std::uint32_t pairs = fault_number("ZELVOCAM_FAKE_PAIRS", 2);
        const std::uint32_t width = fault_number("ZELVOCAM_FAKE_WIDTH", 960);
        const std::uint32_t height = fault_number("ZELVOCAM_FAKE_HEIGHT", 540);
        // With the preview switched off no pairs go out, though the stats event above still does.
        // The switch cannot change during the loop, because requests are read by the same thread.
        for (std::uint32_t i = 0; i < pairs && preview_enabled_; ++i) {
            // Counts on across starts: with two pairs each, the first start sends sequences 1 and
            // 2 and the second 3 and 4.
            ++frames_;
            preview(PreviewVariant::Before, frames_, width, height);
            preview(PreviewVariant::After, frames_, width, height);
        }
    }

    std::array<std::uint8_t, session_key_bytes> key_;
    zelvo::platform::ProcessIdentity identity_{};
    std::mutex write_mutex_;
    std::string session_id_ = "fake-session-000000000001";
    std::string phase_ = "stopped";
    std::string selected_camera_;
    std::uint64_t generation_ = 1;
    // Raised before use, so the first event is "event-1".
    std::uint64_t events_ = 0;
    std::uint64_t frames_ = 0;
    bool output_active_ = false;
    bool preview_enabled_ = false;
    // Set by a start that has an error event chosen and consumed by handle() on the next request.
    bool error_due_ = false;
    // Starting values, and at the same time the list of names a start request may change: a
    // setting missing here would be ignored by a start.
    JsonObject live_{{"mirror", false},
                     {"fitMode", "cover"},
                     {"resourceIntensity", 80},
                     {"autoFrame", true},
                     {"faceTargetPercent", 50},
                     {"maxZoomEnabled", true},
                     {"maxZoomTenths", 20},
                     {"manualZoomTenths", 10},
                     {"panXPercent", 0},
                     {"panYPercent", 0},
                     {"backgroundMode", "off"},
                     {"backgroundBlurPercent", 40},
                     {"backgroundPersonMarginPx", 10},
                     {"denoise", false},
                     {"denoiseStrengthPercent", 30},
                     {"autoEnhance", false},
                     {"autoEnhanceStrengthPercent", 0},
                     {"gainPercent", 0},
                     {"brightnessPercent", 0},
                     {"contrastPercent", 0},
                     {"shadowsPercent", 0},
                     {"saturationPercent", 0},
                     {"warmthPercent", 0},
                     {"tintPercent", 0},
                     {"sharpnessPercent", 0},
                     {"vignette", false},
                     {"vignetteStrengthPercent", 20},
                     {"vignetteStyle", "classic"}};
};

}  // namespace

// Exits with 2 when the token gives no key, before anything is read or written. End of input, a
// rejected frame and a completed shutdown all return 0.
int main() {
    const auto key = session_key();
    if (!key) return 2;
    Engine engine(*key);
    engine.run();
    return 0;
}
