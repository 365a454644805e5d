#include "modules/audio_routing/routing_requests.hpp"

namespace zelvo::audio_routing {

namespace {

using json::field;

constexpr auto json_record(json::For<SetDefaultOutputRequest>) {
    return json::record("SetDefaultOutputRequest", field("endpointKey", &SetDefaultOutputRequest::endpoint_key),
                        field("expectedRevision", &SetDefaultOutputRequest::expected_revision),
                        field("roles", &SetDefaultOutputRequest::roles))
        .with(json::UnknownFields::Ignore)
        .with(json::ArrayForm::Accept);
}
constexpr auto json_record(json::For<ApplicationOutputRequest>) {
    return json::record("ApplicationOutputRequest",
                        field("applicationKey", &ApplicationOutputRequest::application_key),
                        field("endpointKey", &ApplicationOutputRequest::endpoint_key),
                        field("expectedRevision", &ApplicationOutputRequest::expected_revision))
        .with(json::UnknownFields::Ignore)
        .with(json::ArrayForm::Accept);
}

}  // namespace

std::expected<SetDefaultOutputRequest, json::ReadError> json_read(json::For<SetDefaultOutputRequest>,
                                                                 const json::Node& node) {
    return json::read_record(node, json_record(json::For<SetDefaultOutputRequest>{}));
}

std::expected<ApplicationOutputRequest, json::ReadError> json_read(json::For<ApplicationOutputRequest>,
                                                                  const json::Node& node) {
    return json::read_record(node, json_record(json::For<ApplicationOutputRequest>{}));
}

}  // namespace zelvo::audio_routing
