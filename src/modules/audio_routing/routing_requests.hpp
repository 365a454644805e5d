#pragma once
// The requests of the routing commands as the interface sends them: an object (unknown keys
// ignored, a repeated key refused) or an array of the members in order.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/json_read.hpp"
#include "core/json_table.hpp"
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

constexpr auto json_record(json::For<SetDefaultOutputRequest>) {
    return json::record("SetDefaultOutputRequest", json::field("endpointKey", &SetDefaultOutputRequest::endpoint_key),
                        json::field("expectedRevision", &SetDefaultOutputRequest::expected_revision),
                        json::field("roles", &SetDefaultOutputRequest::roles))
        .with(json::UnknownFields::Ignore)
        .with(json::ArrayForm::Accept);
}
constexpr auto json_record(json::For<ApplicationOutputRequest>) {
    return json::record("ApplicationOutputRequest",
                        json::field("applicationKey", &ApplicationOutputRequest::application_key),
                        json::field("endpointKey", &ApplicationOutputRequest::endpoint_key),
                        json::field("expectedRevision", &ApplicationOutputRequest::expected_revision))
        .with(json::UnknownFields::Ignore)
        .with(json::ArrayForm::Accept);
}

[[nodiscard]] std::expected<SetDefaultOutputRequest, json::ReadError> json_read(json::For<SetDefaultOutputRequest>,
                                                                                const json::Node& node);
[[nodiscard]] std::expected<ApplicationOutputRequest, json::ReadError> json_read(json::For<ApplicationOutputRequest>,
                                                                                 const json::Node& node);

// `page` of open_audio_routing_settings.
enum class AudioRoutingSettingsPage : std::uint8_t { Sound, Devices, VolumeMixer, DefaultOutput, DefaultInput };
constexpr auto json_enum(json::For<AudioRoutingSettingsPage>) {
    return json::enum_names<AudioRoutingSettingsPage>({{AudioRoutingSettingsPage::Sound, "sound"},
                                                       {AudioRoutingSettingsPage::Devices, "devices"},
                                                       {AudioRoutingSettingsPage::VolumeMixer, "volumeMixer"},
                                                       {AudioRoutingSettingsPage::DefaultOutput, "defaultOutput"},
                                                       {AudioRoutingSettingsPage::DefaultInput, "defaultInput"}});
}

}  // namespace zelvo::audio_routing
