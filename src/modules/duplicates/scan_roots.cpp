/*
 * Gates the folders a scan may walk, turning each refusal into a rendered message instead of an
 * exception. Resolving runs the same validation twice, on the paths as given and on their
 * link-free forms, and hands back either the whole list or one error.
 */
#include "modules/duplicates/scan_roots.hpp"

#include "core/result.hpp"

#include "modules/duplicates/duplicates_texts.hpp"
#include "modules/duplicates/file_identity.hpp"
#include "services/handles/picker.hpp"

namespace zelvo::duplicates {

std::expected<void, std::string> validate_scan_roots(std::span<const std::filesystem::path> roots,
                                                     const platform::Environment& environment) {
    if (roots.empty()) return std::unexpected(render(Message::key("backend.duplicatesModule.selectAtLeastOne")));
    // Eight roots pass and nine are refused; repeated roots count separately, since nothing here
    // removes duplicates.
    if (roots.size() > max_roots)
        return std::unexpected(render(
            Message::key("backend.duplicatesModule.maximumOfFoldersPer", {{"mAXROOTS", std::to_string(max_roots)}})));
    for (const auto& root : roots) {
        std::error_code failed;
        // With the error_code overload, a folder that is missing or cannot be queried yields false
        // rather than throwing, so it gets the same refusal as a relative path.
        if (!root.is_absolute() || !std::filesystem::is_directory(root, failed))
            return std::unexpected(render(Message::key("backend.duplicatesModule.oneOfSelectedFolders")));
        if (apps::is_protected_system_path(root, environment))
            return std::unexpected(render(Message::key("backend.duplicatesModule.windowsSystemFoldersCannot")));
    }
    return {};
}

std::expected<std::vector<std::filesystem::path>, std::string> resolve_scan_roots(
    std::span<const std::filesystem::path> roots, const platform::Environment& environment) {
    // Must precede canonical, which would resolve a relative root against the process's current
    // directory.
    TRY_VOID(validate_scan_roots(roots, environment));
    std::vector<std::filesystem::path> resolved;
    for (const auto& root : roots) {
        std::error_code failed;
        resolved.push_back(std::filesystem::canonical(root, failed));
        // On failure canonical has just added an empty path, but returning here discards the whole
        // vector.
        if (failed) return std::unexpected(render(Message::key("backend.duplicatesModule.oneOfSelectedFolders")));
    }
    TRY_VOID(validate_scan_roots(resolved, environment));
    return resolved;
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
    // Two different paths cannot each contain the other, so containment both ways means equality.
    return path_is_under(a, b) && path_is_under(b, a);
}

}  // namespace zelvo::duplicates
