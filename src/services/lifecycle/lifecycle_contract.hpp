#pragma once
// The lifecycle's and the tab self-test's commands: their arguments and answers, as the
// interface's contract is written from them (hub/command_contract.hpp).
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/json_table.hpp"
#include "hub/command_contract.hpp"
#include "hub/shell_entry.hpp"
#include "services/lifecycle/lifecycle.hpp"
#include "services/lifecycle/tab_self_test.hpp"

namespace zelvo::lifecycle {

namespace contract {
struct TabSelfTestReportArgs {
    std::vector<TabObservation> tabs;
};
constexpr auto json_record(json::For<TabSelfTestReportArgs>) {
    return json::record("TabSelfTestReportArgs", json::field("tabs", &TabSelfTestReportArgs::tabs));
}

inline constexpr auto lifecycle_contract = std::tuple{
    hub::command<void, ExitReadiness>("get_exit_readiness"),
    hub::command<void, ShellActionResult>("continue_zelvo_in_background"),
    hub::command<void, ShellActionResult>("stop_all_active_work_for_exit"),
    hub::command<void, std::optional<TabSelfTestPlan>>("get_tab_self_test_plan"),
    hub::command<TabSelfTestReportArgs, std::nullptr_t>("submit_tab_self_test_report"),
};
}  // namespace contract

using contract::lifecycle_contract;

}  // namespace zelvo::lifecycle
