// Exports of versions the test writes: the archive an independent opener reads back, the
// refusals made on the manifest before anything is written, and what a failure while writing
// leaves in the destination folder.
#include "apps/backup/archive_export.hpp"

#include <fcntl.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/backup/partial_file_guard.hpp"
#include "apps/backup/version_writer.hpp"
#include "archive_fixtures.hpp"
#include "backup_fixtures.hpp"
#include "core/encoding.hpp"
#include "core/file_ops.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::backup {
namespace {

namespace fs = std::filesystem;
using Code = BackupError::Code;
using Files = std::map<std::string, std::string>;
using zelvo::testing::Absent;
using zelvo::testing::HoldsError;
using zelvo::testing::names_in;
using zelvo::testing::read_text;
using zelvo::testing::TempDir;
using zelvo::testing::write_text;

// Counts up from a seed: the same salt and nonce prefix on every run.
class FixedRandom final : public RandomSource {
public:
    // Bytes run on from one call to the next, so the order of the draws shows in the output. The
    // counter is a byte and wraps from 255 to 0.
    std::expected<void, RandomError> fill(std::span<std::uint8_t> out) override {
        for (std::uint8_t& byte : out) byte = next_++;
        return {};
    }

private:
    std::uint8_t next_ = 1;
};

// The limit of 12 counts characters, not bytes. The eleven-character phrase below already has 22
// bytes, so a byte count would let it through.
const std::string twelve_accented = "ãéíõúçàâêôüñ";  // 12 characters, 24 bytes
const std::string eleven_accented = "ãéíõúçàâêôü";   // 11 characters, 22 bytes

class ArchiveExport : public ::testing::Test {
protected:
    // The default version has a file in a subfolder and an empty file, with 4 + 5 + 0 = 9 bytes of
    // content. The paths used here are members, already initialised when the constructor body
    // runs.
    ArchiveExport() { write_stored_version({{"docs/a.txt", "alfa"}, {"b.txt", "bravo"}, {"vazio", ""}}); }

    // A complete version of these files with their true sizes and digests.
    void write_stored_version(const Files& files, bool complete = true) {
        // Starts from a fresh manifest, so a second call replaces the entries. Files already on
        // disk stay, and a test that wants a clean version removes the folder first.
        manifest = testing::manifest_of("v000001", {});
        manifest.complete = complete;
        // The map iterates in sorted order, so the entries come out as b.txt, docs/a.txt, vazio,
        // however the caller listed them.
        for (const auto& [relative, content] : files) {
            write_text(version / "files" / relative, content);
            manifest.entries.push_back({.relative_path = relative,
                                        .bytes = content.size(),
                                        .sha256 = hex_lower(crypto::sha256(bytes_of(content)))});
            manifest.total_bytes += content.size();
        }
        testing::write_version(version.parent_path(), manifest);
    }
    std::expected<ExportArchiveReport, BackupError> run(std::string_view passphrase = twelve_accented) {
        // A new source for each run makes the salt start at 01 again; 1234 is the creation time
        // that the header must repeat.
        FixedRandom random;
        return export_portable_archive(version, target, passphrase, 1234, random);
    }
    testing::Bytes archive_bytes() const {
        const std::string text = read_text(target);
        return {text.begin(), text.end()};
    }

