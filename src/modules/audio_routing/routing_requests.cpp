/*
 * Reads the two routing requests from a JSON node by handing json::read_record the field table
 * that stands beside each struct; the filled request or the json::ReadError is returned to the
 * caller unchanged.
 */
#include "modules/audio_routing/routing_requests.hpp"

namespace zelvo::audio_routing {

std::expected<SetDefaultOutputRequest, json::ReadError> json_read(json::For<SetDefaultOutputRequest>,
                                                                  const json::Node& node) {
    return json::read_record(node, json_record(json::For<SetDefaultOutputRequest>{}));
}

std::expected<ApplicationOutputRequest, json::ReadError> json_read(json::For<ApplicationOutputRequest>,
                                                                   const json::Node& node) {
    return json::read_record(node, json_record(json::For<ApplicationOutputRequest>{}));
}

}  // namespace zelvo::audio_routing
