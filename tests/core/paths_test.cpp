#include "core/paths.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "core/documents.hpp"
#include "core/faults.hpp"
#include "support/test_support.hpp"

namespace zelvo {
namespace {

namespace fs = std::filesystem;
using faults::FsOp;
using zelvo::testing::HasValue;
using zelvo::testing::HoldsError;
using zelvo::testing::mode_of;
using zelvo::testing::names_in;
using zelvo::testing::read_text;
using zelvo::testing::TempDir;
using zelvo::testing::UmaskScope;
using zelvo::testing::write_text;

TEST(PathComponentStrings, SplitsByWindowsRules) {
    const struct {
        std::string_view path;
        std::vector<std::string> components;
    } cases[] = {
        {"", {}},
        {"C:\\Users\\x\\..\\report.txt", {"C:", "\\", "Users", "x", "..", "report.txt"}},
        {"a/./b//c", {"a", "b", "c"}},
        {".\\a", {".", "a"}},
        {".", {"."}},
        {"./.", {"."}},
        {"a/./", {"a"}},
        {"..\\a", {"..", "a"}},
        {"a\\..\\..\\b", {"a", "..", "..", "b"}},
        {"/", {"\\"}},
        {"\\\\", {"\\"}},  // no server: only a root
        {"/a/b/", {"\\", "a", "b"}},
        {"C:", {"C:"}},
        {"C:foo", {"C:", "foo"}},
        {"c:/a/", {"c:", "\\", "a"}},
        {"C:.\\a", {"C:", "a"}},  // "." after a prefix is dropped like any inner "."
        {"\\\\server\\share", {"\\\\server\\share", "\\"}},
        {"\\\\server\\share\\dir\\f.txt", {"\\\\server\\share", "\\", "dir", "f.txt"}},
        {"//server/share/x", {"//server/share", "\\", "x"}},
        {"\\\\.\\COM1", {"\\\\.\\COM1", "\\"}},
        {"\\\\?\\C:\\a\\.\\b", {"\\\\?\\C:", "\\", "a", ".", "b"}},  // verbatim: "." kept
        {"\\\\?\\C:\\a/b", {"\\\\?\\C:", "\\", "a/b"}},              // verbatim: "/" is a character
        {"\\\\?\\UNC\\srv\\sh\\x", {"\\\\?\\UNC\\srv\\sh", "\\", "x"}},
        {"\\\\?\\Volume{1}\\x", {"\\\\?\\Volume{1}", "\\", "x"}},
        {"a/\xFF"
         "b",
         {"a",
          "\uFFFD"
          "b"}},
        {"d\xC3\xA9j\xC3\xA0/vu", {"d\u00E9j\u00E0", "vu"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path));
        EXPECT_EQ(path_component_strings(c.path), c.components);
    }
}

TEST(PathPrefix, RecognisesEachForm) {
    using K = PathPrefixKind;
    const struct {
        std::string_view path;
        PathPrefix prefix;
    } cases[] = {
        {"relative\\x", {K::None, 0}},
        {"1:\\x", {K::None, 0}},
        {"C:\\x", {K::Drive, 2}},
        {"\\\\server", {K::None, 0}},
        {"\\\\server\\", {K::None, 0}},
        {"\\\\server\\share\\x", {K::Unc, 14}},
        {"\\\\.\\pipe\\x", {K::Device, 8}},
        {"\\\\?\\C:", {K::VerbatimDrive, 6}},
        {"\\\\?\\C:x", {K::Verbatim, 7}},
        {"\\\\?\\UNC\\srv", {K::VerbatimUnc, 11}},
        {"\\\\?\\UNC\\srv\\sh\\x", {K::VerbatimUnc, 14}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path));
        EXPECT_EQ(path_prefix(c.path), c.prefix);
    }
}

TEST(ReservedDeviceNames, MatchesWindowsDevicesInAnyCaseAndWithAnExtension) {
    const struct {
        std::string_view name;
        bool reserved;
    } cases[] = {
        {"CON", true},        {"con", true},         {"Con.txt", true},   {"nul.txt", true},       {"NUL.tar.gz", true},
        {"aux", true},        {"AUX .txt", true},    {"prn", true},       {"COM1", true},          {"com9", true},
        {"LPT1", true},       {"lpt9.log", true},    {"COM\u00B9", true}, {"lpt\u00B2.txt", true}, {"Com\u00B3", true},
        {"con:stream", true}, {"CONSOLE", false},    {"COM0", false},     {"COM10", false},        {"LPT", false},
        {"COM", false},       {"nul_", false},       {"xnul", false},     {".nul", false},         {"COM\u2074", false},
        {"LPT\u00BC", false}, {"report.txt", false}, {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        EXPECT_EQ(is_reserved_device_name(c.name), c.reserved);
    }
}

TEST(CheckPathSegment, RefusesWhatCannotBeOneWindowsName) {
    using P = SegmentProblem;
    const struct {
        std::string_view segment;
        P problem;
    } refused[] = {
        {"", P::Empty},
        {".", P::CurrentFolder},
        {"..", P::ParentFolder},
        {"a/b", P::Separator},
        {"a\\b", P::Separator},
        {"/", P::Separator},
        {"..\\x", P::Separator},
        {"a\tb", P::ControlCharacter},
        {std::string_view("a\0b", 3), P::ControlCharacter},
        {"a\x7F", P::ControlCharacter},
        {"a\u0085", P::ControlCharacter},
        {"C:", P::Colon},
        {"file.txt:secret", P::Colon},
        {"CON", P::ReservedName},
        {"nul.txt", P::ReservedName},
        {"lpt\u00B3", P::ReservedName},
        {"a.", P::TrailingDotOrSpace},
        {"a ", P::TrailingDotOrSpace},
        {"...", P::TrailingDotOrSpace},
        {"a. ", P::TrailingDotOrSpace},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.segment)));
        EXPECT_THAT(check_path_segment(c.segment), HoldsError(c.problem));
    }
    const std::string_view accepted[] = {"a", ".hidden", "a..b", "a b", "relat\u00F3rio.pdf", "nul_file", "COM10"};
    for (const auto segment : accepted) {
        SCOPED_TRACE(std::string(segment));
        EXPECT_THAT(check_path_segment(segment), HasValue());
    }
}

