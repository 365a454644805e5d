/*
 * Carries the tab self-test from the launch arguments to an exit code. from_launch looks for a
 * report path; when it finds one, it keeps the path, the two start-up revisions and the planned
 * tab ids, and otherwise the object stays inactive. submit then takes fresh snapshots, has
 * judge_tab_self_test compare them with the kept values, and writes the report before it answers 0
 * or 1. Ending the process is a separate step: the caller passes that answer to finish, so a
 * submission that fails does not end the run by itself.
 */
#include "services/lifecycle/tab_self_test.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "core/documents.hpp"
#include "core/json_write.hpp"
#include "core/logging.hpp"
#include "core/paths.hpp"
#include "core/saturating.hpp"
#include "core/text.hpp"
#include "hub/module.hpp"
#include "platform/environment.hpp"
#include "services/active_work/active_work.hpp"
#include "services/device_leases/device_leases.hpp"
#include "services/lifecycle/lifecycle.hpp"

namespace zelvo::lifecycle {

namespace {

// The bare form is compared whole and the other form includes its "=", so an argument such as
// "--selftest-tabs-x" matches neither.
constexpr std::string_view switch_name = "--selftest-tabs";
constexpr std::string_view switch_prefix = "--selftest-tabs=";

// Empty and relative texts both become "no path", which leaves the self-test off.
std::optional<std::filesystem::path> absolute_report_path(std::string_view text) {
    if (text.empty() || !is_absolute_path(text)) return std::nullopt;
    return std::filesystem::path(std::string(text));
}

// Compares b with the room left above a before adding, because unsigned addition wraps. With a two
// below the maximum and b = 5, the room is 2 and the answer is the maximum. A wrapped sum could
// come out as 0, which the judgement reads as "nothing happened".
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// A revision below the starting one gives 0 instead of wrapping to a huge number: 7 after 5 gives
// 2, and 3 after 5 gives 0.
std::uint64_t rise_since(std::uint64_t now, std::uint64_t start) { return now > start ? now - start : 0; }

// Counts grants, not resources: one resource with two grants and one with none give 2.
std::uint64_t held_grants(const device_leases::LeaseSnapshot& leases) {
    std::uint64_t held = 0;
    for (const auto& resource : leases.resources) held = saturating_add(held, resource.grants.size());
    return held;
}

std::string error_text(const DocumentError& error) { return error.code.message(); }

// Writes the report beside its final name and publishes it in one rename, so a report that
// cannot be written leaves an earlier one whole.
std::expected<void, std::string> write_report(const std::filesystem::path& path, const TabSelfTestReport& report) {
    // Encoded before the disk is touched, so a report that cannot be encoded creates no folder.
    auto text = json::write_pretty(json::to_value(report), 2);
    if (!text) return std::unexpected(fmt::format("could not encode the tab self-test report: {}", text.error()));
    const auto folder = path.parent_path();
    // With an error_code the call reports a failure here instead of throwing; a folder that
    // already exists is no error.
    std::error_code created;
    std::filesystem::create_directories(folder, created);
    if (created)
        return std::unexpected(
            fmt::format("could not prepare the tab self-test report directory: {}", created.message()));
    if (auto written = write_file_atomically(folder, path, *text); !written)
        return std::unexpected(
            fmt::format("could not write the tab self-test report: {}", error_text(written.error())));
    return {};
}

}  // namespace

std::optional<std::filesystem::path> find_tab_report_path(std::span<const std::string> arguments,
                                                          const platform::Environment& environment) {
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        if (argument == switch_name) {
            if (index + 1 == arguments.size()) return std::nullopt;
            return absolute_report_path(arguments[index + 1]);
        }
        // An argument with the prefix that is not valid UTF-8 does not decide: the search goes on
        // to later arguments and then to the environment.
        if (argument.starts_with(switch_prefix) && is_valid_utf8(argument))
            return absolute_report_path(std::string_view(argument).substr(switch_prefix.size()));
    }
    const auto variable = environment.get("ZELVO_SELFTEST_TABS_REPORT");
    if (!variable) return std::nullopt;
    return absolute_report_path(*variable);
}

std::vector<std::string> interface_tabs(std::span<const hub::ModuleDescriptor* const> modules) {
    std::vector<const hub::ModuleDescriptor*> with_tabs;
    // Place 0 means the module has no tab. For modules a, b, c and d with places 2, 1, 0 and 1,
    // the result is home, b, d, a.
    for (const hub::ModuleDescriptor* module : modules)
        if (module->tab_place != 0) with_tabs.push_back(module);
    std::ranges::stable_sort(with_tabs, {}, &hub::ModuleDescriptor::tab_place);
    std::vector<std::string> tabs{"home"};
    for (const hub::ModuleDescriptor* module : with_tabs) tabs.emplace_back(module->id);
    return tabs;
}

