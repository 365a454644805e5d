#include "services/lifecycle/lifecycle.hpp"

#include "hub/module.hpp"
#include "services/active_work/active_work.hpp"
#include "services/device_leases/device_leases.hpp"
#include "services/lifecycle/tab_self_test.hpp"

namespace zelvo::lifecycle {
namespace {

// The tab self-test, with the coordinator's and the ledger's revisions as they stand now (0
// for a snapshot that fails) and the tabs of the roster's modules; registered whether it is
// active or not.
std::expected<void, std::string> start_lifecycle(const hub::StartContext& start) {
    std::uint64_t lease_revision = 0;
    if (const auto leases = start.states.find<device_leases::DeviceLeaseCoordinator>())
        if (const auto snapshot = leases->snapshot()) lease_revision = snapshot->revision;
    std::uint64_t work_revision = 0;
    if (const auto ledger = start.states.find<active_work::ActiveWorkLedger>())
        if (const auto snapshot = ledger->snapshot()) work_revision = snapshot->revision;
    const auto roster = start.states.find<hub::ModuleRoster>();
    auto tabs = interface_tabs(roster ? roster->in_startup_order : std::span<const hub::ModuleDescriptor* const>{});
    return start.manage(TabSelfTest::from_launch(start.arguments, *start.ports.environment, lease_revision,
                                                 work_revision, std::move(tabs)));
}

void attach_lifecycle_commands(hub::CommandRegistry& commands) {
    attach_exit_commands(commands);
    attach_tab_self_test_commands(commands);
}

}  // namespace

constinit const hub::ModuleDescriptor lifecycle_descriptor{
    .name = "lifecycle",
    .start = start_lifecycle,
    .attach_commands = attach_lifecycle_commands,
};

}  // namespace zelvo::lifecycle
