#pragma once
// The focus commands' arguments and answers, as the interface's contract is written from them
// (hub/command_contract.hpp) and their handlers are bound to them: each takes the focus state
// under `focus` and its record under `request`.
#include <tuple>

#include "apps/focus/focus_alerts.hpp"
#include "hub/command_contract.hpp"
#include "hub/empty_request.hpp"

namespace zelvo::apps::focus {

namespace contract {
using hub::command;
using hub::InRequest;
inline constexpr auto alert_policy = command<InRequest<hub::EmptyRequest>, AlertPolicyView>("zelvo_focus_alert_policy");
inline constexpr auto set_alert_policy =
    command<InRequest<SetAlertPolicyRequest>, AlertPolicyView>("zelvo_focus_set_alert_policy");
}  // namespace contract

inline constexpr auto focus_contract = std::tuple{contract::alert_policy, contract::set_alert_policy};

}  // namespace zelvo::apps::focus
