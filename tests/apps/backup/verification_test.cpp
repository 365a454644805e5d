// Verification runs on versions the writer copied: both kinds passing, damage of each kind,
// the level that is never lowered by a passing run, the leftover test folder, and a record
// that a failed write leaves whole.
#include "apps/backup/verification.hpp"

#include <cerrno>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backup_fixtures.hpp"
#include "core/faults.hpp"
#include "core/json_write.hpp"
#include "support/english_messages.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::backup {
namespace {

namespace fs = std::filesystem;
using Code = BackupError::Code;
using Level = VerificationLevel;
using zelvo::testing::english_key;
using zelvo::testing::HoldsError;
using zelvo::testing::read_text;
using zelvo::testing::TempDir;
using zelvo::testing::write_text;

// Read once the test environment speaks English.
std::string copied_sentence() { return english_key("backend.text.backupVerify.osFicheirosForamEscritos"); }

// Each test gets its own version, written by write_version from one source of three files. Tests
// damage the stored files directly, call run, and compare both the returned report and the record
// left in verification.json. A test that depends on an earlier level sets it with set_record
// first.
class VerificationTest : public ::testing::Test {
protected:
    VerificationTest() {
        write_text(sources / "a.txt", "alpha");
        write_text(sources / "sub" / "b.txt", "bravo");
        // One block plus three bytes, so this file does not fit in a single copy block, while the
        // other two do.
        write_text(sources / "c.txt", std::string(copy_block_size + 3, 'c'));
        // Label "s" at index 0 becomes the folder 00-s that stored() looks in. The id "plano" and
        // this destination come back in the test that goes through BackupState, which has to find
        // this same version.
        ResolvedPlan plan{.plan = {.id = "plano", .source_labels = {"s"}, .destination_label = "Disco"},
                          .source_roots = {sources.path()},
                          .destination_root = destination.path()};
        const auto report = write_version(plan, RealEnvironment(), std::make_shared<std::atomic<bool>>(false), 1);
        // ASSERT macros return from the function and cannot be used in a constructor, so a failed
        // copy is noted here and the test body still runs. The has_value check comes first because
        // complete can be read only from a report.
        EXPECT_TRUE(report.has_value() && report->complete);
        version = plan.versions_dir() / "v000001";
    }

    fs::path stored(std::string_view name) const { return version / "files" / "00-s" / name; }
    std::string record() const { return read_text(version / "verification.json"); }
    // The default time 7 differs from the 100 that run passes, so checkedAtMs tells whether a run
    // rewrote the record (100) or left it as it was (7).
    void set_record(Level level, bool intact, std::uint64_t at = 7) const {
        write_text(version / "verification.json",
                   *json::write_pretty(json::to_value(StoredVerification{level, at, intact}), 2));
    }
    // Both kinds of run share one signature, so a table can choose between them with a bool. The
    // working folder is a child of the temporary one, which leaves room beside it for a test's own
    // folders.
    BackupResult<VerificationReport> run(bool rehearse, std::uint64_t now = 100) const {
        return rehearse ? rehearse_version_recovery(version, staging.path() / "staging", now)
                        : check_version_integrity(version, now);
    }

