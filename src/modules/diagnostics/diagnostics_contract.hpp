#pragma once
// The diagnostics commands' arguments and answers, as the interface's contract is written
// from them (hub/command_contract.hpp). Every check takes nothing and answers the validated
// engine reply.
#include <tuple>

#include "hub/command_contract.hpp"
#include "modules/diagnostics/engine_response.hpp"

namespace zelvo::diagnostics {

namespace contract {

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

inline constexpr auto diagnostics_contract = diagnostics_check_contract;

}  // namespace zelvo::diagnostics
