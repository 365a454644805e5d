/*
 * Explicitly instantiates read_request_value for the request types that house_request_types.inc
 * lists, one macro expansion per entry.
 */
#include "apps/house/house_requests.hpp"

#include "apps/shared/record_json_definitions.hpp"

namespace zelvo::apps {

#define ZV_HOUSE_REQUEST(Request) \
    template std::expected<house::Request, std::string> read_request_value<house::Request>(const json::Value&);
#include "apps/house/house_request_types.inc"
#undef ZV_HOUSE_REQUEST

}  // namespace zelvo::apps
