// The device layer over the sound server: sinks and sources with the formats the server
// converts to, and streams whose samples the server hands over as floats and this layer
// converts to the callback's sample type.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <type_traits>
#include <vector>

#include "core/result.hpp"
#include "platform/audio_devices.hpp"
#include "platform/linux/pulse_audio.hpp"
#include "platform/linux/pulse_stream.hpp"

namespace zelvo::platform {
namespace {

constexpr std::string_view endpoint_gone_text = "The requested device is no longer available.";
constexpr std::string_view server_gone_text = "The sound server is not available.";
constexpr std::uint32_t lowest_rate = 8000;
constexpr std::array<SampleFormat, 6> stream_formats = {
    SampleFormat::I8, SampleFormat::I16, SampleFormat::I32, SampleFormat::U8, SampleFormat::U16, SampleFormat::F32,
};

template <class T>
T from_float(float value) {
    const double x = std::clamp(static_cast<double>(value), -1.0, 1.0);
    if constexpr (std::is_same_v<T, float>) {
        return static_cast<float>(x);
    } else if constexpr (std::is_signed_v<T>) {
        return static_cast<T>(std::lround(x * std::numeric_limits<T>::max()));
    } else {
        constexpr double middle = (static_cast<double>(std::numeric_limits<T>::max()) + 1) / 2;
        return static_cast<T>(std::lround(middle + x * (middle - 1)));
    }
}

template <class T>
float to_float(T value) {
    if constexpr (std::is_same_v<T, float>) {
        return value;
    } else if constexpr (std::is_signed_v<T>) {
        return static_cast<float>(static_cast<double>(value) / std::numeric_limits<T>::max());
    } else {
        constexpr double middle = (static_cast<double>(std::numeric_limits<T>::max()) + 1) / 2;
        return static_cast<float>((static_cast<double>(value) - middle) / (middle - 1));
    }
}

DeviceKind kind_of(const PulseDevice& device, DataFlow flow) {
    const std::string& form = device.form_factor;
    if (form == "headset") return DeviceKind::Headset;
    if (form == "headphone") return DeviceKind::Headphones;
    if (form == "handset") return DeviceKind::Handset;
    if (form == "microphone" || form == "webcam") return DeviceKind::Microphone;
    if (form == "speaker" || form == "internal" || form == "hifi")
        return flow == DataFlow::Render ? DeviceKind::Speaker : DeviceKind::Microphone;
    if (device.bus.empty()) return DeviceKind::Virtual;
    return flow == DataFlow::Render ? DeviceKind::Speaker : DeviceKind::Microphone;
}

DeviceInterface interface_of(const PulseDevice& device) {
    const std::string& bus = device.bus;
    if (bus == "usb") return DeviceInterface::Usb;
    if (bus == "bluetooth") return DeviceInterface::Bluetooth;
    if (bus == "pci") return DeviceInterface::Pci;
    if (bus == "firewire") return DeviceInterface::FireWire;
    if (bus.empty()) return DeviceInterface::Virtual;
    return DeviceInterface::Unknown;
}

// The sample type of a callback alternative: std::function<void(std::span<T>)> gives T.
template <class F>
struct span_element;
template <class T>
struct span_element<std::function<void(std::span<T>)>> {
    using type = T;
};
template <class F>
using span_element_t = typename span_element<std::remove_cvref_t<F>>::type;

class PulseAudioStream final : public AudioStream {
public:
    explicit PulseAudioStream(std::unique_ptr<PulseStream> stream) : stream_(std::move(stream)) {}
    std::expected<void, std::string> play() override { return stream_->start(); }

private:
    std::unique_ptr<PulseStream> stream_;
};

class PulseAudioDevices final : public AudioDevices {
public:
    std::string host_name() const override { return "PulseAudio"; }

    std::optional<AudioEndpoint> default_endpoint(DataFlow flow) override {
        auto snapshot = link_.snapshot();
        if (!snapshot) return std::nullopt;
        if (flow == DataFlow::Render) {
            if (snapshot->sink(snapshot->default_sink) == nullptr) return std::nullopt;
            return AudioEndpoint{snapshot->default_sink, flow};
        }
        const PulseDevice* source = snapshot->source(snapshot->default_source);
        if (source == nullptr || source->is_monitor) return std::nullopt;
        return AudioEndpoint{source->name, flow};
    }

    std::expected<std::vector<AudioEndpoint>, std::string> endpoints() override {
        auto snapshot = link_.snapshot();
        if (!snapshot) return std::unexpected(snapshot.error().text);
        std::vector<AudioEndpoint> all;
        for (const auto& sink : snapshot->sinks) all.push_back({sink.name, DataFlow::Render});
        for (const auto& source : snapshot->sources)
            if (!source.is_monitor) all.push_back({source.name, DataFlow::Capture});
        return all;
    }

    std::expected<std::string, std::string> endpoint_id(const AudioEndpoint& endpoint) override {
        const PulseDevice device = TRY(find(endpoint));
        return "pulse:" + device.name;
    }

    std::expected<EndpointDescription, std::string> describe(const AudioEndpoint& endpoint) override {
        const PulseDevice device = TRY(find(endpoint));
        return EndpointDescription{device.description, device.vendor, kind_of(device, endpoint.flow),
                                   interface_of(device)};
    }

