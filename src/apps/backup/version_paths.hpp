#pragma once
// Where a plan's versions lie and the rules every path into them passes.
//
// Under a plan's destination folder: zelvo-salvaguarda/<plan id>/versions holds one folder
// per version (named "v" and six or more digits by the copy run, opaque text here), each
// with "files" (the stored copies at their manifest paths), "manifest.json", "pending.json"
// while it is written and "verification.json" once verified; retired versions lie in
// versions/retired. Nothing here writes.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "apps/backup/backup_error.hpp"
#include "apps/backup/plan_records.hpp"
#include "services/handles/picker.hpp"

namespace zelvo::apps::backup {

// The most characters (Unicode scalar values) a stored relative path may have.
inline constexpr std::size_t max_manifest_path_characters = 4096;
// The versions folder's sub-folder that retention moves versions into; never listed.
inline constexpr std::string_view retired_folder_name = "retired";

// The folder of one version: an id that is not one plain folder name (empty, ".", "..", a
// "/", "\" or ":", or a control character, which the system would cut the name at) is
// VersionNotFound without touching the disk; so is an id whose folder does not exist or is
// no folder (a link to a folder counts). The error carries the id as received.
[[nodiscard]] std::expected<std::filesystem::path, BackupError> version_dir(const ResolvedPlan& plan,
                                                                            std::string_view version_id);

// A stored relative path: not empty, at most 4096 characters, and every "/"-separated
// segment a name the source's file system could hold: not empty, not "." or "..", no NUL
// byte (a leading, trailing or doubled "/" gives an empty segment). Anything else is a
// character of the name: a backslash, a ":", a control character, bytes that are not UTF-8. The
// first failure is UnsafeManifestPath with its detail text.
[[nodiscard]] std::expected<void, BackupError> validate_manifest_path(std::string_view relative_path);

// The first segment of a valid stored path that a file system keeping the portable rules
// (check_path_segment: no ":", no trailing dot or space, no reserved device name, no control
// character) cannot hold, with its problem in the user's words; none when every one fits.
[[nodiscard]] std::optional<std::string> portable_name_problem(std::string_view relative_path);

// Whether the file system holding `folder` (or the nearest folder above it that exists)
// takes only portable names: FAT, exFAT, NTFS and SMB shares.
[[nodiscard]] bool holds_portable_names_only(const std::filesystem::path& folder);

// A valid stored path below `folder`, its segments as they are (a backslash is no separator).
[[nodiscard]] std::filesystem::path joined_stored_path(const std::filesystem::path& folder,
                                                       std::string_view relative_path);

// The segment problem in the user's words.
[[nodiscard]] std::string segment_problem_text(PathSegmentProblem problem);

// Refuses a path that passes through a symbolic link between base and itself: the path
// itself, then each folder up to the base, then the base. Items that do not exist yet are
// passed over; a mount point is no link. UnsafeManifestPath with the text of what was a link.
[[nodiscard]] std::expected<void, BackupError> check_no_links_on_path(const std::filesystem::path& path,
                                                                      const std::filesystem::path& base);

// The stored copy of a manifest entry: <version folder>/files/<relative path>, the path
// checked first.
[[nodiscard]] std::expected<std::filesystem::path, BackupError> version_file_path(
    const std::filesystem::path& version_folder, std::string_view relative_path);

}  // namespace zelvo::apps::backup
