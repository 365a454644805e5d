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
// path that is absolute or climbs with "..", and for a name holding a control character (a
// NUL byte would end the name the kernel reads: "..\0" is ".."); operation_not_permitted for
// a path outside its folder. The system calls go through the core's file operations, whose
// fault hook lets a test script EXDEV or ENOSPC.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

#include <sys/types.h>

#include "core/unique_fd.hpp"

namespace zelvo::apps {

enum class ReplaceExisting : bool { No, Yes };
enum class CreateMissing : bool { No, Yes };
// Whether a step makes its new names durable before it answers, or leaves that to a caller
// that flushes many at once.
enum class FlushFolder : bool { Now, Later };

// open(2) of a path as given (links followed), with O_CLOEXEC added.
[[nodiscard]] std::expected<UniqueFd, std::error_code> open_file(const std::filesystem::path& path, int flags,
                                                                 mode_t mode = 0);

// The part of `path` below `root`, compared by lexically normalised components (links are
// not resolved here; the walk above refuses them). "" when path is root.
[[nodiscard]] std::expected<std::filesystem::path, std::error_code> relative_below(const std::filesystem::path& root,
                                                                                   const std::filesystem::path& path);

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
// overwritten. With FlushFolder::Now the folder is flushed before it answers, so a name it
// reports in place survives a crash; a failed flush is reported with the file already in
// place. With Later the caller flushes the folder before it counts the file as in place. Across file
// systems the bytes of the regular file `file` (at most its size when opened) go to a
// staging file beside the target (created exclusively under a free name with the file's
// permission bits less the umask, flushed), which is
// renamed the same way and never left behind; the folder is then flushed whatever `flush`
// says, and `file` is deleted afterwards, and stays where it is when that fails.
[[nodiscard]] std::expected<void, std::error_code> publish_into(const std::filesystem::path& file,
                                                                const UniqueFd& folder, std::string_view name,
                                                                ReplaceExisting replace,
                                                                FlushFolder flush = FlushFolder::Now);

// At most `limit` bytes of `from` (read from its current offset; give the size fstat gave
// when it was opened) appended to `to`, then flushed to the disk.
[[nodiscard]] std::expected<void, std::error_code> copy_contents(const UniqueFd& from, const UniqueFd& to,
                                                                 std::uint64_t limit);

}  // namespace zelvo::apps
