// Imports of archives the test seals: into a new folder and into one with files, what a damaged
// archive leaves (nothing), and a placement that fails part way (everything put back, or the
// originals kept with their journal when one cannot go back).
#include "apps/backup/archive_import.hpp"
#include "apps/backup/import_journal.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "archive_fixtures.hpp"
#include "backup_fixtures.hpp"
#include "core/faults.hpp"
#include "core/file_ops.hpp"
#include "core/json_write.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::backup {
namespace {

namespace fs = std::filesystem;
using Code = BackupError::Code;
using Files = std::map<std::string, std::string>;
using testing::tree_of;
using zelvo::testing::HoldsError;
using zelvo::testing::read_text;
using zelvo::testing::TempDir;
using zelvo::testing::write_text;

class ArchiveImport : public ::testing::Test {
protected:
    void seal(const Files& files) {
        const auto bytes = testing::seal_archive(testing::parts_of(files));
        write_text(archive, std::string(bytes.begin(), bytes.end()));
    }
    std::expected<ImportArchiveReport, BackupError> run(std::string_view passphrase = "palavra-passe longa") {
        return import_portable_archive(archive, destination, passphrase);
    }
    // Only the destination (when it exists) is left beside it: no working folder.
    void expect_no_working_folders() const {
        for (const auto& entry : fs::directory_iterator(parent.path()))
            EXPECT_EQ(entry.path(), destination) << "left behind: " << entry.path();
    }

    TempDir archives;
    fs::path archive = archives / "v000001.zelvoarq";
    TempDir parent;
    fs::path destination = parent / "recuperado";
    faults::Scope faults;
};

TEST_F(ArchiveImport, ANewFolderIsThePayloadRenamed) {
    const Files files{{"docs/a.txt", "alfa"}, {"b.txt", "bravo"}, {"vazio", ""}};
    seal(files);
    const auto report = run();
    ASSERT_TRUE(report.has_value()) << render(report.error().message());
    EXPECT_EQ(*report,
              (ImportArchiveReport{
                  .version_id = "v000001", .plan_id = "plano", .entry_count = 3, .restored = 3, .content_bytes = 9}));
    EXPECT_EQ(json::write_compact(json::to_value(*report)).value(),
              R"({"versionId":"v000001","planId":"plano","entryCount":3,"restored":3,"contentBytes":9,)"
              R"("intact":true,"mismatched":[],"repairs":[]})");
    EXPECT_EQ(tree_of(destination), files);
    expect_no_working_folders();
}

// The archive's modification times come back, into a new folder and into one with files; a
// payload that did not reach the disk is never placed.
TEST_F(ArchiveImport, KeepsTheArchivesTimesAndPlacesNothingBeforeItIsOnTheDisk) {
    auto parts = testing::parts_of({{"a.txt", "alfa"}, {"docs/b.txt", "bravo"}});
    VersionManifest manifest = parse_version_manifest(parts.records[0].data).value();
    manifest.entries[0].modified_ms = 1'600'000'000'123;
    manifest.entries[1].modified_ms = 1'500'000'000'456;
    parts.records[0].data = json::write_compact(manifest_value(manifest)).value();
    const auto bytes = testing::seal_archive(parts);
    write_text(archive, std::string(bytes.begin(), bytes.end()));
    const auto modified_ms = [](const fs::path& file) {
        struct stat facts {};
        EXPECT_EQ(::stat(file.c_str(), &facts), 0) << file;
        return static_cast<std::uint64_t>(facts.st_mtim.tv_sec) * 1000 + facts.st_mtim.tv_nsec / 1'000'000;
    };
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "a folder with files" : "a new folder");
        fs::remove_all(destination);
        if (existing) write_text(destination / "a.txt", "antigo");
        const auto report = run();
        ASSERT_TRUE(report.has_value()) << render(report.error().message());
        EXPECT_EQ(modified_ms(destination / "a.txt"), 1'600'000'000'123U);
        EXPECT_EQ(modified_ms(destination / "docs" / "b.txt"), 1'500'000'000'456U);
    }
    // The journal's two flushes pass; the payload's fails.
    fs::remove_all(destination);
    faults::pass_next(faults::FsOp::Fsync);
    faults::pass_next(faults::FsOp::Fsync);
    faults::fail_next(faults::FsOp::Fsync, EIO);
    EXPECT_THAT(run(), HoldsError(BackupError::of(Code::CannotWrite, "recuperado")));
    EXPECT_FALSE(fs::exists(destination));
    expect_no_working_folders();
}