TabSelfTestReport judge_tab_self_test(std::vector<TabObservation> tabs, const TabSelfTestStart& start,
                                      const device_leases::LeaseSnapshot& leases,
                                      const active_work::ActiveWorkSnapshot& work) {
    TabSelfTestReport report;
    report.expected_tab_ids = start.tab_ids;
    // Compares ids by position and length, so a missing, extra, repeated or swapped tab makes this
    // false.
    report.tab_sequence_matches = std::ranges::equal(tabs, start.tab_ids, std::ranges::equal_to{}, &TabObservation::id);
    // all_of is true for an empty range, so an empty submission has to be ruled out separately.
    report.all_tabs_rendered = !tabs.empty() && std::ranges::all_of(tabs, &TabObservation::rendered);
    report.held_lease_grants = held_grants(leases);
    report.lease_revision_delta = rise_since(leases.revision, start.lease_revision);
    report.active_work_entries = work.entries.size();
    report.active_work_revision_delta = rise_since(work.revision, start.ledger_revision);
    // Adds what is present now to how far the revision rose, so one new entry that raised the
    // revision by 1 gives 2. Entries that already existed at start-up count too. The pass
    // condition needs only to know whether the sum is 0.
    report.engines_started = saturating_add(report.active_work_entries, report.active_work_revision_delta);
    report.leases_taken = saturating_add(report.held_lease_grants, report.lease_revision_delta);
    report.ok = report.tab_sequence_matches && report.all_tabs_rendered && report.engines_started == 0 &&
                report.leases_taken == 0;
    // Moved last, because the checks above still read the tabs.
    report.tabs = std::move(tabs);
    return report;
}

std::shared_ptr<TabSelfTest> TabSelfTest::from_launch(std::span<const std::string> arguments,
                                                      const platform::Environment& environment,
                                                      std::uint64_t lease_revision, std::uint64_t ledger_revision,
                                                      std::vector<std::string> tab_ids) {
    auto path = find_tab_report_path(arguments, environment);
    if (!path) return std::make_shared<TabSelfTest>();
    return std::make_shared<TabSelfTest>(
        TabSelfTestStart{std::move(*path), lease_revision, ledger_revision, std::move(tab_ids)}, [](int exit_code) {
            log_info("the hub ends: the tab self-test was judged, code {}", exit_code);
            end_process(exit_code);
        });
}

std::optional<TabSelfTestPlan> TabSelfTest::plan() const {
    if (!active()) return std::nullopt;
    return TabSelfTestPlan{start_->tab_ids};
}

std::expected<int, std::string> TabSelfTest::submit(std::vector<TabObservation> tabs,
                                                    const device_leases::DeviceLeaseCoordinator& leases,
                                                    const active_work::ActiveWorkLedger& ledger) {
    // Comes before the flag is set, and also guards the use of *start_ further down.
    if (!active()) return std::unexpected(std::string("Zelvo was not launched in tab self-test mode."));
    // One report per run: a racing or repeated submission is refused, even after a failure.
    if (submitted_.exchange(true))
        return std::unexpected(std::string("The Zelvo tab self-test report was already submitted."));
    // Read only once the submission has arrived, so the comparison covers the time in which the
    // tabs were shown.
    auto lease_snapshot = leases.snapshot();
    if (!lease_snapshot)
        return std::unexpected(
            fmt::format("the Zelvo device-lease coordinator was unavailable: {}", lease_snapshot.error().text()));
    auto work_snapshot = ledger.snapshot();
    if (!work_snapshot)
        return std::unexpected(
            fmt::format("the Zelvo active-work ledger was unavailable: {}", work_snapshot.error().text()));
    const auto report = judge_tab_self_test(std::move(tabs), *start_, *lease_snapshot, *work_snapshot);
    if (auto written = write_report(start_->report_path, report); !written) return std::unexpected(written.error());
    return report.ok ? 0 : 1;
}

void TabSelfTest::finish(int exit_code) const {
    // A default-constructed self-test has no end function, and calling an empty std::function
    // would throw.
    if (end_process_) end_process_(exit_code);
}

}  // namespace zelvo::lifecycle
