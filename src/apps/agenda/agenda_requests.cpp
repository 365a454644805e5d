/*
 * Reads the occurrence limit and instantiates the plain-value reader for the request types listed
 * in agenda_request_types.inc.
 */
#include "apps/agenda/agenda_requests.hpp"

#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "apps/shared/record_json_definitions.hpp"
#include "core/json_read.hpp"

namespace zelvo::apps::agenda {

std::expected<OccurrenceLimit, json::ReadError> json_read(json::For<OccurrenceLimit>, const json::Node& node) {
    auto value = json::detail::read_unsigned(node, std::numeric_limits<std::uint64_t>::max(), "usize");
    if (!value) return std::unexpected(std::move(value).error());
    return OccurrenceLimit{*value};
}

}  // namespace zelvo::apps::agenda

namespace zelvo::apps {

// The included list expands this macro per request, so it must be defined first. The
// instantiations stand outside namespace agenda, hence the agenda:: before Request.
#define ZV_AGENDA_REQUEST(Request) \
    template std::expected<agenda::Request, std::string> read_request_value<agenda::Request>(const json::Value&);
#include "apps/agenda/agenda_request_types.inc"
#undef ZV_AGENDA_REQUEST

}  // namespace zelvo::apps