    TempDir sources;
    TempDir destination;
    TempDir staging;
    fs::path version;
    // As the last member it is destroyed before the temporary folders, and it already exists when
    // the constructor body writes the version.
    faults::Scope faults;
};

TEST_F(VerificationTest, AFreshCopyPassesBothRunsAndTheTestFolderGoes) {
    const auto integrity = run(false);
    ASSERT_TRUE(integrity.has_value());
    EXPECT_EQ(*integrity, (VerificationReport{.version_id = "v000001",
                                              .level = Level::IntegrityVerified,
                                              .declared = 3,
                                              .matched = 3,
                                              .intact = true,
                                              .sentence = shown_text(level_sentence(Level::IntegrityVerified)),
                                              .scope = std::nullopt}));
    // The exact text pins the field order, the two-space indent and the missing final newline. The
    // 100 is the time given to run.
    EXPECT_EQ(record(), "{\n  \"level\": \"integrity_verified\",\n  \"checkedAtMs\": 100,\n  \"intact\": true\n}");

    // Runs on the record the integrity check has just left, so the level rises from
    // integrity_verified to recovery_rehearsed.
    const auto rehearsal = run(true, 200);
    ASSERT_TRUE(rehearsal.has_value());
    EXPECT_EQ(rehearsal->level, Level::RecoveryRehearsed);
    EXPECT_EQ(rehearsal->matched, 3u);
    EXPECT_EQ(rehearsal->sentence, english_key("backend.text.backupVerify.estaVersaoFoiMesmo"));
    // is_empty throws for a path that does not exist, so this also proves that the working folder
    // itself stays and just its content goes.
    EXPECT_TRUE(fs::is_empty(staging / "staging"));
    // The sentence is pasted in without escaping, so the comparison holds while its English text
    // has no quote, backslash or control character.
    EXPECT_EQ(json::write_compact(json::to_value(*rehearsal)).value(),
              R"({"versionId":"v000001","level":"recovery_rehearsed","declared":3,"matched":3,"mismatched":[],)"
              R"("missing":[],"intact":true,"sentence":")" +
                  rehearsal->sentence + R"(","scope":null})");
}

// A passing integrity run over an intact rehearsed record leaves even the time at 7. When that
// record says intact false it no longer counts, and the same run writes IntegrityVerified at 100.
// A failing run writes Copied with intact false, whatever was held before.
TEST_F(VerificationTest, APassingRunNeverLowersTheLevelAndAFailingOneAlwaysDoes) {
    const struct {
        std::optional<Level> held;  // none: no record
        bool held_intact;
        bool rehearse;
        bool damaged;
        Level recorded;
        std::uint64_t checked_at;
    } cases[] = {
        {std::nullopt, false, false, false, Level::IntegrityVerified, 100},
        {Level::Copied, true, true, false, Level::RecoveryRehearsed, 100},
        {Level::IntegrityVerified, true, false, false, Level::IntegrityVerified, 100},
        {Level::RecoveryRehearsed, true, false, false, Level::RecoveryRehearsed, 7},
        {Level::RecoveryRehearsed, false, false, false, Level::IntegrityVerified, 100},
        {Level::RecoveryRehearsed, true, true, false, Level::RecoveryRehearsed, 100},
        {Level::RecoveryRehearsed, true, false, true, Level::Copied, 100},
        {Level::IntegrityVerified, true, true, true, Level::Copied, 100},
    };
    for (const auto& c : cases) {
        // The case before left its own record, and a row without a held level must start with
        // none.
        fs::remove(version / "verification.json");
        if (c.held) set_record(*c.held, c.held_intact);
        // "alphA" has the same five bytes in length as "alpha", so the size cannot give the damage
        // away. Writing the file in each round also undoes the damage of the round before.
        write_text(stored("a.txt"), c.damaged ? "alphA" : "alpha");
        const auto report = run(c.rehearse);
        ASSERT_TRUE(report.has_value());
        const auto kept = parse_stored_verification(record());
        ASSERT_TRUE(kept.has_value());
        EXPECT_EQ(*kept, (StoredVerification{c.recorded, c.checked_at, !c.damaged}))
            << static_cast<int>(c.held.value_or(Level::Copied)) << c.rehearse << c.damaged;
        // The report carries the level that stands after the run, not the kind of run: an
        // integrity check over an intact rehearsed record reports RecoveryRehearsed.
        EXPECT_EQ(report->level, c.damaged ? Level::Copied : c.recorded);
        EXPECT_EQ(report->intact, !c.damaged);
    }
}

