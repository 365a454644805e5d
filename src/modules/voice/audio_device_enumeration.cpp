/*
 * Builds device lists and the default microphone's buffer range from queries to the platform audio
 * layer. Each direction is listed by filtering the layer's endpoints, and each endpoint is then
 * described on its own, with fallbacks for facts that cannot be read. Failure to list either
 * direction fails the whole enumeration, while a missing label, id or default endpoint does not.
 */
#include "modules/voice/audio_device_enumeration.hpp"

#include <algorithm>

#include "services/i18n/i18n.hpp"

namespace zelvo::voice {

namespace {

using platform::DataFlow;

// The texts of a failed listing, with {error}.
constexpr std::string_view capture_enumeration_failed = "backend.voiceRuntime.inputsUnlisted";
constexpr std::string_view render_enumeration_failed = "backend.voiceRuntime.outputsUnlisted";

// Both failures become an empty result, so a listing goes on with no device marked as default.
std::optional<std::string> default_id(platform::AudioDevices& devices, DataFlow flow) {
    const auto endpoint = devices.default_endpoint(flow);
    if (!endpoint) return std::nullopt;
    auto id = devices.endpoint_id(*endpoint);
    if (!id) return std::nullopt;
    return std::move(*id);
}

std::expected<std::vector<AudioDeviceInfo>, std::string> describe_all(platform::AudioDevices& devices, DataFlow flow,
                                                                      std::string_view failure_key) {
    const std::optional<std::string> default_endpoint = default_id(devices, flow);
    auto endpoints = endpoints_of(devices, flow);
    if (!endpoints) return std::unexpected(i18n::translate_with(failure_key, {{"error", endpoints.error()}}));
    std::vector<AudioDeviceInfo> infos;
    for (const auto& endpoint : *endpoints) {
        const auto id = devices.endpoint_id(endpoint);
        // Both ids must have been read before they are compared; an endpoint whose id is
        // unreadable is still listed, but not as the default.
        const bool is_default = id && default_endpoint && *id == *default_endpoint;
        infos.push_back(describe_audio_device(devices, endpoint, is_default, flow));
    }
    return infos;
}

}  // namespace

std::string audio_host_label(const platform::AudioDevices& devices) { return devices.host_name(); }

std::expected<std::vector<platform::AudioEndpoint>, std::string> endpoints_of(platform::AudioDevices& devices,
                                                                              DataFlow flow) {
    auto all = devices.endpoints();
    if (!all) return std::unexpected(std::move(all.error()));
    // Erasing in place keeps the remaining endpoints in their order. A direction without devices
    // gives an empty list, not an error.
    std::erase_if(*all, [flow](const platform::AudioEndpoint& e) { return e.flow != flow; });
    return std::move(*all);
}

AudioDeviceInfo describe_audio_device(platform::AudioDevices& devices, const platform::AudioEndpoint& endpoint,
                                      bool is_default, DataFlow flow) {
    // Starts from the fallbacks, which the three independent queries below replace where they
    // succeed. The values are positional, so they must follow the field order of AudioDeviceInfo.
    AudioDeviceInfo info{i18n::translate("backend.voiceRuntime.unnamedDevice"),
                         std::nullopt,
                         std::nullopt,
                         "Unknown",
                         "Unknown",
                         is_default,
                         {},
                         0};
    if (auto described = devices.describe(endpoint)) {
        info.name = std::move(described->name);
        info.manufacturer = std::move(described->manufacturer);
        info.device_type = platform::device_kind_label(described->kind);
        info.interface_type = platform::device_interface_label(described->interface);
    }
    if (auto id = devices.endpoint_id(endpoint)) info.id = std::move(*id);
    if (const auto ranges = devices.supported_configs(endpoint, flow)) {
        // Only the ends of each range are recorded, not the rates between them. The channel count
        // is the largest over all ranges and need not be available at every listed rate.
        for (const auto& range : *ranges) {
            info.sample_rates.push_back(range.min_rate);
            info.sample_rates.push_back(range.max_rate);
            info.max_channels = std::max(info.max_channels, range.channels);
        }
        // unique removes only neighbouring repeats, so the sort must come first: ranges 44100 to
        // 48000 and 48000 to 96000 give 44100, 48000, 96000.
        std::ranges::sort(info.sample_rates);
        const auto repeated = std::ranges::unique(info.sample_rates);
        info.sample_rates.erase(repeated.begin(), repeated.end());
    }
    return info;
}

std::expected<AudioDeviceList, std::string> enumerate_audio_devices(platform::AudioDevices& devices) {
    auto inputs = describe_all(devices, DataFlow::Capture, capture_enumeration_failed);
    // Inputs are listed first, so when both directions fail the caller gets the input error.
    if (!inputs) return std::unexpected(std::move(inputs.error()));
    auto outputs = describe_all(devices, DataFlow::Render, render_enumeration_failed);
    if (!outputs) return std::unexpected(std::move(outputs.error()));
    return AudioDeviceList{audio_host_label(devices), std::move(*inputs), std::move(*outputs)};
}

std::expected<MicrophoneLatencyFloor, std::string> default_microphone_config(platform::AudioDevices& devices) {
    const auto microphone = devices.default_endpoint(DataFlow::Capture);
    if (!microphone) return std::unexpected(i18n::translate("backend.voiceRuntime.noDefaultMicrophone"));
    MicrophoneLatencyFloor floor{i18n::translate("backend.voiceRuntime.defaultMicrophone"), 0, {}, {}, {}, {}};
    // An unreadable name keeps the translated fallback, whereas an unreadable configuration below
    // is an error, since the sample rate comes from it.
    if (auto described = devices.describe(*microphone)) floor.device = std::move(described->name);
    const auto config = devices.default_config(*microphone, DataFlow::Capture);
    if (!config)
        return std::unexpected(
            i18n::translate_with("backend.voiceRuntime.microphoneConfigUnreadable", {{"error", config.error()}}));
    floor.sample_rate = config->sample_rate;
    // A zero rate would divide by zero below, so the frame and millisecond fields all stay empty
    // together. The sample rate itself is still reported.
    if (config->buffer && config->sample_rate != 0) {
        floor.min_frames = config->buffer->min_frames;
        floor.max_frames = config->buffer->max_frames;
        // The cast keeps the division from being done in integers: 480 frames at 48000 Hz give
        // 0.01 s, or 10 ms, where integer division would give 0.
        floor.min_buffer_ms = static_cast<double>(config->buffer->min_frames) / config->sample_rate * 1000;
        floor.max_buffer_ms = static_cast<double>(config->buffer->max_frames) / config->sample_rate * 1000;
    }
    return floor;
}

}  // namespace zelvo::voice
