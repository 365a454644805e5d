// Permission bits through a copy into a version, a restore of it and a portable archive made
// of it: a private key in a private folder stays private on the backup disk, where it is put
// back and where an archive is unpacked.
#include <sys/stat.h>

#include <set>

#include <gtest/gtest.h>

#include "apps/backup/archive_export.hpp"
#include "apps/backup/archive_import.hpp"
#include "apps/backup/backup_state.hpp"
#include "apps/backup/restore.hpp"
#include "apps/backup/version_writer.hpp"
#include "backup_fixtures.hpp"
#include "core/faults.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::backup {
namespace {

namespace fs = std::filesystem;
using Modes = std::map<std::string, mode_t>;
using zelvo::testing::TempDir;
using zelvo::testing::UmaskScope;
using zelvo::testing::write_text;

mode_t mode_of(const fs::path& path) {
    struct stat facts {};
    EXPECT_EQ(::lstat(path.c_str(), &facts), 0) << path;
    return facts.st_mode & 07777;
}

// The bits of each of the paths below `folder`.
Modes modes_below(const fs::path& folder, const Modes& wanted) {
    Modes found;
    for (const auto& [relative, mode] : wanted) found[relative] = mode_of(folder / relative);
    return found;
}

// A home folder with a private key in a private folder, a shared note and a program.
const Modes source_modes{{"", 0755},          {".ssh", 0700}, {".ssh/id_ed25519", 0600},
                         {"notas.txt", 0644}, {"bin", 0755},  {"bin/ferramenta", 0755}};
const std::set<std::string> source_folders{"", ".ssh", "bin"};

class PermissionBits : public ::testing::Test {
protected:
    PermissionBits() {
        testing::store_plans(data.path(), {testing::saved_plan("plano", destination.path().string())});
        for (const auto& [relative, mode] : source_modes) {
            if (source_folders.contains(relative)) fs::create_directories(home / relative);
            else write_text(home / relative, "conteúdo de " + relative);
        }
        // Files first, so that no folder is closed before its content is written.
        for (auto entry = source_modes.rbegin(); entry != source_modes.rend(); ++entry)
            fs::permissions(home / entry->first, static_cast<fs::perms>(entry->second));
    }

    // The copy's report; the version is v000001 of "plano".
    CopyReport copy() {
        const ResolvedPlan plan{.plan = {.id = "plano", .source_labels = {"casa"}, .destination_label = "Disco"},
                                .source_roots = {home},
                                .destination_root = destination.path()};
        const RealEnvironment real;
        auto report = write_version(plan, real, std::make_shared<std::atomic<bool>>(false), 1234);
        EXPECT_TRUE(report.has_value());
        return report.value_or(CopyReport{});
    }
    fs::path version() const { return destination / "zelvo-salvaguarda" / "plano" / "versions" / "v000001"; }