TEST_F(ArchiveImport, AnExistingFolderKeepsWhatTheArchiveDoesNotName) {
    seal({{"docs/a.txt", "alfa nova"}, {"b.txt", "bravo"}});
    write_text(destination / "docs" / "a.txt", "alfa antiga");
    write_text(destination / "docs" / "outro.txt", "outro");
    const auto report = run();
    ASSERT_TRUE(report.has_value()) << render(report.error().message());
    EXPECT_EQ(tree_of(destination),
              (Files{{"docs/a.txt", "alfa nova"}, {"docs/outro.txt", "outro"}, {"b.txt", "bravo"}}));
    expect_no_working_folders();
}

TEST_F(ArchiveImport, ARefusedArchiveLeavesNothingBehind) {
    const Files before{{"b.txt", "velho"}};
    const auto parts = testing::parts_of({{"b.txt", "bravo"}, {"c.txt", "charlie"}});
    auto bad_name = parts;
    bad_name.records[2].name = "../c.txt";
    auto cut = testing::seal_archive(parts);
    cut.resize(cut.size() - 3);
    auto altered = testing::seal_archive(parts);
    altered[altered.size() - 20] ^= 1;
    const struct {
        std::string name;
        testing::Bytes archive;
        std::string passphrase;
        BackupError error;
    } cases[] = {
        {"a wrong passphrase", testing::seal_archive(parts), "outra palavra-passe",
         BackupError::of(Code::WrongPassphrase)},
        {"a name leaving the folder", testing::seal_archive(bad_name), "palavra-passe longa",
         BackupError::of(Code::ArchiveTampered)},
        {"cut short", cut, "palavra-passe longa", BackupError::of(Code::ArchiveTruncated)},
        {"an altered last chunk", altered, "palavra-passe longa", BackupError::of(Code::WrongPassphrase)},
        {"no archive", {}, "palavra-passe longa", BackupError::of(Code::CannotReadArchive)},
    };
    for (const bool existing : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name + (existing ? " into an existing folder" : " into a new folder"));
            fs::remove_all(destination);
            if (existing) write_text(destination / "b.txt", "velho");
            write_text(archive, std::string(c.archive.begin(), c.archive.end()));
            EXPECT_THAT(run(c.passphrase), HoldsError(c.error));
            EXPECT_EQ(tree_of(destination), existing ? before : Files{});
            expect_no_working_folders();
        }
    }
}

TEST_F(ArchiveImport, LinksOnTheWayAreNeverFollowed) {
    TempDir elsewhere;
    seal({{"a.txt", "alfa"}, {"sub/b.txt", "bravo"}});
    write_text(destination / "kept.txt", "kept");
    fs::create_directory_symlink(elsewhere.path(), destination / "sub");
    const auto report = run();
    ASSERT_FALSE(report.has_value());
    EXPECT_EQ(report.error().code, Code::UnsafeManifestPath);
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
    EXPECT_EQ(tree_of(destination), (Files{{"kept.txt", "kept"}, {"sub", "-> " + elsewhere.path().string()}}));
    expect_no_working_folders();

    // A parent of the destination that is a link.
    fs::remove_all(destination);
    const TempDir linking;
    fs::create_directory_symlink(elsewhere.path(), linking / "ligado");
    EXPECT_THAT(import_portable_archive(archive, linking / "ligado" / "recuperado", "palavra-passe longa"),
                HoldsError(BackupError::of(Code::UnsafeManifestPath, "a folder in the path is a link")));
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));

    // A link that appears at a target between the checks and the placement stays as it is.
    write_text(destination / "kept.txt", "kept");
    faults::run_before_call(faults::point_of(faults::FsOp::Rename), 1,
                            [&] { fs::create_symlink(elsewhere / "alvo", destination / "a.txt"); });
    EXPECT_THAT(run(), HoldsError(BackupError::of(Code::CannotWrite, "recuperado")));
    EXPECT_EQ(tree_of(destination), (Files{{"kept.txt", "kept"}, {"a.txt", "-> " + (elsewhere / "alvo").string()}}));
    EXPECT_FALSE(fs::exists(elsewhere / "alvo"));
    expect_no_working_folders();
}

