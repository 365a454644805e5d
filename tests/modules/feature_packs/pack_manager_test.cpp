/*
 * Drives the pack manager through activation, lookup and transfer slots on real folders under a
 * temporary directory. Activation puts a release folder under packs/camera/releases and then
 * points current.json at it. Lookups start from that record and go on to the release's manifest
 * and the file itself. Most tests activate a sound pack first, change something on disk and ask
 * the same manager again, so the answers have to follow the disk and not an earlier call.
 */
#include "modules/feature_packs/pack_manager.hpp"

#include <cerrno>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "core/faults.hpp"
#include "modules/feature_packs/pack_fixtures.hpp"
#include "support/test_support.hpp"

namespace zelvo::feature_packs {
namespace {

using zelvo::testing::read_text;
using zelvo::testing::TempDir;
using zelvo::testing::write_text;
using namespace feature_packs::testing;
namespace fs = std::filesystem;

// A fixed clock lets the whole text of the record be compared, this number included.
constexpr std::uint64_t activation_time = 1767225600;

struct Installed {
    // Declared first because the manager and the camera path are both built from it, and members
    // are initialised in order of declaration.
    TempDir dir;
    FeaturePackManager manager{dir / "data", [] { return activation_time; }};
    fs::path camera = dir / "data/packs/camera";