TEST(NamesCollide, IgnoresCaseTheWayWindowsDoes) {
    const struct {
        std::string_view a;
        std::string_view b;
        bool collide;
    } cases[] = {
        {"Readme.TXT", "readme.txt", true},
        {"\u00C9COLE", "\u00E9cole", true},
        {"\u03A3", "\u03C3", true},
        {"\u0416\u0443\u043A", "\u0436\u0423\u041A", true},
        {"same", "same", true},
        {"stra\u00DFe", "STRASSE", false},  // one unit never maps to two
        {"a", "b", false},
        {"a", "a ", false},
        {"abc", "ab", false},
        {"Notes", "Notes", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
        EXPECT_EQ(names_collide(c.a, c.b), c.collide);
        EXPECT_EQ(names_collide(c.b, c.a), c.collide);
    }
}

// Paths spelt plainly are compared as text; the answers are those of the normalised names.
TEST(PathBelow, GivesTheSameNamesHoweverThePathsAreSpelt) {
    const struct {
        std::string_view root;
        std::string_view path;
        std::optional<std::filesystem::path> below;
    } cases[] = {
        {"/data", "/data/a/b", "a/b"},
        {"/data/", "/data//a/./b", "a/b"},
        {"/data", "/data", ""},
        {"/data", "/data/", ""},
        {"data", "data/x", "x"},
        {"/data", "/data/a/../b", "b"},
        {"/data", "/datab/x", std::nullopt},
        {"/data/a", "/data", std::nullopt},
        // Tabs and line breaks are characters of names here; other control characters are not.
        {"/data", "/data/a\nb", "a\nb"},
        {"/da\tta", "/da\tta/x", "x"},
        {"/data", "/data/a\x1B[b", std::nullopt},
        {"/da\x7Fta", "/da\x7Fta/x", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.root) + " holds " + std::string(c.path));
        EXPECT_EQ(path_below(c.root, c.path), c.below);
    }
}

