// Restore: the preview, the run, and the item steps that write each file.
#include "apps/backup/restore.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <functional>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include "apps/backup/backup_state.hpp"
#include "apps/backup/verification.hpp"
#include "apps/backup/version_paths.hpp"
#include "apps/backup/version_writer.hpp"
#include "apps/shared/beneath.hpp"
#include "core/file_ops.hpp"
#include "core/parallel.hpp"
#include "core/result.hpp"
#include "core/text.hpp"
#include "core/text_case.hpp"
#include "services/app_work/app_work.hpp"

namespace zelvo::apps::backup {

namespace {

namespace fs = std::filesystem;
using Code = BackupError::Code;

// The catalogue keys of an item's refusals.
namespace texts {
constexpr std::string_view blocked = "backend.backup.restore.nameTakenAtDestination";
constexpr std::string_view unaccepted_path = "backend.backup.restore.pathNotAccepted";
constexpr std::string_view changed_in_version = "backend.backup.restore.changedSinceManifest";
constexpr std::string_view other_destination = "backend.backup.restore.destinationNotDeclared";
}  // namespace texts

constexpr std::string_view aside_suffix = ".substituido";

std::unexpected<std::string> item_refused(std::string key) {
    return std::unexpected(render(Message::key(std::move(key))));
}
std::string text_of(std::string_view key) { return render(Message::key(std::string(key))); }

// Whether anything is at the path, links followed.
bool exists_following(const fs::path& path) {
    std::error_code unexaminable;
    return fs::exists(fs::status(path, unexaminable));
}

// For new_folder_only: the restore folder must be missing or an empty folder.
std::expected<void, BackupError> check_new_folder(const fs::path& restore_folder) {
    if (!exists_following(restore_folder)) return {};
    std::error_code unlistable;
    const bool empty = fs::is_empty(restore_folder, unlistable);
    if (unlistable || !empty || !fs::is_directory(restore_folder, unlistable))
        return std::unexpected(BackupError::of(Code::RestoreDestinationNotEmpty));
    return {};
}

// The plan's source whose numbered folder name is `head` ("03-Fotos" is the fourth source
// when its label gives that name).
std::optional<std::size_t> source_named(const RestoreTarget& target, std::string_view head) {
    std::size_t position = 0;
    const auto [end, error] = std::from_chars(head.data(), head.data() + head.size(), position);
    if (error != std::errc() || end == head.data() || position >= target.sources.size()) return std::nullopt;
    const std::string label = position < target.labels.size() ? target.labels[position] : std::string();
    if (source_folder_name(position, label) != head) return std::nullopt;
    return position;
}

// Where a restore into `target` puts the item whose place is `place`: the root's name and the
// path below it, as the person knows them.
std::string landing_label(const RestorePlace& place) {
    return path_display_name(place.root) + "/" + utf8_lossy(manifest_relative_path(place.below));
}

// Why the file system of the place's root cannot hold the name it lands at, when it keeps
// the portable rules and the name breaks them; what another file system holds is restored.
std::optional<std::string> unheld_name(const RestorePlace& place, bool portable_only) {
    if (!portable_only) return std::nullopt;
    auto problem = portable_name_problem(manifest_relative_path(place.below));
    if (!problem) return std::nullopt;
    return render(Message::key("backend.backup.restore.nameNotHeldByTarget", {{"detail", std::move(*problem)}}));
}

// The permission bits a restored file or folder gets: those recorded, never wider, less the
// file-creation mask, never set-user-ID and the like; a record without them gives the owner's
// alone.
mode_t restored_mode(std::optional<std::uint32_t> recorded, mode_t fallback, mode_t mask) {
    return recorded ? file_ops::copy_permissions(*recorded, mask) : fallback & ~mask;
}

// The digest of the stored file of an entry, read below "files" without following a link.
std::expected<FileDigest, std::error_code> stored_digest(const fs::path& version_folder,
                                                         std::string_view relative_path) {
    const auto file = TRY(open_stored_file(version_folder, relative_path));
    return digest_of_descriptor(file.fd.get());
}

// The stored file of an entry proved against the manifest: the reason an unreadable or
// changed one is skipped for.
std::expected<void, std::string> check_stored_content(const fs::path& version_folder, const ManifestEntry& entry) {
    const auto digest = stored_digest(version_folder, entry.relative_path);
    if (!digest) return item_refused("backend.backup.restore.fileSavedInThis");
    if (digest->bytes != entry.bytes || digest->sha256 != entry.sha256)
        return item_refused(std::string(texts::changed_in_version));
    return {};
}

// The first free aside name of `name` in the open folder, moved to in one rename that never
// replaces: a name taken meanwhile is passed over.
std::expected<void, std::error_code> move_aside(const UniqueFd& folder, const std::string& name) {
    for (int number = 1; number <= max_aside_number + 1; ++number) {
        const std::string aside = name + std::string(aside_suffix) +
                                  (number <= max_aside_number ? "-" + std::to_string(number) : std::string());
        struct stat facts {};
        if (::fstatat(folder.get(), aside.c_str(), &facts, AT_SYMLINK_NOFOLLOW) == 0) continue;
        const auto moved = file_ops::rename_no_replace_at(folder.get(), name, folder.get(), aside);
        if (moved || moved.error() != std::errc::file_exists) return moved;
    }
    return std::unexpected(std::make_error_code(std::errc::file_exists));
}

// Gives the open file the modification date the manifest recorded; the last access is left
// as it is. A date of 0 (before 1970, or none recorded) leaves the file's own.
bool set_modified(int fd, std::uint64_t modified_ms) {
    return modified_ms == 0 || ::futimens(fd, modification_times(modified_ms).data()) == 0;
}

}  // namespace

std::expected<std::optional<RestorePlace>, BackupError> restore_place(const RestoreTarget& target,
                                                                      std::string_view relative_path) {
    TRY_VOID(validate_manifest_path(relative_path));
    if (target.into == RestoreInto::PickedFolder)
        return RestorePlace{.root = target.folder,
                            .path = joined_stored_path(target.folder, relative_path),
                            .stored_root = {},
                            .below = joined_stored_path({}, relative_path)};
    const std::size_t slash = relative_path.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view head = relative_path.substr(0, slash);
    const auto position = source_named(target, head);
    if (!position) return std::nullopt;
    const fs::path& root = target.sources[*position];
    const std::string_view rest = relative_path.substr(slash + 1);
    return RestorePlace{.root = root,
                        .path = joined_stored_path(root, rest),
                        .stored_root = fs::path(head),
                        .below = joined_stored_path({}, rest)};
}

std::expected<Plan, BackupError> build_restore_preview(PlanStore& plans, const fs::path& version_folder,
                                                       const VersionManifest& manifest, const RestoreTarget& target,
                                                       ConflictPolicy policy, const std::vector<std::string>& wanted) {
    if (policy == ConflictPolicy::NewFolderOnly && target.into == RestoreInto::PickedFolder)
        TRY_VOID(check_new_folder(target.folder));
    const std::set<std::string_view> chosen(wanted.begin(), wanted.end());
    std::set<std::string> taken;              // the destinations so far, lower-cased where case is ignored
    std::map<fs::path, bool> portable_roots;  // holds_portable_names_only of each root
    std::vector<PlanItem> items;
    for (const ManifestEntry& entry : manifest.entries) {
        // A name that is not UTF-8 is asked for as the page shows it.
        if (!chosen.empty() && !chosen.contains(entry.relative_path) &&
            !chosen.contains(utf8_lossy(entry.relative_path)))
            continue;
        const std::optional<RestorePlace> place = TRY(restore_place(target, entry.relative_path));
        fs::path source = TRY(version_file_path(version_folder, entry.relative_path));
        if (!place) {
            PlanItem item = PlanItem::create(items.size() + 1, PlanAction::Restore, std::move(source));
            item.bytes = entry.bytes;
            item.blocked_reason = render(Message::key("backend.backup.restore.originalFolderNotInPlan"));
            items.push_back(std::move(item));
            continue;
        }
        auto rule = portable_roots.find(place->root);
        if (rule == portable_roots.end())
            rule = portable_roots.emplace(place->root, holds_portable_names_only(place->root)).first;
        const bool portable_only = rule->second;
        // Only a file system that ignores case makes two names that differ in case one file.
        if (!taken.insert(portable_only ? unicode_lower(place->path.string()) : place->path.string()).second)
            return std::unexpected(BackupError::of(Code::DuplicateManifestPath, utf8_lossy(entry.relative_path)));
        const bool occupied = exists_following(place->path);
        PlanItem item = PlanItem::create(
            items.size() + 1, policy == ConflictPolicy::Overwrite && occupied ? PlanAction::Move : PlanAction::Restore,
            std::move(source), place->path);
        item.bytes = entry.bytes;
        item.destination_root = place->root;
        item.destination_label = landing_label(*place);
        if (policy == ConflictPolicy::NewFolderOnly && occupied) item.blocked_reason = text_of(texts::blocked);
        if (auto unheld = unheld_name(*place, portable_only)) item.blocked_reason = std::move(unheld);
        items.push_back(std::move(item));
    }
    if (items.empty()) return std::unexpected(BackupError::of(Code::NothingToRestore));
    return TRY_MAP(plans.insert(app_work::AppId::Backup, std::move(items), max_restore_items), BackupError::from);
}

RestoreExecutor::RestoreExecutor(VersionManifest manifest, fs::path version_folder, RestoreTarget target,
                                 ConflictPolicy policy)
    : manifest_(std::move(manifest)),
      files_folder_(version_folder / "files"),
      target_(std::move(target)),
      policy_(policy),
      creation_mask_(file_ops::creation_mask()) {
    for (std::size_t index = 0; index < manifest_.entries.size(); ++index)
        if (auto source = version_file_path(version_folder, manifest_.entries[index].relative_path))
            by_source_.try_emplace(source->lexically_normal().string(), index);
    for (const ManifestFolder& folder : manifest_.folders) folder_modes_.try_emplace(folder.relative_path, folder.mode);
}

const ManifestEntry* RestoreExecutor::entry_for(const PlanItem& item) const {
    if (!item.source) return nullptr;
    const auto found = by_source_.find(item.source->lexically_normal().string());
    return found == by_source_.end() ? nullptr : &manifest_.entries[found->second];
}

std::optional<RestorePlace> RestoreExecutor::destination_for(const PlanItem& item, const ManifestEntry& entry) const {
    if (!item.destination) return std::nullopt;
    auto place = restore_place(target_, entry.relative_path);
    if (!place || !*place || (*place)->path.lexically_normal() != item.destination->lexically_normal())
        return std::nullopt;
    return std::move(**place);
}

std::expected<void, std::string> RestoreExecutor::check(const PlanItem& item) {
    const ManifestEntry* entry = entry_for(item);
    if (entry == nullptr) return item_refused("backend.backup.restore.thisItemDoesNot");
    if (!validate_manifest_path(entry->relative_path)) return item_refused(std::string(texts::unaccepted_path));
    if (!check_no_links_on_path(*item.source, files_folder_))
        return item_refused("backend.backup.restore.sourcePassesLink");
    // The stored file is read once, by the stage: the verify's digest of the copy against the
    // manifest proves it too, and a failed stage or verify asks skip_reason_after_failure.
    // It is read here only for an item refused on other grounds, so that a changed stored
    // file is still the reason given first.
    if (auto placeable = check_destination(item, *entry); !placeable) {
        TRY_VOID(check_stored_content(files_folder_.parent_path(), *entry));
        return placeable;
    }
    return {};
}

std::optional<std::string> RestoreExecutor::skip_reason_after_failure(const PlanItem& item) {
    const ManifestEntry* entry = entry_for(item);
    // A link met since the check is the stage's own failure.
    if (entry == nullptr || !check_no_links_on_path(*item.source, files_folder_)) return std::nullopt;
    auto stored = check_stored_content(files_folder_.parent_path(), *entry);
    if (stored) return std::nullopt;
    return std::move(stored).error();
}

std::expected<void, std::string> RestoreExecutor::check_destination(const PlanItem& item,
                                                                    const ManifestEntry& entry) const {
    const auto place = destination_for(item, entry);
    if (!place) return item_refused(std::string(texts::other_destination));
    if (!check_no_links_on_path(place->path, place->root))
        return item_refused("backend.backup.restore.destinationPassesLink");
    if (policy_ == ConflictPolicy::NewFolderOnly && exists_following(place->path))
        return item_refused("backend.backup.restore.fileWithThisName");
    if (place->below.empty()) return item_refused("backend.backup.restore.thisItemWouldBe");
    if (auto unheld = unheld_name(*place, holds_portable_names_only(place->root)))
        return std::unexpected(std::move(*unheld));
    return {};
}

std::expected<void, std::string> RestoreExecutor::stage(const PlanItem& item, const fs::path& temp) {
    const ManifestEntry* entry = entry_for(item);
    if (entry == nullptr) return item_refused("backend.backup.restore.thisItemDoesNot2");
    if (!check_no_links_on_path(*item.source, files_folder_))
        return item_refused("backend.backup.restore.sourceOfThisItem2");
    const auto stored = open_stored_file(files_folder_.parent_path(), entry->relative_path);
    // Not O_TRUNC: the runner made the file empty, and truncating it would have ext4 start its
    // writeback at the close (auto_da_alloc), here and for every file; the batch's flush does.
    // Anything else in it would fail the verify, which counts the bytes.
    const auto out = stored ? open_file(temp, O_WRONLY | O_NOFOLLOW) : std::unexpected(stored.error());
    // The copy takes the permission bits the manifest recorded before its content (never those
    // of the stored file, which the backup disk's file system or anyone with it may have
    // changed), and its modification date after it, and keeps both through the move into
    // place. Its bytes reach the disk with the batch's flush, before the commit that names it.
    if (!out || ::fchmod(out->get(), restored_mode(entry->mode, 0600, creation_mask_)) != 0 ||
        !file_ops::copy_bytes(stored->fd.get(), out->get(), stored->size))
        return item_refused("backend.backup.restore.couldNotReadFile");
    if (!set_modified(out->get(), entry->modified_ms))
        return item_refused("backend.backup.restore.couldNotWriteRestored");
    return {};
}

std::expected<void, std::string> RestoreExecutor::verify(const PlanItem& item, const fs::path& temp) {
    const ManifestEntry* entry = entry_for(item);
    if (entry == nullptr) return item_refused("backend.backup.restore.thisItemDoesNot3");
    const auto copy = file_ops::open_regular(AT_FDCWD, temp, O_NOFOLLOW);
    const auto digest = copy ? digest_of_descriptor(copy->fd.get()) : std::unexpected(copy.error());
    if (!digest) return item_refused("backend.backup.restore.temporaryCopyCouldNot");
    if (digest->bytes != entry->bytes || digest->sha256 != entry->sha256)
        return item_refused("backend.backup.restore.temporaryCopyDoesNot");
    return {};
}

std::expected<void, std::string> RestoreExecutor::commit(const PlanItem& item, const fs::path& temp) {
    const ManifestEntry* entry = entry_for(item);
    const auto place = entry != nullptr ? destination_for(item, *entry) : std::nullopt;
    if (!place) return item_refused("backend.backup.restore.thisItemDoesNot4");
    if (!check_no_links_on_path(place->path, place->root))
        return item_refused("backend.backup.restore.destinationOfThisItem");
    // Every step from here goes through the destination's folder reached below the place's
    // root without following a link, so a link swapped in after the checks is never used.
    const auto folder = commit_folder(*place);
    if (!folder) return item_refused("backend.backup.restore.couldNotCreateDestination");
    written_roots_.insert(place->root);
    const std::string name = place->path.filename().string();
    struct stat facts {};
    const bool occupied = ::fstatat(folder->get().get(), name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) == 0;
    ReplaceExisting replace = ReplaceExisting::No;
    if (occupied) {
        switch (policy_) {
            case ConflictPolicy::NewFolderOnly: return item_refused("backend.backup.restore.fileWithThisName");
            case ConflictPolicy::KeepReplacedAside:
                if (!move_aside(folder->get(), name))
                    return item_refused("backend.backup.restore.couldNotMoveExisting");
                break;
            case ConflictPolicy::Overwrite:
                // The checked copy replaces the file in one rename; it is never deleted first.
                replace = ReplaceExisting::Yes;
                break;
        }
    }
    const auto placed = publish_into(temp, folder->get(), name, replace, FlushFolder::Later, NameRule::Native);
    if (placed) return {};
    // A file that appeared since the look is left as it is.
    if (placed.error() == std::errc::file_exists) return item_refused("backend.backup.restore.fileWithThisName");
    if (replace == ReplaceExisting::Yes) return item_refused("backend.backup.restore.couldNotReplaceExisting");
    return item_refused("backend.backup.restore.couldNotWriteRestored");
}

std::expected<void, std::string> RestoreExecutor::flush(const fs::path& temp_folder) {
    // Each file system once: the temporary copies' and those of the folders written below.
    std::set<dev_t> flushed;
    const auto flush_holding = [&](const fs::path& folder) -> std::expected<void, std::error_code> {
        const auto open = TRY(file_ops::open_file(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat facts {};
        if (::fstat(open.get(), &facts) != 0) return std::unexpected(file_ops::errno_code(errno));
        if (!flushed.insert(facts.st_dev).second) return {};
        return file_ops::sync_file_system(open.get());
    };
    std::expected<void, std::error_code> done = flush_holding(temp_folder);
    for (const fs::path& root : written_roots_)
        if (done) done = flush_holding(root);
    if (!done) return item_refused("backend.backup.restore.couldNotWriteRestored");
    written_roots_.clear();
    return {};
}

std::size_t RestoreExecutor::concurrent_items() const { return processors_up_to(max_restore_threads); }

std::expected<std::reference_wrapper<const UniqueFd>, std::error_code> RestoreExecutor::commit_folder(
    const RestorePlace& place) {
    const fs::path relative = place.below.parent_path();
    if (auto kept = commit_folders_.reach(place.root, relative, CreateMissing::No)) return *kept;
    made_folder_ = TRY(open_restore_folder(place, relative));
    return std::cref(made_folder_);
}

std::expected<UniqueFd, std::error_code> RestoreExecutor::open_restore_folder(const RestorePlace& place,
                                                                              const fs::path& relative) const {
    auto folder = TRY(open_folder_beneath(place.root, {}, CreateMissing::Yes));
    fs::path stored = place.stored_root;
    for (const auto& name : relative) {
        stored /= name;
        const bool made = ::mkdirat(folder.get(), name.c_str(), 0700) == 0;
        if (!made && errno != EEXIST) return std::unexpected(file_ops::errno_code(errno));
        folder = TRY(file_ops::open_at(folder.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
        // A folder made here gets the bits its source folder had, as the manifest recorded
        // them (0700 without a record); the owner keeps every right, so the files can go in.
        const auto recorded = folder_modes_.find(manifest_relative_path(stored));
        if (made && recorded != folder_modes_.end() &&
            ::fchmod(folder.get(), file_ops::copy_permissions(recorded->second, creation_mask_) | S_IRWXU) != 0)
            return std::unexpected(file_ops::errno_code(errno));
    }
    return folder;
}

BackupResult<Plan> BackupState::plan_restore(std::string_view plan_id, std::string_view version_id,
                                             const std::vector<std::string>& wanted, ConflictPolicy policy,
                                             RestoreInto into) {
    auto [plan, target] = TRY(restore_inputs(plan_id, into));
    const fs::path version_folder = TRY(version_dir(plan, version_id));
    const VersionManifest manifest = TRY(read_version_manifest(version_folder));
    Plan stored = TRY(build_restore_preview(plan_store_, version_folder, manifest, target, policy, wanted));
    auto runs = TRY(lock_runs());
    runs->pending_restores.insert_or_assign(
        stored.id, PendingRestore{std::string(plan_id), std::string(version_id), std::move(target), policy});
    return stored;
}

BackupResult<PlanRunReport> BackupState::run_restore(std::string_view plan_id, std::string_view version_id,
                                                     std::uint64_t restore_plan_id, std::uint64_t revision,
                                                     ConflictPolicy policy, RestoreInto into) {
    auto [plan, target] = TRY(restore_inputs(plan_id, into));
    const fs::path version_folder = TRY(version_dir(plan, version_id));
    VersionManifest manifest = TRY(read_version_manifest(version_folder));
    (void)TRY_MAP(plan_store_.check(restore_plan_id, revision), BackupError::from);
    {
        auto runs = TRY(lock_runs());
        const auto pending = runs->pending_restores.find(restore_plan_id);
        if (pending == runs->pending_restores.end() || pending->second.plan_id != plan_id ||
            pending->second.version_id != version_id || pending->second.target != target ||
            pending->second.policy != policy)
            return std::unexpected(BackupError::of(Code::RestorePreviewChanged));
    }
    const auto ticket = TRY(begin_work());
    const fs::path& reserved = into == RestoreInto::PickedFolder ? target.folder : plan.source_roots.front();
    const auto reservation = TRY_MAP(app_work::reserve_disk_access(leases_, backup_module_id, "restore",
                                                                   app_work::storage_endpoint_for_path(reserved)),
                                     BackupError::from);
    std::error_code unmade;
    fs::create_directories(staging_dir_, unmade);
    if (unmade) return std::unexpected(working_folder_error(unmade));
    RestoreExecutor executor(std::move(manifest), version_folder, std::move(target), policy);
    const std::atomic<bool> never{false};
    return TRY_MAP(plan_store_.run({.plan_id = restore_plan_id, .revision = revision, .app = app_work::AppId::Backup},
                                   staging_dir_, executor, never),
                   BackupError::from);
}

BackupResult<std::pair<ResolvedPlan, RestoreTarget>> BackupState::restore_inputs(std::string_view plan_id,
                                                                                 RestoreInto into) {
    auto runs = TRY(lock_runs());
    TRY_VOID(ensure_plans_loaded(*runs));
    ResolvedPlan plan = TRY(authorised_plan(*runs, plan_id));
    RestoreTarget target{.into = into};
    if (into == RestoreInto::WhereTheyWere) {
        target.sources = plan.source_roots;
        target.labels = plan.plan.source_labels;
    } else if (runs->picked_restore_destination) {
        target.folder = *runs->picked_restore_destination;
    } else {
        return std::unexpected(BackupError::of(Code::NoFoldersPicked));
    }
    return std::pair{std::move(plan), std::move(target)};
}

}  // namespace zelvo::apps::backup
