/*
 * Turns the version folders on disk into lists and search hits. One directory scan pairs each
 * version's summary with its folder path; the summary list drops the paths, while the view list
 * uses them to read each verification level. Search skips the scan, opens one version's manifest
 * and filters its entries in memory.
 */
#include "apps/backup/version_store.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "apps/backup/version_paths.hpp"
#include "core/result.hpp"
#include "core/text.hpp"
#include "core/text_case.hpp"

namespace zelvo::apps::backup {

namespace {

struct ListedVersion {
    VersionSummary summary;
    std::filesystem::path folder;
};

// The version folders with their summaries, in byte order of the ids.
std::vector<ListedVersion> list_version_folders(const ResolvedPlan& plan) {
    std::vector<ListedVersion> listed;
    std::error_code unreadable;
    std::filesystem::directory_iterator entries(plan.versions_dir(), unreadable);
    if (unreadable) return listed;
    // Stepped with an error code: an entry that cannot be read ends the listing, not the command.
    for (; entries != std::filesystem::directory_iterator(); entries.increment(unreadable)) {
        const std::filesystem::directory_entry& entry = *entries;
        std::error_code unexaminable;
        const std::filesystem::path name = entry.path().filename();
        // The name is compared byte for byte, so a folder spelled in another case is still listed.
        // An entry that cannot be examined counts as no directory and is skipped.
        if (!entry.is_directory(unexaminable) || name.native() == retired_folder_name) continue;
        // The path is kept beside the id because the lossy text of an ill-formed name could not
        // lead back to its folder.
        listed.push_back(
            {VersionSummary::of(utf8_lossy(name.native()), read_version_manifest(entry.path())), entry.path()});
    }
    // Byte order matches number order only while ids have equal length: "v1000000" sorts before
    // "v999999".
    std::ranges::sort(listed, {},
                      [](const ListedVersion& version) -> const std::string& { return version.summary.version_id; });
    return listed;
}

}  // namespace

std::vector<VersionSummary> list_version_summaries(const ResolvedPlan& plan) {
    std::vector<VersionSummary> summaries;
    for (ListedVersion& version : list_version_folders(plan)) summaries.push_back(std::move(version.summary));
    return summaries;
}

BackupResult<std::vector<VersionView>> list_versions(BackupState& state, std::string_view plan_id) {
    const ResolvedPlan plan = TRY(state.resolve_plan(plan_id));
    std::vector<VersionView> views;
    for (ListedVersion& version : list_version_folders(plan))
        views.push_back({std::move(version.summary), read_verification_level(version.folder)});
    return views;
}

std::vector<VersionFileHit> matching_entries(const VersionManifest& manifest, std::string_view query) {
    // Entry paths begin with the source's folder name, so " Photos " becomes "photos" and finds
    // everything under "00-Photos".
    const std::string wanted = unicode_lower(trim_unicode_whitespace(query));
    std::vector<VersionFileHit> hits;
    for (const ManifestEntry& entry : manifest.entries) {
        // Matching uses the stored path; only the hit carries its lossy text.
        if (wanted.empty() || unicode_lower(entry.relative_path).find(wanted) != std::string::npos)
            hits.push_back({utf8_lossy(entry.relative_path), entry.bytes, entry.modified_ms});
    }
    return hits;
}

BackupResult<std::vector<VersionFileHit>> search_version(BackupState& state, std::string_view plan_id,
                                                         std::string_view version_id, std::string_view query) {
    const ResolvedPlan plan = TRY(state.resolve_plan(plan_id));
    const auto folder = TRY(version_dir(plan, version_id));
    const VersionManifest manifest = TRY(read_version_manifest(folder));
    return matching_entries(manifest, query);
}

}  // namespace zelvo::apps::backup