    std::expected<std::vector<ConfigRange>, std::string> supported_configs(const AudioEndpoint& endpoint,
                                                                           DataFlow flow) override {
        const PulseDevice device = TRY(find(endpoint));
        if (flow != endpoint.flow) return std::vector<ConfigRange>{};
        std::vector<std::uint16_t> channels{1, 2};
        if (device.spec.channels > 2) channels.push_back(device.spec.channels);
        std::vector<ConfigRange> ranges;
        for (const std::uint16_t count : channels)
            for (const SampleFormat format : stream_formats)
                ranges.push_back({count, lowest_rate, PA_RATE_MAX, format, std::nullopt});
        return ranges;
    }

    std::expected<DefaultConfig, std::string> default_config(const AudioEndpoint& endpoint, DataFlow flow) override {
        const PulseDevice device = TRY(find(endpoint));
        if (flow != endpoint.flow)
            return std::unexpected(std::string("The requested stream configuration is not supported by the device."));
        return DefaultConfig{device.spec.channels, device.spec.rate, SampleFormat::F32, std::nullopt};
    }

    std::expected<std::unique_ptr<AudioStream>, std::string> build_capture_stream(
        const AudioEndpoint& endpoint, const StreamConfig& config, CaptureCallback data, StreamErrorCallback error,
        std::chrono::milliseconds time_limit) override {
        const PulseDevice device = TRY(find(endpoint));
        // A render endpoint is heard through its monitor.
        const std::string source = endpoint.flow == DataFlow::Render ? device.monitor_source : device.name;
        PulseStreamHandlers handlers{
            .read = std::visit(
                [](auto& callback) -> std::function<void(std::span<const float>)> {
                    using T = std::remove_const_t<span_element_t<decltype(callback)>>;
                    return [callback = std::move(callback),
                            converted = std::vector<T>()](std::span<const float> samples) mutable {
                        if constexpr (std::is_same_v<T, float>) {
                            callback(samples);
                        } else {
                            converted.resize(samples.size());
                            std::ranges::transform(samples, converted.begin(), &from_float<T>);
                            callback(std::span<const T>(converted));
                        }
                    };
                },
                data),
            .writable = nullptr,
            .failed = failure_handler(std::move(error)),
        };
        return std::make_unique<PulseAudioStream>(
            TRY(open_stream(PulseStreamRequest::Direction::Record, source, config, std::move(handlers), time_limit)));
    }

    std::expected<std::unique_ptr<AudioStream>, std::string> build_output_stream(
        const AudioEndpoint& endpoint, const StreamConfig& config, RenderCallback data, StreamErrorCallback error,
        std::chrono::milliseconds time_limit) override {
        const PulseDevice device = TRY(find(endpoint));
        if (endpoint.flow != DataFlow::Render)
            return std::unexpected(std::string("The requested stream configuration is not supported by the device."));
        // The stream is made before its handler can write to it: the handler finds it here.
        auto target = std::make_shared<PulseStream*>(nullptr);
        const std::size_t channels = config.channels;
        PulseStreamHandlers handlers{
            .read = nullptr,
            .writable = std::visit(
                [target, channels](auto& callback) -> std::function<void(std::size_t)> {
                    using T = span_element_t<decltype(callback)>;
                    return [target, channels, callback = std::move(callback), samples = std::vector<T>(),
                            floats = std::vector<float>()](std::size_t frames) mutable {
                        if (*target == nullptr || frames == 0) return;
                        samples.assign(frames * channels, T{});
                        callback(std::span<T>(samples));
                        floats.resize(samples.size());
                        std::ranges::transform(samples, floats.begin(), &to_float<T>);
                        (void)(*target)->write(floats);
                    };
                },
                data),
            .failed = failure_handler(std::move(error)),
        };
        auto stream = TRY(
            open_stream(PulseStreamRequest::Direction::Playback, device.name, config, std::move(handlers), time_limit));
        *target = stream.get();
        return std::make_unique<PulseAudioStream>(std::move(stream));
    }

private:
    // Finds the endpoint's device in a fresh reading of the server.
    std::expected<PulseDevice, std::string> find(const AudioEndpoint& endpoint) {
        auto snapshot = link_.snapshot();
        if (!snapshot) return std::unexpected(std::string(server_gone_text));
        const PulseDevice* device =
            endpoint.flow == DataFlow::Render ? snapshot->sink(endpoint.key) : snapshot->source(endpoint.key);
        if (device == nullptr || device->is_monitor) return std::unexpected(std::string(endpoint_gone_text));
        return *device;
    }

    static std::function<void()> failure_handler(StreamErrorCallback error) {
        return [error = std::move(error)] {
            if (error) error(endpoint_gone_text);
        };
    }

    static std::expected<std::unique_ptr<PulseStream>, std::string> open_stream(PulseStreamRequest::Direction direction,
                                                                                std::string device,
                                                                                const StreamConfig& config,
                                                                                PulseStreamHandlers handlers,
                                                                                std::chrono::milliseconds time_limit) {
        const PulseStreamRequest request{.direction = direction,
                                         .device = std::move(device),
                                         .rate = config.sample_rate,
                                         .channels = static_cast<std::uint8_t>(config.channels),
                                         .buffer_frames = config.buffer_frames,
                                         .name = "zelvo stream"};
        return PulseStream::open(request, std::move(handlers), time_limit);
    }

    PulseLink link_{"zelvo devices"};
};

}  // namespace

std::shared_ptr<AudioDevices> make_pulse_audio_devices() { return std::make_shared<PulseAudioDevices>(); }

}  // namespace zelvo::platform
