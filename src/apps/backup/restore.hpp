#pragma once
// Restoring files of a version into the picked restore folder: a preview stored as a plan of
// the backup's plan store, then a run of that plan through the restore's item steps. Every
// file is read from the version through SHA-256 in blocks and compared with the manifest,
// copied to a temporary file and compared again, and only then put in place, reached below
// the restore folder without following a link. A file already at a destination is never
// lost: it is kept (new_folder_only), moved aside under a free name (keep_replaced_aside), or
// replaced in one rename by the checked copy (overwrite).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "apps/backup/backup_error.hpp"
#include "apps/backup/version_records.hpp"
#include "apps/shared/plans.hpp"
#include "core/json_table.hpp"
#include "core/unique_fd.hpp"

namespace zelvo::apps::backup {

// What a restore does where something already exists.
enum class ConflictPolicy : std::uint8_t { NewFolderOnly, KeepReplacedAside, Overwrite };
constexpr auto json_enum(json::For<ConflictPolicy>) {
    using enum ConflictPolicy;
    return json::enum_names<ConflictPolicy>(
        {{NewFolderOnly, "new_folder_only"}, {KeepReplacedAside, "keep_replaced_aside"}, {Overwrite, "overwrite"}});
}

// What a preview rested on, kept under its plan's id until the application ends.
struct PendingRestore {
    std::string plan_id;
    std::string version_id;
    std::filesystem::path destination;
    ConflictPolicy policy = ConflictPolicy::NewFolderOnly;
};

// The most aside names tried with a number.
inline constexpr int max_aside_number = 999;

// The items of a restore of `wanted` (every entry when empty) into `restore_folder`, stored
// in `plans`: RestoreDestinationNotEmpty (new_folder_only and a folder that is not empty or no
// folder), NothingToRestore, UnsafeManifestPath, DuplicateManifestPath (two destinations that
// differ only in case), Plan.
[[nodiscard]] std::expected<Plan, BackupError> build_restore_preview(
    PlanStore& plans, const std::filesystem::path& version_folder, const VersionManifest& manifest,
    const std::filesystem::path& restore_folder, ConflictPolicy policy, const std::vector<std::string>& wanted);

// The item steps of a restore run over the manifest read when the run started. An item is
// matched with its entry by its source path (one lookup per step).
class RestoreExecutor final : public PlanExecutor {
public:
    RestoreExecutor(VersionManifest manifest, std::filesystem::path version_folder,
                    std::filesystem::path restore_folder, ConflictPolicy policy);

    [[nodiscard]] std::expected<void, std::string> check(const PlanItem& item) override;
    [[nodiscard]] std::expected<void, std::string> stage(const PlanItem& item,
                                                         const std::filesystem::path& temp) override;
    [[nodiscard]] std::expected<void, std::string> verify(const PlanItem& item,
                                                          const std::filesystem::path& temp) override;
    [[nodiscard]] std::expected<void, std::string> commit(const PlanItem& item,
                                                          const std::filesystem::path& temp) override;

private:
    // The item's entry; nullptr when its source is none of the manifest's stored files.
    [[nodiscard]] const ManifestEntry* entry_for(const PlanItem& item) const;
    // The folder `relative` below the restore folder, reached without following a link; a
    // missing folder is made with the permission bits of the stored folder it comes from.
    [[nodiscard]] std::expected<UniqueFd, std::error_code> open_restore_folder(
        const std::filesystem::path& relative) const;
    // The entry's place below the restore folder, when it is the item's destination.
    [[nodiscard]] std::optional<std::filesystem::path> destination_for(const PlanItem& item,
                                                                       const ManifestEntry& entry) const;

    VersionManifest manifest_;
    std::filesystem::path files_folder_;
    std::filesystem::path restore_folder_;
    ConflictPolicy policy_;
    std::unordered_map<std::string, std::size_t> by_source_;  // stored file path -> entry index
};

}  // namespace zelvo::apps::backup
