// Copy runs of the backup state: their refusals, the cancel flag and stop, the work ticket
// and disk reservation, and what the plan record keeps afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/backup/backup_state.hpp"
#include "backup_fixtures.hpp"
#include "core/faults.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::backup {
namespace {

namespace fs = std::filesystem;
using Code = BackupError::Code;
using zelvo::testing::HoldsError;
using zelvo::testing::TempDir;
using zelvo::testing::write_text;

// Sets up one saved plan, "plano" at revision 5, with two source files of three bytes each. The
// tests rely on these figures: a full copy is 2 files and 6 bytes.
class CopyRunTest : public ::testing::Test {
protected:
    // The state member already exists when this body runs. Storing the plan afterwards works
    // because a state reads the plans file at first use and not when it is built.
    CopyRunTest() {
        write_text(sources / "1.txt", "one");
        write_text(sources / "2.txt", "two");
        store_plans({plan_record("plano")});
    }

    PlanRecord plan_record(std::string id) const {
        PlanRecord record = testing::saved_plan(id, destination.path().string());
        record.source_roots = {sources.path().string()};
        record.plan_revision = 5;
        return record;
    }
    void store_plans(const std::vector<PlanRecord>& records) const { testing::store_plans(data.path(), records); }
    // Hands out a copy and releases the lock on return, so a test can call it between runs without
    // blocking the next one.
    PlanRecord cached(const std::string& id) {
        auto runs = state.lock_runs();
        EXPECT_TRUE(runs.has_value());
        return (*runs)->plans.at(id);
    }
    // Goes to the file through a separate store, past the cache of the state under test. An id
    // that is not there gives a JSON null.
    json::Value stored(const std::string& id) const {
        const RecordStore store(data.path(), app_work::AppId::Backup, app_collection_names(app_work::AppId::Backup));
        const auto loaded = store.load_collection("plans");
        for (const auto& record : loaded->records)
            if (record["plan"]["id"] == id) return record;
        return nullptr;
    }
    fs::path versions() const { return destination / "zelvo-salvaguarda" / "plano" / "versions"; }
    // Loads the plans cache, so the next file read is the copy's.
    void load_plans() { ASSERT_TRUE(state.resolve_plan("plano").has_value()); }

    // The order of these members matters: the state is built from the directory, the work port and
    // the clock, so it has to come after them. It is then also destroyed before the directories
    // are removed.
    TempDir data;
    TempDir sources;
    TempDir destination;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'700'000'000'000);
    std::shared_ptr<testing::CountingWork> work = std::make_shared<testing::CountingWork>();
    BackupState state{data.path(), work, clock};
    faults::Scope faults;
};

TEST_F(CopyRunTest, RefusesBeforeTouchingAnything) {
    PlanRecord revoked = plan_record("revogado");
    revoked.authorisation->revoked = true;
    store_plans({plan_record("plano"), revoked});
    // Each row prepares the locked runs and then names the call and the one error it must give. In
    // the last row the caller expects revision 4 while the stored plan has 5.
    const struct {
        std::string name;
        std::function<void(BackupRuns&)> arrange;
        std::string plan_id;
        std::optional<std::uint64_t> expected_revision;
        BackupError error;
    } cases[] = {
        {"stopping", [](BackupRuns& runs) { runs.shutting_down = true; }, "plano", std::nullopt,
         BackupError::of(Code::NotPossible, "application is stopping")},
        {"running", [](BackupRuns& runs) { runs.running_copies["plano"] = std::make_shared<std::atomic<bool>>(false); },
         "plano", std::nullopt, BackupError::of(Code::CopyAlreadyRunning)},
        {"unknown", [](BackupRuns&) {}, "outro", std::nullopt, plan_not_found("outro")},
        {"revoked", [](BackupRuns&) {}, "revogado", std::nullopt, BackupError::of(Code::AuthorisationRevoked)},
        {"changed", [](BackupRuns&) {}, "plano", 4, BackupError::of(Code::PlanChangedBeforeCopy)},
    };
    for (const auto& c : cases) {
        // A new state for each row keeps the stopping flag and the registered copy of one row from
        // deciding the next.
        BackupState fresh(data.path(), work, clock);
        {
            // The guard ends with this block because run_copy takes the same lock itself.
            auto runs = fresh.lock_runs();
            ASSERT_TRUE(runs.has_value());
            c.arrange(**runs);
        }
        EXPECT_THAT(fresh.run_copy(c.plan_id, c.expected_revision), HoldsError(c.error)) << c.name;
        EXPECT_FALSE(fs::exists(destination / "zelvo-salvaguarda")) << c.name;
    }
    EXPECT_EQ(render(BackupError::of(Code::NotPossible, "application is stopping").message()),
              "It is not possible to do this: application is stopping.");
    state.poison_runs_for_test();
    EXPECT_THAT(state.run_copy("plano", std::nullopt), HoldsError(BackupError::of(Code::InternalState)));
    EXPECT_THAT(state.stop_copy("plano"), HoldsError(BackupError::of(Code::InternalState)));
    EXPECT_THAT(state.copy_progress("plano"), HoldsError(BackupError::of(Code::InternalState)));
    // The port is shared by the states of all the rows and the poisoned one, so this single count
    // shows that no refusal got as far as asking for a ticket.
    EXPECT_EQ(work->begun, 0u);
}

