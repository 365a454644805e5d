#pragma once
// The tab self-test: a start-up mode for automated checks of the interface. Started with a
// report path (`--selftest-tabs PATH`, `--selftest-tabs=PATH` or ZELVO_SELFTEST_TABS_REPORT),
// the hub gives the interface the plan (the tab ids in their fixed order); the interface
// shows the tabs and submits, per tab, whether it rendered and how long it took. The hub
// judges the submission against the plan and against what the active-work ledger and the
// device-lease coordinator saw since start-up (showing a tab must start no work and take
// no device), writes a JSON report and ends the process: 0 when everything passed, 1
// otherwise.
//
// Its texts are fixed English texts, never looked up in the catalogue. A report that cannot
// be written leaves an earlier report at the path as it was.
#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/json_table.hpp"

namespace zelvo::platform {
class Environment;
}
namespace zelvo::hub {
class CommandRegistry;
struct ModuleDescriptor;
}  // namespace zelvo::hub

namespace zelvo::active_work {
class ActiveWorkLedger;
struct ActiveWorkSnapshot;
}  // namespace zelvo::active_work
namespace zelvo::device_leases {
class DeviceLeaseCoordinator;
struct LeaseSnapshot;
}  // namespace zelvo::device_leases

namespace zelvo::lifecycle {

// The tabs the interface shows, in their fixed order: "home", then the tab of every module
// of `modules` that has one, by their places (equal places keep the modules' order).
[[nodiscard]] std::vector<std::string> interface_tabs(std::span<const hub::ModuleDescriptor* const> modules);

// One tab as the interface reports it. Read from {id, rendered, ms}; other members ignored.
struct TabObservation {
    std::string id;
    bool rendered = false;
    std::uint64_t ms = 0;  // recorded, not judged
    friend bool operator==(const TabObservation&, const TabObservation&) = default;
};
constexpr auto json_record(json::For<TabObservation>) {
    return json::record("TabObservation", json::field("id", &TabObservation::id),
                        json::field("rendered", &TabObservation::rendered), json::field("ms", &TabObservation::ms))
        .with(json::UnknownFields::Ignore);
}

// What the report file holds; counts saturate at the largest value.
struct TabSelfTestReport {
    std::vector<TabObservation> tabs;
    std::uint64_t engines_started = 0;  // active_work_entries + active_work_revision_delta
    std::uint64_t leases_taken = 0;     // held_lease_grants + lease_revision_delta
    bool ok = false;
    std::vector<std::string> expected_tab_ids;
    bool tab_sequence_matches = false;
    bool all_tabs_rendered = false;
    std::uint64_t held_lease_grants = 0;
    std::uint64_t lease_revision_delta = 0;
    std::uint64_t active_work_entries = 0;
    std::uint64_t active_work_revision_delta = 0;
    friend bool operator==(const TabSelfTestReport&, const TabSelfTestReport&) = default;
};
constexpr auto json_record(json::For<TabSelfTestReport>) {
    using json::field;
    using R = TabSelfTestReport;
    return json::record(
        "TabSelfTestReport", field("tabs", &R::tabs), field("enginesStarted", &R::engines_started),
        field("leasesTaken", &R::leases_taken), field("ok", &R::ok), field("expectedTabIds", &R::expected_tab_ids),
        field("tabSequenceMatches", &R::tab_sequence_matches), field("allTabsRendered", &R::all_tabs_rendered),
        field("heldLeaseGrants", &R::held_lease_grants), field("leaseRevisionDelta", &R::lease_revision_delta),
        field("activeWorkEntries", &R::active_work_entries),
        field("activeWorkRevisionDelta", &R::active_work_revision_delta));
}

// What an active self-test keeps from start-up.
struct TabSelfTestStart {
    std::filesystem::path report_path;  // absolute
    std::uint64_t lease_revision = 0;   // the coordinator's, 0 when its snapshot failed
    std::uint64_t ledger_revision = 0;  // the ledger's, 0 when its snapshot failed
    std::vector<std::string> tab_ids;   // the plan (interface_tabs)
};

// The report path of this run. The first command-line argument (program path included)
// that is "--selftest-tabs" or begins with "--selftest-tabs=" decides: the argument after
// it, or the text after "=", when that is an absolute path; otherwise the self-test is off,
// whatever the environment says. With no such argument, ZELVO_SELFTEST_TABS_REPORT when it
// holds an absolute path.
[[nodiscard]] std::optional<std::filesystem::path> find_tab_report_path(std::span<const std::string> arguments,
                                                                        const platform::Environment& environment);

// Judges a submission against the plan and the two snapshots taken now.
[[nodiscard]] TabSelfTestReport judge_tab_self_test(std::vector<TabObservation> tabs, const TabSelfTestStart& start,
                                                    const device_leases::LeaseSnapshot& leases,
                                                    const active_work::ActiveWorkSnapshot& work);

// Managed state, registered in every run; active only with a report path.
// The tabs a self-test run walks.
struct TabSelfTestPlan {
    std::vector<std::string> tab_ids;
};
constexpr auto json_record(json::For<TabSelfTestPlan>) {
    return json::record("TabSelfTestPlan", json::field("tabIds", &TabSelfTestPlan::tab_ids));
}

class TabSelfTest {
public:
    // Ends the process with the exit code the report decided.
    using ProcessEnd = std::function<void(int exit_code)>;

    // Off for this run.
    TabSelfTest() = default;
    TabSelfTest(TabSelfTestStart start, ProcessEnd end_process)
        : start_(std::move(start)), end_process_(std::move(end_process)) {}

    // From the launch (find_tab_report_path), ending the process with end_process().
    [[nodiscard]] static std::shared_ptr<TabSelfTest> from_launch(std::span<const std::string> arguments,
                                                                  const platform::Environment& environment,
                                                                  std::uint64_t lease_revision,
                                                                  std::uint64_t ledger_revision,
                                                                  std::vector<std::string> tab_ids);

    [[nodiscard]] bool active() const { return start_.has_value(); }
    [[nodiscard]] const std::optional<TabSelfTestStart>& start() const { return start_; }

    // The plan when active, none otherwise.
    [[nodiscard]] std::optional<TabSelfTestPlan> plan() const;

    // Takes the one submission of the run: judges it, writes the report (indented by two
    // spaces) atomically, creating its folder, and answers the exit code it decides (0 when
    // ok). Refusals: not in self-test mode; already submitted (also after a submission that
    // failed later); the coordinator or the ledger unreadable; the report not written.
    [[nodiscard]] std::expected<int, std::string> submit(std::vector<TabObservation> tabs,
                                                         const device_leases::DeviceLeaseCoordinator& leases,
                                                         const active_work::ActiveWorkLedger& ledger);

    // Ends the process with `exit_code` (see submit).
    void finish(int exit_code) const;

private:
    std::optional<TabSelfTestStart> start_;
    ProcessEnd end_process_;
    std::atomic<bool> submitted_{false};
};

// Attaches get_tab_self_test_plan and submit_tab_self_test_report.
void attach_tab_self_test_commands(hub::CommandRegistry& commands);

}  // namespace zelvo::lifecycle