TEST_F(VerificationTest, EachKindOfDamageIsReportedAndTheRestStillChecked) {
    // The working folder exists but is empty here, which a rehearsal accepts; the first test
    // starts without it.
    fs::create_directories(staging / "staging");
    const std::string savedAsLink_integrity =
        "The stored file goes through a symbolic link and was not checked, so that nothing is read from outside the "
        "backup.";
    const std::string damaged =
        "O conteúdo guardado já não corresponde ao que o manifesto declara. Este ficheiro está danificado.";
    const struct {
        std::string name;
        std::function<void()> damage;
        // The two runs word the same damage differently, so each has its own expected list. The
        // missing list is shared, because both report a deleted file alike.
        std::vector<MismatchedFile> integrity;
        std::vector<MismatchedFile> rehearsal;
        std::vector<std::string> missing;
    } cases[] = {
        {"one byte short",
         [&] { write_text(stored("a.txt"), "alph"); },
         {{"00-s/a.txt", "The saved file has 4 bytes, but it should have 5."}},
         {{"00-s/a.txt", "The file recovered during the test does not match the original."}},
         {}},
        {"same size, one byte changed",
         [&] { write_text(stored("sub/b.txt"), "brav0"); },
         {{"00-s/sub/b.txt", damaged}},
         {{"00-s/sub/b.txt", "The file recovered during the test does not match the original."}},
         {}},
        {"deleted", [&] { fs::remove(stored("a.txt")); }, {}, {}, {"00-s/a.txt"}},
        {"a link in its place",
         [&] {
             // The link points at the source file, which has the very content the manifest
             // declares. Following it would give a match, so the mismatch comes from the link
             // alone. The stored file goes first because a link cannot be made over an existing
             // name.
             fs::remove(stored("a.txt"));
             fs::create_symlink(sources / "a.txt", stored("a.txt"));
         },
         {{"00-s/a.txt", savedAsLink_integrity}},
         {{"00-s/a.txt", "The saved file is a link and was not verified."}},
         {}},
        {"a linked folder on its path",
         [&] {
             // b.txt stays unchanged and is still reachable, but through a linked folder. A rename
             // works within one file system, so both temporary folders have to be on the same one.
             fs::rename(version / "files" / "00-s" / "sub", staging / "moved");
             fs::create_directory_symlink(staging / "moved", version / "files" / "00-s" / "sub");
         },
         {{"00-s/sub/b.txt", savedAsLink_integrity}},
         {{"00-s/sub/b.txt", "The saved file is a link and was not verified."}},
         {}},
    };
    const fs::path pristine = staging / "pristine";
    // Taken before the first damage, so each case and each kind of run starts from the same files.
    fs::copy(version, pristine, fs::copy_options::recursive);
    for (const auto& c : cases) {
        for (const bool rehearse : {false, true}) {
            fs::remove_all(version);
            // remove_all deletes a link and not its target, so the moved folder outlives the
            // version. Left there, it would make the next rename onto that name fail.
            fs::remove_all(staging / "moved");
            fs::copy(pristine, version, fs::copy_options::recursive);
            c.damage();
            const auto report = run(rehearse);
            ASSERT_TRUE(report.has_value()) << c.name;
            EXPECT_EQ(report->mismatched, rehearse ? c.rehearsal : c.integrity) << c.name << rehearse;
            EXPECT_EQ(report->missing, c.missing) << c.name;
            // Each case harms one file of three: 3 = 2 matched + 1 mismatched, or 2 matched + 1
            // missing for the deleted one.
            EXPECT_EQ(report->matched, 2u) << c.name;
            EXPECT_FALSE(report->intact);
            EXPECT_EQ(report->level, Level::Copied);
            EXPECT_EQ(report->sentence, copied_sentence());
            // The arguments are declared, matched, corrupted and missing, so the deleted file
            // gives (3, 2, 0, 1) and the other cases (3, 2, 1, 0).
            EXPECT_EQ(report->scope,
                      summarise_verification_problems(3, 2, c.missing.empty() ? 1 : 0, c.missing.size()));
        }
    }
    EXPECT_EQ(summarise_verification_problems(3, 2, 0, 1),
              "This version has 3 files: 2 are fine, 0 are corrupted, and 1 have disappeared from the archive. The "
              "version was not deleted and the good files remain recoverable.");
}

TEST_F(VerificationTest, ALeftoverTestFolderRefusesTheRehearsalBeforeAnythingIsRead) {
    set_record(Level::IntegrityVerified, true);
    // The folder name is made from the version id, so what an earlier rehearsal of v000001 left is
    // in the way of the next one.
    write_text(staging / "staging" / "ensaio-v000001" / "resto.txt", "left behind");
    EXPECT_THAT(run(true), HoldsError(BackupError::of(Code::RehearsalFolderNotEmpty)));
    // Level, time 7 and intact are as set, so a refusal neither raises nor lowers the level.
    EXPECT_EQ(parse_stored_verification(record()).value(), (StoredVerification{Level::IntegrityVerified, 7, true}));
    EXPECT_EQ(read_text(staging / "staging" / "ensaio-v000001" / "resto.txt"), "left behind");
}

