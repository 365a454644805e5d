// The rules every path into a version passes: stored relative paths, version ids, and the
// link guard on real symbolic links.
#include "apps/backup/version_paths.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backup_fixtures.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::backup {
namespace {

using Code = BackupError::Code;
using zelvo::testing::HoldsError;
using zelvo::testing::TempDir;

// Builds the whole expected error, so a test compares the code and the detail text together.
BackupError unsafe(std::string detail) { return BackupError::of(Code::UnsafeManifestPath, std::move(detail)); }

// A manifest holds every name a Linux file system holds; the portable rules only say which
// of them a FAT, exFAT or NTFS disk cannot take.
TEST(ManifestPaths, RefuseOnlyWhatNoFileSystemHoldsAndNameWhatPortableOnesCannot) {
    using namespace std::string_literals;
    // An extension does not lift the reservation (aux.c, con.txt), and com¹ with its superscript
    // digit is caught too. Longer names such as console or com10.txt pass.
    const std::string reserved = "a name other systems reserve (such as CON or NUL)";
    const std::string trailing = "ends in a period or space, which other systems drop";
    const std::string colon = "contains «:», which other systems do not allow in names";
    // Used in both columns: a NUL is refused outright, since no Linux name can hold one, while a
    // tab or a line break is valid in the manifest and is reported just as a portable problem.
    const std::string control = "contains a control character, which no saved name may hold";
    const struct {
        std::string path;
        // When this is set, validate_manifest_path must refuse the path with exactly this detail.
        // The detail quotes the offending segment, not the whole path, so "a//b" shows an empty
        // pair of marks.
        std::string detail;    // empty: valid
        std::string portable;  // what a portable file system cannot hold; empty: it holds it
    } cases[] = {
        {"", "empty path", ""},
        {"/a", "«»: empty or «.»", ""},
        {"a//b", "«»: empty or «.»", ""},
        {"a/./b", "«.»: empty or «.»", ""},
        {"a/", "«»: empty or «.»", ""},
        {"a/../b", "«..»: «..» tries to leave the folder", ""},
        {"..", "«..»: «..» tries to leave the folder", ""},
        {"a/b\0c"s, "«b\0c»: "s + control, ""},
        {"a\\b", "", ""},
        {"..\\x", "", ""},
        {"Pictures/Screenshot from 2019-03-15 14:23:45.png", "", "«Screenshot from 2019-03-15 14:23:45.png»: " + colon},
        {"code/src/aux.c", "", "«aux.c»: " + reserved},
        {"docs/com¹", "", "«com¹»: " + reserved},
        {"LPT0.txt", "", "«LPT0.txt»: " + reserved},
        {"con.txt", "", "«con.txt»: " + reserved},
        {"trail.", "", "«trail.»: " + trailing},
        {"a/b ", "", "«b »: " + trailing},
        {"a/b\tc", "", "«b\tc»: " + control},
        {"linha\nnova", "", "«linha\nnova»: " + control},
        {"bytes/caf\xe9.txt", "", ""},
        {std::string(255, 'x'), "", ""},
        {"Fotos/praia.jpg", "", ""},
        {"console/nul-free/com10.txt", "", ""},
    };
    for (const auto& c : cases) {
        // PrintToString escapes control characters and odd bytes, so a failing row stays readable
        // in the log.
        SCOPED_TRACE(::testing::PrintToString(c.path));
        if (!c.detail.empty()) {
            EXPECT_THAT(validate_manifest_path(c.path), HoldsError(unsafe(c.detail)));
            // The portable check is meant for paths that are already valid, so a refused one stops
            // here.
            continue;
        }
        EXPECT_TRUE(validate_manifest_path(c.path).has_value());
        EXPECT_EQ(portable_name_problem(c.path).value_or(""), c.portable);
    }
}

// Each of the 31 rounds adds 127 letters and a slash, 31 × 128 = 3968 characters. The last segment
// adds 3 + 125 = 128, which makes 4096 and meets the limit exactly. One more é makes 4097 and is
// refused.
TEST(ManifestPaths, CountCharactersNotBytes) {
    std::string path;
    for (int segment = 0; segment < 31; ++segment) path += std::string(127, 'x') + "/";
    path += "ééé" + std::string(125, 'x');  // 4096 characters, 4099 bytes
    EXPECT_TRUE(validate_manifest_path(path).has_value());
    EXPECT_THAT(validate_manifest_path(path + "é"), HoldsError(unsafe("path with more than 4096 characters")));
}

TEST(ManifestPaths, PlaceAnEntryBelowTheFilesFolder) {
    EXPECT_EQ(version_file_path("/d/v000001", "Fotos/praia.jpg"),
              std::filesystem::path("/d/v000001/files/Fotos/praia.jpg"));
    // On Linux a backslash and a colon are ordinary characters, so "a\\b" stays one folder name
    // and is not split into two.
    EXPECT_EQ(version_file_path("/d/v000001", "a\\b/c:d"), std::filesystem::path("/d/v000001/files/a\\b/c:d"));
    // The path is validated before it is joined, so a bad entry yields the error and no path at
    // all.
    EXPECT_THAT(version_file_path("/d/v000001", "../x"), HoldsError(unsafe("«..»: «..» tries to leave the folder")));
}

TEST(VersionIds, NameOneFolderOfTheVersionsFolder) {
    TempDir destination;
    const ResolvedPlan plan{.plan = {.id = "p"}, .destination_root = destination.path()};
    const auto versions = plan.versions_dir();
    std::filesystem::create_directories(versions / "v000001");
    // This folder exists beside the versions folder, so "../secret" would lead to something real.
    // Its refusal therefore comes from the form of the id and not from a missing folder.
    std::filesystem::create_directories(versions.parent_path() / "secret");
    zelvo::testing::write_text(versions / "note.txt", "x");
    std::filesystem::create_directory_symlink(versions / "v000001", versions / "linked");

    EXPECT_EQ(version_dir(plan, "v000001"), versions / "v000001");
    // The path returned is that of the link itself, not of the folder it points to.
    EXPECT_EQ(version_dir(plan, "linked"), versions / "linked");
    // Ids of a bad form, a plain file and a folder that is not there all end in the same
    // VersionNotFound. The explicit length 3 keeps the NUL inside the string, which a plain
    // literal would cut off.
    for (const std::string& id : std::vector<std::string>{"", ".", "..", "../secret", "..\\secret", "c:secret",
                                                          std::string("..\0", 3), "note.txt", "v000002", "/etc"})
        EXPECT_THAT(version_dir(plan, id), HoldsError(BackupError::of(Code::VersionNotFound, id))) << id;
}

// Links are made in dest and most point into outside, a separate temporary folder, so following
// one would really leave the tree being checked.
class LinkGuard : public ::testing::Test {
protected:
    std::filesystem::path real() const { return outside.path(); }
    TempDir dest;
    TempDir outside;
};

TEST_F(LinkGuard, RefusesALinkAtTheLeafInBetweenOrAtTheBase) {
    const auto base = dest / "base";
    std::filesystem::create_directories(base / "a");
    EXPECT_TRUE(check_no_links_on_path(base / "a" / "b.txt", base).has_value());
    // Parts that do not exist are not links, so a path still to be created passes.
    EXPECT_TRUE(check_no_links_on_path(base / "missing" / "deeper" / "b.txt", base).has_value());

    std::filesystem::create_symlink(real(), base / "a" / "leaf");
    // A link at the end of the path has its own message, different from that of a link further up.
    EXPECT_THAT(check_no_links_on_path(base / "a" / "leaf", base),
                HoldsError(unsafe("is a symbolic link and is never followed")));

    std::filesystem::create_directory_symlink(real(), base / "middle");
    EXPECT_THAT(check_no_links_on_path(base / "middle" / "b.txt", base),
                HoldsError(unsafe("a folder in the path is a symbolic link")));

    // The linked base leads to a real folder whose "a" is no link, so the base is the one link on
    // this path and the sole reason to refuse it.
    const auto linked_base = dest / "linked-base";
    std::filesystem::create_directory_symlink(base, linked_base);
    EXPECT_THAT(check_no_links_on_path(linked_base / "a" / "b.txt", linked_base),
                HoldsError(unsafe("the base folder is a link")));
}

TEST_F(LinkGuard, LooksNoHigherThanTheBase) {
    // A link above the base is the user's business, as a mounted disk's folder would be.
    const auto linked_parent = dest / "parent";
    std::filesystem::create_directory_symlink(real(), linked_parent);
    std::filesystem::create_directories(real() / "base" / "a");
    // The same path as one starting at outside/base, reached through a linked parent. The check
    // begins at the base it is given, so the parent is not looked at.
    EXPECT_TRUE(check_no_links_on_path(linked_parent / "base" / "a" / "b.txt", linked_parent / "base").has_value());
}

}  // namespace
}  // namespace zelvo::apps::backup
