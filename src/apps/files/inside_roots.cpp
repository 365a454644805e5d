/*
 * Confines file access to a list of root folders by walking down from a root without following
 * links, then working on names relative to the open folder. A path is first matched to a root,
 * then its parent folder is reached, and last the name itself is looked at. This exists in two
 * forms, one opening folders afresh and one reusing those held by KeptFolders. InsideRoots wraps
 * another executor and repeats the walk before its check, stage and commit, because the tree can
 * change between them. Errors are sorted so that callers can tell a link or an outside path from
 * an ordinary I/O failure.
 */
#include "apps/files/inside_roots.hpp"

#include <fcntl.h>

#include <cerrno>
#include <string>
#include <utility>

#include "apps/shared/beneath.hpp"
#include "core/file_ops.hpp"
#include "core/paths.hpp"
#include "core/result.hpp"
#include "services/handles/picker.hpp"

namespace zelvo::apps::files {
namespace {

BrowseError boundary_error(BrowseError::Code code, std::error_code io = {}) { return BrowseError{code, io}; }

// A component the walk could not enter without following a link is a link on the way (ELOOP,
// or ENOTDIR where O_DIRECTORY meets it).
BrowseError walk_failure(std::error_code error) {
    if (error == std::errc::too_many_symbolic_link_levels || error == std::errc::not_a_directory)
        return boundary_error(BrowseError::Code::Link);
    if (error == std::errc::operation_not_permitted || error == std::errc::invalid_argument)
        return boundary_error(BrowseError::Code::Outside);
    // Only Io carries the system's error code; the other codes leave `io` empty.
    return boundary_error(BrowseError::Code::Io, error);
}

std::expected<UniqueFd, BrowseError> open_below(const PlaceInRoots& place) {
    auto opened = open_folder_beneath(place.root, place.relative, CreateMissing::No);
    if (!opened) return std::unexpected(walk_failure(opened.error()));
    return std::move(*opened);
}

// What stands at `name` in the open folder now, not followed: nothing when the name is free.
std::expected<std::optional<struct stat>, BrowseError> entry_now(int folder, const std::string& name) {
    struct stat info {};
    // Looking up the name relative to the open folder avoids walking the path again, so a folder
    // renamed or replaced above it cannot lead the lookup elsewhere.
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return info;
    // Only ENOENT means the name is free. Any other failure, such as a denied access, says nothing
    // about it and must be passed on as an error.
    if (errno != ENOENT) return std::unexpected(boundary_error(BrowseError::Code::Io, file_ops::errno_code(errno)));
    return std::nullopt;
}

// The placed path split into its folder (below the root) and its name; Outside for the root itself.
std::expected<PlaceInRoots, BrowseError> folder_of(const PlaceInRoots& place) {
    // A trailing slash leaves no filename, so "a/b/" is refused like the root itself. "a/b.txt"
    // gives the folder "a", and "b.txt" an empty folder part, which stands for the root.
    if (place.relative.empty() || !place.relative.has_filename())
        return std::unexpected(boundary_error(BrowseError::Code::Outside));
    return PlaceInRoots{place.root, place.relative.parent_path()};
}

// reach_in_roots of a path already placed.
std::expected<EntryInRoots, BrowseError> reach_place(PlaceInRoots place) {
    const auto folder = TRY(folder_of(place));
    EntryInRoots entry{.root = place.root, .name = place.relative.filename().native()};
    // The entry owns this descriptor, so the parent folder stays open for as long as the caller
    // keeps the entry.
    entry.parent = TRY(open_below(folder));
    entry.now = TRY(entry_now(entry.parent.get(), entry.name));
    return entry;
}

// The same through kept folders.
std::expected<KeptEntryInRoots, BrowseError> reach_place(KeptFolders& folders, PlaceInRoots place) {
    const auto folder = TRY(folder_of(place));
    KeptEntryInRoots entry{.root = place.root, .name = place.relative.filename().native()};
    auto reached = folders.reach(folder.root, folder.relative, CreateMissing::No);
    if (!reached) return std::unexpected(walk_failure(reached.error()));
    // Only the descriptor's number is taken. The folder still belongs to `folders`, so the entry
    // must not be used after they let go of it.
    entry.parent = reached->get().get();
    auto now = folders.entry_at(reached->get(), entry.name);
    if (!now) return std::unexpected(boundary_error(BrowseError::Code::Io, now.error()));
    entry.now = std::move(*now);
    return entry;
}

// check_reachable, reaching with `reach`.
template <typename Reach>
std::expected<void, BrowseError> reachable_by(Reach reach, std::span<const std::filesystem::path> roots,
                                              const std::filesystem::path& path) {
    auto place = TRY(place_in_roots(roots, path));
    // The root has no name below itself, and folder_of would refuse it as Outside; here it counts
    // as reachable.
    if (place.relative.empty()) return {};
    const auto entry = TRY(reach(std::move(place)));
    // A free name passes, which lets a destination that does not exist yet be checked by the same
    // function.
    if (entry.now && S_ISLNK(entry.now->st_mode)) return std::unexpected(boundary_error(BrowseError::Code::Link));
    return {};
}

}  // namespace

// Both absolute (a relative root would hold every path); the part below the root is found in
// the same look as the root.
std::expected<PlaceInRoots, BrowseError> place_in_roots(std::span<const std::filesystem::path> roots,
                                                        const std::filesystem::path& path) {
    if (!is_absolute_path(path.native())) return std::unexpected(boundary_error(BrowseError::Code::Outside));
    for (const auto& root : roots) {
        if (!is_absolute_path(root.native())) continue;
        // The first root that holds the path wins, so order matters for nested roots: with /a
        // before /a/b, the path /a/b/c is placed as "b/c" below /a, and the walk then covers "b"
        // as well.
        if (auto relative = relative_below(root, path)) return PlaceInRoots{root, std::move(*relative)};
    }
    return std::unexpected(boundary_error(BrowseError::Code::Outside));
}

// Succeeds even when the name is free or is a link; the caller has to judge `now`.
std::expected<EntryInRoots, BrowseError> reach_in_roots(std::span<const std::filesystem::path> roots,
                                                        const std::filesystem::path& path) {
    return reach_place(TRY(place_in_roots(roots, path)));
}

std::expected<KeptEntryInRoots, BrowseError> reach_in_roots(KeptFolders& folders,
                                                            std::span<const std::filesystem::path> roots,
                                                            const std::filesystem::path& path) {
    return reach_place(folders, TRY(place_in_roots(roots, path)));
}

std::expected<UniqueFd, BrowseError> open_folder_in_roots(std::span<const std::filesystem::path> roots,
                                                          const std::filesystem::path& folder) {
    auto place = TRY(place_in_roots(roots, folder));
    if (place.relative.empty()) return open_below(place);
    const auto entry = TRY(reach_place(std::move(place)));
    if (!entry.now)
        return std::unexpected(
            boundary_error(BrowseError::Code::Io, std::make_error_code(std::errc::no_such_file_or_directory)));
    // Tested before the folder test, since a link is no folder either and would otherwise be
    // reported as NotFolder.
    if (S_ISLNK(entry.now->st_mode)) return std::unexpected(boundary_error(BrowseError::Code::Link));
    if (!S_ISDIR(entry.now->st_mode)) return std::unexpected(boundary_error(BrowseError::Code::NotFolder));
    // The name may have been replaced since it was looked at, so the open itself refuses links
    // again, and walk_failure reports one that appeared meanwhile as Link.
    auto opened = file_ops::open_at(entry.parent.get(), entry.name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (!opened) return std::unexpected(walk_failure(opened.error()));
    return std::move(*opened);
}

std::expected<file_ops::RegularFile, std::error_code> open_regular_in_roots(
    std::span<const std::filesystem::path> roots, const std::filesystem::path& path) {
    const auto entry = reach_in_roots(roots, path);
    // Callers of this function expect system codes, so the boundary errors are turned back into
    // the nearest errno, while Io passes on the code it already carries.
    if (!entry) {
        switch (entry.error().code) {
            case BrowseError::Code::Link: return std::unexpected(file_ops::errno_code(ELOOP));
            case BrowseError::Code::Outside: return std::unexpected(file_ops::errno_code(EPERM));
            case BrowseError::Code::NotFolder: return std::unexpected(file_ops::errno_code(ENOTDIR));
            case BrowseError::Code::Io: return std::unexpected(entry.error().io);
        }
    }
    // reach_in_roots lets a link at the name through; O_NOFOLLOW makes the open fail on it.
    return file_ops::open_regular(entry->parent.get(), entry->name, O_NOFOLLOW);
}

std::expected<void, BrowseError> check_reachable(std::span<const std::filesystem::path> roots,
                                                 const std::filesystem::path& path) {
    // The lambda picks the overload: reach_place has two, so its bare name could not be passed as
    // the template argument.
    return reachable_by([](PlaceInRoots place) { return reach_place(std::move(place)); }, roots, path);
}

std::expected<void, BrowseError> check_reachable(KeptFolders& folders, std::span<const std::filesystem::path> roots,
                                                 const std::filesystem::path& path) {
    return reachable_by([&folders](PlaceInRoots place) { return reach_place(folders, std::move(place)); }, roots, path);
}

// Device and inode together tell which file it is, as inode numbers repeat across devices; size
// and modification time tell whether it was rewritten. A file replaced by another of the same size
// and time still differs by its inode.
bool same_file_unchanged(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Descriptor 7 gives /proc/self/fd/7. The path means this folder only inside this process and
// while `folder` stays open, but it keeps leading there even if the folder is renamed.
std::filesystem::path path_of_open_folder(const UniqueFd& folder) {
    return std::filesystem::path("/proc/self/fd") / std::to_string(folder.get());
}

namespace {

// Link and Outside refuse; a name or folder that cannot be reached for another reason is
// left to the executor, which says what is missing in its own words.
std::expected<void, std::string> refuse_escape(KeptFolders& folders, std::span<const std::filesystem::path> roots,
                                               const std::filesystem::path& path) {
    auto reachable = check_reachable(folders, roots, path);
    if (reachable || reachable.error().code == BrowseError::Code::Io) return {};
    return std::unexpected(reachable.error().message());
}

}  // namespace

// The extra sources are checked again for each item, and a source or destination the item lacks is
// skipped.
std::expected<void, std::string> InsideRoots::refusal(const PlanItem& item, Reach reach) {
    if (item.source) TRY_VOID(refuse_escape(*folders_, roots_, *item.source));
    for (const auto& source : extra_sources_) TRY_VOID(refuse_escape(*folders_, roots_, source));
    if (item.destination && reach == Reach::SourcesAndDestination)
        TRY_VOID(refuse_escape(*folders_, roots_, *item.destination));
    return {};
}

std::expected<void, std::string> InsideRoots::check(const PlanItem& item) {
    const KeptFolders::Step step(*folders_);
    // Remembered for the stage that follows, which may then continue this step's folders.
    checked_item_ = item.id;
    TRY_VOID(refusal(item));
    return inner_.check(item);
}

// A stage writes only its temporary file: the destination waits for the commit's refusal.
std::expected<void, std::string> InsideRoots::stage(const PlanItem& item, const std::filesystem::path& temp) {
    // The exchange reads and clears the id at once, so one check serves one stage. After check of
    // item 5, a stage of item 5 continues; a second stage of item 5, or a stage of item 6, does
    // not.
    const auto continues = std::exchange(checked_item_, std::nullopt) == item.id ? KeptFolders::Continues::Yes
                                                                                 : KeptFolders::Continues::No;
    const KeptFolders::Step step(*folders_, continues);
    TRY_VOID(refusal(item, Reach::Sources));
    return inner_.stage(item, temp);
}

std::expected<void, std::string> InsideRoots::verify(const PlanItem& item, const std::filesystem::path& temp) {
    return inner_.verify(item, temp);
}

std::expected<void, std::string> InsideRoots::commit(const PlanItem& item, const std::filesystem::path& temp) {
    // Commit starts its own step and never continues an earlier one, so the refusal below belongs
    // to the moment just before the change.
    checked_item_.reset();
    const KeptFolders::Step step(*folders_);
    TRY_VOID(refusal(item));
    // The item is const, so the root is set on a copy. inner_ thereby learns which root the
    // destination was placed in, by the same first-match rule as the refusal above.
    PlanItem anchored = item;
    if (item.destination) {
        auto place = place_in_roots(roots_, *item.destination);
        if (!place) return std::unexpected(place.error().message());
        anchored.destination_root = place->root;
    }
    return inner_.commit(anchored, temp);
}

}  // namespace zelvo::apps::files
