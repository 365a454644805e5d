/*
 * Judges one engine reply in stages: the reply must match its request, the engine must have
 * succeeded, and then the operation name picks the quick scan's rules or a validator from the
 * check table. A stage runs only after the earlier ones pass, so later code can dereference
 * optional parts and divide by figures that were already checked. The first refusal ends the
 * validation and its text is the result. The conclusions and counts a quick scan reports are
 * worked out again here from its own figures and compared, not taken on trust. Nothing is kept
 * between calls.
 */
#include "modules/diagnostics/response_validation.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstdint>

#include "core/result.hpp"
#include "modules/diagnostics/check_validators.hpp"

namespace zelvo::diagnostics {

namespace {

using CheckValidator = Verdict (*)(const PcEssentialCheckup&, const std::optional<std::string>&);

// Ties an operation name to its validator. The table of these rows serves both the dispatch and
// the published list of names, so one new row extends both.
struct CheckOperation {
    std::string_view operation;
    CheckValidator validate;
};

constexpr std::string_view quick_scan = "quick_scan";

// The single checks, in the operations' fixed order after the quick scan.
constexpr CheckOperation check_operations[] = {
    {"battery_health_check", validate_battery_health_check},
    {"fast_startup_check", validate_fast_startup_check},
    {"storage_sense_check", validate_storage_sense_check},
    {"display_mode_check", validate_display_mode_check},
    {"power_plan_check", validate_power_plan_check},
    {"update_policy_check", validate_update_policy_check},
    {"account_hygiene_check", validate_account_hygiene_check},
    {"disk_encryption_check", validate_disk_encryption_check},
    {"system_protection_check", validate_system_protection_check},
    {"app_package_integrity_check", validate_app_package_integrity_check},
    {"service_startup_check", validate_service_startup_check},
    {"memory_channel_check", validate_memory_channel_check},
    {"network_link_check", validate_network_link_check},
    {"drive_health_check", validate_drive_health_check},
    {"page_file_check", validate_page_file_check},
    {"system_clock_check", validate_system_clock_check},
    {"drive_maintenance_check", validate_drive_maintenance_check},
    {"browser_policy_check", validate_browser_policy_check},
    {"trim_state_check", validate_trim_state_check},
    {"antivirus_overlap_check", validate_antivirus_overlap_check},
    {"network_power_check", validate_network_power_check},
    {"proxy_configuration_check", validate_proxy_configuration_check},
    {"organisation_join_check", validate_organisation_join_check},
    {"user_profile_check", validate_user_profile_check},
    {"defender_exclusion_check", validate_defender_exclusion_check},
    {"backup_protection_check", validate_backup_protection_check},
    {"storage_controller_check", validate_storage_controller_check},
};

// Built at compile time with the quick scan in slot 0 and check i in slot i + 1, so the 27 rows
// give 28 names: battery_health_check, row 0, lands in slot 1.
constexpr auto operation_names = [] {
    std::array<std::string_view, std::size(check_operations) + 1> names{quick_scan};
    for (std::size_t i = 0; i < std::size(check_operations); ++i) names[i + 1] = check_operations[i].operation;
    return names;
}();

// Several causes can share one text, so a text alone does not always tell which condition failed.
constexpr struct {
    std::string_view mismatch = "the PC Diagnostic response did not match its request";
    std::string_view engine_error = "the PC Diagnostic engine reported an error";
    std::string_view not_completed = "the PC Diagnostic engine did not complete successfully";
    std::string_view not_allowed = "the PC Diagnostic operation was not allow-listed";
    // The contract's wording, the same for every check operation.
    std::string_view unrelated = "the battery-health response contained unrelated resource evidence";
    std::string_view incomplete = "the PC Diagnostic response was incomplete";
    std::string_view coverage = "the PC Diagnostic resource coverage was inconsistent";
    std::string_view memory = "the PC Diagnostic memory evidence was invalid";
    std::string_view memory_conclusion = "the PC Diagnostic memory conclusion did not match its evidence";
    std::string_view unavailable_memory = "the PC Diagnostic unavailable memory evidence was not empty";
    std::string_view conclusion = "the PC Diagnostic resource conclusion did not match its coverage";
    std::string_view measurements = "the PC Diagnostic response contained invalid measurements";
    std::string_view ledger = "the PC Diagnostic check ledger was inconsistent";
    std::string_view unknown_check = "the PC Diagnostic response contained an unknown check";
    std::string_view incomplete_check = "the PC Diagnostic response contained an incomplete check";
    std::string_view check_outcome = "the PC Diagnostic response contained an invalid check outcome";
    std::string_view confidence = "the PC Diagnostic response contained invalid confidence";
    std::string_view evidence = "the PC Diagnostic response contained invalid evidence";
    std::string_view counts = "the PC Diagnostic check counts did not match their evidence";
} frame_texts;

constexpr std::size_t max_processes = 5;
// Counted in bytes, not characters: in UTF-8 an accented letter such as é uses two of them.
constexpr std::size_t max_display_name_bytes = 256;
constexpr double high_pressure_percent = 85.0;

struct EssentialCheck {
    std::string_view id;
    std::string_view area;
};
// A row's position is also its slot in the seen array, and the number of rows is the number of
// checks a quick scan must carry. The reply may list them in another order.
constexpr EssentialCheck essential_checks[] = {
    {"system_drive_space", "storage"},
    {"pending_restart", "windows"},
    {"problem_devices", "devices"},
    {"windows_update_configuration", "windows"},
};
constexpr std::string_view high_or_confirmed[] = {"high", "confirmed"};
constexpr OutcomeRow essential_outcomes[] = {
    {"healthy", words::healthy}, {"attention", words::low_medium_high}, could_not_check_row};

// Absent and empty count the same. Only the length is looked at, so a text of one space is
// present.
bool present_text(const std::optional<std::string>& text) { return text && !text->empty(); }

// Comparisons are exact, including letter case. Once this passes, reply.operation equals the
// requested operation, which is why the dispatch can read it from the reply.
Verdict answers_request(const PcQuickScanResponse& reply, std::string_view operation, std::string_view request_id) {
    if (reply.protocol_version != 2 || reply.operation != operation || reply.request_id != request_id)
        return refuse(frame_texts.mismatch);
    return {};
}

// The error status is looked at before the exit result, so the engine's own message gets through
// even when the process also exited with a failure. An "ok" needs a zero exit too, and an unknown
// status is refused.
Verdict engine_succeeded(const PcQuickScanResponse& reply, bool exited_with_zero) {
    if (reply.status == "error") {
        // An empty or blank message would leave the person with no failure text at all.
        if (reply.error_message && is_non_blank(*reply.error_message)) return std::unexpected(*reply.error_message);
        return refuse(frame_texts.engine_error);
    }
    if (reply.status != "ok" || !exited_with_zero) return refuse(frame_texts.not_completed);
    return {};
}

Verdict validate_processes(const std::vector<PcQuickScanProcess>& processes) {
    // Refuses NaN, infinities and negatives; zero passes. No upper limit applies, so a CPU figure
    // above 100 is accepted.
    const auto measured = [](double value) { return std::isfinite(value) && !(value < 0); };
    for (const PcQuickScanProcess& process : processes) {
        const bool valid = is_non_blank(process.display_name) &&
                           process.display_name.size() <= max_display_name_bytes && process.process_count >= 1 &&
                           measured(process.cpu_percentage) && measured(process.io_bytes_per_second) &&
                           process.working_set_bytes >= 0;
        if (!valid) return refuse(frame_texts.measurements);
    }
    return {};
}

Verdict validate_quick_scan(const PcQuickScanResponse& reply) {
    // The size limit applies to the list as received: a sixth process refuses the reply instead of
    // being cut off. An empty list is fine. The presence tests must stay ahead of the calls below,
    // which dereference coverage, memory and essentials.
    const bool complete = reply.processes.size() <= max_processes && present_text(reply.captured_at_utc) &&
                          present_text(reply.summary) && reply.coverage && reply.memory && reply.essentials;
    if (!complete) return refuse(frame_texts.incomplete);
    TRY_VOID(validate_quick_scan_resources(reply));
    TRY_VOID(validate_processes(reply.processes));
    return validate_quick_scan_essentials(*reply.essentials, reply.captured_at_utc);
}

Verdict validate_single_check(const PcQuickScanResponse& reply, CheckValidator validate) {
    // The quick scan's parts must be absent, not just harmless: a nothing_significant that is
    // present but false is refused as well. A missing capture time, summary or essentials gets the
    // same text.
    const bool shaped = reply.processes.empty() && !reply.coverage && !reply.memory && !reply.nothing_significant &&
                        !reply.memory_pressure_high && present_text(reply.captured_at_utc) &&
                        present_text(reply.summary) && reply.essentials;
    if (!shaped) return refuse(frame_texts.unrelated);
    return validate(*reply.essentials, reply.captured_at_utc);
}

// Whether memory pressure is high; false when the figures were not measured.
bool pressure_is_high(const PcQuickScanMemory& memory) {
    // Unmeasured memory has a commit limit of zero, so this return also keeps the division below
    // from being 0 / 0.
    if (!memory.data_available) return false;
    // Converted before dividing, because an integer division would drop the fraction. For example,
    // 14 committed of 16 gives 87.5, which is high, and 12 of 16 gives 75, which is not; exactly
    // 85 counts as high.
    const double share = static_cast<double>(memory.committed_bytes) / static_cast<double>(memory.commit_limit_bytes);
    return share * 100.0 >= high_pressure_percent;
}

Verdict validate_memory(const PcQuickScanResponse& reply) {
    const PcQuickScanMemory& memory = *reply.memory;
    if (memory.data_available) {
        // The limits must be positive before pressure_is_high divides by one of them.
        const bool possible = memory.commit_limit_bytes > 0 && memory.physical_total_bytes > 0 &&
                              memory.committed_bytes <= memory.commit_limit_bytes &&
                              memory.physical_used_bytes <= memory.physical_total_bytes;
        if (!possible) return refuse(frame_texts.memory);
        if (reply.memory_pressure_high != pressure_is_high(memory)) return refuse(frame_texts.memory_conclusion);
        return {};
    }
    // Figures marked as unavailable must all be zero, so a reply cannot disown its numbers and
    // still carry them.
    const bool empty = memory.committed_bytes == 0 && memory.commit_limit_bytes == 0 &&
                       memory.physical_used_bytes == 0 && memory.physical_total_bytes == 0;
    if (!empty) return refuse(frame_texts.unavailable_memory);
    if (reply.memory_pressure_high) return refuse(frame_texts.memory_conclusion);
    return {};
}

// What nothingSignificant must be: false, true, or absent.
std::optional<bool> expected_conclusion(const PcQuickScanResponse& reply) {
    const PcQuickScanCoverage& coverage = *reply.coverage;
    if (!reply.processes.empty() || pressure_is_high(*reply.memory)) return false;
    // True needs a full view of the machine. With no process listed, normal pressure and 3
    // inaccessible samples, the result is absent: nothing was found, but that cannot be claimed as
    // a conclusion.
    if (reply.memory->data_available && coverage.first_snapshot_complete && coverage.second_snapshot_complete &&
        coverage.matched_samples > 0 && coverage.inaccessible_samples == 0)
        return true;
    return std::nullopt;
}

Verdict validate_essential_check(const PcEssentialCheck& check, const std::optional<std::string>& captured,
                                 std::array<bool, std::size(essential_checks)>& seen) {
    // Both id and area must match the table; a known id under another area is refused as unknown.
    const auto* known = std::ranges::find(essential_checks, check.id, &EssentialCheck::id);
    if (known == std::ranges::end(essential_checks) || check.area != known->area)
        return refuse(frame_texts.unknown_check);
    const auto index = static_cast<std::size_t>(known - std::ranges::begin(essential_checks));
    // A repeated id is refused. As the caller also demands exactly four entries, this proves that
    // each of the four checks appears once.
    if (seen[index]) return refuse(frame_texts.unknown_check);
    seen[index] = true;
    if (!is_bounded(check.area) || !check_is_complete(check, check.id, check.area, captured, true))
        return refuse(frame_texts.incomplete_check);
    if (!outcome_allowed(check, essential_outcomes)) return refuse(frame_texts.check_outcome);
    // A check that could not be made is exempt, since it has no finding to be confident about.
    if (check.outcome != "could_not_check" && !is_one_of(check.confidence, high_or_confirmed))
        return refuse(frame_texts.confidence);
    for (const PcEssentialEvidence& item : check.evidence)
        if (!is_bounded(item.label) || !is_bounded(item.value) || !is_bounded(item.source))
            return refuse(frame_texts.evidence);
    return {};
}

}  // namespace

// The span views a constant with static storage, so it stays valid for the whole run and callers
// need not copy it.
std::span<const std::string_view> diagnostic_operations() { return operation_names; }

Verdict validate_diagnostic_response(const PcQuickScanResponse& reply, std::string_view operation,
                                     std::string_view request_id, bool exited_with_zero) {
    TRY_VOID(answers_request(reply, operation, request_id));
    TRY_VOID(engine_succeeded(reply, exited_with_zero));
    // The quick scan has no row in the check table, so it must be handled before the lookup, which
    // would refuse it as not allow-listed.
    if (reply.operation == quick_scan) return validate_quick_scan(reply);
    const auto* check = std::ranges::find(check_operations, reply.operation, &CheckOperation::operation);
    if (check == std::ranges::end(check_operations)) return refuse(frame_texts.not_allowed);
    return validate_single_check(reply, check->validate);
}

Verdict validate_quick_scan_resources(const PcQuickScanResponse& reply) {
    // Callers must have established that both parts are present, as validate_quick_scan does;
    // builds with NDEBUG drop this assertion.
    assert(reply.coverage && reply.memory);
    const PcQuickScanCoverage& coverage = *reply.coverage;
    // A matched sample must occur in both snapshots: with 10 in the first and 8 in the second, at
    // most 8 can match.
    if (coverage.matched_samples > coverage.first_samples || coverage.matched_samples > coverage.second_samples ||
        coverage.memory_available != reply.memory->data_available)
        return refuse(frame_texts.coverage);
    // Must come before expected_conclusion, which divides by the commit limit proved positive
    // here.
    TRY_VOID(validate_memory(reply));
    // Compares optionals, so absent and false differ: a reply that says false where no conclusion
    // is due is refused.
    if (reply.nothing_significant != expected_conclusion(reply)) return refuse(frame_texts.conclusion);
    return {};
}

Verdict validate_quick_scan_essentials(const PcEssentialCheckup& essentials,
                                       const std::optional<std::string>& captured) {
    // Sums are taken in 64 bits so that narrower counters cannot wrap round to a matching total.
    const std::uint64_t completed = essentials.completed_checks;
    const std::size_t count = std::size(essential_checks);
    // The reported totals must agree among themselves first: 2 healthy and 1 needing attention
    // make 3 completed, and 1 that could not be checked brings the total to 4.
    if (essentials.total_checks != count || essentials.checks.size() != count ||
        completed + std::uint64_t{essentials.could_not_check} != count ||
        completed != std::uint64_t{essentials.healthy} + std::uint64_t{essentials.needs_attention})
        return refuse(frame_texts.ledger);
    std::array<bool, std::size(essential_checks)> seen{};
    std::uint64_t healthy = 0, attention = 0, could_not_check = 0;
    for (const PcEssentialCheck& check : essentials.checks) {
        TRY_VOID(validate_essential_check(check, captured, seen));
        healthy += check.outcome == "healthy";
        attention += check.outcome == "attention";
        could_not_check += check.outcome == "could_not_check";
    }
    // Totals can add up and still be false: 3 healthy and 1 needing attention pass the ledger
    // test, but are refused here if the entries show 2 and 2.
    if (healthy != essentials.healthy || attention != essentials.needs_attention ||
        could_not_check != essentials.could_not_check)
        return refuse(frame_texts.counts);
    return {};
}

}  // namespace zelvo::diagnostics
