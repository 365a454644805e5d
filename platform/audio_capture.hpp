#pragma once
// Capture clients for recording: the loopback of a render endpoint, a capture endpoint
// directly, or the loopback of one process tree. Every packet holds interleaved 32-bit float
// frames in the layout asked for; the system converts from its own mix format.
//
// Each system step that can fail is named by its label (the labels below), and its failure
// carries the platform's text for it, so the recorder can say which step failed and why.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::platform {

namespace capture_step {
inline constexpr std::string_view initialize_com = "initialize COM";
inline constexpr std::string_view enumerate_devices = "enumerate audio devices";
inline constexpr std::string_view open_default_device = "open default audio device";
inline constexpr std::string_view open_selected_device = "open selected audio device";
inline constexpr std::string_view activate_client = "activate audio client";
inline constexpr std::string_view open_application_loopback = "open application loopback";
inline constexpr std::string_view initialize_client = "initialize capture client";
inline constexpr std::string_view create_event = "create capture event";
inline constexpr std::string_view get_service = "get capture service";
inline constexpr std::string_view start_stream = "start capture stream";
inline constexpr std::string_view read_packet_size = "read packet size";
inline constexpr std::string_view read_packet = "read audio packet";
inline constexpr std::string_view stop_stream = "stop capture stream";
}  // namespace capture_step

struct CaptureStepFailure {
    std::string step;  // one of capture_step
    std::string text;  // the platform's text for the failure
    friend bool operator==(const CaptureStepFailure&, const CaptureStepFailure&) = default;
};

// What to capture. An explicit endpoint is opened whatever its data flow: a render endpoint
// is captured in loopback, a capture endpoint directly.
struct CaptureSourceRequest {
    enum class Kind : std::uint8_t { SystemOutput, Microphone, Application };
    Kind kind = Kind::SystemOutput;
    std::optional<std::string> endpoint_id{};  // SystemOutput and Microphone; none: the default
    std::uint32_t process_id = 0;              // Application
    bool include_tree = true;                  // Application: that tree only, or all but it
    std::uint32_t sample_rate = 48000;
    std::uint16_t channels = 2;
    // How long the process-loopback activation may take before it counts as failed.
    std::chrono::milliseconds activation_limit{5000};
};

struct PacketFlags {
    bool silent = false;
    bool discontinuity = false;
    bool timestamp_error = false;
};

// An initialised client with its event and capture service, stopped until start().
class CaptureClient {
public:
    virtual ~CaptureClient() = default;
    [[nodiscard]] virtual std::expected<void, CaptureStepFailure> start() = 0;
    // Waits for the "packets ready" event at most `timeout`; returns whatever happened.
    virtual void wait(std::chrono::milliseconds timeout) = 0;
    // Frames in the next packet; 0 when none is waiting.
    [[nodiscard]] virtual std::expected<std::uint32_t, CaptureStepFailure> next_packet_size() = 0;
    // Copies the next packet's bytes into `bytes` (resized to what was read) and releases it.
    [[nodiscard]] virtual std::expected<PacketFlags, CaptureStepFailure> read_packet(std::vector<std::byte>& bytes) = 0;
    [[nodiscard]] virtual std::expected<void, CaptureStepFailure> stop() = 0;
};

class AudioCapture {
public:
    virtual ~AudioCapture() = default;
    // Runs the steps from COM's initialisation to the capture service.
    [[nodiscard]] virtual std::expected<std::unique_ptr<CaptureClient>, CaptureStepFailure> open(
        const CaptureSourceRequest& request) = 0;
};

}  // namespace zelvo::platform
