// The recent files on a real editor folder: the newest twenty, one entry per path whatever
// its letter case, the size cap, and a damaged document left as it is.
#include <gtest/gtest.h>

#include "editor_fixtures.hpp"
#include "modules/editor/recent_files.hpp"
#include "support/test_support.hpp"

namespace zelvo::editor {
namespace {

using zelvo::testing::HoldsError;
using zelvo::testing::TempDir;

const EditorFileError damaged(FileRefusal::LocalDataDamaged);

std::expected<void, EditorFileError> opened(RecentList& list, const std::filesystem::path& path) {
    return list.record(path, EditorKind::Document, DocumentForm::Native, "2026-12-19T12:00:00Z");
}

TEST(RecentFiles, KeepsTheNewestTwentyOnePerPath) {
    TempDir data;
    RecentList list(data / "editor");
    EXPECT_EQ(list.list()->size(), 0u);
    EXPECT_THAT(list.forget(std::string(64, '0')), HoldsError(EditorFileError(FileRefusal::RecentEntryMissing)));
    EXPECT_FALSE(std::filesystem::exists(data / "editor"));

    for (int i = 1; i <= 21; ++i) ASSERT_TRUE(opened(list, data / ("f" + std::to_string(i) + ".zdoc")).has_value());
    auto entries = *list.list();
    ASSERT_EQ(entries.size(), 20u);
    EXPECT_EQ(entries.front().file_name, "f21.zdoc");
    EXPECT_EQ(entries.back().file_name, "f2.zdoc");
    EXPECT_FALSE(entries.front().still_present);

    // Opened again: at the head, the count unchanged; present once the file is there.
    zelvo::testing::write_text(data / "f5.zdoc", "x");
    ASSERT_TRUE(list.record(data / "f5.zdoc", EditorKind::Sheet, DocumentForm::Imported, "2026-12-20T00:00:00Z"));
    entries = *list.list();
    EXPECT_EQ(entries.size(), 20u);
    EXPECT_EQ(entries.front(), (RecentEntry{recent_id_of(data / "f5.zdoc"), EditorKind::Sheet, DocumentForm::Imported,
                                            "f5.zdoc", "2026-12-20T00:00:00Z", true}));
    EXPECT_EQ(list.find(entries.front().recent_id), data / "f5.zdoc");

    // Forgetting matches the id byte for byte.
    std::string upper = entries.front().recent_id;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return static_cast<char>(std::toupper(c)); });
    EXPECT_THAT(list.forget(upper), HoldsError(EditorFileError(FileRefusal::RecentEntryMissing)));
    ASSERT_TRUE(list.forget(entries.front().recent_id).has_value());
    EXPECT_EQ(list.list()->size(), 19u);
}

TEST(RecentFiles, PathsDifferingOnlyInCaseShareOneEntry) {
    TempDir data;
    RecentList list(data / "editor");
    EXPECT_EQ(recent_id_of("/Docs/Ação.ZDOC"), recent_id_of("/docs/aÇÃo.zdoc"));
    ASSERT_TRUE(opened(list, "/Docs/Ação.ZDOC").has_value());
    ASSERT_TRUE(opened(list, "/docs/aÇÃo.zdoc").has_value());
    const auto entries = *list.list();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].file_name, "aÇÃo.zdoc");
    EXPECT_FALSE(entries[0].still_present);
}

TEST(RecentFiles, ADamagedDocumentRefusesEveryOperationAndStays) {
    const std::string entry = R"({"recentId":")" + std::string(64, 'a') +
                              R"(","kind":"document","format":"native","fileName":"a","openedAtUtc":"t","path":"/a"})";
    std::string novel = entry;
    novel.replace(novel.find("document"), 8, "novel");
    std::string twenty_one;
    for (int i = 0; i < 21; ++i) twenty_one += (i ? "," : "") + entry;
    const struct {
        const char* name;
        std::string bytes;
        EditorFileError refused;
    } cases[] = {
        {"empty", "", damaged},
        {"schema 2", R"({"schemaVersion":2,"entries":[]})", damaged},
        {"a member more", R"({"schemaVersion":1,"entries":[],"comment":"x"})", damaged},
        {"21 entries", R"({"schemaVersion":1,"entries":[)" + twenty_one + "]}", damaged},
        {"an unknown kind", R"({"schemaVersion":1,"entries":[)" + novel + "]}", damaged},
        {"trailing text", R"({"schemaVersion":1,"entries":[]} x)", damaged},
        {"262,145 bytes", R"({"schemaVersion":1,"entries":[]})" + std::string(262145 - 32, ' '),
         EditorFileError(FileRefusal::FileTooLarge)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir data;
        std::filesystem::create_directories(data / "editor");
        zelvo::testing::write_text(data / "editor" / "recent.json", c.bytes);
        RecentList list(data / "editor");
        EXPECT_THAT(list.list(), HoldsError(c.refused));
        EXPECT_THAT(list.forget(std::string(64, 'a')), HoldsError(c.refused));
        EXPECT_THAT(opened(list, data / "b.zdoc"), HoldsError(c.refused));
        EXPECT_EQ(zelvo::testing::read_text(data / "editor" / "recent.json"), c.bytes);
    }
    EXPECT_EQ(testing::text_of(damaged), "The editor's local data is damaged");

    TempDir data;
    std::filesystem::create_directories(data / "editor");
    zelvo::testing::write_text(data / "editor" / "recent.json",
                               R"({"schemaVersion":1,"entries":[]})" + std::string(262144 - 32, ' '));
    EXPECT_EQ(RecentList(data / "editor").list()->size(), 0u);
}

}  // namespace
}  // namespace zelvo::editor