    TempDir root;
    fs::path version = root / "versions" / "v000001";
    // Kept apart from the version's folder, so a listing of the destination shows just what an
    // export left there.
    TempDir destination;
    fs::path target = destination / "v000001.zelvoarq";
    VersionManifest manifest;
};

TEST_F(ArchiveExport, WritesAnArchiveThatOpensWithItsPassphrase) {
    write_text(target, "an older archive");
    // A leftover from an interrupted export must not block a new one. The listing after the run
    // shows that it is gone and that the older archive's name is still the only one.
    write_text(partial_archive_path(target), "a stale partial file");

    const auto report = run();
    ASSERT_TRUE(report.has_value()) << render(report.error().message());
    EXPECT_EQ(names_in(destination.path()), std::vector<std::string>{"v000001.zelvoarq"});
    // The three entries include the empty file. content_bytes counts the stored contents alone,
    // while archive_bytes is the size on disk.
    EXPECT_EQ(*report, (ExportArchiveReport{.archive_label = "v000001.zelvoarq",
                                            .version_id = "v000001",
                                            .entry_count = 3,
                                            .content_bytes = 9,
                                            .archive_bytes = fs::file_size(target)}));
    const auto answer = json::to_value(*report);
    EXPECT_EQ(answer["encrypted"], true);
    EXPECT_EQ(answer["credentialWarning"],
              "Keep this password in a safe place. The portable archive opens only with it: Zelvo keeps no copy, "
              "sends it nowhere and cannot recover it. Without the password, the content of this archive cannot be "
              "recovered.");
    EXPECT_EQ(answer["portability"],
              "This archive opens on another computer with the same password. It does not "
              "depend on this computer, on accounts, on machine keys or on any service.");

    // Decoding does not go through the product's own reader, so an error shared by writer and
    // reader cannot hide here.
    const auto decoded = testing::decode_independently(archive_bytes(), twelve_accented);
    const auto header = json::Value::parse(decoded.header_text);
    // Comparing the dumped text fixes the order of the keys as well as their values. The salt is
    // the first 16 bytes drawn, 01 to 10 in hex.
    EXPECT_EQ(header["kdf"].dump(), R"({"algorithm":"argon2id","memoryKib":65536,"iterations":3,"parallelism":1,)"
                                    R"("saltHex":"0102030405060708090a0b0c0d0e0f10"})");
    // The next four bytes of the same source, 11 to 14 in hex: the salt is drawn first and the
    // prefix right after it.
    EXPECT_EQ(header["noncePrefixHex"], "11121314");
    EXPECT_EQ(header["createdAtMs"], 1234);
    // One record for the manifest and then one for each of the three files, so entry i is found in
    // record i + 1.
    ASSERT_EQ(decoded.records.size(), 4U);
    EXPECT_EQ(parse_version_manifest(decoded.records[0].data), manifest);
    for (std::size_t i = 0; i < manifest.entries.size(); ++i) {
        EXPECT_EQ(decoded.records[i + 1].name, manifest.entries[i].relative_path);
        EXPECT_EQ(decoded.records[i + 1].data, read_text(version / "files" / manifest.entries[i].relative_path));
    }
    // Eleven characters plus "x" has the right length and differs only in the last character, so
    // the refusal concerns the key and not the length.
    EXPECT_THAT(testing::open_with_reader(archive_bytes(), eleven_accented + "x"),
                HoldsError(BackupError::of(Code::WrongPassphrase)));
}

TEST_F(ArchiveExport, RefusesOnTheManifestBeforeWritingAnything) {
    // Describes files that are never created. An export that accepts such a manifest can only stop
    // later, at the first file it tries to read.
    const auto declared = [](std::size_t entries, std::uint64_t bytes_each) {
        VersionManifest m = testing::manifest_of("v000001", {});
        for (std::size_t i = 0; i < entries; ++i)
            m.entries.push_back({.relative_path = "f" + std::to_string(i), .bytes = bytes_each});
        m.total_bytes = entries * bytes_each;
        return m;
    };
    VersionManifest incomplete = declared(1, 1);
    incomplete.complete = false;
    VersionManifest two_too_large = declared(3, 1);
    // total_bytes stays at 3, so the size of the whole cannot be what refuses this one. Two
    // entries are too large, and the error must name the first, f1.
    two_too_large.entries[1].bytes = archive_max_file_bytes + 1;
    two_too_large.entries[2].bytes = archive_max_file_bytes + 2;
    // 256 files of 256 MiB make exactly 64 GiB, which puts the file limit and the content limit to
    // the test together.
    VersionManifest exactly_the_limits = declared(256, archive_max_file_bytes);
    VersionManifest one_byte_over = declared(257, archive_max_file_bytes);
    // Shrinks the 257th file to one byte, so the sum passes the limit by one while no single file
    // is too large. The total has to be set to match.
    one_byte_over.entries.back().bytes = 1;
    one_byte_over.total_bytes = archive_max_content_bytes + 1;
    // The first row breaks two rules at once and expects the passphrase error, which fixes the
    // order: length first, then completeness.
    const struct {
        std::string name;
        VersionManifest manifest;
        std::string passphrase;
        BackupError error;
    } cases[] = {
        {"eleven characters, even when incomplete", incomplete, eleven_accented,
         BackupError::with_number(Code::PassphraseTooShort, 12)},
        {"incomplete", incomplete, twelve_accented, BackupError::of(Code::VersionIncomplete)},
        {"200001 entries", declared(200'001, 0), twelve_accented,
         BackupError::too_many(Code::TooManyFiles, 200'001, 200'000)},
        {"one byte above 64 GiB", one_byte_over, twelve_accented,
         BackupError::with_number(Code::ArchiveTooLarge, archive_max_content_bytes)},
        {"the first entry above 256 MiB", two_too_large, twelve_accented,
         BackupError::with_number(Code::FileTooLargeForArchive, archive_max_file_bytes, "f1")},
        // At every limit exactly, the manifest passes and the first missing file stops it.
        {"at the limits", exactly_the_limits, twelve_accented, BackupError::of(Code::CannotReadVersion)},
    };
    // Picked by position: rows 3 and 4 are the 64 GiB and the 256 MiB cases, so a row inserted
    // above them shifts these indexes.
    EXPECT_EQ(render(cases[3].error.message()),
              "A portable archive holds at most 64 GB. Split the version across more than one archive.");
    EXPECT_EQ(render(cases[4].error.message()),
              "«f1» is larger than 256 MB and does not fit in a portable file for this version.");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the files the fixture wrote, so that only the manifest remains in the version's
        // folder.
        fs::remove_all(version);
        testing::write_version(version.parent_path(), c.manifest);
        EXPECT_THAT(run(c.passphrase), HoldsError(c.error));
        // Holds for the row at the limits too, which gets past the manifest and fails while
        // reading.
        EXPECT_TRUE(names_in(destination.path(), Absent::Fails).empty());
    }
}

TEST_F(ArchiveExport, AFailureWhileWritingLeavesNoPartialFileAndKeepsTheOldArchive) {
    // Written once for all the cases, so each pass also relies on the one before having left it
    // untouched.
    write_text(target, "an older archive");
    const struct {
        std::string name;
        std::function<void()> arrange;
        BackupError error;
    } cases[] = {
        {"a stored file gone", [&] { fs::remove(version / "files" / "b.txt"); },
         BackupError::of(Code::CannotReadVersion)},
        {"a stored file swapped for a link",
         [&] {
             // create_symlink fails when the name is taken, so the stored file goes first. The
             // link points outside the version, and following it would put a foreign file into the
             // archive.
             fs::remove(version / "files" / "b.txt");
             fs::create_symlink("/etc/hostname", version / "files" / "b.txt");
         },
         BackupError::of(Code::UnsafeManifestPath, "b.txt")},
        {"a folder swapped for a link",
         [&] {
             // The link leads to the very folder that was moved, so docs/a.txt could still be read
             // through it with the right contents. It is refused for being a link, not for what it
             // holds.
             fs::rename(version / "files" / "docs", root / "docs");
             fs::create_directory_symlink(root / "docs", version / "files" / "docs");
         },
         BackupError::of(Code::UnsafeManifestPath, "docs")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(version);
        // Frees the name that the folder case renames to. remove_all deletes a link itself and
        // does not follow it.
        fs::remove_all(root / "docs");
        write_stored_version({{"docs/a.txt", "alfa"}, {"b.txt", "bravo"}});
        // Must come after the version is rebuilt, since it damages files that were just written.
        c.arrange();
        const auto report = run();
        ASSERT_FALSE(report.has_value());
        EXPECT_EQ(report.error().code, c.error.code);
        EXPECT_EQ(names_in(destination.path()), std::vector<std::string>{"v000001.zelvoarq"});
        EXPECT_EQ(read_text(target), "an older archive");
    }
}

TEST_F(ArchiveExport, ASecondWriterOfTheSameArchiveIsTurnedAway) {
    // Keeps the claim until the end of the test; if the guard were a temporary, it would be
    // released before run starts.
    const auto first = PartialFileGuard::claim(target);
    ASSERT_TRUE(first.has_value());
    // The error carries the destination folder's last name only, not its full path.
    EXPECT_THAT(run(), HoldsError(BackupError::of(Code::CannotWrite, destination.path().filename().string())));
    // Checked while the first claim is still held: the refused run adds nothing to the folder.
    EXPECT_TRUE(names_in(destination.path(), Absent::Fails).empty());
}

}  // namespace
}  // namespace zelvo::apps::backup
