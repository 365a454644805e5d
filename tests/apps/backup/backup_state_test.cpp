// The backup state: what start-up builds, the plans cache over the "plans" collection, and
// finding an authorised plan.
#include "apps/backup/backup_state.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backup_fixtures.hpp"
#include "core/faults.hpp"
#include "core/json_read.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::backup {
namespace {

using Code = BackupError::Code;
using zelvo::testing::HoldsError;
using zelvo::testing::TempDir;

// Supplies the work port that a BackupState needs for its construction. A ticket is refused with
// LedgerUnavailable, so a test of this file that started a copy by mistake would get an error
// instead of a pretend success.
class NoWork final : public app_work::AppWorkPort {
public:
    std::string describe() const override { return "NoWork"; }
    std::expected<app_work::WorkTicket, app_work::WorkError> begin(app_work::AppId, app_work::AppWorkKind) override {
        return std::unexpected(app_work::WorkError{.code = app_work::WorkError::Code::LedgerUnavailable, .detail = {}});
    }
    std::expected<void, app_work::WorkError> finish(const app_work::WorkTicket&) override { return {}; }
    std::uint64_t open_count() const override { return 0; }
};

class BackupStateTest : public ::testing::Test {
protected:
    // Built on request and not as a member, so that a test can put files on the disk first.
    // Calling it again gives a separate state with an empty cache over the same directory.
    BackupState make_state() { return BackupState(data.path(), std::make_shared<NoWork>(), clock); }
    // A second store of the same app, as another writer of the file would be.
    RecordStore outside_store() const {
        return RecordStore(data.path(), app_work::AppId::Backup, app_collection_names(app_work::AppId::Backup));
    }
    // Loads first because a save has to name the revision it replaces: 0 when there is no file,
    // which makes the first stored revision 1. An ASSERT that fails here leaves this helper but
    // not the calling test.
    void store_records(std::vector<json::Value> records) const {
        const auto stored = outside_store().load_collection("plans");
        ASSERT_TRUE(stored.has_value());
        ASSERT_TRUE(outside_store().save_collection("plans", stored->revision, std::move(records)).has_value());
    }
    // Reads the file through a fresh store, so the result shows what was written and not what a
    // state holds in its cache.
    std::vector<json::Value> stored_records() const {
        auto stored = outside_store().load_collection("plans");
        EXPECT_TRUE(stored.has_value());
        return stored ? stored->records : std::vector<json::Value>{};
    }

    TempDir data;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'700'000'000'000);
    faults::Scope faults;
};

TEST_F(BackupStateTest, StartsWithoutTouchingTheDisk) {
    BackupState state = make_state();
    EXPECT_EQ(state.staging_dir(), data / "apps" / "backup" / "staging");
    EXPECT_EQ(state.store().root(), data / "apps" / "backup");
    EXPECT_EQ(state.store().collections(), (std::vector<std::string>{"plans", "authorisations"}));
    ASSERT_EQ(state.record_sources().size(), 3u);
    EXPECT_EQ(state.record_sources()[0]->app(), app_work::AppId::House);
    EXPECT_EQ(state.record_sources()[1]->app(), app_work::AppId::Agenda);
    EXPECT_EQ(state.record_sources()[2]->app(), app_work::AppId::Focus);
    EXPECT_EQ(state.clock().now_ms(), 1'700'000'000'000u);
    // The staging and store paths are worked out without creating either directory, so merely
    // starting the application leaves nothing behind.
    EXPECT_TRUE(std::filesystem::is_empty(data.path()));
}

TEST_F(BackupStateTest, AMissingFileLoadsEmptyAndTheFirstSaveWritesRevisionOne) {
    BackupState state = make_state();
    // The guard is held for the rest of the test. The load and save calls take the locked
    // BackupRuns as an argument and rely on the caller's lock. The first star opens the expected,
    // the second the guard.
    auto runs = state.lock_runs();
    ASSERT_TRUE(runs.has_value());
    ASSERT_TRUE(state.ensure_plans_loaded(**runs).has_value());
    EXPECT_TRUE((*runs)->plans.empty());
    // Revision 0 stands for a collection that has no file yet, and it is what the first save has
    // to present.
    EXPECT_EQ((*runs)->stored_plans.revision, 0u);
    ASSERT_TRUE(state.save_plans(**runs).has_value());
    EXPECT_EQ((*runs)->stored_plans.revision, 1u);
    EXPECT_TRUE(stored_records().empty());
}

