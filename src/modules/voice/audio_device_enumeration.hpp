#pragma once
// Read-only views of the audio hardware: every endpoint with its labels, sample rates and
// channels, and the default microphone's configuration with its buffer range. Plain blocking
// calls; nothing is kept between them. Errors are fixed Portuguese texts.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_devices.hpp"

namespace zelvo::voice {

struct AudioDeviceInfo {
    std::string name;
    std::optional<std::string> id;
    std::optional<std::string> manufacturer;
    std::string device_type;
    std::string interface_type;
    bool is_default = false;
    std::vector<std::uint32_t> sample_rates;
    std::uint16_t max_channels = 0;
    friend bool operator==(const AudioDeviceInfo&, const AudioDeviceInfo&) = default;
};

struct AudioDeviceList {
    std::string host;
    std::vector<AudioDeviceInfo> inputs;
    std::vector<AudioDeviceInfo> outputs;
};

struct MicrophoneLatencyFloor {
    std::string device;
    std::uint32_t sample_rate = 0;
    std::optional<std::uint32_t> min_frames;
    std::optional<std::uint32_t> max_frames;
    std::optional<double> min_buffer_ms;
    std::optional<double> max_buffer_ms;
};

[[nodiscard]] std::string audio_host_label(const platform::AudioDevices& devices);
[[nodiscard]] std::expected<AudioDeviceList, std::string> enumerate_audio_devices(platform::AudioDevices& devices);
[[nodiscard]] std::expected<MicrophoneLatencyFloor, std::string> default_microphone_config(
    platform::AudioDevices& devices);
// Never fails: facts the layer cannot give take their fallbacks.
[[nodiscard]] AudioDeviceInfo describe_audio_device(platform::AudioDevices& devices,
                                                    const platform::AudioEndpoint& endpoint, bool is_default,
                                                    platform::DataFlow flow);

// The endpoints of one direction, in the layer's order; the layer's error text on failure.
[[nodiscard]] std::expected<std::vector<platform::AudioEndpoint>, std::string> endpoints_of(
    platform::AudioDevices& devices, platform::DataFlow flow);

}  // namespace zelvo::voice
