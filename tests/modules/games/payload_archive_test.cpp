/*
 * Checks how a payload archive is unpacked: first the rules for entry names alone, then whole
 * extractions from zip files written entry by entry. The fixture writes an archive, hands it to
 * extract_payload_archive together with limits and a controller, and looks at the staging folder
 * below `versions`. A success leaves that folder filled, and a refusal, cancel or write failure
 * must leave none behind. Cancel requests reach the extraction through the controller under the
 * game's id, and disk errors are injected through the faults functions.
 */
#include "modules/games/payload_archive.hpp"

#include <cerrno>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "core/faults.hpp"
#include "modules/games/game_install_controller.hpp"
#include "modules/games/games_fixtures.hpp"
#include "support/hand_zip.hpp"
#include "support/test_support.hpp"

namespace zelvo::games {
namespace {

namespace fs = std::filesystem;
using zelvo::testing::HandEntry;
using zelvo::testing::HoldsError;
using Kind = GameInstallError::Kind;

// The id serves twice: as the folder above `versions` and as the key for cancel requests. Both
// must name the same game, or a request would not reach the extraction.
constexpr std::string_view archive_game = "com.zelvo.saltmarsh";

TEST(ArchiveEntryNameTest, NamesAreCheckedByFixedRules) {
    const std::string segment_512 = std::string(511, 'n') + "/";
    // segments(3) is "s/s/s". The table accepts 32 segments and refuses 33.
    const auto segments = [](std::size_t count) {
        std::string name = "s";
        for (std::size_t i = 1; i < count; ++i) name += "/s";
        return name;
    };
    // Each name is paired with its refusal, and an empty text means it is accepted. A device name
    // is recognised in any case and by the part before the first dot, so "aux.tar.gz" and
    // "Con.txt" are refused, while com10, COM0 and lpt0 are ordinary names. One closing slash
    // marks a folder, but "bin//" has an empty segment, which is why that message ends in nothing.
    // The name with a NUL is given its length of 3, since a plain literal would end at the NUL.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"bin/game.exe", ""},
        {"bin/", ""},
        {"console/com10/COM0/nul2/lpt0.txt", ""},
        {std::string(512, 'n'), ""},
        {segments(32), ""},
        {"", "archive entry is empty"},
        {std::string(513, 'n'), "archive entry name is too long"},
        {"/x", "archive entry is absolute or carries a drive/ADS"},
        {"C:/x", "archive entry is absolute or carries a drive/ADS"},
        {"a:b", "archive entry is absolute or carries a drive/ADS"},
        {std::string("a\0b", 3), "archive entry carries a forbidden character"},
        {"a?b", "archive entry carries a forbidden character"},
        {"a#b", "archive entry carries a forbidden character"},
        {"../x", "archive entry escapes or folds: .."},
        {"a/../b", "archive entry escapes or folds: .."},
        {"a//b", "archive entry escapes or folds: "},
        {"a/./b", "archive entry escapes or folds: ."},
        {"dir./x", "archive entry escapes or folds: dir."},
        {"x/trailing ", "archive entry escapes or folds: trailing "},
        {"bin//", "archive entry escapes or folds: "},
        {"con", "archive entry uses a reserved device name: con"},
        {"a/Con.txt", "archive entry uses a reserved device name: Con.txt"},
        {"aux.tar.gz", "archive entry uses a reserved device name: aux.tar.gz"},
        {"LPT9", "archive entry uses a reserved device name: LPT9"},
        {segments(33), "archive entry is nested too deep"},
        {"a/../../x", "archive entry escapes or folds: .."},
        {"C:\\x", "archive entry is absolute or carries a drive/ADS"},
        {"a/nul.txt", "archive entry uses a reserved device name: nul.txt"},
        {"lpt0/com0.txt", ""},
        {"/" + std::string(512, 'n'), "archive entry name is too long"},
        {"../a:b", "archive entry is absolute or carries a drive/ADS"},
        {"../a?b", "archive entry carries a forbidden character"},
        {"con/../x", "archive entry uses a reserved device name: con"},
        {"x/" + segments(32), "archive entry is nested too deep"},
        {"Bin/Game.exe", ""},
    };
    // Where a name breaks several rules, the table also fixes which is reported. Length comes
    // first: "/" and 512 letters make 513 characters and count as too long, not absolute. Then
    // come drive or ADS, forbidden characters, and the segments from left to right, so "con/../x"
    // is refused for "con" and not for "..".
    for (const auto& [name, refusal] : cases) {
        const auto checked = check_archive_entry_name(name);
        EXPECT_EQ(checked.has_value() ? std::string() : checked.error(), refusal) << name;
    }
}

class PayloadArchiveTest : public ::testing::Test {
protected:
    // Must stay the first member, since the controller and both paths below are built from it in
    // order of declaration.
    zelvo::testing::TempDir dir;
    // The member has the same name as its namespace. A name before :: is looked up among
    // namespaces and types only, so tests can still write faults::fail_next.
    faults::Scope faults;
    GameInstallController controller{dir / "games"};
    // Only a path: the fixture does not create the folder, which lets a test put a link or a
    // leftover in its place first.
    fs::path versions = dir / "games" / std::string(archive_game) / "versions";
    fs::path archive = dir / "payload.zip";
    std::string staging_name = staging_folder_name("1.4.0");