TEST_F(BackupStateTest, LoadsOnceKeepingTheLaterOfTwoRecordsWithOneId) {
    PlanRecord first = testing::saved_plan("plano-1", "/a");
    PlanRecord second = testing::saved_plan("plano-1", "/b");
    // Both records are written straight to the file, since the cache is keyed by id and could not
    // hold the two at once.
    store_records({write_plan_record(first), write_plan_record(second)});
    BackupState state = make_state();
    auto runs = state.lock_runs();
    ASSERT_TRUE(runs.has_value());
    ASSERT_TRUE(state.ensure_plans_loaded(**runs).has_value());
    ASSERT_EQ((*runs)->plans.size(), 1u);
    EXPECT_EQ((*runs)->plans.at("plano-1").destination_root, "/b");
    // The duplicate is dropped in memory alone. Loading does not rewrite the file, so the revision
    // stays where the outside write put it.
    EXPECT_EQ((*runs)->stored_plans.revision, 1u);

    // The file is read once: a later change by another writer is not seen.
    store_records({});
    ASSERT_TRUE(state.ensure_plans_loaded(**runs).has_value());
    EXPECT_EQ((*runs)->plans.size(), 1u);
}

// A record that does not read is written back unchanged, right after the plan it followed:
// the plans come out in byte order of their ids, the record stays with its neighbour.
TEST_F(BackupStateTest, KeepsUnreadableRecordsAsTheyWereAtTheNextSave) {
    // It has a plan id, so finding an id is not enough to make a record readable. The load must
    // neither fail on it nor list it as a plan.
    const json::Value unreadable = json::Value::parse(R"({"plan":{"id":"future"},"shape":"newer"})");
    const auto plan = [](std::string id) { return write_plan_record(testing::saved_plan(id, "/" + id)); };
    struct Layout {
        std::string name;
        std::vector<json::Value> stored;
        std::vector<std::string> saved;  // plan ids, "?" for the record that does not read
    };
    // In the first row the unreadable record follows b. Sorting moves a to the front, and the
    // record travels with b, giving a, b, ?. In the last row it has no plan before it, so it stays
    // at the head.
    const Layout cases[] = {
        {"after the plan it followed", {plan("b"), unreadable, plan("a")}, {"a", "b", "?"}},
        {"between two plans in order", {plan("a"), unreadable, plan("b")}, {"a", "?", "b"}},
        {"before every plan", {unreadable, plan("a"), plan("b")}, {"?", "a", "b"}},
    };
    for (const Layout& each : cases) {
        SCOPED_TRACE(each.name);
        // Clears the previous row's file, so that each layout starts from revision 0. In the first
        // row there is nothing to remove, which is not an error.
        std::filesystem::remove(data / "apps" / "backup" / "plans.json");
        store_records(each.stored);
        BackupState state = make_state();
        auto runs = state.lock_runs();
        ASSERT_TRUE(runs.has_value());
        ASSERT_TRUE(state.ensure_plans_loaded(**runs).has_value());
        EXPECT_EQ((*runs)->plans.size(), 2u);

        ASSERT_TRUE(state.save_plans(**runs).has_value());
        std::vector<std::string> saved;
        // The comparison covers the whole JSON value, so a record altered by the save would appear
        // as "future" in the list and fail the row.
        for (const json::Value& record : stored_records())
            saved.push_back(record == unreadable ? "?" : record["plan"]["id"].get<std::string>());
        EXPECT_EQ(saved, each.saved);
    }
}

TEST_F(BackupStateTest, SavesSavedPlansOnlyInByteOrderOfTheirIds) {
    BackupState state = make_state();
    auto runs = state.lock_runs();
    ASSERT_TRUE(runs.has_value());
    ASSERT_TRUE(state.ensure_plans_loaded(**runs).has_value());
    // The one-off plan goes through the same save_plan call as the others, and what keeps it out
    // of the file is its persistence.
    PlanRecord one_off = testing::saved_plan("once", "/o");
    one_off.plan.persistence = PlanPersistence::OneOff;
    one_off.authorisation.reset();
    // Byte order puts the capital B (0x42) before the small b (0x62), so the ids differ by case
    // and sort against the order in which they are saved here.
    for (PlanRecord record : {testing::saved_plan("plano-b", "/b"), testing::saved_plan("plano-B", "/B"), one_off})
        ASSERT_TRUE(state.save_plan(**runs, std::move(record)).has_value());
    const auto records = stored_records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["plan"]["id"], "plano-B");
    EXPECT_EQ(records[1]["plan"]["id"], "plano-b");
    EXPECT_EQ((*runs)->plans.size(), 3u);
    // Three calls make three revisions: saving the one-off plan writes the file too, although it
    // adds no record.
    EXPECT_EQ((*runs)->stored_plans.revision, 3u);
}