TEST_F(ArchiveImport, AFolderSwappedForALinkAfterTheChecksIsNeverWrittenThrough) {
    TempDir elsewhere;
    write_text(elsewhere / "a.txt", "de fora");
    seal({{"docs/a.txt", "novo"}});
    write_text(destination / "docs" / "a.txt", "velho");
    // Just before the original is moved aside, its folder becomes a link to another place.
    faults::run_before_call(faults::point_of(faults::FsOp::Rename), 1, [&] {
        fs::rename(destination / "docs", destination / "docs.antes");
        fs::create_directory_symlink(elsewhere.path(), destination / "docs");
    });
    const auto report = run();
    ASSERT_FALSE(report.has_value());
    EXPECT_EQ(report.error().code, Code::NotPossible);
    EXPECT_EQ(tree_of(elsewhere.path()), (Files{{"a.txt", "de fora"}}));
    // The original was taken from the folder that was checked; it cannot go back through the
    // link, so it waits with its map.
    EXPECT_EQ(tree_of(destination), (Files{{"docs.antes/", ""}, {"docs", "-> " + elsewhere.path().string()}}));
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(parent.path()))
        if (entry.path() != destination) left.push_back(entry.path());
    ASSERT_EQ(left.size(), 1U);
    EXPECT_EQ(read_text(left.front() / "000000.orig"), "velho");
    EXPECT_TRUE(fs::exists(left.front() / "recovery.json"));
}

TEST_F(ArchiveImport, AFailedPlacementPutsTheOriginalsBack) {
    // Placed in byte order: "B.txt" before "a/x.txt", which needs a new folder, before "b.txt".
    seal({{"a/x.txt", "xis"}, {"B.txt", "novo B"}, {"b.txt", "novo b"}});
    write_text(destination / "B.txt", "velho B");
    fs::create_directories(destination / "b.txt");
    const Files before = tree_of(destination);
    EXPECT_THAT(run(), HoldsError(BackupError::of(Code::CannotWrite, "recuperado")));
    EXPECT_EQ(tree_of(destination), before);
    expect_no_working_folders();
}

TEST_F(ArchiveImport, AnOriginalThatCannotGoBackWaitsWithItsJournal) {
    seal({{"a.txt", "novo a"}, {"b.txt", "novo b"}});
    write_text(destination / "a.txt", "velho a");
    write_text(destination / "b.txt", "velho b");
    // a.txt aside, new a.txt, b.txt aside, then the new b.txt fails; b.txt goes back, a.txt cannot.
    const auto rename = faults::point_of(faults::FsOp::Rename);
    for (int i = 0; i < 3; ++i) faults::pass_next(rename);
    faults::fail_next(rename, EIO);
    faults::pass_next(rename);
    faults::fail_next(rename, EIO);

    const auto report = run();
    ASSERT_FALSE(report.has_value());
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(parent.path()))
        if (entry.path() != destination) left.push_back(entry.path());
    ASSERT_EQ(left.size(), 1U);
    const fs::path recovery = left.front();
    EXPECT_THAT(recovery.filename().string(), ::testing::MatchesRegex(R"(\.zelvo-import-[0-9a-f]{32}\.recovery)"));
    EXPECT_EQ(render(report.error().message()),
              "It is not possible to do this: restoring failed; the originals are in the " +
                  recovery.filename().string() +
                  " folder next to the destination, with the recovery.json file. Do not delete that folder.");
    EXPECT_EQ(tree_of(destination), (Files{{"b.txt", "velho b"}}));
    EXPECT_EQ(read_text(recovery / "000000.orig"), "velho a");
    EXPECT_EQ(json::Value::parse(read_text(recovery / "recovery.json")),
              json::Value::parse(
                  R"({"destination":"recuperado","entries":[{"slot":"000000.orig","relativePath":"a.txt"}]})"));
}

TEST_F(ArchiveImport, ADestinationOnAnotherDeviceIsFilledAndPutBackByCopies) {
    // A destination that is a mounted drive of its own lies on another device than the working
    // folders beside it. /dev/shm stands in where it is another file system; otherwise each move
    // is told so.
    const bool shm_elsewhere = testing::shm_is_another_device(parent.path());
    const fs::path other =
        shm_elsewhere ? fs::path("/dev/shm") / ("zelvo-import-" + std::to_string(::getpid())) : parent / "outro";
    const auto opened =
        testing::open_with_reader(testing::seal_archive(testing::parts_of({{"a.txt", "novo a"}, {"b.txt", "novo b"}})));
    ASSERT_TRUE(opened.has_value());
    const fs::path payload = parent / ".zelvo-import-0.payload";
    const fs::path recovery = parent / ".zelvo-import-0.recovery";
    const struct {
        std::string name;
        bool folder_in_the_way;  // b.txt is a folder, so the placement fails after a.txt
        Files after;
        std::optional<Code> error;
    } cases[] = {
        {"every file placed", false, {{"a.txt", "novo a"}, {"b.txt", "novo b"}, {"kept.txt", "kept"}}, std::nullopt},
        {"a failure puts the original back",
         true,
         {{"a.txt", "velho a"}, {"b.txt/", ""}, {"kept.txt", "kept"}},
         Code::CannotWrite},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(other);
        write_text(other / "a.txt", "velho a");
        write_text(other / "kept.txt", "kept");
        if (c.folder_in_the_way) fs::create_directories(other / "b.txt");
        for (const auto& [name, data] : opened->files) write_text(payload / name, data);
        fs::create_directories(recovery);
        // Three moves each: a.txt aside and its new copy, then b.txt or a.txt's way back.
        for (int i = 0; i < 3 && !shm_elsewhere; ++i) {
            faults::fail_next(faults::FsOp::Rename, EXDEV);
            faults::pass_next(faults::FsOp::Rename);
        }
        const auto report = apply_import(other, payload, recovery, opened->manifest);
        EXPECT_EQ(report.has_value() ? std::nullopt : std::optional(report.error().code), c.error)
            << (report ? "" : render(report.error().message()));
        EXPECT_EQ(tree_of(other), c.after);
        EXPECT_FALSE(fs::exists(payload));
        EXPECT_FALSE(fs::exists(recovery));
        faults::clear();
    }
    fs::remove_all(other);
}

