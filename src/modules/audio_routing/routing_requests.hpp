#pragma once
// The requests of the routing commands as the interface sends them: an object (unknown keys
// ignored, a repeated key refused) or an array of the members in order.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/json_read.hpp"
#include "modules/audio_routing/routing_protocol.hpp"

namespace zelvo::audio_routing {

// `request` of set_audio_default_output. The roles go to the helper as given.
struct SetDefaultOutputRequest {
    std::string endpoint_key;
    std::uint64_t expected_revision = 0;
    std::vector<DefaultRole> roles;
};

// `request` of set_audio_application_output (no endpoint: follow the default again) and of
// read_audio_application_output (which refuses an endpoint).
struct ApplicationOutputRequest {
    std::string application_key;
    std::optional<std::string> endpoint_key;
    std::uint64_t expected_revision = 0;
};

[[nodiscard]] std::expected<SetDefaultOutputRequest, json::ReadError> json_read(json::For<SetDefaultOutputRequest>,
                                                                               const json::Node& node);
[[nodiscard]] std::expected<ApplicationOutputRequest, json::ReadError> json_read(json::For<ApplicationOutputRequest>,
                                                                                const json::Node& node);

}  // namespace zelvo::audio_routing
