/*
 * Builds the status record shown to the interface from the state document on disk, the registry
 * and the values built into the program. Each call reads the sources afresh, so nothing is cached
 * here. Missing data becomes a default or an absent member, which is why building the view has no
 * error result, while serializing it does.
 */
#include "modules/updates/status_view.hpp"

#include "core/json.hpp"
#include "core/json_write.hpp"
#include "modules/updates/release_gates.hpp"
#include "modules/updates/trust.hpp"

namespace zelvo::updates {
namespace {

constexpr std::u16string_view install_key = u"SOFTWARE\\Zelvo\\Install";

}  // namespace

std::filesystem::path updates_folder(const std::filesystem::path& data_folder) {
    if (!data_folder.empty()) return data_folder / "updates";
    return std::filesystem::path("/proc/ZelvoUpdaterPathsUnavailable") / "Zelvo" / "updates";
}

// The member names and their order come from json_record in the header, so a new member must be
// added there too.
std::expected<std::string, std::string> UpdateStatusView::serialize() const {
    return json::write_compact(json::to_value(*this));
}

UpdateStatusView read_update_status(const std::filesystem::path& folder, const platform::Registry& registry) {
    // Computed once, so that phase and verifiable_in_this_build agree. When it is false,
    // NotVerifiable hides whatever phase the document stored.
    const bool verifiable = hub_verification_configured();
    // No document reads as the default one: checks on, never checked, nothing recorded.
    const UpdateStateDocument document = read_update_state(folder / state_file_name).value_or(UpdateStateDocument{});
    // The version comes from the running program, while the release id and channel come from the
    // registry. A missing channel reads as "stable"; a missing release id stays absent.
    UpdateStatusView view{
        .check_enabled = document.check_enabled,
        .installed_version = std::string(program_version),
        .installed_release_id = read_hklm_string(registry, install_key, u"ReleaseId"),
        .channel = read_hklm_string(registry, install_key, u"Channel").value_or("stable"),
        .phase = verifiable ? document.phase : UpdatePhase::NotVerifiable,
        .last_check_utc = document.last_check_utc,
        .manifest_generated_at = document.manifest_generated_at,
        .manifest_expires_at = document.manifest_expires_at,
        .available_version = document.available_version,
        .available_size_bytes = document.available_size_bytes,
        .downloaded_version = document.downloaded_version,
        .downloaded_bytes = document.downloaded_bytes,
        .total_bytes = document.total_bytes,
        .publisher_verified = document.publisher_verified,
        .last_error_code = document.last_error_code,
        .next_check_utc = document.next_check_utc,
        .verifiable_in_this_build = verifiable,
        .just_updated_from = std::nullopt,
        .server = hub_server_name(hub_base_url()),
    };
    return view;
}

}  // namespace zelvo::updates
