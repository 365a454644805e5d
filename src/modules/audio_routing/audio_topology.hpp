#pragma once
// One explicit read of the audio topology: the active render and capture endpoints with their
// default roles, names and volume controls, the sessions of the render endpoints, and a
// warning for each part of the read that failed without failing the whole read. Nothing is
// cached: every read starts from the system again.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "platform/audio_failure.hpp"
#include "platform/audio_topology_port.hpp"

namespace zelvo::audio_routing {

struct TopologyEndpoint {
    std::string id;
    std::string name;  // the id when the name cannot be read or is blank
    platform::DataFlow flow = platform::DataFlow::Render;
    std::vector<platform::AudioRole> default_roles;  // console, multimedia, communications order
    std::optional<float> volume;
    std::optional<bool> muted;  // absent exactly when volume is
    friend bool operator==(const TopologyEndpoint&, const TopologyEndpoint&) = default;
};

struct TopologySession {
    std::string endpoint_id;
    std::string session_id;
    std::string instance_id;
    std::string display_name;  // never empty
    std::uint32_t process_id = 0;
    bool system_sounds = false;
    std::optional<float> volume;
    std::optional<bool> muted;
    std::optional<float> peak;  // within 0..1
    friend bool operator==(const TopologySession&, const TopologySession&) = default;
};

struct AudioTopology {
    std::vector<TopologyEndpoint> endpoints;  // render before capture, each by lower-cased name
    std::vector<TopologySession> sessions;    // by lower-cased display name, then instance id
    std::vector<std::string> warnings;        // in the order they arose
};

// The text a failure is shown with.
[[nodiscard]] std::string display_text(const platform::WindowsAudioFailure& failure);

// Fails only at the steps that leave nothing to show (starting the read, enumerating or
// identifying endpoints), with a failed-call failure naming the step.
[[nodiscard]] std::expected<AudioTopology, platform::WindowsAudioFailure> read_audio_topology(
    platform::AudioTopologyPort& port);

// The word of a flow: "output" or "input".
[[nodiscard]] std::string_view direction_word(platform::DataFlow flow);

}  // namespace zelvo::audio_routing
