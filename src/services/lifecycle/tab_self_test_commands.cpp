// The tab self-test's commands: the plan, and the one submission that ends the run.
#include "core/json_read.hpp"
#include "core/result.hpp"
#include "hub/handler_kit.hpp"
#include "services/active_work/active_work.hpp"
#include "services/device_leases/device_leases.hpp"
#include "services/lifecycle/lifecycle_contract.hpp"
#include "services/lifecycle/tab_self_test.hpp"

namespace zelvo::lifecycle {

namespace {

using hub::Call;

hub::Outcome<std::optional<TabSelfTestPlan>> get_tab_self_test_plan(Call& call) {
    return TRY(call.state<TabSelfTest>("tabSelfTest"))->plan();
}

hub::Outcome<void> submit_tab_self_test_report(Call& call) {
    auto tabs = TRY(call.arg<std::vector<TabObservation>>("tabs"));
    const auto self_test = TRY(call.state<TabSelfTest>("tabSelfTest"));
    const auto leases = TRY(call.state<device_leases::DeviceLeaseCoordinator>("deviceLeases"));
    const auto ledger = TRY(call.state<active_work::ActiveWorkLedger>("activeWork"));
    const auto exit_code = TRY(self_test->submit(std::move(tabs), *leases, *ledger));
    // The run ends here; the interface learns the outcome from the exit code and the report.
    self_test->finish(exit_code);
    return {};
}

}  // namespace

void register_tab_self_test_commands(hub::CommandRegistry& commands) {
    auto module = commands.module([] { return std::string("the Zelvo tab self-test failed unexpectedly"); });
    hub::attach<lifecycle_contract, "get_tab_self_test_plan">(module, get_tab_self_test_plan);
    hub::attach<lifecycle_contract, "submit_tab_self_test_report">(module, submit_tab_self_test_report);
}

}  // namespace zelvo::lifecycle