    UmaskScope umask{022};
    TempDir sources;
    fs::path home = sources / "casa";
    TempDir destination;
    TempDir data;
    BackupState state{data.path(), std::make_shared<testing::CountingWork>(), std::make_shared<ManualClock>(1000)};
    faults::Scope faults;
};

Modes under(const std::string& folder, const Modes& modes) {
    Modes moved;
    for (const auto& [relative, mode] : modes) moved[relative.empty() ? folder : folder + "/" + relative] = mode;
    return moved;
}

TEST_F(PermissionBits, AVersionKeepsEachFileAndFolderAsPrivateAsItsSource) {
    ASSERT_TRUE(copy().complete);
    EXPECT_EQ(modes_below(version() / "files", under("00-casa", source_modes)), under("00-casa", source_modes));
    // The folders the copy makes itself are its owner's alone.
    for (const fs::path& made : {version(), version() / "files", version().parent_path()})
        EXPECT_EQ(mode_of(made), 0700U) << made;
}

TEST_F(PermissionBits, ARestorePutsBackTheStoredBits) {
    ASSERT_TRUE(copy().complete);
    // Moved into place by a rename, and copied across when the restore folder is on another
    // volume.
    for (const bool another_volume : {false, true}) {
        SCOPED_TRACE(another_volume ? "another volume" : "the same volume");
        TempDir picked;
        ASSERT_TRUE(state.set_picked_restore_destination(picked / "alvo").has_value());
        const auto plan = state.plan_restore("plano", "v000001", {}, ConflictPolicy::KeepReplacedAside);
        ASSERT_TRUE(plan.has_value());
        // Each item's move is told it crosses volumes; the copy beside the target then moves.
        for (std::size_t i = 0; another_volume && i < plan->items.size(); ++i) {
            faults::fail_next(faults::FsOp::Rename, EXDEV);
            faults::pass_next(faults::FsOp::Rename);
        }
        const auto report =
            state.run_restore("plano", "v000001", plan->id, plan->revision, ConflictPolicy::KeepReplacedAside);
        ASSERT_TRUE(report.has_value());
        for (const auto& item : report->items) EXPECT_EQ(item.outcome, OutcomeKind::Done) << item.message.value_or("");
        Modes restored = under("00-casa", source_modes);
        restored.erase("00-casa");  // the restore folder's own
        EXPECT_EQ(modes_below(picked / "alvo", restored), restored);
        faults::clear();
    }
}

// The manifest's record is the authority, not the backup disk: stored copies widened and made
// set-user-ID there come back as their sources were, and a version written before the bits
// were recorded comes back its owner's alone.
TEST_F(PermissionBits, ARestoreTakesTheRecordedBitsAndWithoutThemTheOwnersAlone) {
    ASSERT_TRUE(copy().complete);
    const fs::path stored = version() / "files" / "00-casa";
    fs::permissions(stored / ".ssh" / "id_ed25519", fs::perms(06777));
    fs::permissions(stored / ".ssh", fs::perms(0777));
    fs::permissions(stored / "notas.txt", fs::perms(02666));
    Modes owners_only;
    for (const auto& [relative, mode] : source_modes)
        if (!relative.empty()) owners_only["00-casa/" + relative] = source_folders.contains(relative) ? 0700 : 0600;
    const struct {
        std::string_view what;
        bool recorded;
        Modes expected;
    } cases[] = {
        {"recorded", true,
         [] {
             Modes recorded = under("00-casa", source_modes);
             recorded.erase("00-casa");
             return recorded;
         }()},
        {"a manifest without modes", false, owners_only},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.recorded) {
            json::Value manifest = json::Value::parse(read_text(version() / "manifest.json"));
            manifest["schemaVersion"] = 1;
            manifest.erase("folders");
            for (json::Value& entry : manifest["entries"]) entry.erase("mode");
            write_text(version() / "manifest.json", manifest.dump(2));
        }
        TempDir picked;
        ASSERT_TRUE(state.set_picked_restore_destination(picked / "alvo").has_value());
        const auto plan = state.plan_restore("plano", "v000001", {}, ConflictPolicy::KeepReplacedAside);
        ASSERT_TRUE(plan.has_value());
        const auto report =
            state.run_restore("plano", "v000001", plan->id, plan->revision, ConflictPolicy::KeepReplacedAside);
        ASSERT_TRUE(report.has_value());
        for (const auto& item : report->items) EXPECT_EQ(item.outcome, OutcomeKind::Done) << item.message.value_or("");
        EXPECT_EQ(modes_below(picked / "alvo", c.expected), c.expected);
    }
}

TEST_F(PermissionBits, AnImportedArchiveIsItsOwnersAlone) {
    ASSERT_TRUE(copy().complete);
    TempDir archives;
    const fs::path archive = archives / "v000001.zelvoarq";
    ASSERT_TRUE(export_portable_archive(version(), archive, "uma palavra-passe longa", 1234).has_value());
    // The archive keeps no bits: everything it brings is private, whether it makes the folder
    // or fills one that is there.
    Modes owners_only;
    for (const auto& [relative, mode] : source_modes)
        owners_only[relative] = source_folders.contains(relative) ? 0700 : 0600;
    const Modes imported = under("00-casa", owners_only);
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "an existing folder" : "a new folder");
        TempDir parent;
        const fs::path unpacked = parent / "recuperado";
        if (existing) fs::create_directories(unpacked);
        const auto report = import_portable_archive(archive, unpacked, "uma palavra-passe longa");
        ASSERT_TRUE(report.has_value()) << render(report.error().message());
        EXPECT_EQ(modes_below(unpacked, imported), imported);
    }
}

}  // namespace
}  // namespace zelvo::apps::backup
