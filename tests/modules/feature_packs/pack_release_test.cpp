/*
 * Tests unpacking and checking a release directly, without the manager. The extraction tests write
 * archives by hand with one thing wrong, unpack them and compare the outcome with "ok" or the
 * exact error text. The release tests go the other way: they unpack a sound archive, change the
 * folder or its catalogue entry and run the check again. The last test covers the rules for
 * relative paths on their own.
 */
#include "modules/feature_packs/pack_release.hpp"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modules/feature_packs/pack_fixtures.hpp"
#include "support/test_support.hpp"

namespace zelvo::feature_packs {
namespace {

using zelvo::testing::HandEntry;
using zelvo::testing::TempDir;
using namespace feature_packs::testing;
namespace fs = std::filesystem;

// An altered file is the exception among the refusals here: a digest mismatch has its own text
// without this prefix.
const std::string archive_prefix = "the pack content is not secure or does not match the manifest: ";

// Success and failure become one string, so a table can hold either as its expected value.
std::string outcome(const std::expected<void, FeaturePackError>& result) {
    return result ? std::string("ok") : result.error().message();
}

// An archive whose entries are the sound pack's with `change` applied, and the entry that
// describes it with `describe_change` applied, unpacked into a fresh folder.
struct HostileCase {
    const char* what;
    std::vector<PackFile> files;                          // what the manifest lists
    std::function<void(std::vector<HandEntry>&)> change;  // the archive's entries
    std::string expected;                                 // "ok", or the error's text
    // By default the entry stays as it was computed; a case sets this only when the declared sizes
    // have to move.
    std::function<void(RemotePack&)> describe_change = [](RemotePack&) {};
};

TEST(PackExtraction, HostileArchivesAreRefusedAndHarmlessNamesLandInside) {
    // The extra file goes into the manifest and the archive alike, so the pack stays consistent
    // until a case changes it.
    const auto with_file = [](std::string path) {
        auto files = camera_files();
        files.push_back({std::move(path), "x"});
        return files;
    };
    // Renames the entry in the archive only. The manifest keeps the expected name, so "ok" proves
    // that the odd name landed on exactly that path.
    const auto rename_last = [](std::string name) {
        return [name](std::vector<HandEntry>& entries) { entries.back().name = name; };
    };
    // Adds an entry that the manifest does not list and the declared total does not cover.
    const auto add = [](HandEntry entry) {
        return [entry](std::vector<HandEntry>& entries) { entries.push_back(entry); };
    };
    // 480 bytes in segments a file system takes.
    const std::string long_480 =
        "payload/r42/" + std::string(156, 'n') + "/" + std::string(156, 'n') + "/" + std::string(154, 'n');
    // Given when .. climbs above the output folder: a/../../x enters a, leaves it and then goes
    // one further. The added byte also exceeds the declared total, yet this error comes first, so
    // the path is judged before the size.
    const std::string outside = archive_prefix + "path outside of pack";
    // For a name that resolves to nothing, keeps a drive past its start or comes to more than 480
    // bytes. The resolved path is what counts: payload/C:x/../y becomes payload/y, and so does the
    // name that begins with 500 letters.
    const std::string bad_path = archive_prefix + "invalid file path";
    // The mode 0120777 carries the Unix file type of a symbolic link. A mode of 0 has no type at
    // all and is taken as an ordinary file.
    const std::string links = archive_prefix + "the package cannot contain system links";
    // Two limits lead here: an entry that holds 15 bytes but declares 3, and declared sizes that
    // add up to one byte more than the catalogue entry allows.
    const std::string too_large = archive_prefix + "the package content is too large";
    // A second entry never overwrites the first. README.txt after readme.txt is refused in the
    // same way, although a case-sensitive file system could hold both.
    const std::string exists = archive_prefix + "File exists";
    // Room in the declared total for an entry the manifest does not list.
    const auto room = [](RemotePack& p) { p.expanded_size_bytes += 100; };
    // The long path is 12 + 156 + 1 + 156 + 1 + 154 = 480 bytes, the longest that passes; one more
    // letter is refused. A drive or a root at the start of a name is dropped, so C:\x and /x both
    // land as x.
    const std::vector<HostileCase> cases{
        {"a sound pack", camera_files(), [](auto&) {}, "ok"},
        {"../x", camera_files(), add({"../x", "x"}), outside},
        {"a/../../x", camera_files(), add({"a/../../x", "x"}), outside},
        {"a/../x lands as x", with_file("x"), rename_last("a/../x"), "ok"},
        {"/x lands as x", with_file("x"), rename_last("/x"), "ok"},
        {"C:\\x lands as x", with_file("x"), rename_last("C:\\x"), "ok"},
        {"a:b loses its drive", with_file("b"), rename_last("a:b"), "ok"},
        {"\\\\server\\share\\x lands as x", with_file("x"), rename_last("\\\\server\\share\\x"), "ok"},
        {"reserved device names are plain names here", with_file("payload/r42/CON"), [](auto&) {}, "ok"},
        {"./", camera_files(), add({"./", ""}), bad_path},
        {"a drive inside the name", camera_files(), add({"payload/C:x", "x"}), bad_path, room},
        {"a drive taken back by ..", with_file("payload/y"), rename_last("payload/C:x/../y"), "ok"},
        {"a long name that resolves short", with_file("payload/y"),
         rename_last(std::string(500, 'n') + "/../payload/y"), "ok"},
        {"climbing out beats a drive", camera_files(), add({"C:x/../../y", "x"}), outside},
        {"a 480-byte path", with_file(long_480), [](auto&) {}, "ok"},
        {"a 481-byte path", with_file(long_480 + "n"), [](auto&) {}, bad_path},
        {"a symbolic link", camera_files(), add({"payload/r42/link", "/etc/passwd", {}, {}, {}, 0120777}), links},
        {"no Unix mode is no link", with_file("payload/r42/plain"), [](auto& e) { e.back().unix_mode = 0; }, "ok"},
        {"a repeated name", camera_files(), [](auto& e) { e.push_back(e.back()); }, exists, room},
        {"a name repeated in other letter case", camera_files(), add({"payload/r42/resources/README.txt", "x"}), exists,
         room},
        {"content longer than declared", camera_files(), [](auto& e) { e.back().uncompressed = 3; }, too_large},
        {"declared sizes one byte over", camera_files(), [](auto&) {}, too_large,
         [](RemotePack& p) { p.expanded_size_bytes -= 1; }},
        {"a CRC error", camera_files(), [](auto& e) { e.back().crc = 1; }, archive_prefix + "CRC error"},
        {"a deflated entry", camera_files(), [](auto& e) { e.back().deflated = true; }, "ok"},
        {"an encrypted entry", camera_files(), [](auto& e) { e.back().encrypted = true; },
         archive_prefix + "No password provided"},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string manifest = manifest_json(c.files);
        auto entries = pack_entries(c.files, manifest);
        // Applied after the manifest was made, so the manifest goes on describing the unchanged
        // files.
        c.change(entries);
        zelvo::testing::write_hand_zip(dir / "pack.zelvopack", entries);
        // Describes the altered archive as it lies on disk. Its size and digest therefore fit, and
        // a refusal has to come from what is inside.
        RemotePack pack = describe(dir / "pack.zelvopack", c.files, manifest);
        c.describe_change(pack);
        fs::create_directory(dir / "out");
        EXPECT_EQ(outcome(extract_pack_archive(dir / "pack.zelvopack", dir / "out", pack)), c.expected);
        if (c.expected == outside) {
            // The place where ../x and a/../../x would land if they were followed from the out
            // folder.
            EXPECT_FALSE(fs::exists(dir / "x"));
        }
    }
}

TEST(PackExtraction, TheEntryCountIsBounded) {
    TempDir dir;
    fs::create_directory(dir / "out");
    // This entry belongs to a different archive from those unpacked below, so the number of
    // entries must be refused before any mismatch with it is noticed.
    const RemotePack pack = write_camera_pack(dir / "ignored.zelvopack").pack;
    std::vector<HandEntry> many;
    for (int i = 0; i < 50002; ++i) many.emplace_back("f" + std::to_string(i), "");
    // Both ends are covered: no entries at all, and 50002 of them.
    for (const auto& entries : {std::vector<HandEntry>{}, many}) {
        zelvo::testing::write_hand_zip(dir / "pack.zelvopack", entries);
        EXPECT_EQ(outcome(extract_pack_archive(dir / "pack.zelvopack", dir / "out", pack)),
                  archive_prefix + "invalid number of entries");
    }
    // Not even the first of the many entries was written before the refusal.
    EXPECT_TRUE(fs::is_empty(dir / "out"));
}

TEST(PackExtraction, ASoundTestPackPassesUnzip) {
    TempDir dir;
    write_camera_pack(dir / "pack.zelvopack");
    // An independent reader tests the archive, to show that the hand-written format is sound. The
    // quotes keep a path with spaces in one piece, and the test needs unzip on the machine.
    const std::string command = "unzip -tqq '" + (dir / "pack.zelvopack").string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

// A release folder unpacked from the sound pack, then changed, against its entry.
TEST(PackRelease, TheFolderMustHoldExactlyWhatItsManifestLists) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&, RemotePack&)> change;
        std::string expected;
    };
    const auto write = [](const fs::path& path, const std::string& text) { zelvo::testing::write_text(path, text); };
    const fs::path readme = "payload/r42/resources/readme.txt";
    // Replaces the manifest and sets the count and size in the entry to fit it, so that the list
    // itself is the only thing left to object to.
    const auto manifest_of = [](std::vector<PackFile> files) {
        return [files](const fs::path& folder, RemotePack& pack) {
            const std::string manifest = manifest_json(files);
            zelvo::testing::write_text(folder / "zelvo-pack.json", manifest);
            pack.file_count = files.size();
            // The size starts from the new manifest, because the expanded size includes it.
            pack.expanded_size_bytes = manifest.size();
            for (const auto& file : files) pack.expanded_size_bytes += file.data.size();
        };
    };
    // The manifest is not counted among the files found, so a record for it has nothing to match.
    auto listing_itself = camera_files();
    listing_itself.push_back({"zelvo-pack.json", "{}"});
    // Listed paths are compared as they are written, with forward slashes, so this one matches no
    // file in the folder.
    auto with_backslash = camera_files();
    with_backslash[1].path = "payload\\r42\\resources\\readme.txt";
    auto twice = camera_files();
    twice.push_back(twice[1]);
    // The size is looked at apart from the digest: "the camera pack!" has 16 bytes where 15 are
    // listed, while "the camera pick" has 15 and fails only on its hash. An empty folder is no
    // file and does no harm. In "{} {}" the first object fills columns 1 and 2, so the text left
    // over starts at column 4.
    const std::vector<Case> cases{
        {"as unpacked", [](auto&, auto&) {}, "ok"},
        {"an extra file", [&](const fs::path& f, auto&) { write(f / "payload/extra", "x"); },
         archive_prefix + "the package has extra or missing files"},
        {"a missing file", [&](const fs::path& f, auto&) { fs::remove(f / readme); },
         archive_prefix + "the package has extra or missing files"},
        {"an empty folder more", [](const fs::path& f, auto&) { fs::create_directory(f / "payload/empty"); }, "ok"},
        {"a resized file", [&](const fs::path& f, auto&) { write(f / readme, "the camera pack!"); },
         archive_prefix + "metadata is not valid for payload/r42/resources/readme.txt"},
        {"an altered file", [&](const fs::path& f, auto&) { write(f / readme, "the camera pick"); },
         "the transferred pack does not match the published hash"},
        {"a manifest listing itself", manifest_of(listing_itself),
         archive_prefix + "the package has extra or missing files"},
        {"a path with backslashes", manifest_of(with_backslash),
         archive_prefix + "the package has extra or missing files"},
        {"a path listed twice", manifest_of(twice), archive_prefix + "the package lists the same file twice"},
        {"a link in the folder",
         [](const fs::path& f, auto&) { fs::create_symlink("/etc/passwd", f / "payload/link"); },
         archive_prefix + "the package cannot contain system links"},
        {"another version", [](auto&, RemotePack& p) { p.version = "1.2.1"; },
         archive_prefix + "the package does not match the tool list"},
        {"another file count", [](auto&, RemotePack& p) { p.file_count = 3; },
         archive_prefix + "the package does not match the tool list"},
        {"expanded size without the manifest",
         [](const fs::path& f, RemotePack& p) { p.expanded_size_bytes -= fs::file_size(f / "zelvo-pack.json"); },
         archive_prefix + "the package size does not match what was expected"},
        {"a manifest that does not read", [&](const fs::path& f, auto&) { write(f / "zelvo-pack.json", "{} {}"); },
         archive_prefix + "trailing characters at line 1 column 4"},
        {"no manifest", [](const fs::path& f, auto&) { fs::remove(f / "zelvo-pack.json"); },
         archive_prefix + "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        auto built = write_camera_pack(dir / "pack.zelvopack");
        fs::create_directory(dir / "release");
        // Must succeed first, or the case would be checking a folder that was never right.
        ASSERT_EQ(outcome(extract_pack_archive(built.archive, dir / "release", built.pack)), "ok");
        // May alter the folder, the entry or both, and the check below sees the result.
        c.change(dir / "release", built.pack);
        EXPECT_EQ(outcome(verify_release(dir / "release", built.pack)), c.expected);
    }
}

TEST(PackRelease, RelativePathsArePlainNames) {
    // Empty and single-dot parts are let through in the middle of a path, and ab:c is no drive
    // because two letters come before the colon.
    for (const char* good : {"a", "a/b", "a\\b", "a//b", "a/./b", "ab:c"})
        EXPECT_TRUE(check_pack_relative_path(good).has_value()) << good;
    // Any .. is refused, even in a/../b, which would stay inside. Archive names are treated
    // differently: they are resolved first and then judged.
    for (const char* bad : {"", "/a", "\\a", "C:a", "./a", "a/../b", "..", "a/.."})
        EXPECT_FALSE(check_pack_relative_path(bad).has_value()) << bad;
    // The limit includes 480 itself.
    EXPECT_TRUE(check_pack_relative_path(std::string(480, 'a')).has_value());
    EXPECT_FALSE(check_pack_relative_path(std::string(481, 'a')).has_value());
}

}  // namespace
}  // namespace zelvo::feature_packs
