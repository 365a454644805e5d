#pragma once
// How a desktop command body is built: take the managed DesktopState (argument `state`), read
// `request` as its type, run one operation and reply with its outcome.
#include <utility>

#include "core/result.hpp"
#include "hub/handler_kit.hpp"
#include "apps/desktop/desktop_requests.hpp"
#include "apps/desktop/desktop_state.hpp"

namespace zelvo::desktop {

template <class Request, class Operation>
hub::Handler desktop_handler(Operation operation) {
    return [operation = std::move(operation)](hub::Call& call) -> hub::Reply {
        const auto state = TRY(call.state<DesktopState>("state"));
        const Request request = TRY(read_request<Request>(call));
        return hub::reply(operation(*state, request));
    };
}

// The same for a command whose request is EmptyRequest: `operation` takes the state alone.
template <class Operation>
hub::Handler desktop_handler_without_request(Operation operation) {
    return desktop_handler<EmptyRequest>(
        [operation = std::move(operation)](DesktopState& state, const EmptyRequest&) { return operation(state); });
}

}  // namespace zelvo::desktop
