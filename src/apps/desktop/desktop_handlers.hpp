#pragma once
// How a desktop command is attached: take the managed DesktopState (argument `state`), read
// `request` as the type the command's contract entry names, with every object's keys in
// byte order, run one operation and reply with its outcome, which must be the entry's answer.
#include <utility>

#include "apps/desktop/desktop_contract.hpp"
#include "apps/desktop/desktop_requests.hpp"
#include "apps/desktop/desktop_state.hpp"
#include "hub/handler_kit.hpp"

namespace zelvo::desktop {

inline constexpr auto on_state = hub::bind<DesktopState>({"state"}, {.order = hub::KeyOrder::Sorted});

// An operation of a command whose request is EmptyRequest, taking the state alone.
template <class Operation>
auto without_request(Operation operation) {
    return [operation = std::move(operation)](DesktopState& state, const EmptyRequest&) { return operation(state); };
}

}  // namespace zelvo::desktop
