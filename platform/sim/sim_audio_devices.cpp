/*
 * Answers device questions and opens streams by looking things up in the shared simulated system
 * at the moment of the call. An endpoint travels as its key and flow, and each query that takes
 * one looks the key up again, so an endpoint removed since it was listed is reported as gone.
 * Those queries then test the matching failure flag on the model's endpoint before they hand out
 * its facts. Stream building makes no such tests here and leaves the outcome to the system's
 * open_stream.
 */
#include "platform/sim/sim_audio_devices.hpp"

namespace zelvo::platform {

namespace {

constexpr std::string_view endpoint_gone_text = "The requested device is no longer available.";
constexpr std::string_view wrong_direction = "The requested stream configuration is not supported by the device.";

}  // namespace

std::optional<AudioEndpoint> SimAudioDevices::default_endpoint(DataFlow flow) {
    const auto id = system_->default_id(flow);
    if (!id) return std::nullopt;
    const auto endpoint = system_->endpoint(*id);
    // The stored default is only an id, and removing an endpoint leaves that id in place, so it
    // can name an endpoint that is gone or, if it was set that way, one of the other flow. Both
    // count as no default.
    if (!endpoint || endpoint->flow != flow) return std::nullopt;
    return AudioEndpoint{endpoint->id, flow};
}

std::expected<std::vector<AudioEndpoint>, std::string> SimAudioDevices::endpoints() {
    std::string error;
    if (!system_->enumeration_succeeds(&error)) return std::unexpected(std::move(error));
    std::vector<AudioEndpoint> all;
    for (const SimEndpoint& e : system_->endpoints()) all.push_back(AudioEndpoint{e.id, e.flow});
    return all;
}

std::expected<std::string, std::string> SimAudioDevices::endpoint_id(const AudioEndpoint& endpoint) {
    const auto e = system_->endpoint(endpoint.key);
    if (!e) return std::unexpected(std::string(endpoint_gone_text));
    if (e->id_unreadable) return std::unexpected("Failed to read the endpoint id.");
    return "wasapi:" + system_->read_identity(e->id);
}

std::expected<EndpointDescription, std::string> SimAudioDevices::describe(const AudioEndpoint& endpoint) {
    const auto e = system_->endpoint(endpoint.key);
    if (!e) return std::unexpected(std::string(endpoint_gone_text));
    if (e->description_fails) return std::unexpected("Failed to read the endpoint's properties.");
    return EndpointDescription{e->name, e->manufacturer, e->kind, e->interface};
}

std::expected<std::vector<ConfigRange>, std::string> SimAudioDevices::supported_configs(const AudioEndpoint& endpoint,
                                                                                        DataFlow flow) {
    const auto e = system_->endpoint(endpoint.key);
    if (!e) return std::unexpected(std::string(endpoint_gone_text));
    if (e->ranges_fail) return std::unexpected("Failed to read the supported stream configurations.");
    // Asking for the other direction is answered with an empty list; default_config treats the
    // same mismatch as an error.
    if (e->flow != flow) return std::vector<ConfigRange>{};
    return e->ranges;
}

std::expected<DefaultConfig, std::string> SimAudioDevices::default_config(const AudioEndpoint& endpoint,
                                                                          DataFlow flow) {
    const auto e = system_->endpoint(endpoint.key);
    if (!e) return std::unexpected(std::string(endpoint_gone_text));
    if (e->default_config_fails || e->flow != flow) return std::unexpected(std::string(wrong_direction));
    return e->default_config;
}

std::expected<std::unique_ptr<AudioStream>, std::string> SimAudioDevices::build_capture_stream(
    const AudioEndpoint& endpoint, const StreamConfig& config, CaptureCallback data, StreamErrorCallback error,
    std::chrono::milliseconds time_limit) {
    // The key goes on unchecked. Only the direction is fixed here, to match the callback type.
    return system_->open_stream(endpoint.key, DataFlow::Capture, config, std::move(data), std::move(error), time_limit);
}

std::expected<std::unique_ptr<AudioStream>, std::string> SimAudioDevices::build_output_stream(
    const AudioEndpoint& endpoint, const StreamConfig& config, RenderCallback data, StreamErrorCallback error,
    std::chrono::milliseconds time_limit) {
    return system_->open_stream(endpoint.key, DataFlow::Render, config, std::move(data), std::move(error), time_limit);
}

}  // namespace zelvo::platform