// An import into a folder of originals, run by a child process that stops itself just before
// a given call of its file operations and is then killed, followed by the next start's
// repair or the next import beside the folder.
class KilledImport : public ::testing::Test {
protected:
    static constexpr int file_count = 1000;
    KilledImport() {
        for (int i = 0; i < file_count; ++i) {
            const std::string name = fmt::format("p{:02}/f{:04}.txt", i % 16, i);
            originals[name] = fmt::format("original {}", i);
            incoming[name] = fmt::format("novo do arquivo {}", i);
        }
        const auto bytes = testing::seal_archive(testing::parts_of(incoming));
        write_text(archive, std::string(bytes.begin(), bytes.end()));
    }
    // The recovery folder beside the destination, if there is one.
    std::optional<fs::path> recovery() const {
        for (const auto& entry : fs::directory_iterator(parent.path()))
            if (entry.path().extension() == ".recovery") return entry.path();
        return std::nullopt;
    }
    // The contents of the originals waiting in the recovery folder.
    std::set<std::string> waiting() const {
        std::set<std::string> found;
        if (const auto folder = recovery())
            for (const auto& entry : fs::directory_iterator(*folder))
                if (entry.path().extension() == ".orig") found.insert(read_text(entry.path()));
        return found;
    }
    // Kills the import just before its nth call at the point; false when it ended first.
    bool import_killed_before(faults::FsOp op, std::uint64_t nth) {
        fs::remove_all(destination);
        for (const auto& [name, content] : originals) write_text(destination / name, content);
        const pid_t child = ::fork();
        if (child == 0) {
            faults::run_before_call(faults::point_of(op), nth, [] { ::raise(SIGSTOP); });
            (void)import_portable_archive(archive, destination, "palavra-passe longa", notes.path());
            ::_exit(0);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, WUNTRACED), child);
        if (!WIFSTOPPED(status)) return false;
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return true;
    }
    // Every file of the archive is whole, old or new, in its place or waiting as an original.
    void expect_nothing_lost() const {
        const auto present = tree_of(destination);
        const auto aside = waiting();
        for (const auto& [name, content] : originals) {
            const auto found = present.find(name);
            if (found == present.end()) EXPECT_TRUE(aside.contains(content)) << name << " is lost";
            else EXPECT_THAT(found->second, ::testing::AnyOf(content, incoming.at(name))) << name;
        }
    }

    TempDir archives;
    fs::path archive = archives / "v000001.zelvoarq";
    TempDir parent;
    fs::path destination = parent / "recuperado";
    TempDir notes;
    Files originals;
    Files incoming;
};

