/*
 * Turns version ids and stored relative paths into file system paths, refusing the ones that break
 * the naming rules. An id has to be one plain folder name before it is joined, while a relative
 * path is split at "/" and judged segment by segment, the first problem being put into words for
 * the user. Two rule sets share that splitting: what Linux can store, which decides validity, and
 * the stricter portable rules, which are asked about separately. Joining checks nothing itself, so
 * validation has to come first. The link check is separate too and reads the disk.
 */
#include "apps/backup/version_paths.hpp"

#include <sys/statfs.h>

#include <algorithm>
#include <array>
#include <string>
#include <system_error>
#include <vector>

#include "core/file_ops.hpp"
#include "core/paths.hpp"
#include "core/result.hpp"
#include "core/text.hpp"

namespace zelvo::apps::backup {

namespace {

using Code = BackupError::Code;

BackupError unsafe(std::string detail) { return BackupError::of(Code::UnsafeManifestPath, std::move(detail)); }
BackupError unsafe_key(const char* key, Message::Values values = {}) {
    return unsafe(render(Message::key(key, std::move(values))));
}

bool is_plain_folder_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string_view::npos &&
           !contains_control_character(name);
}

// The "/"-separated segments of a stored path, empty ones included.
std::vector<std::string_view> segments_of(std::string_view relative_path) {
    // The segments are views into the caller's text, which has to outlive them. "a//b" gives "a",
    // "", "b"; "a/" gives "a", ""; an empty path gives one empty segment, so the result is never
    // empty.
    std::vector<std::string_view> segments;
    for (std::string_view rest = relative_path;;) {
        // With no "/" left, find gives npos and min turns it into the length, which marks the last
        // segment.
        const std::size_t end = std::min(rest.find('/'), rest.size());
        segments.push_back(rest.substr(0, end));
        if (end == rest.size()) return segments;
        rest.remove_prefix(end + 1);
    }
}

// A name a Linux file system holds: the kernel reads a name up to its first NUL byte.
std::expected<void, PathSegmentProblem> check_stored_segment(std::string_view segment) {
    // "." names the folder itself and adds no name, so it is reported with the same problem as an
    // empty segment.
    if (segment.empty() || segment == ".") return std::unexpected(PathSegmentProblem::Empty);
    if (segment == "..") return std::unexpected(PathSegmentProblem::ParentDirectory);
    if (segment.find('\0') != std::string_view::npos) return std::unexpected(PathSegmentProblem::ControlCharacter);
    return {};
}

// Whether `path` lies strictly below `base`, both lexically normal, comparing names as bytes.
bool lies_below(const std::filesystem::path& base, const std::filesystem::path& path) {
    // Compares whole names, so "/a/bc" is not below "/a/b" although the text begins alike. Equal
    // paths give false, because nothing is left after the base's names.
    auto at = path.begin();
    for (const auto& name : base) {
        if (at == path.end() || *at != name) return false;
        ++at;
    }
    return at != path.end();
}

// Unknown covers both an item that does not exist and one that could not be examined;
// check_no_links_on_path refuses on Link alone.
enum class LinkState { Link, NotLink, Unknown };

// lstat: a symbolic link is the one kind of link this system has; a mount point is not one.
LinkState examine(const std::filesystem::path& path) {
    std::error_code unexaminable;
    // symlink_status describes the link itself, where status would follow it and report the
    // target. A link whose target is gone therefore still counts as Link.
    const auto status = std::filesystem::symlink_status(path, unexaminable);
    if (unexaminable || !std::filesystem::exists(status)) return LinkState::Unknown;
    return std::filesystem::is_symlink(status) ? LinkState::Link : LinkState::NotLink;
}

}  // namespace

std::expected<std::filesystem::path, BackupError> version_dir(const ResolvedPlan& plan, std::string_view version_id) {
    const auto not_found = [&] {
        return std::unexpected(BackupError::of(Code::VersionNotFound, std::string(version_id)));
    };
    // Has to come before the join: appending an absolute path such as "/etc" with operator/
    // replaces the left side, and ".." would climb out of the versions folder.
    if (!is_plain_folder_name(version_id)) return not_found();
    auto folder = plan.versions_dir() / std::filesystem::path(version_id);
    std::error_code unexaminable;
    if (!std::filesystem::is_directory(folder, unexaminable)) return not_found();
    return folder;
}

std::string segment_problem_text(PathSegmentProblem problem) {
    switch (problem) {
        // Empty leaves the switch for the return at the end, which also gives a value outside the
        // enumeration a text. Without a default label, the compiler can warn when a new problem
        // has no case.
        case PathSegmentProblem::Empty: break;
        case PathSegmentProblem::ParentDirectory:
            return render(Message::key("backend.backup.versions.triesToLeaveFolder"));
        case PathSegmentProblem::ControlCharacter:
            return render(Message::key("backend.backup.versions.containsControlCharacter"));
        case PathSegmentProblem::DriveOrStream: return render(Message::key("backend.backup.versions.colonInName"));
        case PathSegmentProblem::ReservedName: return render(Message::key("backend.backup.versions.reservedName"));
        case PathSegmentProblem::TrailingDotOrSpace:
            return render(Message::key("backend.backup.versions.endsInPeriodOr"));
        case PathSegmentProblem::TooLong: return render(Message::key("backend.backup.versions.segmentWithMoreThan"));
    }
    return render(Message::key("backend.backup.versions.emptySegment"));
}

