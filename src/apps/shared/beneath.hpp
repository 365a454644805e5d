#pragma once
// Reaching files below a chosen folder without following links.
//
// A path handed in by the interface is checked as text against the app's folders, but a
// link planted inside such a folder would still carry a later open or rename somewhere
// else. So the final open walks from the folder one component at a time, each opened with
// O_NOFOLLOW relative to the one before: a link anywhere below the folder fails the walk
// (ELOOP or ENOTDIR) instead of being followed. The folder itself is trusted as given.
//
// Every function reports the failing system call's error; invalid_argument for a relative
// path that is absolute or climbs with "..", operation_not_permitted for a path outside
// its folder. Each asks the core's file-fault hook before its renames and copies, so a test
// can script EXDEV or ENOSPC.
#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

#include <sys/types.h>

#include "core/unique_fd.hpp"

namespace zelvo::apps {

enum class ReplaceExisting : bool { No, Yes };
enum class CreateMissing : bool { No, Yes };

// open(2) of a path as given (links followed), with O_CLOEXEC added.
[[nodiscard]] std::expected<UniqueFd, std::error_code> open_file(const std::filesystem::path& path, int flags,
                                                                 mode_t mode = 0);

// The part of `path` below `root`, compared by lexically normalised components (links are
// not resolved here; the walk above refuses them). "" when path is root.
[[nodiscard]] std::expected<std::filesystem::path, std::error_code> relative_below(
    const std::filesystem::path& root, const std::filesystem::path& path);

// The folder root/relative ("" is root itself). With CreateMissing::Yes every missing
// folder on the way is created, root and its parents included.
[[nodiscard]] std::expected<UniqueFd, std::error_code> open_folder_beneath(const std::filesystem::path& root,
                                                                           const std::filesystem::path& relative,
                                                                           CreateMissing create);

// The file root/relative, opened with `flags` (O_NOFOLLOW and O_CLOEXEC are added); its
// folders must exist.
[[nodiscard]] std::expected<UniqueFd, std::error_code> open_file_beneath(const std::filesystem::path& root,
                                                                         const std::filesystem::path& relative,
                                                                         int flags, mode_t mode = 0666);

// Moves `file` to `name` inside the open `folder` in one rename, so a link at `name` is
// replaced as a name, never followed. ReplaceExisting::No refuses an existing name with
// file_exists in the same step, so a file that appeared after a check is never
// overwritten. Across file systems the bytes go to a staging file beside the target
// (created exclusively, flushed), which is renamed the same way and never left behind;
// `file` is deleted afterwards, and stays where it is when that fails.
[[nodiscard]] std::expected<void, std::error_code> publish_into(const std::filesystem::path& file,
                                                                const UniqueFd& folder, std::string_view name,
                                                                ReplaceExisting replace);

// Every byte of `from` (read from its current offset) appended to `to`, then flushed to
// the disk.
[[nodiscard]] std::expected<void, std::error_code> copy_contents(const UniqueFd& from, const UniqueFd& to);

}  // namespace zelvo::apps
