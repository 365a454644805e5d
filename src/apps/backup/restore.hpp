#pragma once
// Restoring files of a version into the picked restore folder: a preview stored as a plan of
// the backup's plan store, then a run of that plan through the restore's item steps. Every
// file is copied from the version to a temporary file, the copy read through SHA-256 in
// blocks and compared with the manifest (which proves the stored file too; one that does not
// match is read again to tell a changed stored file from a bad copy), and only then put in
// place, reached below the restore folder without following a link. A file already at a destination is never
// lost: it is kept (new_folder_only), moved aside under a free name (keep_replaced_aside), or
// replaced in one rename by the checked copy (overwrite).
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "apps/backup/backup_error.hpp"
#include "apps/backup/version_records.hpp"
#include "apps/shared/beneath.hpp"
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

// Where a restore puts a version's files: each where it was (below the plan's source folder
// its stored path begins with), or below the picked restore folder, stored paths and all.
enum class RestoreInto : std::uint8_t { WhereTheyWere, PickedFolder };
constexpr auto json_enum(json::For<RestoreInto>) {
    using enum RestoreInto;
    return json::enum_names<RestoreInto>({{WhereTheyWere, "where_they_were"}, {PickedFolder, "picked_folder"}});
}

// The folders a restore writes below: the picked folder, or the plan's source folders with
// their labels, in the plan's order (a stored path begins with its source's numbered name).
struct RestoreTarget {
    RestoreInto into = RestoreInto::PickedFolder;
    std::filesystem::path folder{};
    std::vector<std::filesystem::path> sources{};
    std::vector<std::string> labels{};
    friend bool operator==(const RestoreTarget&, const RestoreTarget&) = default;
};

// Where one stored file lands: the folder it is written below and its full path.
struct RestorePlace {
    std::filesystem::path root;
    std::filesystem::path path;
    std::filesystem::path stored_root;  // the stored folder below "files" that `root` stands for
    std::filesystem::path below;        // `path` below `root`
};
// The place of the stored file `relative_path`: UnsafeManifestPath for a path the manifest
// rules refuse; nullopt inside when the target is where they were and the path begins with
// no source folder of the plan.
[[nodiscard]] std::expected<std::optional<RestorePlace>, BackupError> restore_place(const RestoreTarget& target,
                                                                                    std::string_view relative_path);

// What a preview rested on, kept under its plan's id until the application ends.
struct PendingRestore {
    std::string plan_id;
    std::string version_id;
    RestoreTarget target;
    ConflictPolicy policy = ConflictPolicy::NewFolderOnly;
};

// The most files one restore plan holds: every file of a source a version can hold.
inline constexpr std::uint64_t max_restore_items = 200'000;
// The files a restore stages before each flush.
inline constexpr std::size_t restore_flush_batch = 2000;

// The items a restore reads, copies and proves at once, on the person's processors.
inline constexpr std::size_t max_restore_threads = 4;

// The most aside names tried with a number.
inline constexpr int max_aside_number = 999;

// The items of a restore of `wanted` (every entry when empty) to `target`, stored in `plans`
// (at most max_restore_items): RestoreDestinationNotEmpty (new_folder_only into a picked
// folder that is not empty or no folder), NothingToRestore, UnsafeManifestPath,
// DuplicateManifestPath (two destinations that differ only in case, on a file system that
// takes portable names only), Plan. Each item's destination label is where it lands: its
// folder's name and the path below it. A file restored where it was that no source of the
// plan holds is blocked; under new_folder_only a file already there is blocked, the others
// restored beside it; on a file system that takes portable names only, a file whose name it
// cannot hold is blocked with the reason.
[[nodiscard]] std::expected<Plan, BackupError> build_restore_preview(PlanStore& plans,
                                                                     const std::filesystem::path& version_folder,
                                                                     const VersionManifest& manifest,
                                                                     const RestoreTarget& target, ConflictPolicy policy,
                                                                     const std::vector<std::string>& wanted);

// The item steps of a restore run over the manifest read when the run started. An item is
// matched with its entry by its source path (one lookup per step). Its writes are flushed by
// batch: the copies and new names are left to the page cache, and one flush of each file
// system written (syncfs) makes a batch durable before any of its items counts as done.
// A batch's items are checked, copied and proved on a few threads at once (those steps
// share nothing but the manifest, read only), and committed one by one in plan order.
class RestoreExecutor final : public PlanExecutor {
public:
    RestoreExecutor(VersionManifest manifest, std::filesystem::path version_folder, RestoreTarget target,
                    ConflictPolicy policy);

    [[nodiscard]] std::expected<void, std::string> check(const PlanItem& item) override;
    [[nodiscard]] std::expected<void, std::string> stage(const PlanItem& item,
                                                         const std::filesystem::path& temp) override;
    [[nodiscard]] std::expected<void, std::string> verify(const PlanItem& item,
                                                          const std::filesystem::path& temp) override;
    [[nodiscard]] std::expected<void, std::string> commit(const PlanItem& item,
                                                          const std::filesystem::path& temp) override;
    // A stored file that cannot be read or no longer matches the manifest.
    [[nodiscard]] std::optional<std::string> skip_reason_after_failure(const PlanItem& item) override;
    [[nodiscard]] bool batches_flushes() const override { return true; }
    // It holds no descriptor between steps.
    [[nodiscard]] std::size_t flush_batch_items() const override { return restore_flush_batch; }
    [[nodiscard]] std::size_t concurrent_items() const override;
    [[nodiscard]] std::expected<void, std::string> flush(const std::filesystem::path& temp_folder) override;

private:
    // The item's entry; nullptr when its source is none of the manifest's stored files.
    [[nodiscard]] const ManifestEntry* entry_for(const PlanItem& item) const;
    // The folder `relative` below the place's root, reached without following a link; a
    // missing folder is made with the permission bits of the stored folder it comes from.
    [[nodiscard]] std::expected<UniqueFd, std::error_code> open_restore_folder(
        const RestorePlace& place, const std::filesystem::path& relative) const;
    // The folder a commit puts its file in: the one an earlier commit reached, while it is
    // still in place, else open_restore_folder's; valid until the next commit.
    [[nodiscard]] std::expected<std::reference_wrapper<const UniqueFd>, std::error_code> commit_folder(
        const RestorePlace& place);
    // The checks of where the item lands: its place, no link on the way, no file in the way
    // under new_folder_only.
    [[nodiscard]] std::expected<void, std::string> check_destination(const PlanItem& item,
                                                                     const ManifestEntry& entry) const;
    // The entry's place, when its path is the item's destination.
    [[nodiscard]] std::optional<RestorePlace> destination_for(const PlanItem& item, const ManifestEntry& entry) const;

    VersionManifest manifest_;
    std::filesystem::path files_folder_;
    RestoreTarget target_;
    ConflictPolicy policy_;
    mode_t creation_mask_;                                         // read once: each read opens /proc
    std::set<std::filesystem::path> written_roots_;                // the folders written below since the last flush
    std::unordered_map<std::string, std::size_t> by_source_;       // stored file path -> entry index
    std::unordered_map<std::string, std::uint32_t> folder_modes_;  // stored folder path -> recorded bits
    KeptFolders commit_folders_;                                   // the commits' folders, confirmed at each reach
    UniqueFd made_folder_;                                         // the last folder made by a commit
};

}  // namespace zelvo::apps::backup