TEST(PathIsWithin, ComparesNormalisedComponentsExactly) {
    const struct {
        std::string_view root;
        std::string_view path;
        bool within;
    } cases[] = {
        {"/data", "/data/a", true},
        {"/data", "/data", true},
        {"/data", "/data/", true},
        {"/data/", "/data/x/y", true},
        {"/data/./a", "/data/a/b", true},
        {"/data", "/data/a/../b", true},
        {"/", "/x", true},
        {"/data", "/database", false},
        {"/data", "/data/../etc/passwd", false},
        {"/data", "/data/a/../../etc", false},
        {"/data", "/", false},
        {"/Data", "/data/x", false},  // case-sensitive here
        {"/data", "data/x", false},
        {"data", "/data/x", false},
        {"data", "data/x", true},
        {"data", "data/../../x", false},
        {"/data", "/data/a\nb", true},
        {"/da\tta", "/da\tta/x", true},
        {"/data", "/data/a\x1B[b", false},
        {"/da\x7Fta", "/da\x7Fta/x", false},
        {"a/..", "../x", false},
        {"", "/etc/passwd", false},
        {"", "x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.root) + " contains " + std::string(c.path));
        EXPECT_EQ(path_is_within(c.root, c.path), c.within);
        EXPECT_EQ(path_below(c.root, c.path).has_value(), c.within);
    }
    EXPECT_TRUE(is_absolute_path("/x"));
    EXPECT_FALSE(is_absolute_path("x/y"));
    EXPECT_FALSE(is_absolute_path("C:\\x"));
}

TEST(PathDisplayName, GivesTheLastNameOrTheWholePath) {
    const struct {
        std::string_view path;
        std::string_view name;
    } cases[] = {
        {"/home/ana/report.txt", "report.txt"},
        {"/home/ana/photos/", "photos"},
        {"/home/ana/photos/.", "photos"},
        {"relat\u00F3rio.pdf", "relat\u00F3rio.pdf"},
        {"/", "/"},
        {"C:\\", "C:\\"},
        {".", "."},
        {"a/..", "a/.."},
        {"", ""},
        {"/x/bad\xFF", "bad\uFFFD"},
        {"/bad\xFF/..", "/bad\uFFFD/.."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path));
        EXPECT_EQ(path_display_name(fs::path(std::string(c.path))), c.name);
    }
}

// ---- move_path ----

class MovePath : public ::testing::Test {
protected:
    MovePath() {
        write_text(source(), "new contents");
        write_text(target(), "old contents");
    }
    [[nodiscard]] fs::path source() const { return dir_ / "from" / "photo.jpg"; }
    [[nodiscard]] fs::path target() const { return dir_ / "to" / "photo.jpg"; }

    // Exactly one file in each folder, whichever way the move went: no staging copy.
    void expect_no_staging_file() const { EXPECT_EQ(names_in(dir_ / "to"), std::vector<std::string>{"photo.jpg"}); }

    faults::Scope faults_;
    TempDir dir_;
};

TEST_F(MovePath, RenamesOnOneFileSystemReplacingTheTarget) {
    ASSERT_THAT(move_path(source(), target()), HasValue());
    EXPECT_EQ(read_text(target()), "new contents");
    EXPECT_FALSE(fs::exists(source()));
    expect_no_staging_file();
}

TEST_F(MovePath, CopiesAcrossFileSystemsAndDeletesTheSource) {
    // Read-only: the copy must still be flushed and renamed.
    fs::permissions(source(), fs::perms::owner_read | fs::perms::group_read);
    faults::fail_next(FsOp::Rename, EXDEV);
    ASSERT_THAT(move_path(source(), target()), HasValue());
    EXPECT_EQ(read_text(target()), "new contents");
    EXPECT_EQ(fs::status(target()).permissions(), fs::perms::owner_read | fs::perms::group_read);
    EXPECT_FALSE(fs::exists(source()));
    expect_no_staging_file();
}

