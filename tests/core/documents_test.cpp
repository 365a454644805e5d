/*
 * Runs document storage against real files in temporary folders, and the schema version rule
 * against parsed JSON. Failing system calls are planted through faults just before the call under
 * test. Results are then judged by the answer and by what the folder holds, since a leftover
 * temporary file shows only there. Temporary and quarantine names take their number from one
 * counter, so a test that predicts a name draws from next_file_counter first and allows no other
 * draw before the call under test.
 */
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

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/faults.hpp"
#include "core/file_ops.hpp"
#include "support/test_support.hpp"

namespace zelvo {

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of
// DocumentError. Moved into the unnamed namespace below it would not be found, and failed
// expectations would lose the described text.
void PrintTo(const DocumentError& error, std::ostream* out) { *out << describe(error); }

namespace {

namespace fs = std::filesystem;
using faults::FsOp;
using Kind = DocumentError::Kind;
using zelvo::testing::answered_without_waiting_on;
using zelvo::testing::HasValue;
using zelvo::testing::HoldsError;
using zelvo::testing::HoldsValue;
using zelvo::testing::make_fifo;
using zelvo::testing::mode_of;
using zelvo::testing::names_in;
using zelvo::testing::read_text;
using zelvo::testing::TempDir;
using zelvo::testing::UmaskScope;
using zelvo::testing::write_text;

// Two std::error_code values are equal only if their categories match too, so expected codes are
// built on the generic category; the same number in another category would not compare equal.
std::error_code errno_code(int error_number) { return {error_number, std::generic_category()}; }

// ---- read_limited ----

// The blocks read_limited_blocks hands over, joined; a block shorter than a whole one
// anywhere but at the end fails the test.
std::expected<std::string, DocumentError> read_by_blocks(const fs::path& path, std::uint64_t max_bytes) {
    std::string joined;
    bool short_block_seen = false;
    auto read = read_limited_blocks(path, max_bytes, [&](std::string_view block) {
        // The flag is tested before it is updated, so the one short block that ends the text
        // passes. With a size of 2 * document_block_size + 7 the lengths seen are full, full, 7,
        // and only a fourth call would fail.
        EXPECT_FALSE(short_block_seen) << "a short block before the end";
        // An empty file therefore has to produce no call at all rather than one call with an empty
        // block.
        EXPECT_FALSE(block.empty());
        short_block_seen = block.size() < document_block_size;
        joined += block;
    });
    // Blocks handed over before a failure are dropped here, so a caller sees the error alone, just
    // as with read_limited.
    if (!read) return std::unexpected(read.error());
    return joined;
}

// Both readers, the whole text and the blocks, answer alike.
TEST(ReadLimited, ReadsUpToTheLimitAndRefusesOneByteMore) {
    const TempDir dir;
    constexpr std::size_t block = document_block_size;
    // The limit is inclusive: 5 bytes pass a limit of 5 and 6 do not. The largest 64-bit limit
    // catches a reader that adds one to it to look for a byte too many, as the sum would wrap to
    // zero. The last rows put the size and the limit on, just past and between block edges.
    const struct {
        std::size_t size;
        std::uint64_t max;
        bool too_large;
    } cases[] = {
        {0, 0, false},
        {1, 0, true},
        {5, 5, false},
        {6, 5, true},
        {5, 6, false},
        {200'000, 200'000, false},
        {200'001, 200'000, true},
        {3, std::numeric_limits<std::uint64_t>::max(), false},
        {block, block, false},
        {block + 1, block, true},
        {2 * block + 7, 2 * block + 7, false},
        {2 * block, block + 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.size << " bytes, limit " << c.max);
        std::string bytes(c.size, 'x');
        // Sparse marks make a lost, repeated or swapped block visible, which a text of nothing but
        // x would hide. The stride is no multiple of 4096, so the marks drift through the pages,
        // and the letters run a, r, i, z and on.
        for (std::size_t i = 0; i < bytes.size(); i += 4099) bytes[i] = static_cast<char>('a' + i % 26);
        write_text(dir / "doc.json", bytes);
        // Both reads finish before the first comparison, and both see the same file because it is
        // rewritten only in the next round.
        for (const auto& read : {read_limited(dir / "doc.json", c.max), read_by_blocks(dir / "doc.json", c.max)}) {
            // A file over the limit is no system error, so the expected error carries an empty
            // code.
            if (c.too_large) EXPECT_THAT(read, HoldsError(DocumentError{Kind::TooLarge, {}}));
            else EXPECT_THAT(read, HoldsValue(bytes));
        }
    }
}

// A FIFO would block its reader until a writer came, and a device may never end: neither is
// waited on nor read.
TEST(ReadLimited, RefusesAnythingButARegularFileAtOnce) {
    const TempDir dir;
    make_fifo(dir / "settings.json");
    fs::create_symlink(dir / "settings.json", dir / "link.json");
    fs::create_symlink("/dev/zero", dir / "zero.json");
    // The links show that the type is judged on what a link leads to. /dev/null would read as an
    // empty document at once, so refusing it proves that the type is checked and not merely the
    // waiting avoided.
    for (const fs::path& path : {dir / "settings.json", dir / "link.json", dir / "zero.json", fs::path("/dev/null")}) {
        SCOPED_TRACE(path);
        EXPECT_THAT(answered_without_waiting_on(dir / "settings.json", [&] { return read_limited(path, 1000); }),
                    HoldsError(DocumentError{Kind::Io, errno_code(EINVAL)}));
    }
}

// A missing folder on the way counts as not found just like a missing file, while a plain file
// standing where a folder should be is an Io error with ENOTDIR. The NotFound rows compare the
// kind alone, the others the errno value as well.
TEST(ReadLimited, OnlyAMissingFileIsNotFound) {
    const faults::Scope planted;
    const TempDir dir;
    write_text(dir / "file", "x");
    fs::create_directory(dir / "folder");
    EXPECT_THAT(read_limited(dir / "absent.json", 10), HoldsError(Kind::NotFound));
    EXPECT_THAT(read_limited(dir / "absent" / "doc.json", 10), HoldsError(Kind::NotFound));
    EXPECT_THAT(read_limited(dir / "file" / "doc.json", 10), HoldsError(DocumentError{Kind::Io, errno_code(ENOTDIR)}));
    EXPECT_THAT(read_limited(dir / "folder", 10), HoldsError(DocumentError{Kind::Io, errno_code(EISDIR)}));
    // A denied open must stay apart from NotFound, or a caller would take an unreadable file for
    // one that does not exist.
    faults::fail_next(FsOp::Open, EACCES);
    EXPECT_THAT(read_limited(dir / "file", 10), HoldsError(DocumentError{Kind::Io, errno_code(EACCES)}));
    // The Open fault was used up by the read above, so this call gets past opening and meets its
    // failure while reading.
    faults::fail_next(FsOp::Read, EIO);
    EXPECT_THAT(read_limited(dir / "file", 10), HoldsError(DocumentError{Kind::Io, errno_code(EIO)}));
}

// Keeps the error mapping of read_limited_blocks in step with read_limited: a change to one that
// the other does not follow fails here or in the test above.
TEST(ReadLimitedBlocks, FailsAsTheWholeReadDoes) {
    const faults::Scope planted;
    const TempDir dir;
    write_text(dir / "file", "x");
    EXPECT_THAT(read_by_blocks(dir / "absent.json", 10), HoldsError(Kind::NotFound));
    EXPECT_THAT(read_by_blocks(dir / "file" / "doc.json", 10),
                HoldsError(DocumentError{Kind::Io, errno_code(ENOTDIR)}));
    // Nothing ever writes to this FIFO, so a reader that opened it and waited would not come back.
    make_fifo(dir / "fifo");
    EXPECT_THAT(answered_without_waiting_on(dir / "fifo", [&] { return read_by_blocks(dir / "fifo", 10); }),
                HoldsError(DocumentError{Kind::Io, errno_code(EINVAL)}));
    faults::fail_next(FsOp::Read, EIO);
    EXPECT_THAT(read_by_blocks(dir / "file", 10), HoldsError(DocumentError{Kind::Io, errno_code(EIO)}));
}

// ---- atomic writes ----

TEST(WriteFileAtomically, CreatesTheFolderAndReplacesTheTarget) {
    const TempDir dir;
    // Neither apps nor house exists yet, so the first write has to create the missing parents as
    // well.
    const fs::path folder = dir / "apps" / "house";
    ASSERT_THAT(write_file_atomically(folder, folder / "items.json", "first"), HasValue());
    EXPECT_EQ(read_text(folder / "items.json"), "first");
    // Shorter contents after longer ones: the five bytes of the first write must be gone, not
    // merely overwritten from the start.
    ASSERT_THAT(write_file_atomically(folder, folder / "items.json", ""), HasValue());
    EXPECT_EQ(read_text(folder / "items.json"), "");
    ASSERT_THAT(write_file_atomically(folder, folder / "items.json", std::string(300'000, 'z')), HasValue());
    EXPECT_EQ(read_text(folder / "items.json"), std::string(300'000, 'z'));
    // The target standing alone shows that each of the three writes cleaned up its temporary file.
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"items.json"});
}

// Pieces that end inside a page and on its edge, some appended before the staged file is
// moved and some after, are all in the file in their order: the disk is asked to take only
// the whole pages written so far.
TEST(StagedFile, PublishesItsPiecesInOrderAcrossAMove) {
    const TempDir dir;
    const fs::path target = dir / "items.json";
    write_text(target, "previous");
    std::string expected;
    auto staged = StagedFile::create(dir.path(), target);
    ASSERT_THAT(staged, HasValue());
    // The file is a parameter because the pieces go first to staged and later to moved, while
    // expected collects them across both.
    const auto append = [&](StagedFile& file, std::size_t length, char fill) {
        const std::string piece(length, fill);
        expected += piece;
        EXPECT_THAT(file.append(piece), HasValue());
    };
    // The file lengths after these three pieces are 1, 4096 and 8193: inside the first 4096-byte
    // page, exactly on its edge, and one byte past the second edge.
    append(*staged, 1, 'a');
    append(*staged, 4095, 'b');
    append(*staged, 4097, 'c');
    // From here on moved is the one to append and publish. The position inside the unfinished page
    // has to travel with it, since 8193 bytes are already written.
    StagedFile moved = std::move(*staged);
    // An empty piece is accepted and leaves the length at 8193.
    append(moved, 0, 'd');
    append(moved, 70'000, 'e');
    append(moved, 3, 'f');
    // Appending does not touch the target; its old contents can be read until publish_replacing
    // puts the staged file in its place.
    EXPECT_EQ(read_text(target), "previous");
    ASSERT_THAT(moved.publish_replacing(), HasValue());
    EXPECT_EQ(read_text(target), expected);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"items.json"});
}

TEST(WriteFileAtomically, AFailureLeavesThePreviousFileAndNoTemporaryFile) {
    const faults::Scope planted;
    const TempDir dir;
    const fs::path target = dir / "history.json";
    write_text(target, "previous");
    // One row for each step of a write, in the order the steps run. Each fails with an errno value
    // that has to come back unchanged in the Io error.
    const struct {
        const char* step;
        std::function<void()> script;
        int error;
    } cases[] = {
        {"create folder", [] { faults::fail_next(FsOp::Mkdir, EACCES); }, EACCES},
        {"create temporary", [] { faults::fail_next(FsOp::Open, EACCES); }, EACCES},
        {"write", [] { faults::fail_next(FsOp::Write, ENOSPC); }, ENOSPC},
        {"flush", [] { faults::fail_next(FsOp::Fsync, EIO); }, EIO},
        {"rename", [] { faults::fail_next(FsOp::Rename, EACCES); }, EACCES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        // Drops whatever the round before left unused, so that a fault missed by one step cannot
        // fail the next round at the wrong place.
        faults::clear();
        c.script();
        // The folder already exists, yet the Mkdir row still expects an error: the write goes
        // through folder creation every time instead of checking first.
        EXPECT_THAT(write_file_atomically(dir.path(), target, "next"),
                    HoldsError(DocumentError{Kind::Io, errno_code(c.error)}));
        EXPECT_EQ(read_text(target), "previous");
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"history.json"});
    }
}

// The other half of the failure rule: an error that comes after the rename does not undo it. The
// order of the two Fsync scripts matters, because the first is taken by the temporary file and the
// second by the folder.
TEST(WriteFileAtomically, ReportsAFolderThatCouldNotBeFlushed) {
    const faults::Scope planted;
    const TempDir dir;
    faults::pass_next(FsOp::Fsync);       // the temporary file
    faults::fail_next(FsOp::Fsync, EIO);  // the folder, after the rename
    EXPECT_THAT(write_file_atomically(dir.path(), dir / "history.json", "next"),
                HoldsError(DocumentError{Kind::Io, errno_code(EIO)}));
    // The new file is in place although the call answered an error, so a caller must not read an
    // Io error as proof that nothing changed.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"history.json"});
}

// The counter restarts with every run, so a crashed run may have left the very name this
// write comes to.
TEST(WriteFileAtomically, PassesOverATemporaryNameAnEarlierRunLeft) {
    const TempDir dir;
    // Drawing a number here fixes the next one. If the draw gives 7, the write comes to 8 first,
    // finds that name taken by the file below and has to go on to another number.
    const std::string left =
        ".history-" + std::to_string(::getpid()) + "-" + std::to_string(next_file_counter() + 1) + ".tmp";
    write_text(dir / left, "left by a crash");
    ASSERT_THAT(write_file_atomically(dir.path(), dir / "history.json", "next"), HasValue());
    EXPECT_EQ(read_text(dir / "history.json"), "next");
    // The leftover is neither overwritten nor removed by the write; clearing such files is left to
    // sweep_stale_temporaries.
    EXPECT_EQ(read_text(dir / left), "left by a crash");
    EXPECT_THAT(names_in(dir.path()), ::testing::UnorderedElementsAre(left, "history.json"));
}

TEST(WriteFileAtomically, StoredDocumentsAreReadableByTheOwnerAlone) {
    // With this mask a file created with the usual 0666 would come out as 0644, so a mode of 0600
    // has to be asked for by the write itself.
    const UmaskScope umask(022);
    const TempDir dir;
    write_text(dir / "older.json", "written before");
    ::chmod((dir / "older.json").c_str(), 0644);
    // The older file is readable by others, and its replacement must not take over that mode.
    ASSERT_THAT(write_file_atomically(dir.path(), dir / "older.json", "x"), HasValue());
    ASSERT_THAT(write_file_atomically(dir.path(), dir / "items.json", "x"), HasValue());
    ASSERT_THAT(write_file_no_replace(dir.path(), dir / "settings-1.json", "x"), HasValue());
    for (const char* name : {"older.json", "items.json", "settings-1.json"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(mode_of(dir / name), 0600u);
    }
}

TEST(WriteFileAtomically, NamesTheTemporaryFileAfterStemProcessAndCounter) {
    const faults::Scope planted;
    const TempDir dir;
    // A rename that fails and a temporary file that cannot be removed leave it to be seen.
    faults::fail_next(FsOp::Rename, EACCES);
    faults::fail_next(FsOp::Remove, EACCES);
    // This draw uses up one number, which is why the write is expected to carry before + 1.
    const std::uint64_t before = next_file_counter();
    ASSERT_FALSE(write_file_atomically(dir.path(), dir / "history.json", "x").has_value());
    // The leading dot, the two decimal numbers and the .tmp ending are what
    // sweep_stale_temporaries recognizes, so the name cannot change here without changing the
    // sweep.
    const std::string expected = ".history-" + std::to_string(::getpid()) + "-" + std::to_string(before + 1) + ".tmp";
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{expected});
}

// ---- no-replace writes ----

TEST(WriteFileNoReplace, WritesANewFileAndRefusesAnExistingOne) {
    const TempDir dir;
    const fs::path target = dir / "settings" / "com.zelvo.files-00000000000000000001.json";
    ASSERT_THAT(write_file_no_replace(target.parent_path(), target, "one"), HasValue());
    // The refusal is a kind of its own that still carries EEXIST, so callers can tell a taken name
    // from a failing disk.
    EXPECT_THAT(write_file_no_replace(target.parent_path(), target, "two"),
                HoldsError(DocumentError{Kind::AlreadyExists, errno_code(EEXIST)}));
    EXPECT_EQ(read_text(target), "one");
    // The refused write has to remove its temporary file too, not only the one that succeeded.
    EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{target.filename().string()});
}

// NFS, 9p, CephFS and many FUSE file systems answer any rename flag with EINVAL; a hard link
// refuses an existing name as atomically.
TEST(WriteFileNoReplace, FallsBackToAHardLinkWhereTheFileSystemHasNoRenameFlag) {
    for (const int error : {EINVAL, ENOTSUP, ENOSYS}) {
        SCOPED_TRACE(error);
        const faults::Scope planted;
        const TempDir dir;
        const fs::path target = dir / "settings-1.json";
        // One planted fault serves one call, so it is planted again before each write and before
        // the quarantine below. Without it a file system that knows the flag would take the
        // ordinary path and the fallback would go untested.
        faults::fail_next(FsOp::RenameFlag, error);
        ASSERT_THAT(write_file_no_replace(dir.path(), target, "one"), HasValue());
        faults::fail_next(FsOp::RenameFlag, error);
        // On this path the refusal comes from the link meeting an existing name, and it must look
        // the same to the caller as a refused rename.
        EXPECT_THAT(write_file_no_replace(dir.path(), target, "two"),
                    HoldsError(DocumentError{Kind::AlreadyExists, errno_code(EEXIST)}));
        EXPECT_EQ(read_text(target), "one");
        // A hard link leaves the temporary name as a second name of the same file, so the fallback
        // has to remove it afterwards.
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"settings-1.json"});

