#pragma once
// The version store: listing a plan's versions with their summaries and verification levels,
// and searching one version's file list. It only reads, again on every call, without the
// state lock except to find the plan.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "apps/backup/backup_state.hpp"
#include "apps/backup/plan_records.hpp"
#include "apps/backup/version_records.hpp"
#include "core/json_table.hpp"

namespace zelvo::apps::backup {

// One manifest entry that a search found.
struct VersionFileHit {
    std::string relative_path;
    std::uint64_t bytes = 0;
    std::uint64_t modified_ms = 0;
    friend bool operator==(const VersionFileHit&, const VersionFileHit&) = default;
};
constexpr auto json_record(json::For<VersionFileHit>) {
    using json::field;
    using H = VersionFileHit;
    return json::record("VersionFileHit", field("relativePath", &H::relative_path), field("bytes", &H::bytes),
                        field("modifiedMs", &H::modified_ms));
}

// One summary per folder of the versions folder (links to folders included) but "retired",
// in byte order of the ids; a versions folder that cannot be read lists nothing, a version
// whose manifest does not read is unfinished. Never fails.
[[nodiscard]] std::vector<VersionSummary> list_version_summaries(const ResolvedPlan& plan);

// The plan's versions with their effective levels. InternalState, or the failures of loading
// and finding the plan.
[[nodiscard]] BackupResult<std::vector<VersionView>> list_versions(BackupState& state, std::string_view plan_id);

// The entries of one version whose path contains the query, both trimmed of white space (the
// query) and lower-cased by full Unicode mapping; a blank query finds every entry. In manifest
// order. The plan's failures, VersionNotFound, then the manifest's.
[[nodiscard]] BackupResult<std::vector<VersionFileHit>> search_version(BackupState& state, std::string_view plan_id,
                                                                       std::string_view version_id,
                                                                       std::string_view query);

// The entries of a read manifest that match the query, as search_version finds them.
[[nodiscard]] std::vector<VersionFileHit> matching_entries(const VersionManifest& manifest, std::string_view query);

}  // namespace zelvo::apps::backup