    // Writes the archive anew on each call, so one test can extract several times from different
    // entries.
    std::expected<fs::path, GameInstallError> extract(const std::vector<HandEntry>& entries,
                                                      const ArchiveLimits& limits = {}) {
        zelvo::testing::write_hand_zip(archive, entries);
        return extract_payload_archive(archive, versions, staging_name, limits, controller, archive_game);
    }
    [[nodiscard]] bool staging_left() const { return fs::exists(versions / staging_name); }
};

TEST_F(PayloadArchiveTest, UnpacksFilesIntoTheStagingFolderAndFoldersComeFromTheirFiles) {
    EXPECT_EQ(staging_name, ".1.4.0-staging-" + std::to_string(::getpid()));
    // The name uses backslashes, which are read as separators: the data ends up in bin/data/a.pak.
    HandEntry deflated("bin\\data\\a.pak", std::string(300'000, 'p'));
    deflated.deflated = true;
    const auto staged = extract({{"bin/", ""}, {"bin/game.exe", "exe"}, deflated, {"empty/", ""}});
    ASSERT_THAT(staged, zelvo::testing::HasValue());
    EXPECT_EQ(*staged, versions / staging_name);
    EXPECT_EQ(zelvo::testing::read_text(*staged / "bin/game.exe"), "exe");
    EXPECT_EQ(zelvo::testing::read_text(*staged / "bin/data/a.pak"), std::string(300'000, 'p'));
    // A folder entry alone creates nothing. `bin` exists because files lie in it, and `empty` has
    // none.
    EXPECT_FALSE(fs::exists(*staged / "empty"));
}

TEST_F(PayloadArchiveTest, AnEntryWithAnExecuteBitIsUnpackedAsAProgramAndNoOtherBitIsKept) {
    // The system removes the umask's bits from the mode of a new file, so the umask is fixed to
    // make the expected modes independent of the environment.
    const zelvo::testing::UmaskScope umask(022);
    // Any one execute bit is enough: 0100610 has it for the group only and still becomes 0755. The
    // set-id and sticky bits of 0107755 are dropped, write access for others in 0100666 is dropped
    // too, and a stored mode of 0 gives a plain 0644 file.
    const struct {
        std::string name;
        std::uint32_t stored;
        unsigned unpacked;
    } cases[] = {
        {"bin/game", 0100755, 0755}, {"group-only", 0100610, 0755}, {"set-id", 0107755, 0755},
        {"data.pak", 0100644, 0644}, {"open-data", 0100666, 0644},  {"no-mode", 0, 0644},
    };
    std::vector<HandEntry> entries;
    for (const auto& c : cases) entries.emplace_back(c.name, "x", std::nullopt, std::nullopt, std::nullopt, c.stored);
    const auto staged = extract(entries);
    ASSERT_THAT(staged, zelvo::testing::HasValue());
    for (const auto& c : cases) EXPECT_EQ(zelvo::testing::mode_of(*staged / c.name), c.unpacked) << c.name;
}

TEST_F(PayloadArchiveTest, ARefusedEntryStopsTheExtractionAndRemovesTheStagingFolder) {
    const auto refused = [](std::string detail) {
        return GameInstallError{Kind::ArchiveEntryRefused, std::move(detail)};
    };
    // Small enough to pass with a few bytes: four entries exceed 3, "1234567" has 7 bytes against
    // 6, and 6 + 4 bytes just fill the total of 10, so the single byte of the third entry exceeds
    // it.
    const ArchiveLimits small{.max_entries = 3, .max_total_bytes = 10, .max_entry_bytes = 6};
    HandEntry encrypted("secret.bin", "sealed");
    encrypted.encrypted = true;
    struct Case {
        std::string name;
        std::vector<HandEntry> entries;
        ArchiveLimits limits;
        GameInstallError expected;
    };
    // The first case puts a good entry before the bad one, so a file accepted earlier must not
    // survive either. The mode 0120777 marks a symbolic link. For the encrypted entry the detail
    // is the reader's own message.
    const std::vector<Case> cases = {
        {"a climbing name", {{"ok.txt", "1"}, {"../x", "2"}}, {}, refused("archive entry escapes or folds: ..")},
        {"a drive", {{"C:\\x", "1"}}, {}, refused("archive entry is absolute or carries a drive/ADS")},
        {"a device", {{"con.txt", "1"}}, {}, refused("archive entry uses a reserved device name: con.txt")},
        {"a trailing dot", {{"x./y", "1"}}, {}, refused("archive entry escapes or folds: x.")},
        {"a link", {{"bin/game.exe", "target", {}, {}, {}, 0120777}}, {}, refused("entry is a link: bin/game.exe")},
        {"too many entries",
         {{"a", ""}, {"b", ""}, {"c", ""}, {"d", ""}},
         small,
         refused("archive holds too many entries")},
        {"an entry over its ceiling", {{"big", "1234567"}}, small, refused("entry too large: big")},
        {"the total over its ceiling",
         {{"a", "123456"}, {"b", "1234"}, {"c", "1"}},
         small,
         refused("payload exceeds the total size ceiling")},
        {"an entry the reader cannot open", {encrypted}, {}, refused("No password provided")},
        {"no archive at all", {}, {}, GameInstallError{Kind::StateIo, "not a zip archive"}},
    };
    for (const Case& test : cases) {
        // A case without entries stands for a file that is no zip at all. It ends as a state error
        // and not as a refused entry, because no entry was ever read.
        if (test.entries.empty()) zelvo::testing::write_text(archive, "not a zip");
        else zelvo::testing::write_hand_zip(archive, test.entries);
        EXPECT_THAT(extract_payload_archive(archive, versions, staging_name, test.limits, controller, archive_game),
                    HoldsError(test.expected))
            << test.name;
        EXPECT_FALSE(staging_left()) << test.name;
    }
}

TEST_F(PayloadArchiveTest, DeclaredSizesAtTheirCeilingsAreAcceptedAndNoEntryGetsMoreThanItDeclares) {
    // Four entries declaring 6 + 4 + 5 + 6 bytes.
    const ArchiveLimits small{.max_entries = 4, .max_total_bytes = 21, .max_entry_bytes = 6};
    HandEntry lying("lying", "0123456789", {}, 4);  // declares 4 bytes, stores 10
    const auto staged = extract({{"a", "123456"}, lying, {"dup", "first"}, {"dup", "second"}}, small);
    ASSERT_THAT(staged, zelvo::testing::HasValue());
    EXPECT_EQ(zelvo::testing::read_text(*staged / "a"), "123456");
    // The declared size counts, both towards the total and for what is written, so the stored
    // bytes after "0123" are cut off.
    EXPECT_EQ(zelvo::testing::read_text(*staged / "lying"), "0123");
    // When a name occurs twice, the later entry overwrites the earlier one, and both count towards
    // the limits.
    EXPECT_EQ(zelvo::testing::read_text(*staged / "dup"), "second");
    // The defaults are 8 GiB in total and 4 GiB per entry. The latter is 2^32, one more than a
    // 32-bit number holds, so these fields need a wider type.
    constexpr ArchiveLimits defaults;
    EXPECT_EQ(defaults.max_entries, 100'000U);
    EXPECT_EQ(defaults.max_total_bytes, 8'589'934'592U);
    EXPECT_EQ(defaults.max_entry_bytes, 4'294'967'296U);
}

TEST_F(PayloadArchiveTest, ACancelRequestStopsWithinOnePieceOfALargeEntry) {
    // The archive has a single entry of four pieces. A cancel noticed only between entries would
    // come too late, so the request has to be seen while the data is being copied.
    const std::string large(4 * archive_copy_piece, 'x');
    zelvo::testing::write_hand_zip(archive, {{"large.bin", large}});
    // The second write of the entry's data is preceded by the request.
    faults::run_before_call(faults::point_of(faults::FsOp::Write), 2,
                            [this] { controller.request_cancel(archive_game); });
    EXPECT_THAT(extract_payload_archive(archive, versions, staging_name, {}, controller, archive_game),
                HoldsError(GameInstallError{Kind::Cancelled}));
    EXPECT_FALSE(staging_left());
    // Clearing first makes the next result depend on the new request alone. That one is placed
    // before the extraction starts, and it must stop it just the same.
    controller.clear_cancel(archive_game);
    controller.request_cancel(archive_game);
    EXPECT_THAT(extract({{"a", "1"}}), HoldsError(GameInstallError{Kind::Cancelled}));
}

TEST_F(PayloadArchiveTest, AFileThatCannotBeFlushedIsAStateFailureNotAnExtractedFile) {
    // A full disk may show only when the file is flushed, so a failing fsync must count like a
    // failing write. Both give the same error, and no staging folder stays after the failed flush.
    faults::fail_next(faults::FsOp::Fsync, ENOSPC);
    EXPECT_THAT(extract({{"bin/game.exe", "exe"}}), HoldsError(state_io("staging write failed")));
    EXPECT_FALSE(staging_left());
    faults::fail_next(faults::FsOp::Write, ENOSPC);
    EXPECT_THAT(extract({{"bin/game.exe", "exe"}}), HoldsError(state_io("staging write failed")));
}

TEST_F(PayloadArchiveTest, AVersionsFolderReachedThroughALinkIsRefusedBeforeAnythingIsMadeInIt) {
    fs::create_directories(dir / "elsewhere");
    // The game's folder has to exist before the link can be created in it; only `versions` itself
    // is a link.
    fs::create_directories(versions.parent_path());
    fs::create_directory_symlink(dir / "elsewhere", versions);
    EXPECT_THAT(extract({{"a", "1"}}), HoldsError(state_io("reparse point above versions root")));
    // An empty target shows that the refusal came before a staging folder was made through the
    // link.
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

TEST_F(PayloadArchiveTest, ALeftoverOfThisProcessIsReplacedAndOneOfAnotherProcessStays) {
    // The same version with another process id in its name. That process might still be unpacking
    // there, so only the folder with this process's own id may be replaced.
    const fs::path other = versions / ".1.4.0-staging-1";
    fs::create_directories(versions / staging_name / "old");
    fs::create_directories(other);
    const auto staged = extract({{"new.txt", "n"}});
    ASSERT_THAT(staged, zelvo::testing::HasValue());
    EXPECT_FALSE(fs::exists(*staged / "old"));
    EXPECT_TRUE(fs::exists(*staged / "new.txt"));
    EXPECT_TRUE(fs::exists(other));
}

}  // namespace
}  // namespace zelvo::games
