#include "apps/backup/version_paths.hpp"

#include <string>
#include <system_error>

#include "core/paths.hpp"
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

enum class LinkState { Link, NotLink, Unknown };

// lstat: a symbolic link is the one kind of link this system has; a mount point is not one.
LinkState examine(const std::filesystem::path& path) {
    std::error_code unexaminable;
    const auto status = std::filesystem::symlink_status(path, unexaminable);
    if (unexaminable || !std::filesystem::exists(status)) return LinkState::Unknown;
    return std::filesystem::is_symlink(status) ? LinkState::Link : LinkState::NotLink;
}

}  // namespace

std::expected<std::filesystem::path, BackupError> version_dir(const ResolvedPlan& plan, std::string_view version_id) {
    const auto not_found = [&] {
        return std::unexpected(BackupError::of(Code::VersionNotFound, std::string(version_id)));
    };
    if (!is_plain_folder_name(version_id)) return not_found();
    auto folder = plan.versions_dir() / std::filesystem::path(version_id);
    std::error_code unexaminable;
    if (!std::filesystem::is_directory(folder, unexaminable)) return not_found();
    return folder;
}

std::string segment_problem_text(PathSegmentProblem problem) {
    switch (problem) {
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
    if (count_characters(relative_path) > max_manifest_path_characters)
        return std::unexpected(unsafe_key("backend.backup.versions.pathWithMoreThan",
                                          {{"mAXMANIFESTPATHCHARS", std::to_string(max_manifest_path_characters)}}));
    if (relative_path.find('\\') != std::string_view::npos)
        return std::unexpected(unsafe_key("backend.backup.versions.containsWhichZelvoNever"));
    for (std::string_view rest = relative_path;;) {
        const std::size_t end = std::min(rest.find('/'), rest.size());
        const std::string_view segment = rest.substr(0, end);
        if (auto checked = check_path_segment(segment); !checked)
            return std::unexpected(unsafe("«" + std::string(segment) + "»: " + segment_problem_text(checked.error())));
        if (end == rest.size()) return {};
        rest.remove_prefix(end + 1);
    }
}

std::expected<void, BackupError> check_no_links_on_path(const std::filesystem::path& path,
                                                        const std::filesystem::path& base) {
    if (examine(path) == LinkState::Link)
        return std::unexpected(unsafe_key("backend.backup.versions.isLinkSystemShortcut"));
    const std::filesystem::path normal_base = base.lexically_normal();  // once, not at every folder
    for (auto parent = path.parent_path(); !parent.empty(); parent = parent.parent_path()) {
        if (parent.lexically_normal() == normal_base) {
            if (examine(base) == LinkState::Link)
                return std::unexpected(unsafe_key("backend.backup.versions.baseFolderIsLink"));
            return {};
        }
        if (!path_is_within(base, parent)) return {};
        if (examine(parent) == LinkState::Link)
            return std::unexpected(unsafe_key("backend.backup.versions.folderInPathIs"));
        if (parent == parent.parent_path()) break;
    }
    return {};
}

std::expected<std::filesystem::path, BackupError> version_file_path(const std::filesystem::path& version_folder,
                                                                    std::string_view relative_path) {
    if (auto valid = validate_manifest_path(relative_path); !valid) return std::unexpected(std::move(valid).error());
    auto joined = join_relative_path(version_folder / "files", relative_path);
    if (!joined) return std::unexpected(unsafe(segment_problem_text(joined.error())));
    return std::move(*joined);
}

}  // namespace zelvo::apps::backup
