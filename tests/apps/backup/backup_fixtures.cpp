/*
 * Prepares the state the backup tests start from: plan records saved through the app's own record
 * store, and version manifests written as files. A manifest is built in memory, turned into text
 * and then written under its version's folder, so a test can stop at whichever step it needs. The
 * device check stands apart and writes nothing.
 */
#include "backup_fixtures.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "apps/shared/record_store.hpp"
#include "core/json_write.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::backup::testing {

void store_plans(const std::filesystem::path& data, const std::vector<PlanRecord>& records) {
    std::vector<json::Value> values;
    for (const auto& record : records) values.push_back(write_plan_record(record));
    const RecordStore store(data, app_work::AppId::Backup, app_collection_names(app_work::AppId::Backup));
    const auto stored = store.load_collection("plans");
    ASSERT_TRUE(stored.has_value());
    // Passing back the revision just loaded lets this replace a collection already saved. A failed
    // ASSERT leaves this helper, not the calling test.
    ASSERT_TRUE(store.save_collection("plans", stored->revision, std::move(values)).has_value());
}

VersionManifest manifest_of(std::string version_id, const std::vector<std::string>& paths) {
    // Each entry declares one byte, so three paths give total_bytes 3.
    VersionManifest manifest{.version_id = std::move(version_id),
                             .plan_id = "p",
                             .created_at_ms = 5000,
                             .complete = true,
                             .total_bytes = paths.size(),
                             .preserved_metadata = {"conteúdo do ficheiro", "data de modificação"}};
    for (const auto& path : paths)
        manifest.entries.push_back(
            {.relative_path = path, .bytes = 1, .sha256 = std::string(64, 'a'), .modified_ms = 7});
    return manifest;
}

std::string manifest_text(const VersionManifest& manifest) { return manifest_value(manifest).dump(2); }

void write_version(const std::filesystem::path& versions, const VersionManifest& manifest) {
    zelvo::testing::write_text(versions / manifest.version_id / "manifest.json", manifest_text(manifest));
}

bool shm_is_another_device(const std::filesystem::path& folder) {
    struct stat shm {};
    struct stat here {};
    // A failed stat of either path gives false.
    return ::stat("/dev/shm", &shm) == 0 && ::stat(folder.c_str(), &here) == 0 && shm.st_dev != here.st_dev;
}

}  // namespace zelvo::apps::backup::testing
