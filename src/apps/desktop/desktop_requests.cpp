/*
 * Defines the one function template that reads a desktop request from a call, and instantiates it
 * for the request types listed. The parsing is left to Call::request, whose error text is passed
 * on unchanged when the argument does not fit.
 */
#include "apps/desktop/desktop_requests.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "apps/desktop/json_forms.hpp"
#include "core/json_read.hpp"
#include "hub/dispatcher.hpp"

namespace zelvo::desktop {

template <class Request>
std::expected<Request, std::string> read_request(const hub::Call& call) {
    // Sorted order makes the reported fault independent of how the caller arranged the keys: with
    // both `revision` and `layoutId` faulty, `layoutId` is named.
    return call.request<Request>(hub::KeyOrder::Sorted);
}

// The template's body is in this source file, so a request type without a line here would compile
// in another source file that sees a declaration, then fail to link. The type is deduced from the
// return type, which is why none follows the function's name.
template std::expected<EmptyRequest, std::string> read_request(const hub::Call&);
template std::expected<PlanIdRequest, std::string> read_request(const hub::Call&);
template std::expected<InspectRequest, std::string> read_request(const hub::Call&);
template std::expected<PlanZoneRequest, std::string> read_request(const hub::Call&);
template std::expected<PlanAlignRequest, std::string> read_request(const hub::Call&);
template std::expected<PlanDistributeRequest, std::string> read_request(const hub::Call&);
template std::expected<PlanRescueRequest, std::string> read_request(const hub::Call&);
template std::expected<ApplyLayoutRequest, std::string> read_request(const hub::Call&);
template std::expected<PlanProfileRequest, std::string> read_request(const hub::Call&);
template std::expected<SaveProfileRequest, std::string> read_request(const hub::Call&);
template std::expected<RemoveProfileRequest, std::string> read_request(const hub::Call&);
template std::expected<SupportedModesRequest, std::string> read_request(const hub::Call&);
template std::expected<PlanTopologyRequest, std::string> read_request(const hub::Call&);
template std::expected<ApplyTopologyRequest, std::string> read_request(const hub::Call&);
template std::expected<ScreenProfileRequest, std::string> read_request(const hub::Call&);
template std::expected<WatchdogRequest, std::string> read_request(const hub::Call&);
template std::expected<FollowSessionRequest, std::string> read_request(const hub::Call&);
template std::expected<ShortcutsEnabledRequest, std::string> read_request(const hub::Call&);
template std::expected<DefineShortcutRequest, std::string> read_request(const hub::Call&);
template std::expected<ShortcutIdRequest, std::string> read_request(const hub::Call&);
template std::expected<PresentationToolRequest, std::string> read_request(const hub::Call&);

}  // namespace zelvo::desktop