TEST_F(BackupStateTest, AFailedSaveLeavesTheCacheAsBefore) {
    store_records({write_plan_record(testing::saved_plan("plano-1", "/a"))});
    BackupState state = make_state();
    auto runs = state.lock_runs();
    ASSERT_TRUE(runs.has_value());
    ASSERT_TRUE(state.ensure_plans_loaded(**runs).has_value());
    // A full copy, not a reference, or the comparison after the failures would compare the cache
    // with itself.
    const auto before = (*runs)->plans;

    PlanRecord revoked = (*runs)->plans.at("plano-1");
    revoked.authorisation->revoked = true;
    // The fault covers one rename, so it is armed again for the second save. The first failure has
    // to put back the old version of a plan, the second has to take out a plan that was not there
    // before.
    faults::fail_next(faults::FsOp::Rename, ENOSPC);
    EXPECT_EQ(state.save_plan(**runs, revoked).error().code, Code::Other);
    faults::fail_next(faults::FsOp::Rename, ENOSPC);
    EXPECT_EQ(state.save_plan(**runs, testing::saved_plan("plano-2", "/b")).error().code, Code::Other);
    EXPECT_EQ((*runs)->plans, before);
    // The revision must not move on a failure either, or the next save would present a number the
    // file does not have and be refused as a conflict.
    EXPECT_EQ((*runs)->stored_plans.revision, 1u);

    // A later save writes neither failed change.
    ASSERT_TRUE(state.save_plans(**runs).has_value());
    const auto records = stored_records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["authorisation"]["revoked"], false);
}

TEST_F(BackupStateTest, AnOutsideWriteMakesEveryLaterSaveAConflict) {
    BackupState state = make_state();
    auto runs = state.lock_runs();
    ASSERT_TRUE(runs.has_value());
    ASSERT_TRUE(state.ensure_plans_loaded(**runs).has_value());
    // The file goes to revision 1 while the cache still holds revision 0 from its load.
    store_records({});
    const BackupError conflict =
        BackupError::of(Code::Other, "This data was changed in another tab. Reload before saving.");
    EXPECT_THAT(state.save_plans(**runs), HoldsError(conflict));
    // The second attempt fails like the first because a conflict does not adopt the file's
    // revision. If it did, simply trying again would overwrite the other writer's data.
    EXPECT_THAT(state.save_plans(**runs), HoldsError(conflict));
}

TEST_F(BackupStateTest, ANewerFileFailsTheLoadUntilItIsGone) {
    zelvo::testing::write_text(data / "apps" / "backup" / "plans.json",
                               R"({"schemaVersion":2,"appId":"com.zelvo.backup","collection":"plans",)"
                               R"("revision":1,"records":[]})");
    BackupState state = make_state();
    auto runs = state.lock_runs();
    ASSERT_TRUE(runs.has_value());
    EXPECT_EQ(state.ensure_plans_loaded(**runs).error().code, Code::Other);
    // A failed load must not count as done. Otherwise the next call would skip the file and the
    // plans would look empty, ready to be saved over the newer data.
    EXPECT_FALSE((*runs)->plans_loaded);
    std::filesystem::remove(data / "apps" / "backup" / "plans.json");
    EXPECT_TRUE(state.ensure_plans_loaded(**runs).has_value());
}

TEST_F(BackupStateTest, FindsAuthorisedPlans) {
    PlanRecord without_grant = testing::saved_plan("free", "/f");
    without_grant.authorisation.reset();
    PlanRecord revoked = testing::saved_plan("revoked", "/r");
    revoked.authorisation->revoked = true;
    store_records({write_plan_record(without_grant), write_plan_record(revoked),
                   write_plan_record(testing::saved_plan("granted", "/g"))});
    BackupState state = make_state();
    // No load comes before this call: resolve_plan takes the lock and fills the cache itself. A
    // plan without an authorisation is found, whereas a revoked one is refused.
    const auto resolved = state.resolve_plan("free");
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(resolved->destination_root, "/f");
    EXPECT_TRUE(state.resolve_plan("granted").has_value());
    EXPECT_THAT(state.resolve_plan("revoked"), HoldsError(BackupError::of(Code::AuthorisationRevoked)));
    // Ids are matched exactly, so a different capital is a different plan, and the error names the
    // id as it was asked for.
    EXPECT_THAT(state.resolve_plan("Granted"), HoldsError(plan_not_found("Granted")));
}

TEST_F(BackupStateTest, DroppingTheStateStopsItsCopies) {
    // The flag is shared, so the test's own pointer can still be read after the state that held
    // the other one is gone.
    const CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
    {
        BackupState state = make_state();
        {
            // The inner block lets go of the lock before the state is poisoned.
            auto runs = state.lock_runs();
            ASSERT_TRUE(runs.has_value());
            (*runs)->running_copies.emplace("plano-1", cancel);
        }
        // With the lock poisoned, lock_runs would refuse. The destructor must still reach the
        // registered copies and raise their flags, or a copy would go on after its state has
        // ended.
        state.poison_runs_for_test();
    }
    EXPECT_TRUE(cancel->load());
}

TEST_F(BackupStateTest, APoisonedLockIsInternalState) {
    BackupState state = make_state();
    state.poison_runs_for_test();
    EXPECT_THAT(state.lock_runs(), HoldsError(BackupError::of(Code::InternalState)));
    // The failure comes from the lock and not from the lookup, so it is reported ahead of the fact
    // that no such plan exists.
    EXPECT_THAT(state.resolve_plan("p"), HoldsError(BackupError::of(Code::InternalState)));
}

}  // namespace
}  // namespace zelvo::apps::backup
