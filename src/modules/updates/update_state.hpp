#pragma once
// The updater's memory across runs: state.json in the updates folder. Read leniently
// (unknown members skipped; anything damaged, repeated or of another schema reads as nothing,
// and the default document takes its place), written whole in one fixed layout through a
// flushed temporary file renamed over it.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/json_table.hpp"

namespace zelvo::updates {

enum class UpdatePhase {
    NeverChecked,
    UpToDate,
    UpdateAvailable,
    UpdateNotApplicable,
    Checking,
    Downloading,
    Verifying,
    ReadyToInstall,
    Installing,
    NetworkUnavailable,
    ChannelExpired,
    ChannelInvalid,
    ChannelNotPublished,
    ClockSkew,
    NotVerifiable,
    DownloadFailed,
    FileTampered,
    InstallRefused,
};

constexpr auto json_enum(json::For<UpdatePhase>) {
    using enum UpdatePhase;
    return json::enum_names<UpdatePhase>({
        {NeverChecked, "neverChecked"},
        {UpToDate, "upToDate"},
        {UpdateAvailable, "updateAvailable"},
        {UpdateNotApplicable, "updateNotApplicable"},
        {Checking, "checking"},
        {Downloading, "downloading"},
        {Verifying, "verifying"},
        {ReadyToInstall, "readyToInstall"},
        {Installing, "installing"},
        {NetworkUnavailable, "networkUnavailable"},
        {ChannelExpired, "channelExpired"},
        {ChannelInvalid, "channelInvalid"},
        {ChannelNotPublished, "channelNotPublished"},
        {ClockSkew, "clockSkew"},
        {NotVerifiable, "notVerifiable"},
        {DownloadFailed, "downloadFailed"},
        {FileTampered, "fileTampered"},
        {InstallRefused, "installRefused"},
    });
}

struct UpdateStateDocument {
    std::uint32_t schema_version = 1;
    bool check_enabled = true;
    UpdatePhase phase = UpdatePhase::NeverChecked;
    std::optional<std::string> last_check_utc{};
    std::optional<std::uint64_t> last_check_unix{};
    std::optional<std::string> manifest_generated_at{};
    std::optional<std::string> manifest_expires_at{};
    std::optional<std::string> manifest_revision{};
    std::optional<std::string> highest_installed_version{};
    std::optional<std::string> available_version{};
    std::optional<std::string> available_release_id{};
    std::optional<std::uint64_t> available_size_bytes{};
    std::optional<std::uint64_t> downloaded_bytes{};
    std::optional<std::uint64_t> total_bytes{};
    std::optional<std::string> downloaded_version{};
    std::optional<std::string> downloaded_sha256{};
    std::optional<std::uint64_t> downloaded_size_bytes{};
    std::optional<std::string> downloaded_at_utc{};
    std::optional<std::uint64_t> downloaded_at_unix{};
    std::optional<bool> publisher_verified{};
    std::optional<std::string> observed_publisher{};
    std::optional<std::string> last_error_code{};
    std::optional<std::string> next_check_utc{};
    std::optional<std::string> last_launched_version{};
    std::vector<std::string> anomalies{};
    friend bool operator==(const UpdateStateDocument&, const UpdateStateDocument&) = default;
};

inline constexpr std::string_view state_file_name = "state.json";

// The document, or nothing when the file is missing, unreadable or damaged in any way.
[[nodiscard]] std::optional<UpdateStateDocument> read_update_state(const std::filesystem::path& path);

struct StateWriteError {
    std::error_code code;
    std::string text{};
    friend bool operator==(const StateWriteError&, const StateWriteError&) = default;
};

// The document's file form: 25 members in order, two-space indent, no final line break; the
// writer's reason when a text is not UTF-8.
[[nodiscard]] std::expected<std::string, std::string> serialize_update_state(const UpdateStateDocument& document);

// Creates the folder, writes ".<name>-<pid>.tmp" beside the target, flushes it and renames
// it over the target. A failed rename removes the temporary file; a failed write or flush
// leaves it for the next write to truncate. The target is only ever replaced whole.
[[nodiscard]] std::expected<void, StateWriteError> write_update_state(const std::filesystem::path& path,
                                                                      const UpdateStateDocument& document);

}  // namespace zelvo::updates
