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

constexpr auto on_self_test = hub::bind<TabSelfTest>({"tabSelfTest"});
// The self-test with the lease coordinator and the ledger whose revisions its report is checked against.
constexpr auto on_self_test_and_ledgers =
    hub::bind<TabSelfTest, device_leases::DeviceLeaseCoordinator, active_work::ActiveWorkLedger>(
        {"tabSelfTest", "deviceLeases", "activeWork"});

hub::Outcome<std::optional<TabSelfTestPlan>> get_tab_self_test_plan(TabSelfTest& self_test) { return self_test.plan(); }

hub::Outcome<void> submit_tab_self_test_report(Call& call, TabSelfTest& self_test,
                                               device_leases::DeviceLeaseCoordinator& leases,
                                               active_work::ActiveWorkLedger& ledger) {
    auto tabs = TRY(call.arg<std::vector<TabObservation>>("tabs"));
    const auto exit_code = TRY(self_test.submit(std::move(tabs), leases, ledger));
    // The run ends here; the interface learns the outcome from the exit code and the report.
    self_test.finish(exit_code);
    return {};
}

}  // namespace

void attach_tab_self_test_commands(hub::CommandRegistry& commands) {
    auto module = commands.module([] { return std::string("the Zelvo tab self-test failed unexpectedly"); });
    on_self_test.attach<lifecycle_contract, "get_tab_self_test_plan">(module, get_tab_self_test_plan);
    on_self_test_and_ledgers.attach<lifecycle_contract, "submit_tab_self_test_report">(module,
                                                                                       submit_tab_self_test_report);
}

}  // namespace zelvo::lifecycle