TEST_F(MovePath, AFailedCrossDeviceStepLeavesBothFilesAndNoStagingCopy) {
    const struct {
        const char* step;
        std::function<void()> script;
        int error;
    } cases[] = {
        {"copy", [] { faults::fail_next(FsOp::Copy, ENOSPC); }, ENOSPC},
        {"flush copy", [] { faults::fail_next(FsOp::Fsync, EIO); }, EIO},
        {"rename copy", [] { faults::fail_next(FsOp::Rename, EACCES); }, EACCES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        faults::clear();
        faults::fail_next(FsOp::Rename, EXDEV);
        c.script();
        const auto moved = move_path(source(), target());
        ASSERT_FALSE(moved.has_value());
        EXPECT_EQ(moved.error(), std::error_code(c.error, std::generic_category()));
        EXPECT_EQ(read_text(source()), "new contents");
        EXPECT_EQ(read_text(target()), "old contents");
        expect_no_staging_file();
    }
}

TEST_F(MovePath, ASourceThatCannotBeDeletedStillMoves) {
    faults::fail_next(FsOp::Rename, EXDEV);
    faults::fail_next(FsOp::Remove, EACCES);
    ASSERT_THAT(move_path(source(), target()), HasValue());
    EXPECT_EQ(read_text(target()), "new contents");
    EXPECT_EQ(read_text(source()), "new contents");
    expect_no_staging_file();
}

TEST_F(MovePath, KeepsTheSourceWhenTheNewNameIsNotDurable) {
    faults::fail_next(FsOp::Rename, EXDEV);
    faults::pass_next(FsOp::Fsync);       // the copy
    faults::fail_next(FsOp::Fsync, EIO);  // the target's folder
    ASSERT_THAT(move_path(source(), target()), HasValue());
    EXPECT_EQ(read_text(target()), "new contents");
    EXPECT_EQ(read_text(source()), "new contents");
    expect_no_staging_file();
}

// A link planted at a staging name must not carry the copy to the file it points at, and the
// copy takes neither a set-ID bit nor more than the umask allows.
TEST_F(MovePath, TheStagingCopyFollowsNoLinkAndDropsSetIdBits) {
    const UmaskScope umask(027);
    write_text(dir_ / "victim", "victim");
    const std::string fixed_name = ".photo.jpg.zelvo-parcial";
    const std::string next_name =
        fixed_name + "-" + std::to_string(::getpid()) + "-" + std::to_string(next_file_counter() + 1);
    fs::create_symlink(dir_ / "victim", dir_ / "to" / fixed_name);
    fs::create_symlink(dir_ / "victim", dir_ / "to" / next_name);
    ASSERT_EQ(::chmod(source().c_str(), 04755), 0);
    faults::fail_next(FsOp::Rename, EXDEV);
    ASSERT_THAT(move_path(source(), target()), HasValue());
    EXPECT_EQ(read_text(target()), "new contents");
    EXPECT_EQ(mode_of(target()), 0750u);
    EXPECT_EQ(read_text(dir_ / "victim"), "victim");
    EXPECT_THAT(names_in(dir_ / "to"), ::testing::UnorderedElementsAre(fixed_name, next_name, "photo.jpg"));
}

TEST_F(MovePath, OtherRenameFailuresAreReturnedWithoutCopying) {
    faults::fail_next(FsOp::Rename, EACCES);
    faults::fail_next(FsOp::Copy, EIO);  // would show if a copy were tried
    EXPECT_THAT(move_path(source(), target()), HoldsError(std::error_code(EACCES, std::generic_category())));
    EXPECT_EQ(read_text(target()), "old contents");

    faults::clear();
    const auto missing = move_path(dir_ / "from" / "absent.jpg", target());
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(read_text(target()), "old contents");
}

// ---- private folders ----

TEST(PrivateFolder, IsCreatedForTheOwnerAloneAndAnExistingOneIsTightened) {
    const UmaskScope umask(022);
    const TempDir dir;
    ASSERT_THAT(create_private_folder(dir / "parent" / "data" / ""), HasValue());
    EXPECT_EQ(mode_of(dir / "parent" / "data"), 0700u);
    EXPECT_EQ(mode_of(dir / "parent"), 0755u);
    ASSERT_THAT(create_private_folder(dir / "parent" / "data"), HasValue());  // already there

    const struct {
        unsigned before;
        unsigned after;
    } cases[] = {{0755, 0700}, {0700, 0700}, {02775, 02700}, {0500, 0500}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        fs::create_directories(dir / "existing");
        ASSERT_EQ(::chmod((dir / "existing").c_str(), c.before), 0);
        ASSERT_THAT(restrict_to_owner(dir / "existing"), HasValue());
        EXPECT_EQ(mode_of(dir / "existing"), c.after);
    }
    write_text(dir / "file", "x");
    EXPECT_THAT(create_private_folder(dir / "file"), HoldsError(std::make_error_code(std::errc::not_a_directory)));
    EXPECT_THAT(restrict_to_owner(dir / "absent"),
                HoldsError(std::make_error_code(std::errc::no_such_file_or_directory)));
}

TEST(HasReparsePointBetween, FindsTheFirstLinkFromTheRootDown) {
    TempDir temp;
    const fs::path root = temp / "updates";
    fs::create_directories(root / "0.5.0" / "inner");
    fs::create_directory_symlink(root / "0.5.0", root / "linked");
    fs::create_directory_symlink(root, temp / "root-link");
    const struct {
        std::string name;
        fs::path root;
        fs::path path;
        std::optional<fs::path> found;
    } cases[] = {
        {"plain folders", root, root / "0.5.0" / "inner", std::nullopt},
        {"relative path", root, "0.5.0/inner", std::nullopt},
        {"the root itself", root, root, std::nullopt},
        {"missing components passed over", root, root / "0.6.0" / "x", std::nullopt},
        {"a linked version folder", root, root / "linked" / "inner", root / "linked"},
        {"a linked root", temp / "root-link", temp / "root-link" / "0.5.0", temp / "root-link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto walked = has_reparse_point_between(c.root, c.path);
        ASSERT_THAT(walked, HasValue());
        EXPECT_EQ(*walked, c.found);
    }
    EXPECT_THAT(has_reparse_point_between(root, root / std::string(300, 'n')),
                HoldsError(std::make_error_code(std::errc::filename_too_long)));
}

}  // namespace
}  // namespace zelvo
