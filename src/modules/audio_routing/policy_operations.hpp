#pragma once
// The helper's policy operations over the system audio port: the default output per role and
// the per-application routes, each change read back at once and undone (and the undo read
// back) when it does not show; and the probe of which policy interfaces can be obtained.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modules/audio_routing/routing_helper.hpp"
#include "platform/audio_topology_port.hpp"

namespace zelvo::audio_routing {

// One endpoint of the audio state: its id, its flow and the roles it is the default of.
struct StateEndpoint {
    std::string id;
    platform::DataFlow flow = platform::DataFlow::Render;
    std::vector<platform::AudioRole> default_roles;
    friend bool operator==(const StateEndpoint&, const StateEndpoint&) = default;
};

// The active endpoints with their default roles, as one topology read finds them (render
// first, by name). A failure is a failed system call, its text the labelled step.
[[nodiscard]] std::expected<std::vector<StateEndpoint>, platform::WindowsAudioFailure> read_audio_state(
    platform::AudioTopologyPort& port);

// The device path the per-application policy stores for a render endpoint, and the endpoint
// id in a stored value: the path's framing removed when present, blank values as none.
[[nodiscard]] std::string endpoint_device_path(std::string_view endpoint_id);
[[nodiscard]] std::optional<std::string> endpoint_id_of_route(std::string_view stored);

class PortRoutingPolicy final : public RoutingPolicy {
public:
    explicit PortRoutingPolicy(platform::AudioTopologyPort& port) : port_(port) {}

    [[nodiscard]] PolicyCapabilities probe_capabilities() override;
    [[nodiscard]] std::expected<void, platform::WindowsAudioFailure> set_default_output(
        std::string_view endpoint_id, std::span<const DefaultRole> roles) override;
    [[nodiscard]] std::expected<std::optional<std::string>, platform::WindowsAudioFailure> read_application_output(
        std::uint32_t process_id) override;
    [[nodiscard]] std::expected<std::optional<std::string>, platform::WindowsAudioFailure> set_application_output(
        std::uint32_t process_id, const std::optional<std::string>& endpoint_id) override;

private:
    platform::AudioTopologyPort& port_;
};

}  // namespace zelvo::audio_routing