TEST_F(KilledImport, TheNextStartPutsEveryOriginalBack) {
    using faults::FsOp;
    const std::string told =
        "It is not possible to do this: the restore was incomplete in recuperado inside the "
        "destination; the originals were put back.";
    // Each original that is there is moved aside (one rename), then the new file is placed
    // (another). Flushes: two for the note, two as the journal is made, the staged payload's,
    // one per original's line, the destination's once every file is in place, and the last
    // line's.
    const struct {
        std::string name;
        FsOp op;
        std::uint64_t nth;
        bool undone;            // originals were put back, and the person is told
        bool imported = false;  // the import stands
    } cases[] = {
        {"before the archive is read", FsOp::Fsync, 3, false},
        {"the first original's line written, the original not moved", FsOp::Rename, 1, true},
        {"the first original aside", FsOp::Rename, 2, true},
        {"the first file placed", FsOp::Rename, 3, true},
        {"midway", FsOp::Rename, file_count + 1, true},
        {"the last file about to be placed", FsOp::Rename, 2 * file_count, true},
        {"every file placed", FsOp::Fsync, file_count + 7, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(import_killed_before(c.op, c.nth));
        expect_nothing_lost();
        const auto outcomes = repair_noted_imports(notes.path());
        ASSERT_EQ(outcomes.size(), c.undone ? 1U : 0U);
        for (const auto& outcome : outcomes) EXPECT_EQ(render(outcome.message()), told);
        EXPECT_EQ(tree_of(destination), c.imported ? incoming : originals);
        for (const auto& entry : fs::directory_iterator(parent.path()))
            EXPECT_EQ(entry.path(), destination) << "left behind: " << entry.path();
        EXPECT_TRUE(fs::is_empty(notes.path()));
        // Told once: the next start finds nothing to undo.
        EXPECT_TRUE(repair_noted_imports(notes.path()).empty());
    }
}

// A journal is acted on only when this hub's notes name its import and the folder it lies in
// is its user's alone: anyone who may write there could have planted it.
TEST_F(KilledImport, OnlyANotedJournalInAFolderNoOneElseWritesInIsActedOn) {
    const struct {
        std::string_view what;
        fs::perms folder;
        bool noted;
        bool undone;
    } cases[] = {
        {"a folder others may write in", fs::perms(01777), true, false},
        {"a folder its group may write in", fs::perms(0770), true, false},
        {"a journal no note names", fs::perms(0700), false, false},
        {"this hub's, in a private folder", fs::perms(0700), true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(import_killed_before(faults::FsOp::Rename, 2));
        const auto left = recovery();
        ASSERT_TRUE(left.has_value());
        const auto asides = waiting();
        if (!c.noted) {
            fs::remove_all(notes.path());
            fs::create_directories(notes.path());
        }
        fs::permissions(parent.path(), c.folder);
        EXPECT_EQ(repair_interrupted_imports(parent.path(), notes.path()).size(), c.undone ? 1U : 0U);
        fs::permissions(parent.path(), fs::perms(0700));
        if (c.undone) {
            EXPECT_EQ(tree_of(destination), originals);
            EXPECT_FALSE(fs::exists(*left));
        } else {
            EXPECT_EQ(waiting(), asides);
            EXPECT_TRUE(fs::exists(*left / std::string(placement_journal_name)));
            fs::remove_all(*left);
            fs::remove_all(payload_of(*left));
        }
        fs::remove_all(notes.path());
        fs::create_directories(notes.path());
    }
}

// The file placed over an original is removed only while it is still that file: one saved
// at its name since the kill stays, and the original waits beside it with its map.
TEST_F(KilledImport, TheRepairRemovesOnlyTheFileTheImportPlaced) {
    // Stopped before its third rename: the first original aside and the new file in its place.
    ASSERT_TRUE(import_killed_before(faults::FsOp::Rename, 3));
    const std::string first = originals.begin()->first;
    write_text(parent / "saved.tmp", "saved since by the person");
    fs::rename(parent / "saved.tmp", destination / first);
    const auto outcomes = repair_noted_imports(notes.path());
    ASSERT_EQ(outcomes.size(), 1U);
    EXPECT_EQ(read_text(destination / first), "saved since by the person");
    EXPECT_EQ(waiting(), std::set<std::string>{originals.begin()->second});
    ASSERT_TRUE(recovery().has_value());
    EXPECT_TRUE(fs::exists(*recovery() / "recovery.json"));
    EXPECT_THAT(render(outcomes[0].message()), ::testing::HasSubstr(recovery()->filename().string()));
}

TEST_F(KilledImport, TheNextImportBesideTheFolderUndoesItFirst) {
    for (const std::uint64_t nth : {std::uint64_t{2}, std::uint64_t{file_count + 1}}) {
        SCOPED_TRACE(nth);
        ASSERT_TRUE(import_killed_before(faults::FsOp::Rename, nth));
        const auto report = import_portable_archive(archive, destination, "palavra-passe longa", notes.path());
        ASSERT_TRUE(report.has_value()) << render(report.error().message());
        EXPECT_EQ(report->repairs,
                  std::vector<std::string>{"It is not possible to do this: the restore was incomplete in recuperado "
                                           "inside the destination; the originals were put back."});
        EXPECT_TRUE(fs::is_empty(notes.path()));
        EXPECT_EQ(tree_of(destination), incoming);
        for (const auto& entry : fs::directory_iterator(parent.path()))
            EXPECT_EQ(entry.path(), destination) << "left behind: " << entry.path();
    }
}

}  // namespace
}  // namespace zelvo::apps::backup
