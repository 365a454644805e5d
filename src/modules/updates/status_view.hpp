#pragma once
// Where the updater keeps its files, and the updater as the interface sees it: the state
// document, the installation's registry facts and the build's facts in one record.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "core/json_table.hpp"
#include "modules/updates/update_state.hpp"

namespace zelvo::platform {
class Registry;
}

namespace zelvo::updates {

// "<data folder>/updates": the hub's data folder is "<local app data>/Zelvo"
// (platform::hub_data_folder), so this is "<local app data>/Zelvo/updates", and a hub run on
// a data folder of its own (zelvo-invoke --data) keeps its updates there. Without a data
// folder, a folder below /proc, which can never be created, so every read finds nothing and
// every write fails.
[[nodiscard]] std::filesystem::path updates_folder(const std::filesystem::path& data_folder);

// The updates folder, found once at start-up; never changed.
class UpdateStateReader {
public:
    explicit UpdateStateReader(const std::filesystem::path& data_folder) : folder_(updates_folder(data_folder)) {}
    [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path folder_;
};

struct UpdateStatusView {
    bool check_enabled = true;
    std::string installed_version{};
    std::optional<std::string> installed_release_id{};
    std::string channel{};
    UpdatePhase phase = UpdatePhase::NeverChecked;
    std::optional<std::string> last_check_utc{};
    std::optional<std::string> manifest_generated_at{};
    std::optional<std::string> manifest_expires_at{};
    std::optional<std::string> available_version{};
    std::optional<std::uint64_t> available_size_bytes{};
    std::optional<std::string> downloaded_version{};
    std::optional<std::uint64_t> downloaded_bytes{};
    std::optional<std::uint64_t> total_bytes{};
    std::optional<bool> publisher_verified{};
    std::optional<std::string> last_error_code{};
    std::optional<std::string> next_check_utc{};
    bool verifiable_in_this_build = false;
    std::optional<std::string> just_updated_from{};
    std::string server{};
    friend bool operator==(const UpdateStatusView&, const UpdateStatusView&) = default;

    // Compact JSON, the 19 members in order, null for absent ones.
    [[nodiscard]] std::expected<std::string, std::string> serialize() const;
};

constexpr auto json_record(json::For<UpdateStatusView>) {
    using json::field;
    using V = UpdateStatusView;
    return json::record(
        "UpdateStatusView", field("checkEnabled", &V::check_enabled), field("installedVersion", &V::installed_version),
        field("installedReleaseId", &V::installed_release_id), field("channel", &V::channel), field("phase", &V::phase),
        field("lastCheckUtc", &V::last_check_utc), field("manifestGeneratedAt", &V::manifest_generated_at),
        field("manifestExpiresAt", &V::manifest_expires_at), field("availableVersion", &V::available_version),
        field("availableSizeBytes", &V::available_size_bytes), field("downloadedVersion", &V::downloaded_version),
        field("downloadedBytes", &V::downloaded_bytes), field("totalBytes", &V::total_bytes),
        field("publisherVerified", &V::publisher_verified), field("lastErrorCode", &V::last_error_code),
        field("nextCheckUtc", &V::next_check_utc), field("verifiableInThisBuild", &V::verifiable_in_this_build),
        field("justUpdatedFrom", &V::just_updated_from), field("server", &V::server));
}

// The view of the updates folder as it is on disk now; never fails. justUpdatedFrom is null.
[[nodiscard]] UpdateStatusView read_update_status(const std::filesystem::path& folder,
                                                  const platform::Registry& registry);

}  // namespace zelvo::updates
