#pragma once
// The audio device layer: one audio host with its endpoints, their descriptions and
// configuration ranges, and capture and output streams that call back on the layer's own
// stream thread with interleaved samples of one sample format. The back-end owns the stream
// threads; a stream is built stopped, started with play() and closed by destroying it.
//
// Errors are the layer's own texts (English), which callers insert into their messages.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zelvo::platform {

// Every sample format the layer knows, in its order. Streams exist for six of them
// (`is_stream_format`); the others appear only in configuration ranges.
enum class SampleFormat : std::uint8_t {
    I8,
    I16,
    I24,
    I32,
    I64,
    U8,
    U16,
    U24,
    U32,
    U64,
    F32,
    F64,
    DsdU8,
    DsdU16,
    DsdU32,
};
[[nodiscard]] std::string_view sample_format_name(SampleFormat format);
// I8, I16, I32, U8, U16 and F32: the formats a stream can be built for.
[[nodiscard]] bool is_stream_format(SampleFormat format);

enum class DeviceKind : std::uint8_t {
    Speaker,
    Microphone,
    Headphones,
    Headset,
    Earpiece,
    Handset,
    HearingAid,
    Dock,
    Tuner,
    Virtual,
    Unknown,
};
[[nodiscard]] std::string_view device_kind_label(DeviceKind kind);

enum class DeviceInterface : std::uint8_t {
    BuiltIn,
    Usb,
    Bluetooth,
    Pci,
    FireWire,
    Thunderbolt,
    Hdmi,
    Line,
    Spdif,
    Network,
    Virtual,
    DisplayPort,
    Aggregate,
    Unknown,
};
[[nodiscard]] std::string_view device_interface_label(DeviceInterface interface);

enum class DataFlow : std::uint8_t { Capture, Render };

// An endpoint as the layer hands it out: the back-end's own key (not the endpoint id, which
// may be unreadable) and the direction its data flows.
struct AudioEndpoint {
    std::string key;
    DataFlow flow = DataFlow::Capture;
};

struct EndpointDescription {
    std::string name;
    std::optional<std::string> manufacturer;
    DeviceKind kind = DeviceKind::Unknown;
    DeviceInterface interface = DeviceInterface::Unknown;
};

struct BufferSizeRange {
    std::uint32_t min_frames = 0;
    std::uint32_t max_frames = 0;
    friend bool operator==(const BufferSizeRange&, const BufferSizeRange&) = default;
};

// One supported configuration range of an endpoint in one direction.
struct ConfigRange {
    std::uint16_t channels = 0;
    std::uint32_t min_rate = 0;
    std::uint32_t max_rate = 0;
    SampleFormat format = SampleFormat::F32;
    std::optional<BufferSizeRange> buffer{};
};

// The configuration an endpoint uses when asked for none; `buffer` is absent when the
// endpoint reports no buffer size range.
struct DefaultConfig {
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    SampleFormat format = SampleFormat::F32;
    std::optional<BufferSizeRange> buffer{};
};

struct StreamConfig {
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    // A fixed buffer of this many frames; absent for the endpoint's default buffer.
    std::optional<std::uint32_t> buffer_frames{};
};

// The data callback of a capture stream reads interleaved samples; the alternative chosen
// fixes the stream's sample format.
using CaptureCallback =
    std::variant<std::function<void(std::span<const std::int8_t>)>, std::function<void(std::span<const std::int16_t>)>,
                 std::function<void(std::span<const std::int32_t>)>, std::function<void(std::span<const std::uint8_t>)>,
                 std::function<void(std::span<const std::uint16_t>)>, std::function<void(std::span<const float>)>>;

// The data callback of an output stream fills a buffer of interleaved samples.
using RenderCallback =
    std::variant<std::function<void(std::span<std::int8_t>)>, std::function<void(std::span<std::int16_t>)>,
                 std::function<void(std::span<std::int32_t>)>, std::function<void(std::span<std::uint8_t>)>,
                 std::function<void(std::span<std::uint16_t>)>, std::function<void(std::span<float>)>>;

// Called on the stream thread with the text of each error of a running stream.
using StreamErrorCallback = std::function<void(std::string_view)>;

// An open stream. Destroying it stops the callbacks (none runs after the destructor returns)
// and releases the endpoint.
class AudioStream {
public:
    virtual ~AudioStream() = default;
    [[nodiscard]] virtual std::expected<void, std::string> play() = 0;
};

class AudioDevices {
public:
    virtual ~AudioDevices() = default;

    // The display name of the host: the sound server's ("PulseAudio"), or "Simulated".
    [[nodiscard]] virtual std::string host_name() const = 0;

    [[nodiscard]] virtual std::optional<AudioEndpoint> default_endpoint(DataFlow flow) = 0;
    // Every endpoint of the host, both directions, in the host's order.
    [[nodiscard]] virtual std::expected<std::vector<AudioEndpoint>, std::string> endpoints() = 0;

    // The endpoint id text: the host's identifier, a colon and the endpoint's own id.
    [[nodiscard]] virtual std::expected<std::string, std::string> endpoint_id(const AudioEndpoint& endpoint) = 0;
    [[nodiscard]] virtual std::expected<EndpointDescription, std::string> describe(const AudioEndpoint& endpoint) = 0;
    [[nodiscard]] virtual std::expected<std::vector<ConfigRange>, std::string> supported_configs(
        const AudioEndpoint& endpoint, DataFlow flow) = 0;
    [[nodiscard]] virtual std::expected<DefaultConfig, std::string> default_config(const AudioEndpoint& endpoint,
                                                                                   DataFlow flow) = 0;

    // Opens a stream, not yet playing. A build that takes longer than `time_limit` fails.
    [[nodiscard]] virtual std::expected<std::unique_ptr<AudioStream>, std::string> build_capture_stream(
        const AudioEndpoint& endpoint, const StreamConfig& config, CaptureCallback data, StreamErrorCallback error,
        std::chrono::milliseconds time_limit) = 0;
    [[nodiscard]] virtual std::expected<std::unique_ptr<AudioStream>, std::string> build_output_stream(
        const AudioEndpoint& endpoint, const StreamConfig& config, RenderCallback data, StreamErrorCallback error,
        std::chrono::milliseconds time_limit) = 0;
};

// The sample format a callback's alternative stands for.
[[nodiscard]] SampleFormat format_of(const CaptureCallback& callback);
[[nodiscard]] SampleFormat format_of(const RenderCallback& callback);

}  // namespace zelvo::platform
