#pragma once
// Reaching what the files app touches inside the chosen base folders.
//
// Handles and plans carry paths as text, and text says nothing about a link planted on the
// way after it was checked. So every command and worker reaches its folders and files from
// the base folder that holds the path, one component at a time with no link followed
// (apps/shared/beneath.hpp): a link anywhere below a base folder, there before a handle was
// issued or swapped in later, fails the walk with Link instead of leading out. The base
// folders themselves are trusted as the user picked them.
#include <sys/stat.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "apps/files/browse.hpp"
#include "apps/shared/beneath.hpp"
#include "apps/shared/plans.hpp"
#include "core/file_ops.hpp"
#include "core/unique_fd.hpp"

namespace zelvo::apps::files {

// The base folder holding `path` (the first, in the given order) and the part below it ("" for
// the base folder itself); compared as text. Outside when none holds it.
struct PlaceInRoots {
    std::filesystem::path root;
    std::filesystem::path relative;
};
[[nodiscard]] std::expected<PlaceInRoots, BrowseError> place_in_roots(std::span<const std::filesystem::path> roots,
                                                                      const std::filesystem::path& path);

// The folder, walked to from its base folder; Link for a link on the way or at the folder,
// NotFolder for something else at its name.
[[nodiscard]] std::expected<UniqueFd, BrowseError> open_folder_in_roots(std::span<const std::filesystem::path> roots,
                                                                        const std::filesystem::path& folder);

// The folder holding `path` (below a base folder, never one itself), walked to as above, and
// the name of `path` in it, with what stands at that name now (not followed): nothing when
// the name is free.
struct EntryInRoots {
    std::filesystem::path root{};
    UniqueFd parent{};
    std::string name{};
    std::optional<struct stat> now{};
};
[[nodiscard]] std::expected<EntryInRoots, BrowseError> reach_in_roots(std::span<const std::filesystem::path> roots,
                                                                      const std::filesystem::path& path);

// reach_in_roots through `folders`, which keeps the folders it walks to for the next reach
// (KeptFolders): the same answers at the moment of the reach, `parent` the keeper's descriptor,
// valid until its next reach.
struct KeptEntryInRoots {
    std::filesystem::path root{};
    int parent = -1;
    std::string name{};
    std::optional<struct stat> now{};
};
[[nodiscard]] std::expected<KeptEntryInRoots, BrowseError> reach_in_roots(KeptFolders& folders,
                                                                          std::span<const std::filesystem::path> roots,
                                                                          const std::filesystem::path& path);

// The regular file at `path`, reached as above and opened in its folder without following a
// link: too_many_symbolic_link_levels for a link on the way or at it, operation_not_permitted
// outside the base folders, else the open's own error.
[[nodiscard]] std::expected<file_ops::RegularFile, std::error_code> open_regular_in_roots(
    std::span<const std::filesystem::path> roots, const std::filesystem::path& path);

// `path` reached as above, and not a link itself (a free name passes). The check every
// handle passes when issued and again when a command resolves it.
[[nodiscard]] std::expected<void, BrowseError> check_reachable(std::span<const std::filesystem::path> roots,
                                                               const std::filesystem::path& path);
// The same through `folders` (KeptFolders).
[[nodiscard]] std::expected<void, BrowseError> check_reachable(KeptFolders& folders,
                                                               std::span<const std::filesystem::path> roots,
                                                               const std::filesystem::path& path);

// Whether two stats describe the same file unchanged: device, inode, size and modification time.
[[nodiscard]] bool same_file_unchanged(const struct stat& a, const struct stat& b);

// A name under which the open folder is reached by path while its descriptor lives, whatever
// is later renamed or linked at the folder's own name ("/proc/self/fd/N").
[[nodiscard]] std::filesystem::path path_of_open_folder(const UniqueFd& folder);

// Runs another executor's items only inside the base folders. Before each check, stage and
// commit, the item's source and the extra sources (a compress plan's files) are reached from
// their base folder and refused when a link stands on the way or at them, or when they lie
// outside; so is the item's destination before each check and commit (a folder still
// missing on its way is left to the executor). The commit publishes beneath the
// destination's base folder itself, so a folder swapped for a link after the check fails
// the walk instead of leading out. The folders on the way are kept open from one reach to the
// next and confirmed in place at each (KeptFolders), so a folder swapped for a link or moved
// away between two items, or between an item's check and its commit, is refused as on a
// first walk. A stage that follows its item's check at once goes on from what that check
// found (KeptFolders::Continues): nothing ran in between but the making of its temporary file.
class InsideRoots final : public PlanExecutor {
public:
    // `folders`, when given, is the one the inner executor reaches through: then each step of
    // an item confirms a folder once for both (KeptFolders::Step).
    InsideRoots(PlanExecutor& inner, std::vector<std::filesystem::path> roots,
                std::vector<std::filesystem::path> extra_sources = {}, KeptFolders* folders = nullptr)
        : inner_(inner),
          roots_(std::move(roots)),
          extra_sources_(std::move(extra_sources)),
          folders_(folders != nullptr ? folders : &own_folders_) {}

    [[nodiscard]] std::expected<void, std::string> check(const PlanItem& item) override;
    void adopt_temp(const PlanItem& item, UniqueFd file) override { inner_.adopt_temp(item, std::move(file)); }
    [[nodiscard]] std::expected<void, std::string> stage(const PlanItem& item,
                                                         const std::filesystem::path& temp) override;
    [[nodiscard]] std::expected<void, std::string> verify(const PlanItem& item,
                                                          const std::filesystem::path& temp) override;
    [[nodiscard]] std::expected<void, std::string> commit(const PlanItem& item,
                                                          const std::filesystem::path& temp) override;
    [[nodiscard]] bool commit_moves_temp() const override { return inner_.commit_moves_temp(); }
    [[nodiscard]] bool batches_flushes() const override { return inner_.batches_flushes(); }
    [[nodiscard]] std::size_t flush_batch_items() const override { return inner_.flush_batch_items(); }
    [[nodiscard]] std::uint64_t flush_batch_bytes() const override { return inner_.flush_batch_bytes(); }
    [[nodiscard]] std::expected<void, std::string> flush(const std::filesystem::path& temp_folder) override {
        return inner_.flush(temp_folder);
    }
    [[nodiscard]] std::expected<void, std::string> settle(const PlanItem& item) override { return inner_.settle(item); }

private:
    enum class Reach : bool { Sources, SourcesAndDestination };
    [[nodiscard]] std::expected<void, std::string> refusal(const PlanItem& item,
                                                           Reach reach = Reach::SourcesAndDestination);

    PlanExecutor& inner_;
    std::vector<std::filesystem::path> roots_;
    std::vector<std::filesystem::path> extra_sources_;
    KeptFolders own_folders_;
    KeptFolders* folders_;
    std::optional<std::uint64_t> checked_item_;  // the item whose check was the last step
};

}  // namespace zelvo::apps::files