TEST_F(CopyRunTest, ACompleteRunIsRecordedOnThePlan) {
    // Moves the clock nine seconds past the time at which the state was built, so the recorded
    // attempt can be told apart from the start-up time.
    clock->set_ms(1'700'000'009'000);
    const auto report = state.run_copy("plano", 5);
    ASSERT_TRUE(report.has_value());
    EXPECT_TRUE(report->complete);
    EXPECT_EQ(report->version_id, "v000001");
    EXPECT_EQ(work->begun, 1u);
    EXPECT_EQ(work->open, 0u);
    EXPECT_EQ(cached("plano").last_attempt_ms, 1'700'000'009'000u);
    EXPECT_EQ(cached("plano").last_completed_version, "v000001");
    // The result has to be in the file as well as in the cache, or it would be lost at the next
    // start.
    EXPECT_EQ(stored("plano")["lastCompletedVersion"], "v000001");
    EXPECT_EQ(stored("plano")["lastAttemptMs"], 1'700'000'009'000u);
    // With the run over there is nothing to stop, which is answered with false and not with an
    // error.
    EXPECT_THAT(state.stop_copy("plano"), zelvo::testing::HoldsValue(false));

    // Without an expected revision the check for a changed plan is skipped. The version number
    // goes on from the one already at the destination.
    const auto next = state.run_copy("plano", std::nullopt);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->version_id, "v000002");
}

TEST_F(CopyRunTest, AStopReachesTheRunningCopyWhichStaysAloneWhileItRuns) {
    load_plans();
    cached("plano");
    bool stopped = false;
    // The hook runs inside run_copy, just before its first file read. The calls in it take the
    // runs lock, so it depends on run_copy not holding that lock while it copies. Holding it there
    // would block a stop until the copy had ended.
    faults::run_before_call(faults::point_of(faults::FsOp::Read), 1, [&] {
        EXPECT_THAT(state.run_copy("plano", std::nullopt), HoldsError(BackupError::of(Code::CopyAlreadyRunning)));
        EXPECT_EQ(work->open, 1u);
        stopped = state.stop_copy("plano").value_or(false);
        EXPECT_THAT(state.copy_progress("plano"),
                    zelvo::testing::HoldsValue(CopyProgressView{
                        .running = true, .files_done = 0, .files_total = 2, .bytes_done = 0, .bytes_total = 6}));
    });
    clock->set_ms(1'700'000'001'000);
    const auto report = state.run_copy("plano", std::nullopt);
    ASSERT_TRUE(report.has_value());
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(report->cancelled);
    EXPECT_FALSE(report->complete);
    // The stop arrives before the first read, yet that file is still finished and counted. The
    // flag takes effect on the other file, which gives the one Cancelled entry; the copied file
    // has no entry.
    EXPECT_EQ(report->copied, 1u);
    ASSERT_EQ(report->entries.size(), 1u);
    EXPECT_EQ(report->entries[0].outcome, FileOutcome::Cancelled);
    // Tried, but nothing completed.
    EXPECT_EQ(cached("plano").last_attempt_ms, 1'700'000'001'000u);
    EXPECT_EQ(cached("plano").last_completed_version, std::nullopt);
    EXPECT_THAT(state.stop_copy("plano"), zelvo::testing::HoldsValue(false));
    // Once the run is deregistered its counts are gone too, and the progress is back to the
    // default view.
    EXPECT_THAT(state.copy_progress("plano"), zelvo::testing::HoldsValue(CopyProgressView{}));
}

