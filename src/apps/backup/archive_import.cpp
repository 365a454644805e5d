/*
 * Restores a passphrase-keyed archive into a destination folder in steps that can be undone, both
 * within the run and after the process was killed. import_portable_archive reads the archive
 * prefix, prepares the keys, repairs earlier interrupted runs, then has the content staged in a
 * payload folder beside the destination. apply_import either renames that folder to a missing
 * destination or places its files one at a time in path order, moving each original into a
 * numbered slot of the recovery folder first. The Placement in memory and the PlacementJournal on
 * disk track the same moves, so roll_back_import serves a failure as well as a later repair. The
 * journal entry must precede the move it describes, and the originals are given up only once the
 * placed files are flushed.
 */
#include "apps/backup/archive_import.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "apps/backup/import_journal.hpp"
#include "apps/backup/version_paths.hpp"
#include "apps/backup/version_writer.hpp"
#include "apps/shared/beneath.hpp"
#include "core/encoding.hpp"
#include "core/file_ops.hpp"
#include "core/json_write.hpp"
#include "core/logging.hpp"
#include "core/paths.hpp"
#include "core/result.hpp"

namespace zelvo::apps::backup {

namespace fs = std::filesystem;

namespace {

using Code = BackupError::Code;
using Values = Message::Values;

// What a path is, read without following a link.
enum class Look : std::uint8_t { Missing, Link, Folder, File, Unreadable };
// The NUL check comes first because c_str() would end at the NUL and lstat would answer for a
// shorter path. Just ENOENT counts as Missing; an error such as EACCES or ENOTDIR gives
// Unreadable, so callers never take an unknown path for a free one. File here means anything that
// is neither a link nor a folder, a socket or device included.
Look look_at(const fs::path& path) {
    struct stat facts {};
    if (file_ops::has_nul_byte(path)) return Look::Unreadable;
    if (::lstat(path.c_str(), &facts) != 0) return errno == ENOENT ? Look::Missing : Look::Unreadable;
    if (S_ISLNK(facts.st_mode)) return Look::Link;
    return S_ISDIR(facts.st_mode) ? Look::Folder : Look::File;
}

// The key is completed with a fixed prefix, so "cleanupRemainsInNext" is looked up as
// "backend.backup.archive.cleanupRemainsInNext".
std::string archive_text(std::string_view key, Values values = {}) {
    return render(Message::key(fmt::format("backend.backup.archive.{}", key), std::move(values)));
}
BackupError not_possible(std::string detail) { return BackupError::of(Code::NotPossible, std::move(detail)); }
std::string label(const fs::path& path) { return path_display_name(path); }
BackupError cannot_write(const fs::path& destination) { return BackupError::of(Code::CannotWrite, label(destination)); }
BackupError link_in_path() { return BackupError::of(Code::UnsafeManifestPath, archive_text("folderInPathAnd")); }

// Removed, or nothing there. A link is removed itself, never entered.
bool remove_tree(const fs::path& path) {
    const Look look = look_at(path);
    if (look == Look::Missing) return true;
    if (look == Look::Unreadable) return false;
    std::error_code failed;
    if (look == Look::Folder) fs::remove_all(path, failed);
    else fs::remove(path, failed);
    // The error code alone decides. Something that vanished between the look and the removal sets
    // no error, so it counts as removed.
    return !failed;
}

// A folder opened once at the start of a placement, with its path: every step inside it goes
// through the descriptor, so the folder that was checked is the one written.
struct OpenFolder {
    fs::path path;
    UniqueFd fd;
};

// O_NOFOLLOW refuses a link at the last name of the path only; names above it are resolved as
// usual, which is why they are checked separately.
std::optional<OpenFolder> open_folder(const fs::path& path) {
    auto fd = file_ops::open_file(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (!fd) return std::nullopt;
    return OpenFolder{path, std::move(*fd)};
}

// The folder of `path` below `root`, reached through root's descriptor without following a
// link and without leaving it (a kernel without openat2 is walked one name at a time).
std::optional<UniqueFd> open_parent_below(const OpenFolder& root, const fs::path& path) {
    // For root /d, the path /d/a/b.txt gives "a" and /d/b.txt gives ".", which opens the root
    // itself. A path outside the root gives an empty result or one starting with "..", and both
    // are refused.
    const fs::path relative = path.parent_path().lexically_relative(root.path);
    if (relative.empty() || *relative.begin() == "..") return std::nullopt;
    // Zeroing the whole structure matters: openat2 rejects a nonzero mode when no file is being
    // created.
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    const long opened = ::syscall(SYS_openat2, root.fd.get(), relative.c_str(), &how, sizeof how);
    if (opened >= 0) return UniqueFd(static_cast<int>(opened));
    // Only a kernel that lacks the call gets the walk below. Any other error, such as ELOOP for a
    // link on the way, is a refusal, and retrying it by another route would weaken the check.
    if (errno != ENOSYS) return std::nullopt;
    // Opening "." yields a second descriptor for the root, so the loop can replace `folder` at
    // each step without closing the one the caller owns. Since each open takes a single name,
    // O_NOFOLLOW covers every level.
    auto folder = file_ops::open_at(root.fd.get(), ".", O_RDONLY | O_DIRECTORY);
    for (const auto& name : relative) {
        if (!folder || name == "..") return std::nullopt;
        folder = file_ops::open_at(folder->get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    }
    return folder ? std::optional(std::move(*folder)) : std::nullopt;
}

// One file moved to `to` below `root`, never over a file there. The working folders sit
// beside the destination, so a destination that is a file system of its own (a mounted
// drive) is on another device than they are: the bytes are then copied beside `to`, renamed
// into place, and only then removed where they came from.
bool move_into(const fs::path& from, const OpenFolder& root, const fs::path& to) {
    // The parent folder of `to` must exist already. FlushFolder::Later is passed because
    // apply_import flushes the whole file system once after the last file, rather than each folder
    // after each file.
    const auto folder = open_parent_below(root, to);
    return folder && publish_into(from, *folder, to.filename().native(), ReplaceExisting::No, FlushFolder::Later,
                                  NameRule::Native)
                         .has_value();
}

// The same for a file below `from_root`, named through its checked folder's descriptor.
bool move_between(const OpenFolder& from_root, const fs::path& from, const OpenFolder& to_root, const fs::path& to) {
    const auto folder = open_parent_below(from_root, from);
    // The /proc/self/fd form lets a function that takes a path work through an open descriptor:
    // with descriptor 7 and the name a.txt, the source is /proc/self/fd/7/a.txt. `folder` has to
    // stay open until move_into returns, or the number would mean nothing or something else.
    return folder && move_into(fmt::format("/proc/self/fd/{}/", folder->get()) + from.filename().native(), to_root, to);
}

// A file or an empty folder below `root` removed through its folder's descriptor; nothing
// there counts as removed.
bool remove_below(const OpenFolder& root, const fs::path& path, int flags = 0) {
    // With AT_REMOVEDIR the call removes a folder only if it is empty, so a folder that has gained
    // other content fails here and is kept.
    const auto folder = open_parent_below(root, path);
    return folder && (::unlinkat(folder->get(), path.filename().c_str(), flags) == 0 || errno == ENOENT);
}

// A file below `root` removed only while it is still the one placed there; nothing there
// counts as removed, and a file with no known identity or another is left as it is.
bool remove_if_still(const OpenFolder& root, const fs::path& path, std::optional<FileIdentity> placed) {
    const auto folder = open_parent_below(root, path);
    if (!folder) return false;
    const std::string name = path.filename().native();
    const auto there = identity_at(folder->get(), name);
    if (!there) return errno == ENOENT;
    // Without a recorded identity this is false, so the caller reports a leftover instead of
    // deleting a file that cannot be shown to be the one placed.
    return placed && *there == *placed && ::unlinkat(folder->get(), name.c_str(), 0) == 0;
}

std::expected<void, BackupError> remove_import_folder(const fs::path& folder) {
    if (remove_tree(folder)) return {};
    return std::unexpected(not_possible(archive_text("cleanupRemainsInNext", {{"label", label(folder)}})));
}

std::expected<void, BackupError> remove_import_folders(const fs::path& payload, const fs::path& recovery) {
    // Both removals run before either result is looked at, so a failure on the payload does not
    // leave the recovery folder untried.
    const bool payload_gone = remove_tree(payload);
    const bool recovery_gone = remove_tree(recovery);
    if (payload_gone && recovery_gone) return {};
    if (!payload_gone && !recovery_gone)
        return std::unexpected(not_possible(
            archive_text("cleanupRemainsInAnd", {{"firstLabel", label(payload)}, {"secondLabel", label(recovery)}})));
    return std::unexpected(
        not_possible(archive_text("cleanupRemainsInNext", {{"label", label(payload_gone ? recovery : payload)}})));
}

// The failure to report once both working folders are removed, or what remains of them.
BackupError after_removing(const fs::path& payload, const fs::path& recovery, BackupError failure) {
    // When the cleanup fails, its message replaces the original failure: the caller gets one
    // error, and the one naming a folder left on disk wins.
    auto removed = remove_import_folders(payload, recovery);
    return removed ? std::move(failure) : std::move(removed).error();
}

// The parent has to be a real folder, and no level above it may be a link. Callers rule out an
// empty parent beforehand.
std::expected<void, BackupError> check_destination_parent(const fs::path& parent, const fs::path& destination) {
    const Look look = look_at(parent);
    if (look == Look::Link) return std::unexpected(link_in_path());
    if (look != Look::Folder) return std::unexpected(cannot_write(destination));
    // For the parent /home/u this looks at /home and then /, where parent_path() returns the same
    // path and the loop breaks. A relative path ends at the empty path instead.
    for (fs::path above = parent.parent_path(); !above.empty(); above = above.parent_path()) {
        const Look up = look_at(above);
        if (up == Look::Link) return std::unexpected(link_in_path());
        if (up == Look::Unreadable) return std::unexpected(cannot_write(destination));
        if (above == above.parent_path()) break;
    }
    return {};
}

// Receives each file under the payload folder, created new. The archive keeps no permission
// bits, so what it holds is open to its owner only: a private file is never widened.
class PayloadSink final : public ArchiveFileSink {
public:
    PayloadSink(fs::path payload, fs::path destination)
        : payload_(std::move(payload)), destination_(std::move(destination)) {}

    // The name comes out of the archive, so it is validated before it is joined to a path. Folders
    // are made on demand, and the file is written and closed before success is returned.
    std::expected<void, BackupError> store(std::string_view name, std::span<const std::uint8_t> data) override {
        if (!validate_manifest_path(name)) return std::unexpected(BackupError::of(Code::ArchiveTampered));
        const fs::path staged = joined_stored_path(payload_, name);
        if (!create_private_folders(staged.parent_path())) return std::unexpected(cannot_write(destination_));
        // O_EXCL makes a name that occurs twice in the archive fail on its second turn rather than
        // overwrite the content staged first.
        auto fd = file_ops::open_file(staged, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // The close is checked too, because some file systems report a failed write only then.
        if (!fd || !file_ops::write_all(fd->get(), {reinterpret_cast<const char*>(data.data()), data.size()}) ||
            !file_ops::close_file(*fd))
            return std::unexpected(cannot_write(destination_));
        return {};
    }

private:
    fs::path payload_;
    // Used in errors only: a failed write is reported against the folder the user chose, not the
    // working folder.
    fs::path destination_;
};

// Gives the file `name` in the open folder the modification date the manifest recorded; a
// date of 0 (none recorded) leaves its own.
bool keep_modified(int folder, const std::string& name, std::uint64_t modified_ms) {
    if (modified_ms == 0) return true;
    // With AT_FDCWD as the folder, `name` may be a whole path, which is how settle_payload calls
    // it. AT_SYMLINK_NOFOLLOW dates a link itself rather than what it points to.
    return ::utimensat(folder, name.c_str(), modification_times(modified_ms).data(), AT_SYMLINK_NOFOLLOW) == 0;
}

// Each staged file takes the archive's modification date, and the payload reaches the disk
// before any of it is placed: one flush of its file system, as a copy run flushes its files
// before its manifest names them.
std::expected<void, BackupError> settle_payload(const fs::path& payload, const VersionManifest& manifest,
                                                const fs::path& destination) {
    // Dates are set after all the staging writes, since a later write would give the file a new
    // modification date.
    for (const ManifestEntry& entry : manifest.entries) {
        const fs::path staged = joined_stored_path(payload, entry.relative_path);
        if (!keep_modified(AT_FDCWD, staged.native(), entry.modified_ms))
            return std::unexpected(cannot_write(destination));
    }
    const auto folder = file_ops::open_file(payload, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!folder || !file_ops::sync_file_system(folder->get())) return std::unexpected(cannot_write(destination));
    return {};
}

// Every path of the manifest joins below the destination without passing a link.
std::expected<void, BackupError> check_destination_paths(const fs::path& destination, const VersionManifest& manifest) {
    // A missing destination is a valid case, created later by a rename, so its own path is checked
    // only when something is there. The paths of the entries are checked either way.
    if (look_at(destination) != Look::Missing) TRY_VOID(check_no_links_on_path(destination, destination));
    for (const ManifestEntry& entry : manifest.entries) {
        if (!validate_manifest_path(entry.relative_path))
            return std::unexpected(BackupError::of(Code::ArchiveTampered));
        TRY_VOID(check_no_links_on_path(joined_stored_path(destination, entry.relative_path), destination));
    }
    return {};
}

// The second pass: every chunk read, every file staged and held against the manifest.
std::expected<VersionManifest, BackupError> stage_payload(const fs::path& archive, const ArchivePrefix& prefix,
                                                          const ArchiveKeys& keys, const fs::path& payload,
                                                          const fs::path& destination) {
    // The archive is opened afresh, so nothing depends on where the prefix pass stopped reading.
    // The descriptor has to outlive `input`, which reads through it.
    const auto fd = file_ops::open_file(archive, O_RDONLY | O_CLOEXEC);
    if (!fd) return std::unexpected(BackupError::of(Code::CannotReadArchive));
    BufferedFileInput input(fd->get());
    // These bytes were parsed by read_prefix already and are read again just to move past them:
    // with 300 header bytes, 316 are skipped and the payload starts at offset 316. A shorter read
    // means the file no longer holds what the first pass saw.
    std::vector<std::uint8_t> skipped(16 + prefix.header_bytes.size());
    if (input.read_exact(skipped) != ArchiveInput::Read::Full)
        return std::unexpected(BackupError::of(Code::CannotReadArchive));
    PayloadSink sink(payload, destination);
    VersionManifest manifest = TRY(read_archive_payload(input, prefix.header, keys, sink));
    // The manifest is known only after the payload has been read, so its paths are checked here.
    // The destination is still untouched, and a refused path costs nothing but the working
    // folders.
    TRY_VOID(check_destination_paths(destination, manifest));
    TRY_VOID(settle_payload(payload, manifest, destination));
    return manifest;
}

std::expected<ArchivePrefix, BackupError> read_prefix(const fs::path& archive) {
    const auto fd = file_ops::open_file(archive, O_RDONLY | O_CLOEXEC);
    if (!fd) return std::unexpected(BackupError::of(Code::CannotReadArchive));
    BufferedFileInput input(fd->get());
    return read_archive_prefix(input);
}

// `restored` equals `entry_count` because this is reached only after the whole payload was renamed
// or every entry was placed; a partial import ends in an error instead.
ImportArchiveReport report_of(const VersionManifest& manifest) {
    return {.version_id = manifest.version_id,
            .plan_id = manifest.plan_id,
            .entry_count = manifest.entries.size(),
            .restored = manifest.entries.size(),
            .content_bytes = manifest.total_bytes};
}

// What the placement did, in order, so that it can be undone.
struct Placement {
    // One original that was moved away: `target` is where it belongs and `slot` is where it waits.
    struct Aside {
        fs::path target;
        fs::path slot;
        // Starts as the identity of the staged file and is replaced when the move turned out to be
        // a copy. The undo deletes what is at the target only if it still matches.
        std::optional<FileIdentity> placed{};  // the file put at the target
    };
    // Holds every file put in place, including those that also have an Aside. The undo skips the
    // ones whose original has already been returned.
    struct Placed {
        fs::path target;
        std::optional<FileIdentity> identity{};
    };
    OpenFolder destination;
    OpenFolder recovery;
    std::vector<Aside> journal{};
    std::vector<Placed> placed{};
    // Folders made by this run, outermost first, so walking it backwards reaches the children
    // before their parents.
    std::vector<fs::path> created{};
    std::uint64_t next_slot = 0;
};

// The result is appended to another message, so it is empty when neither folder is left.
std::string residue_suffix(bool payload_left, bool recovery_left, const fs::path& payload, const fs::path& recovery) {
    if (payload_left && recovery_left)
        return archive_text("cleanupStillRemainsIn3",
                            {{"firstLabel", label(payload)}, {"secondLabel", label(recovery)}});
    if (payload_left) return archive_text("cleanupStillRemainsIn", {{"firstLabel", label(payload)}});
    if (recovery_left) return archive_text("cleanupStillRemainsIn2", {{"secondLabel", label(recovery)}});
    return {};
}

// The journal of originals still waiting in the recovery folder, for the user.
BackupError write_recovery_journal(const Placement& placement, const fs::path& destination, const fs::path& payload,
                                   const fs::path& recovery) {
    // Called when an original could not go back to its place. It writes recovery.json, which maps
    // each occupied slot to its path in the destination, and picks the message that fits what is
    // left on disk.
    json::Value entries = json::Value::array();
    bool complete = true;
    for (const Placement::Aside& aside : placement.journal) {
        const Look look = look_at(aside.slot);
        // An empty slot means this original is already back in its place, so it has no line in the
        // map.
        if (look == Look::Missing) continue;
        // An unreadable slot may still hold an original. The map could not be relied on then, so
        // none is written and the message says so; the recovery folder stays in either case.
        if (look == Look::Unreadable) complete = false;
        const fs::path relative = aside.target.lexically_relative(destination);
        if (relative.empty() || *relative.begin() == "..") complete = false;
        entries.push_back(json::Value::object(
            {{"slot", aside.slot.filename().string()}, {"relativePath", relative.generic_string()}}));
        if (entries.size() >= archive_max_entries) break;
    }
    // No slot is occupied and none is in doubt, so nothing of the user's is in the recovery folder
    // and both folders can go.
    if (entries.empty() && complete) {
        auto removed = remove_import_folders(payload, recovery);
        if (!removed) return std::move(removed).error();
        return not_possible(archive_text("restoreIncompleteNoRetained", {{"label", label(destination)}}));
    }
    bool written = false;
    if (complete) {
        const json::Value journal = json::Value::object({{"destination", label(destination)}, {"entries", entries}});
        const auto text = json::write_pretty(journal, 2);
        auto fd = file_ops::open_file(recovery / "recovery.json", O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                                      0666);
        written = text && fd && file_ops::write_all(fd->get(), *text) && file_ops::close_file(*fd);
    }
    // The payload holds only copies of archive content and can be dropped. The recovery folder is
    // kept from here on, because it holds the only copy of the waiting originals.
    const bool payload_left = !remove_tree(payload);
    if (written)
        return not_possible(payload_left
                                ? archive_text("restorationFailedOriginalsAre2",
                                               {{"recoveryLabel", label(recovery)}, {"payloadLabel", label(payload)}})
                                : archive_text("restorationFailedOriginalsAre", {{"label", label(recovery)}}));
    return not_possible(payload_left ? archive_text("restorationFailedAndMap2", {{"recoveryLabel", label(recovery)},
                                                                                 {"payloadLabel", label(payload)}})
                                     : archive_text("restorationFailedAndMap", {{"label", label(recovery)}}));
}

// Undoes a placement in three passes, each from last to first: originals go back, placed files
// that replaced nothing are deleted, and folders made here are removed. `failure` is returned
// unchanged only if all of that worked and both working folders are gone; otherwise the answer
// says what is left.
BackupError roll_back_import(const Placement& placement, const fs::path& destination, const fs::path& payload,
                             const fs::path& recovery, BackupError failure) {
    std::set<fs::path> returned;
    for (auto aside = placement.journal.rbegin(); aside != placement.journal.rend(); ++aside) {
        const Look there = look_at(aside->target);
        // The target must be free first, as the move back never replaces. If someone has put
        // another file there since, its identity differs, it is left alone, and the original stays
        // in its slot.
        const bool cleared =
            there == Look::Missing || remove_if_still(placement.destination, aside->target, aside->placed);
        // Stops at the first original that cannot be returned. The ones not reached are still in
        // their slots, and write_recovery_journal lists them together with this one.
        if (!cleared || !move_between(placement.recovery, aside->slot, placement.destination, aside->target))
            return write_recovery_journal(placement, destination, payload, recovery);
        // Remembered for the next pass: the target now holds the original, whose identity is not
        // that of the placed file, so without this the pass would report a leftover.
        returned.insert(aside->target);
    }
    for (auto placed = placement.placed.rbegin(); placed != placement.placed.rend(); ++placed) {
        if (returned.contains(placed->target) || look_at(placed->target) == Look::Missing ||
            remove_if_still(placement.destination, placed->target, placed->identity))
            continue;
        // All originals are back by now, so the recovery folder can be removed even though a
        // placed file could not be.
        const bool payload_left = !remove_tree(payload);
        const bool recovery_left = !remove_tree(recovery);
        return not_possible(archive_text("restoreIncompleteOriginalsRestored", {{"label", label(placed->target)}}) +
                            residue_suffix(payload_left, recovery_left, payload, recovery));
    }
    std::optional<fs::path> first_left;
    std::uint64_t more_left = 0;
    for (auto created = placement.created.rbegin(); created != placement.created.rend(); ++created) {
        // A folder that has gained foreign content is not empty, so it stays and is counted. With
        // three folders left, the message names the first one met and gives 2 as the number of
        // others.
        if (remove_below(placement.destination, *created, AT_REMOVEDIR)) continue;
        if (first_left) ++more_left;
        else first_left = *created;
    }
    const bool payload_left = !remove_tree(payload);
    const bool recovery_left = !remove_tree(recovery);
    if (first_left) {
        std::string detail = archive_text("restoreIncompleteOriginalsRestored", {{"label", label(*first_left)}});
        if (more_left > 0) detail += archive_text("moreFoldersToClean", {{"additional", std::to_string(more_left)}});
        return not_possible(detail + residue_suffix(payload_left, recovery_left, payload, recovery));
    }
    if (payload_left && recovery_left)
        return not_possible(
            archive_text("cleanupRemainsInAnd", {{"firstLabel", label(payload)}, {"secondLabel", label(recovery)}}));
    if (payload_left || recovery_left)
        return not_possible(
            archive_text("cleanupRemainsInNext", {{"label", label(payload_left ? payload : recovery)}}));
    return failure;
}

// The missing folders between the destination and the target at a checked stored path below
// it, created outermost first.
std::expected<void, BackupError> create_parents(const fs::path& destination, const fs::path& target,
                                                Placement& placement) {
    // Collected from the target upwards: for the destination /d and the target /d/a/b/f.txt with
    // neither folder there, the list is /d/a/b, /d/a. The second loop reads it backwards, so /d/a
    // exists before /d/a/b is made in it.
    std::vector<fs::path> missing;
    for (fs::path folder = target.parent_path(); folder != destination; folder = folder.parent_path()) {
        // Reaching the top without meeting the destination means the target is not below it.
        // Without this test the loop would never end, since the root is its own parent.
        if (folder == folder.parent_path()) return std::unexpected(BackupError::of(Code::ArchiveTampered));
        const Look look = look_at(folder);
        if (look == Look::Missing) missing.push_back(folder);
        else if (look == Look::Link) return std::unexpected(link_in_path());
        else if (look != Look::Folder) return std::unexpected(cannot_write(destination));
    }
    for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
        const auto parent = open_parent_below(placement.destination, *folder);
        if (parent && ::mkdirat(parent->get(), folder->filename().c_str(), 0700) == 0) {
            // Only folders made here are recorded, so the undo does not touch one that was there
            // before.
            placement.created.push_back(*folder);
            continue;
        }
        // EEXIST means the folder appeared after the look. A real folder is accepted, but it is
        // not recorded, so the undo leaves it in place.
        if (errno != EEXIST || look_at(*folder) != Look::Folder) return std::unexpected(cannot_write(destination));
    }
    return {};
}

// One staged file into its place; an original there is moved to the next slot first, once
// the journal on disk says where it belongs.
std::expected<void, BackupError> place_entry(const fs::path& destination, const fs::path& payload,
                                             const fs::path& recovery, const ManifestEntry& entry,
                                             PlacementJournal& journal, Placement& placement) {
    // Checked again because apply_import can be called with a manifest that did not pass through
    // stage_payload.
    if (!validate_manifest_path(entry.relative_path)) return std::unexpected(BackupError::of(Code::ArchiveTampered));
    const fs::path staged = joined_stored_path(payload, entry.relative_path);
    const fs::path target = joined_stored_path(destination, entry.relative_path);
    TRY_VOID(create_parents(destination, target, placement));
    TRY_VOID(check_no_links_on_path(target, destination));
    // The staged file keeps its inode through the rename into place; a copy across volumes
    // gets another, which the journal then learns.
    const auto staged_identity = identity_at(AT_FDCWD, staged.native());
    // The identity has to be read before the move, when the staged name still exists. This also
    // stops an entry whose staged file is missing before any original is moved for it.
    if (!staged_identity) return std::unexpected(cannot_write(destination));
    bool original_aside = false;
    switch (look_at(target)) {
        case Look::Missing: break;
        case Look::Link:
            return std::unexpected(BackupError::of(Code::UnsafeManifestPath, archive_text("andLinkAndNever")));
        case Look::File: {
            // Slot 0 is named 000000.orig and slot 12 is 000012.orig; from 1000000 on the name
            // just grows longer.
            const fs::path slot = recovery / fmt::format("{:06}.orig", placement.next_slot);
            placement.next_slot = placement.next_slot == UINT64_MAX ? UINT64_MAX : placement.next_slot + 1;
            // The record comes first on purpose. A process killed between the two leaves a journal
            // line for an empty slot, which the repair skips; the other order could leave an
            // original in a slot with nothing to say where it belongs.
            if (!journal.record(entry.relative_path, slot.filename().native(), *staged_identity) ||
                !move_between(placement.destination, target, placement.recovery, slot))
                return std::unexpected(cannot_write(destination));
            // Added only after the move succeeded. If placing the new file then fails, the undo
            // finds the target missing and simply returns the original.
            placement.journal.push_back({target, slot, staged_identity});
            original_aside = true;
            break;
        }
        // A folder where the archive has a file is refused; it is neither merged nor moved aside.
        case Look::Folder:
        case Look::Unreadable: return std::unexpected(cannot_write(destination));
    }
    // Never over a file that appeared since the look.
    if (!move_into(staged, placement.destination, target)) return std::unexpected(cannot_write(destination));
    const auto folder = open_parent_below(placement.destination, target);
    const auto placed = folder ? identity_at(folder->get(), target.filename().native()) : std::nullopt;
    // Recorded before the steps that can still fail, so that the undo knows about this file. An
    // identity that could not be read stays empty, and the undo then refuses to delete the file.
    placement.placed.push_back({target, placed});
    // The same identity means a plain rename, which kept the date and matches what the journal
    // already says.
    if (placed == staged_identity) return {};
    // A copy across volumes is a new file: it takes the archive's date too.
    if (!folder || !keep_modified(folder->get(), target.filename().native(), entry.modified_ms))
        return std::unexpected(cannot_write(destination));
    // Without an original there is no journal line whose identity would need correcting.
    if (!original_aside) return {};
    // The copy in memory is corrected before the one on disk, so if the journal write fails, the
    // undo in this run still recognises the file.
    placement.journal.back().placed = placed;
    if (!placed || !journal.record_placed_as(*placed)) return std::unexpected(cannot_write(destination));
    return {};
}

// A destination that does not exist yet becomes the payload folder in one rename.
std::expected<ImportArchiveReport, BackupError> import_into_new_folder(const fs::path& destination,
                                                                       const fs::path& payload,
                                                                       const fs::path& recovery,
                                                                       const VersionManifest& manifest) {
    const fs::path parent = destination.parent_path();
    if (parent.empty() || parent == destination)
        return std::unexpected(after_removing(payload, recovery, cannot_write(destination)));
    // Time has passed since import_portable_archive made this check, and apply_import can also be
    // entered without it.
    if (auto checked = check_destination_parent(parent, destination); !checked)
        return std::unexpected(after_removing(payload, recovery, std::move(checked).error()));
    // If something has appeared at the destination since the look, the rename fails and leaves it
    // alone; the payload still has its old name and is removed by after_removing.
    if (!file_ops::rename_no_replace(payload, destination))
        return std::unexpected(after_removing(payload, recovery, cannot_write(destination)));
    // The new name is made durable before the import counts as done.
    (void)file_ops::sync_folder(parent);
    // The payload folder is the destination now, so just the recovery folder remains. A failure
    // here is returned as an error although the import is complete, and the message says both.
    if (!remove_tree(recovery))
        return std::unexpected(not_possible(archive_text(
            "importWasCompletedIn", {{"destLabel", label(destination)}, {"residueLabel", label(recovery)}})));
    return report_of(manifest);
}

// The working folders made, the payload staged, then placed.
std::expected<ImportArchiveReport, BackupError> import_through(const fs::path& archive, const ArchivePrefix& prefix,
                                                               const ArchiveKeys& keys, const fs::path& destination,
                                                               const fs::path& payload, const fs::path& recovery) {
    // mkdir fails if the name exists, so the run never works in a folder that already holds
    // something.
    if (::mkdir(payload.c_str(), 0700) != 0) return std::unexpected(cannot_write(destination));
    if (::mkdir(recovery.c_str(), 0700) != 0) {
        if (auto removed = remove_import_folder(payload); !removed) return std::unexpected(std::move(removed).error());
        return std::unexpected(cannot_write(destination));
    }
    // Created before staging, so a process killed while staging leaves a recovery folder holding
    // just its journal, a case that repair_interrupted_imports clears away.
    auto journal = PlacementJournal::create(recovery, destination);
    if (!journal) return std::unexpected(after_removing(payload, recovery, cannot_write(destination)));
    auto manifest = stage_payload(archive, prefix, keys, payload, destination);
    if (!manifest) return std::unexpected(after_removing(payload, recovery, std::move(manifest).error()));
    // From here on apply_import takes care of both working folders, on success and on failure.
    return apply_import(destination, payload, recovery, *manifest, *journal);
}

bool holds_only_its_journal(const fs::path& recovery) {
    std::error_code unlisted;
    for (fs::directory_iterator it(recovery, unlisted); !unlisted && it != fs::directory_iterator();
         it.increment(unlisted))
        if (it->path().filename() != placement_journal_name) return false;
    // A listing error ends the loop just as the natural end does, so it is tested again here. A
    // folder that could not be read in full counts as holding something else and is kept.
    return !unlisted;
}

}  // namespace

// For a caller that has the payload staged already: starts a journal in the recovery folder, then
// does the same work.
std::expected<ImportArchiveReport, BackupError> apply_import(const fs::path& destination, const fs::path& payload,
                                                             const fs::path& recovery,
                                                             const VersionManifest& manifest) {
    auto journal = PlacementJournal::create(recovery, destination);
    if (!journal) return std::unexpected(after_removing(payload, recovery, cannot_write(destination)));
    return apply_import(destination, payload, recovery, manifest, *journal);
}

// Uses up both working folders: they are removed on success and after a clean undo, and the
// recovery folder is kept only while it holds originals or cannot be deleted. The journal must
// belong to the same recovery folder, as slots are recorded in it by name alone.
std::expected<ImportArchiveReport, BackupError> apply_import(const fs::path& destination, const fs::path& payload,
                                                             const fs::path& recovery, const VersionManifest& manifest,
                                                             PlacementJournal& journal) {
    const Look look = look_at(destination);
    if (look == Look::Missing) return import_into_new_folder(destination, payload, recovery, manifest);
    if (look == Look::Link)
        return std::unexpected(after_removing(
            payload, recovery, BackupError::of(Code::UnsafeManifestPath, archive_text("destinationFolderAndLink"))));
    if (look != Look::Folder || !file_ops::create_folders(recovery))
        return std::unexpected(after_removing(payload, recovery, cannot_write(destination)));

    // Pointers are sorted instead of entries, leaving the caller's manifest as it is. They point
    // into manifest.entries, which must not change while the loop runs.
    std::vector<const ManifestEntry*> order;
    for (const ManifestEntry& entry : manifest.entries) order.push_back(&entry);
    std::ranges::stable_sort(order, {},
                             [](const ManifestEntry* entry) { return std::string_view(entry->relative_path); });
    auto destination_folder = open_folder(destination);
    auto recovery_folder = open_folder(recovery);
    if (!destination_folder || !recovery_folder)
        return std::unexpected(after_removing(payload, recovery, cannot_write(destination)));
    Placement placement{.destination = std::move(*destination_folder), .recovery = std::move(*recovery_folder)};
    for (const ManifestEntry* entry : order)
        if (auto placed = place_entry(destination, payload, recovery, *entry, journal, placement); !placed) {
            // The undo runs while the journal is still on disk, so a process killed in the middle
            // of it can be finished by the next repair. Only afterwards is the journal removed.
            BackupError failure =
                roll_back_import(placement, destination, payload, recovery, std::move(placed).error());
            // What still waits is told by recovery.json and this answer; nothing is undone again.
            (void)file_ops::remove_file(recovery / placement_journal_name);
            return std::unexpected(std::move(failure));
        }

    // Every file is in place, and on the disk before the journal says so: the originals are
    // superseded before anything is removed.
    if (!file_ops::sync_file_system(placement.destination.fd.get())) {
        BackupError failure = roll_back_import(placement, destination, payload, recovery, cannot_write(destination));
        (void)file_ops::remove_file(recovery / placement_journal_name);
        return std::unexpected(std::move(failure));
    }
    (void)journal.record_placed();
    // Removing the recovery folder deletes the originals for good. If a folder cannot be removed,
    // the answer is an error saying that the import itself was completed.
    const bool payload_left = !remove_tree(payload);
    const bool recovery_left = !remove_tree(recovery);
    if (payload_left && recovery_left)
        return std::unexpected(not_possible(archive_text(
            "importWasCompletedIn2",
            {{"destLabel", label(destination)}, {"firstLabel", label(payload)}, {"secondLabel", label(recovery)}})));
    if (payload_left || recovery_left)
        return std::unexpected(not_possible(archive_text(
            "importWasCompletedIn",
            {{"destLabel", label(destination)}, {"residueLabel", label(payload_left ? payload : recovery)}})));
    return report_of(manifest);
}

// Finishes what killed imports left beside `folder`. A journal marked as placed, or one that never
// moved an original, needs only a cleanup and adds no outcome; one with originals in slots is
// undone through roll_back_import, and the result is returned and logged.
std::vector<BackupError> repair_interrupted_imports(const fs::path& folder, const fs::path& notes) {
    std::vector<BackupError> outcomes;
    for (const LeftJournal& left : find_left_journals(folder, tokens_beside(read_import_notes(notes), folder))) {
        // Acted on once: its note goes with it.
        const fs::path note = notes / recovery_token_of(left.recovery);
        // Placed whole, or killed before an original moved: only the working folders remain.
        // A recovery folder holding files its journal does not name is left to the person.
        if (left.placed || (left.asides.empty() && holds_only_its_journal(left.recovery))) {
            (void)remove_import_folders(payload_of(left.recovery), left.recovery);
            (void)file_ops::remove_file(note);
            continue;
        }
        auto destination_folder = open_folder(left.destination);
        auto recovery_folder = open_folder(left.recovery);
        // Skipped without touching anything, note included, when a folder cannot be opened or the
        // recovery folder holds files the journal does not name.
        if (left.asides.empty() || !destination_folder || !recovery_folder) continue;
        Placement placement{.destination = std::move(*destination_folder), .recovery = std::move(*recovery_folder)};
        for (const LeftJournal::Aside& aside : left.asides) {
            // An original whose slot is empty is in its place: it had not moved yet.
            if (!validate_manifest_path(aside.relative_path) || !validate_manifest_path(aside.slot)) continue;
            const fs::path target = joined_stored_path(left.destination, aside.relative_path);
            const fs::path slot = joined_stored_path(left.recovery, aside.slot);
            if (look_at(slot) != Look::File || !check_no_links_on_path(target, left.destination)) continue;
            // The identity from the journal lets the undo delete the half-imported file at the
            // target, but not one that someone has saved there since.
            placement.journal.push_back({target, slot, aside.placed});
        }
        // `placed` and `created` stay empty here, so roll_back_import just returns the originals
        // and clears the working folders. The failure passed in is what it answers when all of
        // that works, so an outcome is reported even after a full undo.
        outcomes.push_back(roll_back_import(
            placement, left.destination, payload_of(left.recovery), left.recovery,
            not_possible(archive_text("restoreIncompleteOriginalsRestored", {{"label", label(left.destination)}}))));
        (void)file_ops::remove_file(left.recovery / placement_journal_name);
        (void)file_ops::remove_file(note);
        log_warn("backup: an interrupted archive import was undone: {}", render(outcomes.back().message()));
    }
    return outcomes;
}

// Goes through the notes to find the folders where an import was running, so a repair can start
// without knowing any destination.
std::vector<BackupError> repair_noted_imports(const fs::path& notes) {
    std::vector<BackupError> outcomes;
    std::set<fs::path> repaired;
    for (const ImportNote& note : read_import_notes(notes)) {
        // Several notes can name the same folder, and one repair covers all journals there, so
        // each folder is handled once. Normalising makes /a/./b and /a/b the same entry. A note
        // that names no folder is just removed.
        if (!note.beside.empty() && repaired.insert(note.beside.lexically_normal()).second)
            for (BackupError& outcome : repair_interrupted_imports(note.beside, notes))
                outcomes.push_back(std::move(outcome));
        (void)file_ops::remove_file(note.note);
    }
    return outcomes;
}

// The prefix, the header limits, the keys and the destination's parent are all checked before a
// folder is made, so a failure in any of them leaves nothing of this import to clean up.
std::expected<ImportArchiveReport, BackupError> import_portable_archive(const fs::path& archive,
                                                                        const fs::path& destination,
                                                                        std::string_view passphrase,
                                                                        const fs::path& notes, RandomSource& random) {
    const ArchivePrefix prefix = TRY(read_prefix(archive));
    TRY_VOID(check_header_limits(prefix.header));
    const ArchiveKeys keys = TRY(prepare_archive_keys(prefix, passphrase));
    const fs::path parent = destination.parent_path();
    // A bare name such as "x" has an empty parent and "/" is its own parent; neither offers a
    // folder beside the destination for the working folders.
    if (parent.empty() || parent == destination) return std::unexpected(cannot_write(destination));
    TRY_VOID(check_destination_parent(parent, destination));
    // Runs before the new import looks at the destination, so originals left in slots by an
    // earlier run are put back first and the new files are placed over that state.
    const std::vector<BackupError> repairs = repair_interrupted_imports(parent, notes);

    std::array<std::uint8_t, 16> token{};
    if (!random.fill(token)) return std::unexpected(cannot_write(destination));
    // The 16 bytes become 32 hex digits. The payload, the recovery folder and the note all carry
    // this token, which is how a repair matches them to each other.
    const std::string stem = ".zelvo-import-" + hex_lower(token);
    // Both folders share the destination's parent, so when the destination does not exist yet, the
    // payload can become it by a single rename.
    const fs::path payload = parent / (stem + ".payload");
    const fs::path recovery = parent / (stem + ".recovery");
    // The next start undoes what a killed import leaves, beside the folder the note names.
    std::optional<fs::path> note;
    // Written before the working folders are made, so there is no moment when they exist
    // unannounced. The note is optional: with no notes folder, or if writing fails, the import
    // goes on without it.
    if (auto written =
            notes.empty() ? std::unexpected(std::error_code()) : write_import_note(notes, hex_lower(token), parent))
        note = std::move(*written);
    auto imported = import_through(archive, prefix, keys, destination, payload, recovery);
    // Removed on success and on failure alike, since import_through has already cleaned up or
    // reported what is left. Only a process killed before this line leaves a note for the next
    // repair.
    if (note) (void)file_ops::remove_file(*note);
    // The outcomes of earlier repairs travel in the report of a successful import; a failed one
    // returns its own error alone.
    if (imported)
        for (const BackupError& repair : repairs) imported->repairs.push_back(render(repair.message()));
    return imported;
}

}  // namespace zelvo::apps::backup