        faults::fail_next(FsOp::RenameFlag, error);
        // Quarantine moves without replacing as well, so it needs the same fallback. There the old
        // name must go once the link exists, or the damaged file would be found again at its old
        // place.
        const QuarantineOutcome outcome = quarantine_file(dir.path(), target, "damaged");
        EXPECT_EQ(outcome.path.parent_path(), dir / "quarantine");
        EXPECT_EQ(read_text(outcome.path), "one");
        EXPECT_FALSE(fs::exists(target));
    }
}

// EACCES does not mean that the flag is unknown, so it must end the write instead of leading to
// the hard link.
TEST(WriteFileNoReplace, OtherFailuresOfTheFlaggedRenameAreTheAnswer) {
    const faults::Scope planted;
    const TempDir dir;
    faults::fail_next(FsOp::RenameFlag, EACCES);
    EXPECT_THAT(write_file_no_replace(dir.path(), dir / "settings-1.json", "one"),
                HoldsError(DocumentError{Kind::Io, errno_code(EACCES)}));
    EXPECT_EQ(names_in(dir.path(), zelvo::testing::Absent::Fails), std::vector<std::string>{});
}

TEST(PublishNoReplace, MovesOnlyOntoAFreeName) {
    const TempDir dir;
    write_text(dir / ".a.tmp", "a");
    write_text(dir / "taken.json", "kept");
    // A refusal leaves both files as they were, and the temporary file remains for the caller to
    // deal with.
    EXPECT_THAT(publish_no_replace(dir / ".a.tmp", dir / "taken.json"), HoldsError(Kind::AlreadyExists));
    EXPECT_EQ(read_text(dir / "taken.json"), "kept");
    EXPECT_EQ(read_text(dir / ".a.tmp"), "a");

    ASSERT_THAT(publish_no_replace(dir / ".a.tmp", dir / "free.json"), HasValue());
    EXPECT_EQ(read_text(dir / "free.json"), "a");
    EXPECT_FALSE(fs::exists(dir / ".a.tmp"));

    // A missing source is an Io error with ENOENT, unlike in read_limited, where the same errno
    // value becomes NotFound.
    EXPECT_THAT(publish_no_replace(dir / ".gone.tmp", dir / "other.json"),
                HoldsError(DocumentError{Kind::Io, errno_code(ENOENT)}));
}