TEST_F(VerificationTest, ARecordThatCannotBeWrittenStaysWhole) {
    set_record(Level::RecoveryRehearsed, true);
    const std::string before = record();
    write_text(stored("a.txt"), "alphA");
    // Armed after the setup writes and right before the run, so the failure falls on the run's own
    // write.
    faults::fail_next(faults::FsOp::Write, ENOSPC);
    const auto report = run(false);
    // Failing to save the record does not fail the run: the damage is still reported through
    // intact, while the level follows the old record.
    ASSERT_TRUE(report.has_value());
    EXPECT_FALSE(report->intact);
    EXPECT_EQ(record(), before);
    EXPECT_EQ(report->level, Level::RecoveryRehearsed);  // what the record still says
}

TEST_F(VerificationTest, ThroughTheStateARunHoldsATicketAndNeedsTheWorkingFolder) {
    TempDir data;
    // Same id and destination as the fixture's plan, so the state resolves to the version the
    // constructor wrote.
    PlanRecord plan = testing::saved_plan("plano", destination.path().string());
    const RecordStore plans(data.path(), app_work::AppId::Backup, app_collection_names(app_work::AppId::Backup));
    ASSERT_TRUE(plans.save_collection("plans", 0, {write_plan_record(plan)}).has_value());
    auto work = std::make_shared<testing::CountingWork>();
    BackupState state(data.path(), work, std::make_shared<ManualClock>(42));

    const auto verified = verify_version(state, "plano", "v000001", false);
    ASSERT_TRUE(verified.has_value());
    EXPECT_EQ(verified->level, Level::IntegrityVerified);
    // 42 is the manual clock's time, so the state's clock supplies the moment that the direct
    // calls take as an argument.
    EXPECT_EQ(parse_stored_verification(record())->checked_at_ms, 42u);
    EXPECT_EQ(work->begun, 1u);
    // The ticket is given back by the time the call returns; one left open would show here.
    EXPECT_EQ(work->open, 0u);
    EXPECT_THAT(verify_version(state, "plano", "v000002", true),
                HoldsError(BackupError::of(Code::VersionNotFound, "v000002")));

    // A plain file under that name makes creating the folder fail for every user, whereas
    // permissions would not stop root.
    write_text(data / "apps" / "backup" / "staging", "a file where the working folder should be");
    const auto unmade = verify_version(state, "plano", "v000001", true);
    ASSERT_FALSE(unmade.has_value());
    EXPECT_EQ(
        render(unmade.error().message()),
        "Could not write to «Zelvo working folder». Check if the disk is connected and if there is enough space.");
    work->refuse = true;
    EXPECT_EQ(verify_version(state, "plano", "v000001", false).error().code, Code::Work);
    // The count was 1 after the first call, so just one of the three later calls got as far as
    // beginning work.
    EXPECT_EQ(work->begun, 2u);
}

TEST(VerificationLevels, AreListedWithTheirLabelsAndSentences) {
    json::Value report = json::Value::object();
    serialize_levels_field(report);
    // The levels are listed from lowest to highest, which is why index 0 is copied and index 2 is
    // recovery_rehearsed.
    ASSERT_EQ(report["levels"].size(), 3u);
    EXPECT_EQ(report["levels"][0]["level"], "copied");
    EXPECT_EQ(report["levels"][0]["label"], english_key("backend.text.backupVerify.copiado"));
    EXPECT_EQ(report["levels"][0]["sentence"], copied_sentence());
    EXPECT_EQ(report["levels"][2]["level"], "recovery_rehearsed");
    EXPECT_EQ(report["levels"][2]["label"], english_key("backend.text.backupVerify.recuperacaoEnsaiada"));
}

}  // namespace
}  // namespace zelvo::apps::backup
