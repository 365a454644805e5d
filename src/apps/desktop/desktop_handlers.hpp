#pragma once
// How a desktop command is attached: take the managed DesktopState (argument `state`), read
// `request` as the type the command's contract entry names, run one operation and reply with
// its outcome, which must be the entry's answer.
#include <utility>

#include "apps/desktop/desktop_contract.hpp"
#include "apps/desktop/desktop_requests.hpp"
#include "apps/desktop/desktop_state.hpp"
#include "core/result.hpp"
#include "hub/handler_kit.hpp"

namespace zelvo::desktop {

template <hub::CommandName name, class Operation>
void desktop_handler(hub::CommandRegistry::Module& module, Operation operation) {
    constexpr auto command = hub::entry<desktop_contract, name>;
    using Request = hub::RequestOf<decltype(command)>;
    hub::attach(module, command,
                [operation = std::move(operation)](
                    hub::Call& call) -> hub::OutcomeOf<Operation, DesktopState&, const Request&> {
                    const auto state = TRY(call.state<DesktopState>("state"));
                    const Request request = TRY(read_request<Request>(call));
                    return hub::in_words(operation(*state, request));
                });
}

// The same for a command whose request is EmptyRequest: `operation` takes the state alone.
template <hub::CommandName name, class Operation>
void desktop_handler_without_request(hub::CommandRegistry::Module& module, Operation operation) {
    desktop_handler<name>(module, [operation = std::move(operation)](DesktopState& state, const EmptyRequest&) {
        return operation(state);
    });
}

}  // namespace zelvo::desktop
