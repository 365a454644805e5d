// The request readers from a command call; apart from agenda_requests.cpp, so that the
// readers of plain values need nothing of the hub.
#include <nlohmann/json.hpp>

#include "apps/agenda/agenda_requests.hpp"
#include "core/json_read.hpp"
#include "hub/dispatcher.hpp"

namespace zelvo::apps::agenda {

template <class Request>
std::expected<Request, std::string> read_request(const hub::Call& call) {
    return call.request<Request>(hub::KeyOrder::Sorted);
}

#define ZV_AGENDA_REQUEST(Request) template std::expected<Request, std::string> read_request<Request>(const hub::Call&);
#include "apps/agenda/agenda_request_types.inc"
#undef ZV_AGENDA_REQUEST

}  // namespace zelvo::apps::agenda
