// The tab self-test's commands: the plan, and the one submission that ends the run.
#include "services/active_work/active_work.hpp"
#include "core/json_read.hpp"
#include "services/device_leases/device_leases.hpp"
#include "hub/dispatcher.hpp"
#include "services/lifecycle/tab_self_test.hpp"

namespace zelvo {

constexpr auto json_record(json::For<TabObservation>) {
    return json::record("TabObservation", json::field("id", &TabObservation::id),
                        json::field("rendered", &TabObservation::rendered), json::field("ms", &TabObservation::ms))
        .with(json::UnknownFields::Ignore);
}

namespace {

using shell::Call;
using shell::Reply;

Reply get_tab_self_test_plan(Call& call) {
    auto self_test = call.state<TabSelfTest>("tabSelfTest");
    if (!self_test) return std::unexpected(self_test.error());
    return (*self_test)->plan();
}

Reply submit_tab_self_test_report(Call& call) {
    auto tabs = call.arg<std::vector<TabObservation>>("tabs");
    if (!tabs) return std::unexpected(tabs.error());
    auto self_test = call.state<TabSelfTest>("tabSelfTest");
    if (!self_test) return std::unexpected(self_test.error());
    auto leases = call.state<DeviceLeaseCoordinator>("deviceLeases");
    if (!leases) return std::unexpected(leases.error());
    auto ledger = call.state<ActiveWorkLedger>("activeWork");
    if (!ledger) return std::unexpected(ledger.error());
    auto exit_code = (*self_test)->submit(std::move(*tabs), **leases, **ledger);
    if (!exit_code) return std::unexpected(exit_code.error());
    // The run ends here; the interface learns the outcome from the exit code and the report.
    (*self_test)->finish(*exit_code);
    return json::Value(nullptr);
}

}  // namespace

void register_tab_self_test_commands(shell::CommandRegistry& commands) {
    auto module = commands.module([] { return std::string("the Zelvo tab self-test failed unexpectedly"); });
    module.attach("get_tab_self_test_plan", get_tab_self_test_plan);
    module.attach("submit_tab_self_test_report", submit_tab_self_test_report);
}

}  // namespace zelvo
