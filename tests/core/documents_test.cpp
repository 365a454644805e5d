#include "core/documents.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <limits>
#include <ostream>
#include <set>
#include <string>

#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/fs_faults.hpp"
#include "support/test_support.hpp"

namespace zelvo {

void PrintTo(const DocumentError& error, std::ostream* out) { *out << describe(error); }

namespace {

namespace fs = std::filesystem;
using fs_faults::FsOp;
using Kind = DocumentError::Kind;
using zelvo::testing::HasValue;
using zelvo::testing::HoldsError;
using zelvo::testing::HoldsValue;
using zelvo::testing::read_text;
using zelvo::testing::TempDir;
using zelvo::testing::write_text;

std::error_code errno_code(int error_number) { return {error_number, std::generic_category()}; }

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

TEST(FsFaults, EachKindConsumesItsOwnScriptInOrder) {
    const fs_faults::Scope faults;
    fs_faults::fail_next(FsOp::Rename, EXDEV);
    fs_faults::pass_next(FsOp::Rename);
    fs_faults::fail_next(FsOp::Rename, EIO);
    fs_faults::fail_next(FsOp::Write, ENOSPC);
    EXPECT_EQ(fs_faults::take(FsOp::Open), 0);
    EXPECT_EQ(fs_faults::take(FsOp::Rename), EXDEV);
    EXPECT_EQ(fs_faults::take(FsOp::Rename), 0);
    EXPECT_EQ(fs_faults::take(FsOp::Rename), EIO);
    EXPECT_EQ(fs_faults::take(FsOp::Rename), 0);
    fs_faults::clear();
    EXPECT_EQ(fs_faults::take(FsOp::Write), 0);
}

// ---- read_limited ----

TEST(ReadLimited, ReadsUpToTheLimitAndRefusesOneByteMore) {
    const TempDir dir;
    const struct {
        std::size_t size;
        std::uint64_t max;
        bool too_large;
    } cases[] = {
        {0, 0, false},           {1, 0, true},          {5, 5, false},          {6, 5, true},
        {5, 6, false},           {200'000, 200'000, false}, {200'001, 200'000, true},
        {3, std::numeric_limits<std::uint64_t>::max(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.size << " bytes, limit " << c.max);
        const std::string bytes(c.size, 'x');
        write_text(dir / "doc.json", bytes);
        if (c.too_large)
            EXPECT_THAT(read_limited(dir / "doc.json", c.max), HoldsError(DocumentError{Kind::TooLarge, {}}));
        else
            EXPECT_THAT(read_limited(dir / "doc.json", c.max), HoldsValue(bytes));
    }
}

TEST(ReadLimited, StopsReadingAnEndlessFile) {
    EXPECT_THAT(read_limited("/dev/zero", 1000), HoldsError(Kind::TooLarge));
}

TEST(ReadLimited, OnlyAMissingFileIsNotFound) {
    const fs_faults::Scope faults;
    const TempDir dir;
    write_text(dir / "file", "x");
    fs::create_directory(dir / "folder");
    EXPECT_THAT(read_limited(dir / "absent.json", 10), HoldsError(Kind::NotFound));
    EXPECT_THAT(read_limited(dir / "absent" / "doc.json", 10), HoldsError(Kind::NotFound));
    EXPECT_THAT(read_limited(dir / "file" / "doc.json", 10),
                HoldsError(DocumentError{Kind::Io, errno_code(ENOTDIR)}));
    EXPECT_THAT(read_limited(dir / "folder", 10), HoldsError(DocumentError{Kind::Io, errno_code(EISDIR)}));
    fs_faults::fail_next(FsOp::Open, EACCES);
    EXPECT_THAT(read_limited(dir / "file", 10), HoldsError(DocumentError{Kind::Io, errno_code(EACCES)}));
    fs_faults::fail_next(FsOp::Read, EIO);
    EXPECT_THAT(read_limited(dir / "file", 10), HoldsError(DocumentError{Kind::Io, errno_code(EIO)}));
}

// ---- atomic writes ----

TEST(WriteFileAtomically, CreatesTheFolderAndReplacesTheTarget) {
    const TempDir dir;
    const fs::path folder = dir / "apps" / "house";
    ASSERT_THAT(write_file_atomically(folder, folder / "items.json", "first"), HasValue());
    EXPECT_EQ(read_text(folder / "items.json"), "first");
    ASSERT_THAT(write_file_atomically(folder, folder / "items.json", ""), HasValue());
    EXPECT_EQ(read_text(folder / "items.json"), "");
    ASSERT_THAT(write_file_atomically(folder, folder / "items.json", std::string(300'000, 'z')), HasValue());
    EXPECT_EQ(read_text(folder / "items.json"), std::string(300'000, 'z'));
    EXPECT_EQ(names_in(folder), std::set<std::string>{"items.json"});
}

TEST(WriteFileAtomically, AFailureLeavesThePreviousFileAndNoTemporaryFile) {
    const fs_faults::Scope faults;
    const TempDir dir;
    const fs::path target = dir / "history.json";
    write_text(target, "previous");
    const struct {
        const char* step;
        std::function<void()> script;
        int error;
    } cases[] = {
        {"create folder", [] { fs_faults::fail_next(FsOp::Mkdir, EACCES); }, EACCES},
        {"create temporary", [] { fs_faults::fail_next(FsOp::Open, EACCES); }, EACCES},
        {"write", [] { fs_faults::fail_next(FsOp::Write, ENOSPC); }, ENOSPC},
        {"flush", [] { fs_faults::fail_next(FsOp::Fsync, EIO); }, EIO},
        {"rename", [] { fs_faults::fail_next(FsOp::Rename, EACCES); }, EACCES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        fs_faults::clear();
        c.script();
        EXPECT_THAT(write_file_atomically(dir.path(), target, "next"),
                    HoldsError(DocumentError{Kind::Io, errno_code(c.error)}));
        EXPECT_EQ(read_text(target), "previous");
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"history.json"});
    }
}

TEST(WriteFileAtomically, ReportsAFolderThatCouldNotBeFlushed) {
    const fs_faults::Scope faults;
    const TempDir dir;
    fs_faults::pass_next(FsOp::Fsync);       // the temporary file
    fs_faults::fail_next(FsOp::Fsync, EIO);  // the folder, after the rename
    EXPECT_THAT(write_file_atomically(dir.path(), dir / "history.json", "next"),
                HoldsError(DocumentError{Kind::Io, errno_code(EIO)}));
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"history.json"});
}

TEST(WriteFileAtomically, NamesTheTemporaryFileAfterStemProcessAndCounter) {
    const fs_faults::Scope faults;
    const TempDir dir;
    // A rename that fails and a temporary file that cannot be removed leave it to be seen.
    fs_faults::fail_next(FsOp::Rename, EACCES);
    fs_faults::fail_next(FsOp::Remove, EACCES);
    const std::uint64_t before = next_file_counter();
    ASSERT_FALSE(write_file_atomically(dir.path(), dir / "history.json", "x").has_value());
    const std::string expected = ".history-" + std::to_string(::getpid()) + "-" + std::to_string(before + 1) + ".tmp";
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{expected});
}

// ---- no-replace writes ----

TEST(WriteFileNoReplace, WritesANewFileAndRefusesAnExistingOne) {
    const TempDir dir;
    const fs::path target = dir / "settings" / "com.zelvo.files-00000000000000000001.json";
    ASSERT_THAT(write_file_no_replace(target.parent_path(), target, "one"), HasValue());
    EXPECT_THAT(write_file_no_replace(target.parent_path(), target, "two"),
                HoldsError(DocumentError{Kind::AlreadyExists, errno_code(EEXIST)}));
    EXPECT_EQ(read_text(target), "one");
    EXPECT_EQ(names_in(target.parent_path()), std::set<std::string>{target.filename().string()});
}

TEST(PublishNoReplace, MovesOnlyOntoAFreeName) {
    const TempDir dir;
    write_text(dir / ".a.tmp", "a");
    write_text(dir / "taken.json", "kept");
    EXPECT_THAT(publish_no_replace(dir / ".a.tmp", dir / "taken.json"), HoldsError(Kind::AlreadyExists));
    EXPECT_EQ(read_text(dir / "taken.json"), "kept");
    EXPECT_EQ(read_text(dir / ".a.tmp"), "a");

    ASSERT_THAT(publish_no_replace(dir / ".a.tmp", dir / "free.json"), HasValue());
    EXPECT_EQ(read_text(dir / "free.json"), "a");
    EXPECT_FALSE(fs::exists(dir / ".a.tmp"));

    EXPECT_THAT(publish_no_replace(dir / ".gone.tmp", dir / "other.json"),
                HoldsError(DocumentError{Kind::Io, errno_code(ENOENT)}));
}

// ---- quarantine ----

// Twenty decimal digits, "-", the file's own name.
bool is_quarantine_name(const std::string& name, const std::string& file_name) {
    if (name.size() != 21 + file_name.size() || name[20] != '-' || !name.ends_with(file_name)) return false;
    return std::all_of(name.begin(), name.begin() + 20, [](char c) { return c >= '0' && c <= '9'; });
}

TEST(QuarantineFile, KeepsEveryDamagedFileUnderItsOwnNumber) {
    const TempDir dir;
    const fs::path store = dir / "apps" / "house";
    std::set<fs::path> moved;
    for (const std::string contents : {"first damage", "second damage"}) {
        write_text(store / "items.json", contents);
        const QuarantineOutcome outcome = quarantine_file(store, store / "items.json", "damaged");
        EXPECT_EQ(outcome.message, "damaged");
        EXPECT_EQ(outcome.path.parent_path(), store / "quarantine");
        EXPECT_TRUE(is_quarantine_name(outcome.path.filename().string(), "items.json")) << outcome.path;
        EXPECT_EQ(read_text(outcome.path), contents);
        EXPECT_FALSE(fs::exists(store / "items.json"));
        moved.insert(outcome.path);
    }
    EXPECT_EQ(moved.size(), 2u);
    EXPECT_EQ(names_in(store / "quarantine").size(), 2u);
}

TEST(QuarantineFile, NeverReplacesAFileFromAnEarlierRun) {
    const TempDir dir;
    const fs::path store = dir / "store";
    const std::uint64_t last = next_file_counter();
    const std::string earlier = fmt::format("{:020}-items.json", last + 1);
    const std::string expected = fmt::format("{:020}-items.json", last + 2);
    write_text(store / "quarantine" / earlier, "from an earlier run");
    write_text(store / "items.json", "damaged now");

    const QuarantineOutcome outcome = quarantine_file(store, store / "items.json", "m");
    EXPECT_EQ(outcome.path, store / "quarantine" / expected);
    EXPECT_EQ(read_text(store / "quarantine" / earlier), "from an earlier run");
    EXPECT_EQ(read_text(outcome.path), "damaged now");
}

TEST(QuarantineFile, AFailedMoveLeavesTheFileWhereItWas) {
    const fs_faults::Scope faults;
    const TempDir dir;
    write_text(dir / "items.json", "damaged");
    fs_faults::fail_next(FsOp::Rename, EACCES);
    EXPECT_EQ(quarantine_file(dir.path(), dir / "items.json", "m"), (QuarantineOutcome{dir / "items.json", "m"}));
    EXPECT_EQ(read_text(dir / "items.json"), "damaged");

    // A quarantine folder that cannot be created makes the move fail the same way.
    fs_faults::fail_next(FsOp::Mkdir, EACCES);
    EXPECT_EQ(quarantine_file(dir / "elsewhere", dir / "items.json", "m").path, dir / "items.json");
}

// ---- schemaVersion ----

TEST(CheckSchemaVersion, RefusesANewerSchemaByName) {
    using K = SchemaVersionError::Kind;
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    const struct {
        std::string_view document;
        std::uint64_t supported;
        std::expected<std::uint64_t, SchemaVersionError> result;
    } cases[] = {
        {R"({"schemaVersion":1})", 1, 1u},
        {R"({"schemaVersion":0,"x":[]})", 1, 0u},
        {R"({"schemaVersion":2})", 3, 2u},
        {R"({"schemaVersion":2})", 1, std::unexpected(SchemaVersionError{K::Newer, 2, 1})},
        {R"({"schemaVersion":18446744073709551615})", 1, std::unexpected(SchemaVersionError{K::Newer, max, 1})},
        {R"({"schemaversion":1})", 1, std::unexpected(SchemaVersionError{K::Missing, 0, 1})},
        {R"([1,"com.zelvo.house"])", 1, std::unexpected(SchemaVersionError{K::Missing, 0, 1})},
        {R"({"schemaVersion":"1"})", 1, std::unexpected(SchemaVersionError{K::Invalid, 0, 1})},
        {R"({"schemaVersion":-1})", 1, std::unexpected(SchemaVersionError{K::Invalid, 0, 1})},
        {R"({"schemaVersion":1.0})", 1, std::unexpected(SchemaVersionError{K::Invalid, 0, 1})},
        {R"({"schemaVersion":null})", 1, std::unexpected(SchemaVersionError{K::Invalid, 0, 1})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.document));
        EXPECT_EQ(check_schema_version(nlohmann::ordered_json::parse(c.document), c.supported), c.result);
    }
    // A value built in code holds a signed integer.
    EXPECT_THAT(check_schema_version(nlohmann::ordered_json{{"schemaVersion", 1}}, 1), HoldsValue(1u));
}

}  // namespace
}  // namespace zelvo