    // The archive is named after its version, so two versions can lie side by side in one
    // directory.
    BuiltPack build(std::string_view version = "1.2.0", std::vector<PackFile> files = camera_files()) {
        return write_camera_pack(dir / (std::string(version) + ".zelvopack"), files, version);
    }
    std::expected<std::string, FeaturePackError> activate(const BuiltPack& built) {
        return manager.activate_release(built.pack, built.archive);
    }
    fs::path release(const BuiltPack& built) const { return camera / "releases" / release_folder_name(built.pack); }
    // The name holds the process id, so a file left by one process is in the way only of a process
    // with the same id.
    fs::path temporary_record() const { return camera / (".current-" + std::to_string(::getpid()) + ".tmp"); }
};

TEST(PackActivation, ARecordNamesTheReleaseAndTheOneBeforeIt) {
    Installed packs;
    const auto first = packs.build("1.2.0");
    ASSERT_EQ(packs.activate(first).value_or("failed"), "1.2.0");
    // A release is named by its version, a dash and the first 16 hex digits of the archive's
    // digest, 22 characters for 1.2.0. Two different archives of one version therefore get
    // different names.
    const std::string name = "1.2.0-" + first.pack.archive_sha256.substr(0, 16);
    // Compared as a whole, which fixes the key order, the two-space indent, the null for no
    // earlier release and the missing newline at the end.
    EXPECT_EQ(read_text(packs.camera / "current.json"),
              "{\n  \"schemaVersion\": 2,\n  \"packId\": \"com.zelvo.cam\",\n  \"version\": \"1.2.0\",\n"
              "  \"currentRelease\": \"" +
                  name +
                  "\",\n  \"previousRelease\": null,\n"
                  "  \"archiveSha256\": \"" +
                  first.pack.archive_sha256 + "\",\n  \"activatedAtUnix\": 1767225600\n}");
    EXPECT_EQ(packs.manager.installed_pack_version("com.zelvo.cam"), "1.2.0");

    const auto second = packs.build("1.3.0");
    ASSERT_TRUE(packs.activate(second).has_value());
    EXPECT_EQ(packs.manager.read_activation_state("com.zelvo.cam")->previous_release, name);
    // Moving on to 1.3.0 does not delete the release it replaces.
    EXPECT_TRUE(fs::is_directory(packs.release(first)));

    // The same release again: verified in place, and no release before it.
    ASSERT_TRUE(packs.activate(second).has_value());
    // The record named 1.2.0 as the previous release until this call. Activating 1.3.0 over itself
    // clears that name and does not put 1.3.0 in both places.
    EXPECT_EQ(packs.manager.read_activation_state("com.zelvo.cam")->previous_release, std::nullopt);
    for (const auto& entry : fs::directory_iterator(packs.camera / "releases"))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
}

TEST(PackActivation, OnlyAValidRecordOfThatPackCounts) {
    Installed packs;
    ASSERT_TRUE(packs.activate(packs.build()).has_value());
    const std::string good = read_text(packs.camera / "current.json");
    // Changes the first match only, in a fresh copy of the good record. If the text is not found,
    // replace throws, so an edit can't silently do nothing.
    const auto replaced = [&](std::string_view from, std::string_view to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // The schema must be exactly 2, the pack id must match in letter case, and an unknown field or
    // text after the object spoils the record.
    for (const std::string& text :
         {replaced("\"schemaVersion\": 2", "\"schemaVersion\": 1"),
          replaced("\"schemaVersion\": 2", "\"schemaVersion\": 3"), replaced("com.zelvo.cam", "com.zelvo.Cam"),
          replaced("null", "null, \"note\": 1"), good + "x"}) {
        write_text(packs.camera / "current.json", text);
        EXPECT_EQ(packs.manager.installed_pack_version("com.zelvo.cam"), std::nullopt) << text;
    }
    // White space after the object is the one addition that is accepted.
    write_text(packs.camera / "current.json", good + "\n  \n");
    EXPECT_EQ(packs.manager.installed_pack_version("com.zelvo.cam"), "1.2.0");
    // The record alone decides: the release folder is not looked at.
    fs::remove_all(packs.camera / "releases");
    EXPECT_EQ(packs.manager.installed_pack_version("com.zelvo.cam"), "1.2.0");
    EXPECT_EQ(packs.manager.installed_pack_version("com.zelvo.audio"), std::nullopt);
}

TEST(PackActivation, AFailedRecordWriteKeepsTheOldRecord) {
    // The three steps by which a record reaches the disk; whichever of them fails, the old record
    // has to survive.
    for (const auto op : {faults::FsOp::Write, faults::FsOp::Fsync, faults::FsOp::Rename}) {
        SCOPED_TRACE(faults::point_of(op));
        Installed packs;
        const auto first = packs.build("1.2.0");
        ASSERT_TRUE(packs.activate(first).has_value());
        const std::string before = read_text(packs.camera / "current.json");
        const auto second = packs.build("1.3.0");
        // The new release goes into place first; its record is the one that fails.
        ASSERT_TRUE(packs.activate(second).has_value());
        // Puts the 1.2.0 record back while the 1.3.0 folder stays. The next activation then has no
        // extraction to do, which could otherwise use up the injected fault before the record is
        // written.
        write_text(packs.camera / "current.json", before);

        faults::Scope scope;
        faults::fail_next(op, EIO);
        const auto failed = packs.activate(second);
        ASSERT_FALSE(failed.has_value());
        EXPECT_EQ(failed.error().message(), "could not activate the pack: Input/output error");
        // Byte for byte the old record: the new text goes to a temporary file and replaces
        // current.json only by the rename.
        EXPECT_EQ(read_text(packs.camera / "current.json"), before);

        // The temporary record stays, and this process cannot activate the pack until it goes.
        ASSERT_TRUE(fs::exists(packs.temporary_record()));
        // The temporary file is created only if it does not exist yet, so a leftover gives this
        // error and is not overwritten.
        EXPECT_EQ(packs.activate(second).error().message(), "could not activate the pack: File exists");
        fs::remove(packs.temporary_record());
        // The injected fault was used up by the first attempt, so removing the leftover is all it
        // takes.
        EXPECT_TRUE(packs.activate(second).has_value());
        EXPECT_EQ(packs.manager.installed_pack_version("com.zelvo.cam"), "1.3.0");
    }
}

TEST(PackActivation, AReleaseFolderThatFailsItsCheckBlocksItsArchive) {
    Installed packs;
    const auto built = packs.build();
    ASSERT_TRUE(packs.activate(built).has_value());
    // The archive still fits its entry; only the unpacked folder is wrong.
    write_text(packs.release(built) / "payload/extra", "planted");
    // The second attempt shows that the first neither repaired nor removed the folder. The same
    // archive leads to the same folder name, so it meets the same refusal.
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_EQ(packs.activate(built).error().message(),
                  "the pack content is not secure or does not match the manifest: the package has extra or "
                  "missing files");
    EXPECT_TRUE(fs::exists(packs.release(built) / "payload/extra"));
}

TEST(PackActivation, AFailedExtractionLeavesNoStagingFolder) {
    Installed packs;
    auto built = packs.build();
    // One byte too many passes extraction, as nothing exceeds the declared total, and fails when
    // the sizes are compared afterwards. One byte too few would be reported as content that is too
    // large.
    built.pack.expanded_size_bytes += 1;
    EXPECT_EQ(packs.activate(built).error().message(),
              "the pack content is not secure or does not match the manifest: the package size does not match what "
              "was expected");
    // The folder itself must exist, since is_empty throws for a missing path.
    EXPECT_TRUE(fs::is_empty(packs.camera / "releases"));
    EXPECT_FALSE(fs::exists(packs.camera / "current.json"));
}

TEST(PackLookup, FindsAListedFileThatStillHasItsDigest) {
    Installed packs;
    const auto built = packs.build();
    ASSERT_TRUE(packs.activate(built).has_value());
    const fs::path payload = packs.release(built) / "payload/r42";
    // The answer is the payload folder that the entry is relative to, not the path of the file.
    EXPECT_EQ(packs.manager.resolve_pack_entry("com.zelvo.cam", engine_entry), payload);
    // Backslashes in the request count as separators.
    EXPECT_EQ(packs.manager.resolve_pack_entry("com.zelvo.cam", "resources\\engines\\zelvocam\\zelvo-cam-engine.exe"),
              payload);
    // The first two would reach listed files if they were resolved, so it is their form that is
    // refused. The 481 letters are one over the path limit of 480.
    for (const std::string& entry :
         {std::string("resources//engines/zelvocam/zelvo-cam-engine.exe"), std::string("../r42/resources/readme.txt"),
          std::string("C:\\engine.exe"), std::string(), std::string(481, 'a'), std::string("resources/missing")}) {
        EXPECT_EQ(packs.manager.resolve_pack_entry("com.zelvo.cam", entry), std::nullopt) << entry;
    }
    EXPECT_EQ(packs.manager.resolve_pack_entry("com.zelvo.audio", engine_entry), std::nullopt);

    // A changed file is not found; put back, it is again.
    const fs::path engine = payload / std::string(engine_entry);
    // Still 12 bytes long, so the size matches and only the digest can tell the difference.
    write_text(engine, "engine bytez");
    EXPECT_EQ(packs.manager.resolve_pack_entry("com.zelvo.cam", engine_entry), std::nullopt);
    write_text(engine, "engine bytes");
    EXPECT_EQ(packs.manager.resolve_pack_entry("com.zelvo.cam", engine_entry), payload);
}

TEST(PackLookup, AnyDoubtAboutTheReleaseGivesNoAnswer) {
    struct Case {
        const char* what;
        std::function<void(Installed&, const BuiltPack&)> change;
    };
    // Starts from the valid state and changes the release name alone, so nothing else in the
    // record can be the reason for the refusal.
    const auto record_release = [](std::string name) {
        return [name](Installed& p, const BuiltPack&) {
            auto state = p.manager.read_activation_state("com.zelvo.cam").value();
            state.current_release = name;
            write_text(p.camera / "current.json", activation_state_json(state));
        };
    };
    const auto manifest_text = [](std::string_view from, std::string_view to) {
        // The captures are owned strings because the lambda runs long after the views passed in
        // may have ended.
        return [from = std::string(from), to = std::string(to)](Installed& p, const BuiltPack& b) {
            std::string text = read_text(p.release(b) / "zelvo-pack.json");
            text.replace(text.find(from), from.size(), to);
            write_text(p.release(b) / "zelvo-pack.json", text);
        };
    };
    const std::vector<Case> cases{
        {"a release of two components", record_release("releases/x")},
        {"a release going up", record_release("..")},
        {"a release name of 129 bytes", record_release(std::string(129, 'r'))},
        {"the release folder a link to a valid one",
         [](Installed& p, const BuiltPack& b) {
             // The real folder keeps its valid content under another name. Following the link
             // would find everything in order, so only a check for the link itself refuses it.
             fs::rename(p.release(b), p.camera / "releases/real");
             fs::create_directory_symlink(p.camera / "releases/real", p.release(b));
         }},
        {"a manifest of another version", manifest_text("\"version\":\"1.2.0\"", "\"version\":\"1.2.1\"")},
        {"a manifest of schema 2", manifest_text("\"schemaVersion\":1", "\"schemaVersion\":2")},
        {"a manifest path with a capital P",
         manifest_text("\"payload/r42/resources/engines", "\"Payload/r42/resources/engines")},
        {"the entry replaced by a link",
         [](Installed& p, const BuiltPack& b) {
             const fs::path engine = p.release(b) / "payload/r42" / std::string(engine_entry);
             // Moved out of the release before the link takes its name. The link leads to the
             // right bytes, so a digest check alone would let it pass.
             fs::rename(engine, p.dir / "engine");
             fs::create_symlink(p.dir / "engine", engine);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case gets its own installation, so one change cannot carry over to the next.
        Installed packs;
        const auto built = packs.build();
        // The release is valid up to this point, which leaves the change as the cause of the empty
        // answer.
        ASSERT_TRUE(packs.activate(built).has_value());
        c.change(packs, built);
        EXPECT_EQ(packs.manager.resolve_pack_entry("com.zelvo.cam", engine_entry), std::nullopt);
    }
}

TEST(PackLookup, TheFirstOfSeveralRecordsForAPathCounts) {
    Installed packs;
    auto files = camera_files();
    // files[2] gets the engine's path and, on the next line, other data, so its digest does not
    // fit the file on disk.
    files.push_back(files[0]);
    files.back().data = "another engine";
    // Only the first two files go into the pack. Activation refuses a manifest that lists a path
    // twice, so the second record is added to the installed manifest afterwards.
    auto built = packs.build("1.2.0", {files[0], files[1]});
    // A manifest listing the engine twice, the first record the right one.
    ASSERT_TRUE(packs.activate(built).has_value());
    std::string manifest = read_text(packs.release(built) / "zelvo-pack.json");
    const std::string second_record = manifest_json({files[2]});
    // Cuts from the start of the record to the end of the text, which still has the closing ]} on
    // it; the next line drops those two characters.
    const auto listed = second_record.substr(second_record.find("{\"path\""));
    // The last ]} closes the file list, so the new record lands behind the existing ones.
    manifest.insert(manifest.rfind("]}"), "," + listed.substr(0, listed.size() - 2));
    write_text(packs.release(built) / "zelvo-pack.json", manifest);
    // Had the last record counted, the digest of "another engine" would not have matched and there
    // would be no answer.
    EXPECT_NE(packs.manager.resolve_pack_entry("com.zelvo.cam", engine_entry), std::nullopt);
}

TEST(PackTransfers, OneAtATimeAndFreeAgainOnceItEnds) {
    TempDir dir;
    FeaturePackManager manager(dir.path());
    {
        // The slot is held by this object and is given back when the block ends.
        auto slot = manager.take_transfer_slot("com.zelvo.cam");
        ASSERT_TRUE(slot.has_value());
        // Another pack is refused too: there is one slot for the whole manager, and the error
        // names the pack that holds it.
        const auto second = manager.take_transfer_slot("com.zelvo.audio");
        ASSERT_FALSE(second.has_value());
        EXPECT_EQ(second.error().message(), "a pack transfer is already in progress: com.zelvo.cam");
    }
    EXPECT_TRUE(manager.take_transfer_slot("com.zelvo.audio").has_value());
}

}  // namespace
}  // namespace zelvo::feature_packs
