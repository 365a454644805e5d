#pragma once
// The diagnostics commands' arguments and answers, as the interface's contract is written
// from them (hub/command_contract.hpp). Every check takes nothing and answers the validated
// engine reply; the export takes the report's model and answers whether it was written.
#include <optional>
#include <string>
#include <tuple>

#include "hub/command_contract.hpp"
#include "modules/diagnostics/engine_response.hpp"
#include "modules/diagnostics/report_export.hpp"

namespace zelvo::diagnostics {

namespace contract {

struct ExportReportArgs {
    DiagnosticExportModel model;
};
constexpr auto json_record(json::For<ExportReportArgs>) {
    return json::record("ExportDiagnosticReportArgs", json::field("model", &ExportReportArgs::model));
}

template <class... Names>
constexpr auto checks(Names... names) {
    return std::tuple{hub::command<void, PcQuickScanResponse>(names)...};
}

}  // namespace contract

// The check commands: "run_pc_" and the operation.
inline constexpr auto diagnostics_check_contract = contract::checks(
    "run_pc_quick_scan", "run_pc_account_hygiene_check", "run_pc_antivirus_overlap_check",
    "run_pc_app_package_integrity_check", "run_pc_backup_protection_check", "run_pc_battery_health_check",
    "run_pc_browser_policy_check", "run_pc_defender_exclusion_check", "run_pc_disk_encryption_check",
    "run_pc_display_mode_check", "run_pc_drive_health_check", "run_pc_drive_maintenance_check",
    "run_pc_fast_startup_check", "run_pc_memory_channel_check", "run_pc_network_link_check",
    "run_pc_network_power_check", "run_pc_organisation_join_check", "run_pc_page_file_check", "run_pc_power_plan_check",
    "run_pc_proxy_configuration_check", "run_pc_service_startup_check", "run_pc_storage_controller_check",
    "run_pc_storage_sense_check", "run_pc_system_clock_check", "run_pc_system_protection_check",
    "run_pc_trim_state_check", "run_pc_update_policy_check", "run_pc_user_profile_check");

// Whether the engine's files are in this build, read before any check runs: null when they
// are, or the sentence a check would fail with. Nothing is started.
inline constexpr auto engine_absence =
    hub::command<void, std::optional<std::string>>("get_pc_diagnostic_engine_absence");

inline constexpr auto diagnostics_contract = std::tuple_cat(
    diagnostics_check_contract,
    std::tuple{hub::command<contract::ExportReportArgs, DiagnosticExportResult>("export_diagnostic_report"),
               engine_absence});

}  // namespace zelvo::diagnostics