// ---- stale temporary files ----

TEST(SweepStaleTemporaries, RemovesOnlyTheTemporaryFilesOfWritesBelowTheFolder) {
    const TempDir dir;
    const fs::path data = dir / "data";
    // The two numbers are read from the end of the name, so the stem may hold dashes and digits
    // itself or be empty. In .files-00000000000000000001-9-10.tmp the stem is
    // files-00000000000000000001, the process 9 and the counter 10.
    const std::set<std::string> stale = {
        ".history-123-4.tmp",
        "apps/house/.items-1-2.tmp",
        "settings/modules/.files-00000000000000000001-9-10.tmp",
        "temp/.zelvo-plan-3-55-6.tmp",
        ".-1-2.tmp",
    };
    // Near misses, each breaking the pattern in one place: no numbers, no leading dot, something
    // after .tmp, a letter for the process, an empty counter, a single number. The last is a
    // quarantined file, which the sweep must keep.
    const std::set<std::string> kept = {
        "history.json",     ".history.tmp",    "history-1-2.tmp", ".history-1-2.tmp.json",
        ".history-a-2.tmp", ".history-1-.tmp", ".history-12.tmp", "quarantine/00000000000000000001-items.json",
    };
    for (const std::string& name : stale) write_text(data / name, "x");
    for (const std::string& name : kept) write_text(data / name, "x");
    // Named like one, but a folder, and a link to a file outside: neither is a write's.
    fs::create_directories(data / ".folder-1-2.tmp" / "inside");
    write_text(dir / "outside.json", "outside");
    fs::create_symlink(dir / "outside.json", data / ".link-1-2.tmp");

    // The answer counts the files removed, so the folder and the link named like temporaries must
    // not be counted.
    EXPECT_EQ(sweep_stale_temporaries(data), stale.size());
    for (const std::string& name : stale) EXPECT_FALSE(fs::exists(data / name)) << name;
    for (const std::string& name : kept) EXPECT_TRUE(fs::exists(data / name)) << name;
    EXPECT_TRUE(fs::is_directory(data / ".folder-1-2.tmp" / "inside"));
    EXPECT_TRUE(fs::is_symlink(data / ".link-1-2.tmp"));
    EXPECT_EQ(read_text(dir / "outside.json"), "outside");
    // An absent folder has nothing to sweep and answers zero instead of failing.
    EXPECT_EQ(sweep_stale_temporaries(dir / "absent"), 0u);
}

