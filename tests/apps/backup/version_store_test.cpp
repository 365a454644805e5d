// Listing a plan's versions and searching one version's file list, on folders the test writes.
#include "apps/backup/version_store.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backup_fixtures.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::backup {
namespace {

using Code = BackupError::Code;
using zelvo::testing::HoldsError;
using zelvo::testing::TempDir;
using zelvo::testing::write_text;

// Keeps the order of the list, so a comparison checks the sorting as well as the content.
std::vector<std::string> ids_of(const std::vector<VersionSummary>& summaries) {
    std::vector<std::string> ids;
    for (const auto& summary : summaries) ids.push_back(summary.version_id);
    return ids;
}

class VersionStore : public ::testing::Test {
protected:
    ResolvedPlan plan() const { return {.plan = {.id = "p"}, .destination_root = destination.path()}; }
    std::filesystem::path versions() const { return plan().versions_dir(); }
    TempDir destination;
};

// Nothing has created the folder yet, as for a plan that has never run; that gives an empty list
// and not an error.
TEST_F(VersionStore, AMissingVersionsFolderListsNothing) { EXPECT_TRUE(list_version_summaries(plan()).empty()); }

TEST_F(VersionStore, ListsEveryFolderButRetiredInByteOrder) {
    // The higher number is written first, so the order expected below has to come from sorting.
    testing::write_version(versions(), testing::manifest_of("v000010", {"a"}));
    testing::write_version(versions(), testing::manifest_of("v000009", {"a", "b"}));
    std::filesystem::create_directories(versions() / "old");
    std::filesystem::create_directories(versions() / "retired" / "v000001");
    // Only the exact name "retired" is left out, so this one, differing in its capital, is listed.
    std::filesystem::create_directories(versions() / "Retired");
    write_text(versions() / "notes.txt", "x");
    std::filesystem::create_directory_symlink(versions() / "v000009", versions() / "linked");

    const auto summaries = list_version_summaries(plan());
    // Byte order puts the capital R before all the small letters. The plain file notes.txt is
    // absent, while the link to a folder is listed.
    EXPECT_EQ(ids_of(summaries), (std::vector<std::string>{"Retired", "linked", "old", "v000009", "v000010"}));
    EXPECT_EQ(summaries[2], (VersionSummary{.version_id = "old", .unfinished = true}));
    // The two entries have one byte each, hence 2 in total, and 5000 is the creation time
    // manifest_of sets.
    EXPECT_EQ(summaries[3], (VersionSummary{.version_id = "v000009",
                                            .created_at_ms = 5000,
                                            .complete = true,
                                            .entry_count = 2,
                                            .total_bytes = 2,
                                            .unfinished = false}));
    // The manifest is read through the link. The id shown is the folder's name, "linked", though
    // the manifest inside says v000009.
    EXPECT_FALSE(summaries[1].unfinished);
}

// Three ways to fail: a newer schema, a repeated path, and a pending mark with no manifest. A bad
// version stays in the list, with its id and default values.
TEST_F(VersionStore, AVersionWhoseManifestFailsIsUnfinished) {
    VersionManifest newer = testing::manifest_of("v000002", {"a"});
    newer.schema_version = manifest_schema_version + 1;
    testing::write_version(versions(), newer);
    testing::write_version(versions(), testing::manifest_of("v000003", {"a", "a"}));
    write_text(versions() / "v000001" / "pending.json", "{}");
    for (const auto& summary : list_version_summaries(plan()))
        EXPECT_EQ(summary, (VersionSummary{.version_id = summary.version_id, .unfinished = true}));
}

TEST(VersionSearch, FindsEntriesByTheirLowerCasedPath) {
    const VersionManifest manifest =
        testing::manifest_of("v1", {"Fotos/praia.jpg", "arquivo/fotos-2024.png", "docs/ΣΟΦΙΑ.txt", "x/FOTOS"});
    // Hits come back in the order of the manifest's entries, with no ranking.
    const auto paths = [&](std::string_view query) {
        std::vector<std::string> found;
        for (const auto& hit : matching_entries(manifest, query)) found.push_back(hit.relative_path);
        return found;
    };
    EXPECT_EQ(paths("  FOTOS "), (std::vector<std::string>{"Fotos/praia.jpg", "arquivo/fotos-2024.png", "x/FOTOS"}));
    // The query is matched against the whole path, so it can run across a slash.
    EXPECT_EQ(paths("fotos/p"), (std::vector<std::string>{"Fotos/praia.jpg"}));
    // Lower-casing reaches beyond ASCII, here to Greek capitals.
    EXPECT_EQ(paths("σοφια"), (std::vector<std::string>{"docs/ΣΟΦΙΑ.txt"}));
    // The wide space U+3000 is trimmed like a tab, which leaves an empty query, and that one
    // matches every entry.
    EXPECT_EQ(paths("\u3000\t"), paths(""));
    EXPECT_EQ(paths("").size(), 4u);
    EXPECT_TRUE(paths("zzz").empty());
    // The hit carries the entry's size, 1, and its modification time, 7, beside the path in its
    // original case.
    EXPECT_EQ(matching_entries(manifest, "PRAIA"), (std::vector<VersionFileHit>{{"Fotos/praia.jpg", 1, 7}}));
}

}  // namespace
}  // namespace zelvo::apps::backup
