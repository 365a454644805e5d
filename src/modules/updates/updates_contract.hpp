#pragma once
// The update commands' arguments and answers, as the interface's contract is written from
// them (hub/command_contract.hpp). Every command answers the status view.
#include <tuple>

#include "hub/command_contract.hpp"
#include "modules/updates/status_view.hpp"

namespace zelvo::updates {

namespace contract {

struct CheckEnabledArgs {
    bool enabled = false;
};
constexpr auto json_record(json::For<CheckEnabledArgs>) {
    return json::record("UpdateCheckEnabledArgs", json::field("enabled", &CheckEnabledArgs::enabled));
}

}  // namespace contract

inline constexpr auto updates_contract = std::tuple{
    hub::command<void, UpdateStatusView>("get_update_state"),
    hub::command<void, UpdateStatusView>("check_for_updates_now"),
    hub::command<void, UpdateStatusView>("start_update_download"),
    hub::command<void, UpdateStatusView>("cancel_update_download"),
    hub::command<contract::CheckEnabledArgs, UpdateStatusView>("set_update_check_enabled"),
    hub::command<void, UpdateStatusView>("install_update"),
};

}  // namespace zelvo::updates