std::expected<void, BackupError> validate_manifest_path(std::string_view relative_path) {
    if (relative_path.empty()) return std::unexpected(unsafe_key("backend.backup.versions.emptyPath"));
    // The limit counts characters, not bytes: 4096 two-byte letters pass at 8192 bytes, and 4097
    // characters of any width do not.
    if (count_characters(relative_path) > max_manifest_path_characters)
        return std::unexpected(unsafe_key("backend.backup.versions.pathWithMoreThan",
                                          {{"mAXMANIFESTPATHCHARS", std::to_string(max_manifest_path_characters)}}));
    for (const std::string_view segment : segments_of(relative_path))
        if (auto checked = check_stored_segment(segment); !checked)
            return std::unexpected(unsafe("«" + utf8_lossy(segment) + "»: " + segment_problem_text(checked.error())));
    return {};
}

std::optional<std::string> portable_name_problem(std::string_view relative_path) {
    // Only names the problem: a name such as "a:b" is valid for validate_manifest_path and is
    // still reported here.
    for (const std::string_view segment : segments_of(relative_path))
        if (auto checked = check_path_segment(segment); !checked)
            return "«" + utf8_lossy(segment) + "»: " + segment_problem_text(checked.error());
    return std::nullopt;
}

bool holds_portable_names_only(const std::filesystem::path& folder) {
    constexpr std::array<long, 6> portable_kinds{
        0x4d44,      // FAT
        0x2011BAB0,  // exFAT
        0x5346544e,  // NTFS
        0x7366746e,  // NTFS (ntfs3)
        0xFF534D42,  // SMB
        0xFE534D42,  // SMB2
    };
    // Climbs until statfs answers, because the folder may not have been created yet. The first
    // folder that answers decides alone; if none does, the result is false.
    for (std::filesystem::path above = folder; !above.empty(); above = above.parent_path()) {
        struct statfs facts {};
        // c_str() would end at an embedded NUL and statfs would then describe another path, so
        // such a path is skipped and its parent tried.
        if (!file_ops::has_nul_byte(above) && ::statfs(above.c_str(), &facts) == 0)
            return std::ranges::find(portable_kinds, static_cast<long>(facts.f_type)) != portable_kinds.end();
        // The parent of "/" is "/" itself, so without this the loop would not end at the root. A
        // relative path ends at the empty parent instead.
        if (above == above.parent_path()) break;
    }
    return false;
}

std::filesystem::path joined_stored_path(const std::filesystem::path& folder, std::string_view relative_path) {
    std::filesystem::path joined = folder;
    // Segments are appended one at a time and hold no "/", so none is absolute and none can
    // replace what was joined before. A ".." would be kept as it is, which is why the path must be
    // validated first.
    for (const std::string_view segment : segments_of(relative_path)) joined /= std::filesystem::path(segment);
    return joined;
}

std::expected<void, BackupError> check_no_links_on_path(const std::filesystem::path& path,
                                                        const std::filesystem::path& base) {
    if (examine(path) == LinkState::Link)
        return std::unexpected(unsafe_key("backend.backup.versions.isLinkSystemShortcut"));
    const std::filesystem::path normal_base = base.lexically_normal();  // once, not at every folder
    // For base "/v" and path "/v/files/a/b" the order is "b", "/v/files/a", "/v/files", then "/v".
    // Normal forms serve only the comparison; the folders are examined as they were given.
    for (auto parent = path.parent_path(); !parent.empty(); parent = parent.parent_path()) {
        // Must be tested before lies_below, which is false for the base itself: the other way
        // round, the walk would end without examining the base.
        if (parent.lexically_normal() == normal_base) {
            if (examine(base) == LinkState::Link)
                return std::unexpected(unsafe_key("backend.backup.versions.baseFolderIsLink"));
            return {};
        }
        if (!lies_below(normal_base, parent.lexically_normal())) return {};
        if (examine(parent) == LinkState::Link)
            return std::unexpected(unsafe_key("backend.backup.versions.folderInPathIs"));
        if (parent == parent.parent_path()) break;
    }
    return {};
}

std::expected<std::filesystem::path, BackupError> version_file_path(const std::filesystem::path& version_folder,
                                                                    std::string_view relative_path) {
    TRY_VOID(validate_manifest_path(relative_path));
    return joined_stored_path(version_folder / "files", relative_path);
}

}  // namespace zelvo::apps::backup
