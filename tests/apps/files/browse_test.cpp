// Folder listings on small trees made here, and child names.
#include "apps/files/browse.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json_write.hpp"
#include "platform/sim/fake_environment.hpp"
#include "support/english_messages.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::files {
namespace {

using ::testing::ElementsAreArray;
namespace fs = std::filesystem;

void set_modified(const fs::path& path, std::int64_t seconds) {
    const timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

class Browse : public ::testing::Test {
protected:
    void write(const fs::path& name, std::size_t bytes, std::int64_t modified_s) {
        testing::write_text(root / name, std::string(bytes, 'x'));
        set_modified(root / name, modified_s);
    }
    std::expected<FolderListing, BrowseError> list(const BrowseOptions& options = {}, const fs::path& folder = {}) {
        return list_directory(roots, folder.empty() ? root.path() : folder, options, environment);
    }
    std::vector<std::string> names(const BrowseOptions& options) {
        std::vector<std::string> out;
        const auto listing = list(options);
        for (const auto& entry : listing.value().entries) out.push_back(entry.name);
        return out;
    }

    testing::TempDir root;
    testing::TempDir elsewhere;
    std::vector<fs::path> roots{root.path()};
    platform::FakeEnvironment environment;
};

TEST_F(Browse, AnEmptyFolderListsNothing) {
    const auto listing = list();
    ASSERT_TRUE(listing.has_value());
    EXPECT_TRUE(listing->entries.empty());
    EXPECT_EQ(listing->total_seen, 0U);
    EXPECT_FALSE(listing->truncated);
    EXPECT_EQ(json::write_compact(json::to_value(*listing)).value(),
              R"({"entries":[],"totalSeen":0,"truncated":false,"unreadable":0,"links":0})");
}

TEST_F(Browse, AFolderOfSixThousandFilesIsCutAfterSorting) {
    for (int i = 0; i < 6000; ++i) testing::write_text(root / fmt::format("f{:05}", 5999 - i), "");
    const auto listing = list();
    ASSERT_TRUE(listing.has_value());
    EXPECT_EQ(listing->entries.size(), 5000U);
    EXPECT_TRUE(listing->truncated);
    EXPECT_EQ(listing->total_seen, 6000U);
    EXPECT_EQ(listing->entries.front().name, "f00000");
    EXPECT_EQ(listing->entries.back().name, "f04999");
}

class BrowseTree : public Browse {
protected:
    BrowseTree() {
        write("photo.jpg", 30, 3000);
        write("PHOTO.Jpg", 20, 1000);
        write("notes.txt", 20, 2000);
        write("README", 5, -86400);  // 1969
        write(".gitignore", 1, 4000);
        fs::create_directory(root / "sub");
        set_modified(root / "sub", 500);
        fs::create_directory_symlink(elsewhere.path(), root / "ln");
        set_modified(root / "ln", 600);
    }
};

struct ListingCase {
    const char* what;
    BrowseOptions options;
    std::vector<std::string> names;
};

TEST_F(BrowseTree, FiltersAndSortsAsAsked) {
    const auto ext = [](std::vector<std::string> extensions) {
        BrowseOptions options;
        options.extensions = std::move(extensions);
        return options;
    };
    const auto sorted = [](SortKey key, bool descending, bool folders_first) {
        BrowseOptions options;
        options.sort_by = key;
        options.descending = descending;
        options.folders_first = folders_first;
        return options;
    };
    BrowseOptions named_pho;
    named_pho.name_contains = "PHO";
    BrowseOptions named_empty;
    named_empty.name_contains = "";
    const ListingCase cases[] = {
        {"by name", {}, {".gitignore", "ln", "notes.txt", "PHOTO.Jpg", "photo.jpg", "README", "sub"}},
        {".JPG keeps folders and links", ext({".JPG"}), {"ln", "PHOTO.Jpg", "photo.jpg", "sub"}},
        {". keeps files without extension", ext({"."}), {".gitignore", "ln", "README", "sub"}},
        {"..Txt and jpg", ext({"..Txt", "jpg"}), {"ln", "notes.txt", "PHOTO.Jpg", "photo.jpg", "sub"}},
        {"name contains PHO", named_pho, {"PHOTO.Jpg", "photo.jpg"}},
        {"empty name filter",
         named_empty,
         {".gitignore", "ln", "notes.txt", "PHOTO.Jpg", "photo.jpg", "README", "sub"}},
        {"size",
         sorted(SortKey::Size, false, false),
         {"ln", "sub", ".gitignore", "README", "notes.txt", "PHOTO.Jpg", "photo.jpg"}},
        {"size descending",
         sorted(SortKey::Size, true, false),
         {"photo.jpg", "PHOTO.Jpg", "notes.txt", "README", ".gitignore", "sub", "ln"}},
        {"size descending, folders first",
         sorted(SortKey::Size, true, true),
         {"sub", "ln", "photo.jpg", "PHOTO.Jpg", "notes.txt", "README", ".gitignore"}},
        {"modified",
         sorted(SortKey::Modified, false, false),
         {"README", "sub", "ln", "PHOTO.Jpg", "notes.txt", "photo.jpg", ".gitignore"}},
        {"kind",
         sorted(SortKey::Kind, false, false),
         {"sub", "ln", ".gitignore", "notes.txt", "PHOTO.Jpg", "photo.jpg", "README"}},
    };
    for (const auto& c : cases) EXPECT_THAT(names(c.options), ElementsAreArray(c.names)) << c.what;
}

TEST_F(BrowseTree, CountsComeBeforeFiltersAndLinksAreShownNotEntered) {
    BrowseOptions only_text;
    only_text.extensions = {"txt"};
    const auto listing = list(only_text);
    ASSERT_TRUE(listing.has_value());
    EXPECT_EQ(listing->total_seen, 7U);
    EXPECT_EQ(listing->links, 1U);
    const auto all = list().value().entries;
    const auto link = std::ranges::find(all, std::string("ln"), &FolderEntry::name);
    ASSERT_NE(link, all.end());
    EXPECT_EQ(*link, (FolderEntry{"ln", EntryKind::Link, 0, 600'000, true,
                                  std::string("Link: Zelvo shows it but cannot access it here.")}));
    const auto readme = std::ranges::find(all, std::string("README"), &FolderEntry::name);
    EXPECT_EQ(readme->modified_ms, -86'400'000);
    EXPECT_EQ(readme->bytes, 5U);
}

TEST_F(BrowseTree, FoldersThatAreNotFoldersAreRefusedWithTheirTexts) {
    fs::create_directories(root / "real" / "inner");
    fs::create_directories(elsewhere / "real" / "inner");
    const std::string link_text =
        "This is a link. Zelvo shows it but does not follow it, so as not to leave the authorised folders.";
    EXPECT_EQ(list({}, root / "ln").error().message(), link_text);
    EXPECT_EQ(list({}, root / "notes.txt").error().message(), "This is not a folder.");
    EXPECT_EQ(list({}, root / "missing").error().message(), "The system did not allow opening this folder.");
    EXPECT_EQ(list({}, elsewhere.path()).error().message(),
              "This folder is outside the authorized folders. Select it first.");
    // A folder of the roots replaced by a link after its handle was issued: the walk from the
    // root refuses the link on the way instead of listing where it points.
    fs::remove_all(root / "real");
    fs::create_directory_symlink(elsewhere / "real", root / "real");
    EXPECT_EQ(list({}, root / "real" / "inner").error().message(), link_text);
}

TEST_F(Browse, ChildNamesMustBeSingleNamesInsideTheRoots) {
    for (const std::string_view name : {"..", ".", "a\\b", "a/b", "c:x", ""})
        EXPECT_EQ(child_path_in_roots(roots, root.path(), name, environment),
                  std::unexpected(BrowseError{BrowseError::Code::Outside}))
            << name;
    EXPECT_EQ(child_path_in_roots(roots, root.path(), "ok", environment), root / "ok");
    EXPECT_EQ(child_path_in_roots(roots, elsewhere.path(), "ok", environment),
              std::unexpected(BrowseError{BrowseError::Code::Outside}));
}

// ASCII names are tested without making a text; they must answer as other names do.
TEST(NameFilter, ASCIIAndOtherNamesFollowTheSameRules) {
    const struct {
        std::optional<std::string> contains;
        std::vector<std::string> extensions;
        std::string_view name;
        bool matches;
    } cases[] = {
        {"PHO", {}, "my photo.jpg", true},
        {"pho", {}, "MY PHOTO.JPG", true},
        {"photo", {}, "phot.jpg", false},
        {"", {"..JPG"}, "a.jpg", true},
        {std::nullopt, {"jpg"}, "a.jpeg", false},
        {std::nullopt, {"jpg"}, ".jpg", false},  // a leading dot starts no extension
        {std::nullopt, {".."}, "README", true},  // an empty extension is a name without one
        {std::nullopt, {".."}, "notes.", true},
        {std::nullopt, {"txt", "md"}, "Notes.MD", true},
        {"\u212a", {}, "ok.txt", true},  // the Kelvin sign lower-cases to k
        {"\u00c9T\u00c9", {"JPG"}, "f\u00eate \u00e9t\u00e9.JpG", true},
        {"\u00e9", {}, "ete.jpg", true},  // accents are ignored as case is
        {"RELATORIO", {}, "relat\u00f3rio anual.pdf", true},
        {"relat\u00f3rio", {}, "RELATORIO.txt", true},
        {"acao", {}, "A\u00c7\u00c3O.md", true},
        {"acao", {}, "a\u0063\u0327a\u0303o.md", true},  // accents written as combining marks
        {"relatorio", {}, "relat\u00f6rios.txt", true},
        {"relatorio", {}, "relatrio.txt", false},
        {std::nullopt, {"\u00c9"}, "x.\u00e9", true},
        {"\xff", {}, "a\xfe.txt", true},  // both ill-formed bytes read as U+FFFD
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NameFilter(c.contains, c.extensions).matches(c.name), c.matches);
        EXPECT_EQ(name_matches(c.name, c.contains, c.extensions), c.matches);
    }
}

TEST(CompareNames, FoldsCaseFirstThenComparesBytes) {
    EXPECT_EQ(compare_names("a", "B"), std::strong_ordering::less);
    EXPECT_EQ(compare_names("B", "b"), std::strong_ordering::less);
    EXPECT_EQ(compare_names("Ab", "ab"), std::strong_ordering::less);
    EXPECT_EQ(compare_names("ab", "ab"), std::strong_ordering::equal);
    EXPECT_EQ(compare_names("a", "ab"), std::strong_ordering::less);
    EXPECT_EQ(compare_names("\u00c9t\u00e9", "z"), std::strong_ordering::greater);  // é is after z in UTF-8
}

}  // namespace
}  // namespace zelvo::apps::files