TEST_F(CopyRunTest, APlanChangedDuringTheCopyKeepsItsRecord) {
    load_plans();
    // Raises the revision from 5 to 6 after the run has passed its own check. The copy still
    // succeeds, but its outcome belongs to the plan as it was, so neither the attempt nor the
    // version is written on the changed record.
    faults::run_before_call(faults::point_of(faults::FsOp::Read), 1, [&] {
        auto runs = state.lock_runs();
        (*runs)->plans.at("plano").plan_revision = 6;
    });
    ASSERT_TRUE(state.run_copy("plano", 5).has_value());
    EXPECT_EQ(cached("plano").last_attempt_ms, std::nullopt);
    EXPECT_EQ(cached("plano").last_completed_version, std::nullopt);
}

TEST_F(CopyRunTest, AOneOffPlanIsUpdatedInMemoryOnly) {
    PlanRecord once = plan_record("plano");
    once.plan.persistence = PlanPersistence::OneOff;
    once.authorisation.reset();
    // The cache is filled before the swap, so that the run does not load the file afterwards and
    // meet the saved plan there. The file keeps the saved version throughout.
    load_plans();
    {
        auto runs = state.lock_runs();
        (*runs)->plans.insert_or_assign("plano", once);
    }
    ASSERT_TRUE(state.run_copy("plano", std::nullopt).has_value());
    EXPECT_EQ(cached("plano").last_completed_version, "v000001");
    // A missing field and a null one both pass, as either means that no version was written to the
    // file.
    EXPECT_FALSE(stored("plano").contains("lastCompletedVersion") &&
                 stored("plano")["lastCompletedVersion"].is_string());
}

TEST_F(CopyRunTest, ABusyVolumeOrARefusedTicketFailsAtOnceButCountsAsAnAttempt) {
    {
        // Another application's lease on the destination's volume makes the run fail at once
        // instead of waiting. The lease lasts until the end of this block, so the refused ticket
        // below is tested with the volume free.
        const auto other = app_work::reserve_disk_access(state.leases(), "com.zelvo.files", "lote",
                                                         app_work::storage_endpoint_for_path(destination.path()));
        ASSERT_TRUE(other.has_value());
        const auto busy = state.run_copy("plano", std::nullopt);
        ASSERT_FALSE(busy.has_value());
        EXPECT_EQ(busy.error().code, Code::Work);
        EXPECT_EQ(render(busy.error().message()),
                  "Another Zelvo disk operation is already running. Wait for it to finish or stop it.");
        EXPECT_EQ(work->open, 0u);
        EXPECT_FALSE(fs::exists(versions()));
        // The attempt time is kept even though no version folder was made.
        EXPECT_EQ(cached("plano").last_attempt_ms, 1'700'000'000'000u);
    }
    work->refuse = true;
    const auto refused = state.run_copy("plano", std::nullopt);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, Code::Work);
    EXPECT_FALSE(fs::exists(versions()));
    // Both failures deregistered the run.
    work->refuse = false;
    // A failed run left in the list would make this call fail with CopyAlreadyRunning.
    EXPECT_TRUE(state.run_copy("plano", std::nullopt).has_value());
}

}  // namespace
}  // namespace zelvo::apps::backup
