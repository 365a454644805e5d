#pragma once
// The per-operation validators of a single-check reply: each takes the reply's essentials
// and capture time and accepts the one check or refuses it with its own fixed text.
#include <optional>
#include <string>

#include "modules/diagnostics/check_rules.hpp"

namespace zelvo::diagnostics {

#define ZELVO_DIAGNOSTICS_VALIDATOR(name) \
    [[nodiscard]] Verdict name(const PcEssentialCheckup& essentials, const std::optional<std::string>& captured);

// Free evidence, held to an outcome table and bounded texts.
ZELVO_DIAGNOSTICS_VALIDATOR(validate_battery_health_check)
ZELVO_DIAGNOSTICS_VALIDATOR(validate_power_plan_check)
ZELVO_DIAGNOSTICS_VALIDATOR(validate_display_mode_check)
ZELVO_DIAGNOSTICS_VALIDATOR(validate_fast_startup_check)
ZELVO_DIAGNOSTICS_VALIDATOR(validate_storage_sense_check)
ZELVO_DIAGNOSTICS_VALIDATOR(validate_update_policy_check)
// Free values under labels from a fixed list.
ZELVO_DIAGNOSTICS_VALIDATOR(validate_memory_channel_check)
ZELVO_DIAGNOSTICS_VALIDATOR(validate_page_file_check)
ZELVO_DIAGNOSTICS_VALIDATOR(validate_drive_health_check)
ZELVO_DIAGNOSTICS_VALIDATOR(validate_network_link_check)
ZELVO_DIAGNOSTICS_VALIDATOR(validate_system_clock_check)
ZELVO_DIAGNOSTICS_VALIDATOR(validate_account_hygiene_check)
ZELVO_DIAGNOSTICS_VALIDATOR(validate_disk_encryption_check)
ZELVO_DIAGNOSTICS_VALIDATOR(validate_service_startup_check)
ZELVO_DIAGNOSTICS_VALIDATOR(validate_drive_maintenance_check)
ZELVO_DIAGNOSTICS_VALIDATOR(validate_system_protection_check)
ZELVO_DIAGNOSTICS_VALIDATOR(validate_app_package_integrity_check)
// Fixed aggregates read into slots and held to the outcome.
ZELVO_DIAGNOSTICS_VALIDATOR(validate_trim_state_check)
ZELVO_DIAGNOSTICS_VALIDATOR(validate_user_profile_check)
ZELVO_DIAGNOSTICS_VALIDATOR(validate_network_power_check)
ZELVO_DIAGNOSTICS_VALIDATOR(validate_browser_policy_check)
ZELVO_DIAGNOSTICS_VALIDATOR(validate_antivirus_overlap_check)
ZELVO_DIAGNOSTICS_VALIDATOR(validate_backup_protection_check)
ZELVO_DIAGNOSTICS_VALIDATOR(validate_organisation_join_check)
ZELVO_DIAGNOSTICS_VALIDATOR(validate_defender_exclusion_check)
ZELVO_DIAGNOSTICS_VALIDATOR(validate_storage_controller_check)
ZELVO_DIAGNOSTICS_VALIDATOR(validate_proxy_configuration_check)

#undef ZELVO_DIAGNOSTICS_VALIDATOR

}  // namespace zelvo::diagnostics
