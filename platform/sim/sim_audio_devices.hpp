/*
 * Adapts the shared simulated model to the AudioDevices interface without keeping any audio state
 * of its own. The caller passes the endpoint back in with each question, so the methods can be
 * called in any order, and two calls can give different answers if the model changed between them.
 * Failures come back as text in the expected, while a missing default is an empty optional.
 */
#pragma once
// The audio device layer on the simulated audio system: it names itself "Simulated" (endpoint
// ids "wasapi:" + id) and reads every fact from the shared model.
#include <memory>

#include "platform/audio_devices.hpp"
#include "platform/sim/sim_audio_system.hpp"

namespace zelvo::platform {

class SimAudioDevices final : public AudioDevices {
public:
    // The pointer must not be null: the methods use it without a test.
    explicit SimAudioDevices(std::shared_ptr<SimAudioSystem> system) : system_(std::move(system)) {}

    [[nodiscard]] std::string host_name() const override { return "Simulated"; }
    [[nodiscard]] std::optional<AudioEndpoint> default_endpoint(DataFlow flow) override;
    [[nodiscard]] std::expected<std::vector<AudioEndpoint>, std::string> endpoints() override;
    [[nodiscard]] std::expected<std::string, std::string> endpoint_id(const AudioEndpoint& endpoint) override;
    [[nodiscard]] std::expected<EndpointDescription, std::string> describe(const AudioEndpoint& endpoint) override;
    [[nodiscard]] std::expected<std::vector<ConfigRange>, std::string> supported_configs(const AudioEndpoint& endpoint,
                                                                                         DataFlow flow) override;
    [[nodiscard]] std::expected<DefaultConfig, std::string> default_config(const AudioEndpoint& endpoint,
                                                                           DataFlow flow) override;
    [[nodiscard]] std::expected<std::unique_ptr<AudioStream>, std::string> build_capture_stream(
        const AudioEndpoint& endpoint, const StreamConfig& config, CaptureCallback data, StreamErrorCallback error,
        std::chrono::milliseconds time_limit) override;
    [[nodiscard]] std::expected<std::unique_ptr<AudioStream>, std::string> build_output_stream(
        const AudioEndpoint& endpoint, const StreamConfig& config, RenderCallback data, StreamErrorCallback error,
        std::chrono::milliseconds time_limit) override;

private:
    // Shared ownership keeps the model alive at least as long as this object.
    std::shared_ptr<SimAudioSystem> system_;
};

}  // namespace zelvo::platform