// ---- quarantine ----

// Twenty decimal digits, "-", the file's own name.
bool is_quarantine_name(const std::string& name, const std::string& file_name) {
    // The length is checked first because it makes the look at name[20] and the range of twenty
    // characters below valid. For items.json the whole name is 21 + 10 = 31 characters. Twenty
    // digits hold the largest 64-bit number, so padded names sort in the order of their numbers.
    if (name.size() != 21 + file_name.size() || name[20] != '-' || !name.ends_with(file_name)) return false;
    return std::all_of(name.begin(), name.begin() + 20, [](char c) { return c >= '0' && c <= '9'; });
}

TEST(QuarantineFile, KeepsEveryDamagedFileUnderItsOwnNumber) {
    const TempDir dir;
    const fs::path store = dir / "apps" / "house";
    // A set folds equal paths into one, so a size of 2 at the end proves that the second file got
    // a name of its own.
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
    // The name that the next draw leads to is occupied beforehand. With last at 7, quarantine
    // finds number 8 taken and has to settle on 9 without touching the older file.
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
    const faults::Scope planted;
    const TempDir dir;
    write_text(dir / "items.json", "damaged");
    faults::fail_next(FsOp::Rename, EACCES);
    // The path in the outcome tells where the file is now: the old place after a failed move, the
    // quarantine folder after a good one. The message is the same in both cases, so the path is
    // the only sign of failure.
    EXPECT_EQ(quarantine_file(dir.path(), dir / "items.json", "m"), (QuarantineOutcome{dir / "items.json", "m"}));
    EXPECT_EQ(read_text(dir / "items.json"), "damaged");

    // A quarantine folder that cannot be created makes the move fail the same way.
    faults::fail_next(FsOp::Mkdir, EACCES);
    EXPECT_EQ(quarantine_file(dir / "elsewhere", dir / "items.json", "m").path, dir / "items.json");
}

