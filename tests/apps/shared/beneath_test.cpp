#include "apps/shared/beneath.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "apps_shared_support.hpp"
#include "core/documents.hpp"
#include "core/faults.hpp"
#include "core/paths.hpp"
#include "platform/sim/fake_environment.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps {
namespace {

using faults::FsOp;
using testing::HasValue;
using testing::HoldsError;
using testing::read_text;
using testing::TempDir;
using testing::write_text;
namespace fs = std::filesystem;

std::error_code code(std::errc error) { return std::make_error_code(error); }

// root/ with a/b.txt, a link "out" to a folder outside, and a/in.txt linking outside too.
struct Tree {
    TempDir dir;
    fs::path root = dir / "root";
    fs::path outside = dir / "outside";
    Tree() {
        fs::create_directories(root / "a");
        fs::create_directories(outside);
        write_text(root / "a" / "b.txt", "inside");
        write_text(outside / "secret.txt", "outside");
        fs::create_directory_symlink(outside, root / "out");
        fs::create_symlink(outside / "secret.txt", root / "a" / "in.txt");
    }
};

// The tree's folder "a" open, and a file beside the root to publish into it.
struct Publishing {
    faults::Scope planted;
    Tree t;
    UniqueFd folder = open_folder_beneath(t.root, "a", CreateMissing::No).value();
    fs::path file = t.dir / "new.txt";
    Publishing() { write_text(file, "new"); }
};

TEST(OpenBeneath, OpensFilesBelowTheRootWithoutFollowingLinks) {
    const struct {
        const char* name;
        fs::path relative;
        int flags;
        std::optional<std::error_code> error;  // nothing: opens
    } cases[] = {
        {"a plain file", "a/b.txt", O_RDONLY, std::nullopt},
        {"with a current-folder part", "./a/./b.txt", O_RDONLY, std::nullopt},
        {"a linked folder on the way", "out/secret.txt", O_RDONLY, code(std::errc::not_a_directory)},
        {"a link as the file", "a/in.txt", O_RDONLY, code(std::errc::too_many_symbolic_link_levels)},
        {"a new file through a linked folder", "out/new.txt", O_WRONLY | O_CREAT | O_EXCL,
         code(std::errc::not_a_directory)},
        {"a write through a link", "a/in.txt", O_WRONLY | O_TRUNC, code(std::errc::too_many_symbolic_link_levels)},
        {"climbing out", "../outside/secret.txt", O_RDONLY, code(std::errc::invalid_argument)},
        {"climbing out and back", "a/../a/b.txt", O_RDONLY, code(std::errc::invalid_argument)},
        {"an absolute path", "/etc/hostname", O_RDONLY, code(std::errc::invalid_argument)},
        {"the root itself", "", O_RDONLY, code(std::errc::invalid_argument)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tree t;
        const auto opened = open_file_beneath(t.root, c.relative, c.flags);
        if (!c.error) {
            EXPECT_THAT(opened, HasValue());
            continue;
        }
        ASSERT_FALSE(opened.has_value());
        // A linked folder is refused as ELOOP or ENOTDIR depending on the kernel's path.
        if (*c.error == code(std::errc::not_a_directory))
            EXPECT_TRUE(opened.error() == std::errc::not_a_directory ||
                        opened.error() == std::errc::too_many_symbolic_link_levels)
                << opened.error().message();
        else EXPECT_EQ(opened.error(), *c.error) << opened.error().message();
        EXPECT_EQ(read_text(t.outside / "secret.txt"), "outside");
        EXPECT_FALSE(fs::exists(t.outside / "new.txt"));
    }
}

TEST(OpenBeneath, CreatesMissingFoldersOnlyWhenAsked) {
    Tree t;
    EXPECT_FALSE(open_folder_beneath(t.root, "x/y", CreateMissing::No).has_value());
    EXPECT_FALSE(fs::exists(t.root / "x"));
    EXPECT_THAT(open_folder_beneath(t.root, "x/y", CreateMissing::Yes), HasValue());
    EXPECT_TRUE(fs::is_directory(t.root / "x" / "y"));
    // A missing root is made too.
    EXPECT_THAT(open_folder_beneath(t.dir / "new-root", "z", CreateMissing::Yes), HasValue());
    EXPECT_TRUE(fs::is_directory(t.dir / "new-root" / "z"));
    // A link on the way is not followed, nor is anything made beyond it.
    EXPECT_FALSE(open_folder_beneath(t.root, "out/made", CreateMissing::Yes).has_value());
    EXPECT_FALSE(fs::exists(t.outside / "made"));
}

TEST(RelativeBelow, GivesThePartBelowTheRootOrRefuses) {
    const struct {
        fs::path root;
        fs::path path;
        std::expected<fs::path, std::error_code> expected;
    } cases[] = {
        {"/data", "/data/a/b.txt", fs::path("a/b.txt")},
        {"/data/", "/data/a/./b.txt", fs::path("a/b.txt")},
        {"/data", "/data", fs::path()},
        {"/data", "/data/a/../b", fs::path("b")},
        {"/data", "/data/../etc/passwd", std::unexpected(code(std::errc::operation_not_permitted))},
        {"/data", "/database/x", std::unexpected(code(std::errc::operation_not_permitted))},
        {"/data", "relative/x", std::unexpected(code(std::errc::operation_not_permitted))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(relative_below(c.root, c.path), c.expected);
    }
}

TEST(PublishInto, RefusesAnExistingNameUnlessReplacing) {
    Tree t;
    const auto folder = open_folder_beneath(t.root, "a", CreateMissing::No);
    ASSERT_THAT(folder, HasValue());
    write_text(t.dir / "new.txt", "new");
    EXPECT_THAT(publish_into(t.dir / "new.txt", *folder, "b.txt", ReplaceExisting::No),
                HoldsError(code(std::errc::file_exists)));
    EXPECT_EQ(read_text(t.root / "a" / "b.txt"), "inside");
    EXPECT_TRUE(fs::exists(t.dir / "new.txt"));
    EXPECT_THAT(publish_into(t.dir / "new.txt", *folder, "b.txt", ReplaceExisting::Yes), HasValue());
    EXPECT_EQ(read_text(t.root / "a" / "b.txt"), "new");
    EXPECT_FALSE(fs::exists(t.dir / "new.txt"));
    for (const char* name : {"", ".", "..", "x/y"}) {
        SCOPED_TRACE(name);
        EXPECT_THAT(publish_into(t.dir / "none", *folder, name, ReplaceExisting::Yes),
                    HoldsError(code(std::errc::invalid_argument)));
    }
}

// A tab or a line break is a character of a name a person made on this machine: the checks
// of paths here take it, while a segment that comes from elsewhere still refuses it.
TEST(PathChecks, TakeATabOrALineBreakInANameOfThisMachine) {
    const platform::FakeEnvironment environment;
    for (const std::string name : {"Fotos\nde férias", "a\tb"}) {
        SCOPED_TRACE(::testing::PrintToString(name));
        Tree t;
        const fs::path folder = t.root / name;
        fs::create_directory(folder);
        write_text(folder / "inside.txt", "in");
        EXPECT_TRUE(check_picked_path(folder, environment).has_value());
        EXPECT_TRUE(path_is_within(t.root, folder / "inside.txt"));
        EXPECT_TRUE(roots_contain_path(std::vector{folder}, folder / "inside.txt"));
        const auto below = relative_below(t.root, folder / "inside.txt");
        ASSERT_TRUE(below.has_value());
        EXPECT_EQ(*below, fs::path(name) / "inside.txt");
        EXPECT_TRUE(open_file_beneath(folder, "inside.txt", O_RDONLY).has_value());
        EXPECT_TRUE(open_file_beneath(t.root, fs::path(name) / "inside.txt", O_RDONLY).has_value());
        EXPECT_THAT(apps::check_path_segment(name), HoldsError(PathSegmentProblem::ControlCharacter));
        EXPECT_THAT(join_relative_path(t.root, name), HoldsError(PathSegmentProblem::ControlCharacter));
    }
}

// The kernel reads a name only up to its first NUL byte, so "..\0" would open ".." and leave
// the root; control characters cannot travel to Windows. Every check refuses both.
TEST(PathChecks, RefuseANulByteOrAControlCharacterInAnyName) {
    using namespace std::string_literals;
    const std::string names[] = {"..\0"s, "a\0b"s, "\0"s, "a\x1B[2Jb"s, "a\u0085b"s};
    const platform::FakeEnvironment environment;
    for (const std::string& name : names) {
        SCOPED_TRACE(::testing::PrintToString(name));
        Tree t;
        const fs::path below = t.root / name / "outside" / "secret.txt";
        EXPECT_THAT(zelvo::check_path_segment(name), HoldsError(SegmentProblem::ControlCharacter));
        EXPECT_THAT(apps::check_path_segment(name), HoldsError(PathSegmentProblem::ControlCharacter));
        EXPECT_THAT(join_relative_path(t.root, name + "/secret.txt"), HoldsError(PathSegmentProblem::ControlCharacter));
        EXPECT_THAT(check_picked_path(below, environment),
                    HoldsError(PickerError{.code = PickerError::Code::ControlCharacter}));
        EXPECT_FALSE(path_is_within(t.root, below));
        EXPECT_FALSE(roots_contain_path(std::vector{t.root}, below));
        EXPECT_THAT(relative_below(t.root, below), HoldsError(code(std::errc::invalid_argument)));
        EXPECT_THAT(open_folder_beneath(t.root, name + "/" + name, CreateMissing::No),
                    HoldsError(code(std::errc::invalid_argument)));
        EXPECT_THAT(open_file_beneath(t.root, fs::path(name) / "outside" / "secret.txt", O_RDONLY),
                    HoldsError(code(std::errc::invalid_argument)));
        Publishing p;
        EXPECT_THAT(publish_into(p.file, p.folder, name, ReplaceExisting::Yes),
                    HoldsError(code(std::errc::invalid_argument)));
        EXPECT_EQ(read_text(p.file), "new");
    }
}

// Nothing is opened by a name the kernel would cut short, even one given as trusted.
TEST(PathChecks, OpenNothingByANameWithANulByte) {
    using namespace std::string_literals;
    Tree t;
    EXPECT_THAT(open_folder_beneath(t.root / "..\0"s, "outside", CreateMissing::No),
                HoldsError(code(std::errc::invalid_argument)));
    EXPECT_THAT(open_file(t.root / "a" / "b.txt\0.json"s, O_RDONLY), HoldsError(code(std::errc::invalid_argument)));
    EXPECT_THAT(read_limited(t.root / "a" / "b.txt\0.json"s, 100),
                HoldsError(DocumentError{DocumentError::Kind::Io, code(std::errc::invalid_argument)}));
}

TEST(PublishInto, FallsBackToAHardLinkWhereTheFileSystemHasNoRenameFlag) {
    Publishing p;
    faults::fail_next(FsOp::RenameFlag, EINVAL);
    EXPECT_THAT(publish_into(p.file, p.folder, "b.txt", ReplaceExisting::No), HoldsError(code(std::errc::file_exists)));
    EXPECT_EQ(read_text(p.t.root / "a" / "b.txt"), "inside");
    faults::fail_next(FsOp::RenameFlag, EINVAL);
    ASSERT_THAT(publish_into(p.file, p.folder, "c.txt", ReplaceExisting::No), HasValue());
    EXPECT_EQ(read_text(p.t.root / "a" / "c.txt"), "new");
    EXPECT_FALSE(fs::exists(p.file));
}

// A name reported in place must survive a crash: the folder is flushed before the answer.
TEST(PublishInto, FlushesTheFolderBeforeAnswering) {
    Publishing p;
    faults::fail_next(FsOp::Fsync, EIO);
    EXPECT_THAT(publish_into(p.file, p.folder, "c.txt", ReplaceExisting::No), HoldsError(code(std::errc::io_error)));
}

}  // namespace
}  // namespace zelvo::apps