// ---- copy_bytes ----

// The count copy_bytes answers is what landed in the target, whether the kernel copied it
// (two regular files) or the buffer did (a pipe, which copy_file_range refuses), and whether
// the limit or the source's end stopped it.
TEST(CopyBytes, AnswersHowManyBytesItCopied) {
    const struct {
        const char* name;
        bool through_pipe;
        std::uint64_t limit;
        std::uint64_t copied;
    } cases[] = {
        {"file, limit below the size", false, 4, 4},
        {"file, limit above the size", false, 100, 10},
        {"pipe, limit below the size", true, 4, 4},
        {"pipe, limit above the size", true, 100, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_text(dir / "from", "0123456789");
        auto from = file_ops::open_file(dir / "from", O_RDONLY | O_CLOEXEC);
        ASSERT_TRUE(from.has_value());
        std::array<int, 2> pipe_ends{-1, -1};
        // The pipe's read end replaces the regular file as the source, and from then on the
        // descriptor belongs to from.
        if (c.through_pipe) {
            ASSERT_EQ(::pipe2(pipe_ends.data(), O_CLOEXEC), 0);
            // Ten bytes fit into the pipe's buffer, so this write returns although nobody reads
            // yet. The write end is closed next, because with a limit of 100 the copy would
            // otherwise wait for more bytes instead of reaching the end.
            ASSERT_EQ(::write(pipe_ends[1], "0123456789", 10), 10);
            ::close(pipe_ends[1]);
            *from = UniqueFd(pipe_ends[0]);
        }
        auto to = file_ops::open_file(dir / "to", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_TRUE(to.has_value());
        EXPECT_THAT(file_ops::copy_bytes(from->get(), to->get(), c.limit), HoldsValue(c.copied));
        // Compares the contents as well as the count, so a copy that starts at the wrong byte or
        // runs past its limit is caught.
        EXPECT_EQ(read_text(dir / "to"), std::string("0123456789").substr(0, c.copied));
    }
}

// ---- schemaVersion ----

TEST(CheckSchemaVersion, RefusesANewerSchemaByName) {
    using K = SchemaVersionError::Kind;
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    // An older version is accepted and the document's own number is the answer, so 2 with 3
    // supported gives 2. A key in other letters or a document that is no object counts as Missing;
    // a value that is no whole non-negative number, 1.0 included, is Invalid. Only Newer reports
    // the version found; the other errors hold 0.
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
