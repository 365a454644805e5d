/*
 * Takes plans through their whole life: inserted in a PlanStore, confirmed by id, revision and
 * app, run item by item through an executor, and reported. Two executors defined here stand in for
 * real work: one scripts the result of each step and records the calls, the other makes items wait
 * for each other to show that they are prepared side by side. A stop flag is shared by reference
 * between the test, the executor and the run, so a step can raise it at an exact moment. Most
 * runner tests check the report, the results left in `out` and that the temporary folder ends up
 * empty. The later tests cover the JSON forms, putting a result in place with real and planted
 * file errors, and the real copy operation.
 */
#include "apps/shared/plans.hpp"

#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "apps_shared_support.hpp"
#include "core/faults.hpp"
#include "core/json_write.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps {
namespace {

using testing::english;
using testing::HasValue;
using testing::HoldsError;
using testing::names_in;
using testing::read_text;
using testing::TempDir;
using testing::write_text;
using PlanCode = PlanError::Code;
namespace fs = std::filesystem;

// The source path is never created on disk, as the scripted executors do not read it. The item has
// no destination, so they name its result after the id.
PlanItem item(std::uint64_t id, std::optional<std::string> blocked = std::nullopt) {
    PlanItem made = PlanItem::create(id, PlanAction::Write, fs::path("/in") / ("item-" + std::to_string(id)));
    made.blocked_reason = std::move(blocked);
    return made;
}

// Ids run from 1 to `count` in list order, so the item with a given id sits at index id - 1;
// several tests rely on this to get from a recorded call to its item. A count of 0 gives an empty
// list.
std::vector<PlanItem> items(std::uint64_t count) {
    std::vector<PlanItem> made;
    for (std::uint64_t id = 1; id <= count; ++id) made.push_back(item(id));
    return made;
}

// Looks the expected text up by its key, so these expectations follow the message catalogue
// instead of repeating its wording.
std::string key_text(const char* key) { return english(Message::key(key)); }

// Flush belongs to a whole batch, not to one item, so it is recorded under item 0. Item ids here
// start at 1 and cannot clash with it.
enum class Step { Check, Stage, Verify, Commit, Flush, Settle };

// An executor whose steps succeed unless scripted otherwise: stage writes the item's id to
// the temporary file, commit moves it to out/<id>. With `batching` it asks the runner for
// batches; its flushes are recorded as item 0 and fail as `flush_failures` says, in order
// ("" passes).
class ScriptedExecutor final : public PlanExecutor {
public:
    // The stop flag is kept by reference and has to outlive the executor.
    ScriptedExecutor(fs::path out, std::atomic<bool>& stop) : out_(std::move(out)), stop_(stop) {}

    // Keyed by item and step, so one run can fail several items, each at a different step.
    std::map<std::pair<std::uint64_t, Step>, std::string> failures;
    std::optional<std::pair<std::uint64_t, Step>> stop_during;  // sets the stop flag inside that step
    std::vector<std::pair<std::uint64_t, Step>> calls;
    // The temporary paths in the order of the stage calls, across all runs of this executor.
    std::vector<fs::path> temps;
    std::function<void(const PlanItem&)> on_stage;  // runs inside stage, before it writes
    bool batching = false;
    std::size_t batch_items = plan_flush_batch;
    std::vector<std::string> flush_failures;
    std::map<std::uint64_t, std::string> skip_after_failure;  // item -> the reason its check would have given
    std::pair<std::uint64_t, UniqueFd> adopted;               // the item and the temporary file handed over last

    std::expected<void, std::string> check(const PlanItem& i) override { return step(i, Step::Check); }
    void adopt_temp(const PlanItem& i, UniqueFd file) override { adopted = {i.id, std::move(file)}; }
    std::expected<void, std::string> stage(const PlanItem& i, const fs::path& temp) override {
        temps.push_back(temp);
        if (on_stage) on_stage(i);
        // The runner hands over an empty regular file of its own, and just before, that very
        // file open for reading and writing.
        struct stat status {};
        // lstat does not follow links, so a link at the temporary name would fail the check for a
        // regular file below.
        EXPECT_EQ(::lstat(temp.c_str(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(status.st_size, 0);
        struct stat handed {};
        // The descriptor must have been handed over for this very item; one left from the item
        // before would carry another id.
        EXPECT_EQ(adopted.first, i.id);
        EXPECT_EQ(::fstat(adopted.second.get(), &handed), 0);
        // Device and inode together identify a file, so equal pairs show that the descriptor and
        // the path lead to the same one.
        EXPECT_EQ(std::pair(handed.st_dev, handed.st_ino), std::pair(status.st_dev, status.st_ino));
        // F_GETFL returns the access mode mixed with other flags; the mask leaves the mode alone
        // to compare.
        EXPECT_EQ(::fcntl(adopted.second.get(), F_GETFL) & O_ACCMODE, O_RDWR);
        // Written before the scripted result is looked up, so a stage told to fail leaves a file
        // with content behind, which the runner then has to clear away.
        write_text(temp, std::to_string(i.id));
        return step(i, Step::Stage);
    }
    std::expected<void, std::string> verify(const PlanItem& i, const fs::path&) override {
        return step(i, Step::Verify);
    }
    std::expected<void, std::string> commit(const PlanItem& i, const fs::path& temp) override {
        auto result = step(i, Step::Commit);
        // A scripted failure leaves the temporary file where it is. Only a commit that succeeds
        // makes the item's name appear in `out`.
        if (result) fs::rename(temp, out_ / std::to_string(i.id));
        return result;
    }
    bool batches_flushes() const override { return batching; }
    std::size_t flush_batch_items() const override { return batch_items; }
    std::expected<void, std::string> flush(const fs::path&) override {
        calls.emplace_back(0, Step::Flush);
        // The call just recorded is counted too, so the first flush has number 1 and reads entry 0
        // of `flush_failures`. Flushes beyond the end of the list pass.
        const std::size_t flush_number = std::ranges::count(calls, std::pair<std::uint64_t, Step>(0, Step::Flush));
        if (flush_number <= flush_failures.size() && !flush_failures[flush_number - 1].empty())
            return std::unexpected(flush_failures[flush_number - 1]);
        return {};
    }
    std::expected<void, std::string> settle(const PlanItem& i) override { return step(i, Step::Settle); }
    // Answers from the script alone, whether or not the item failed; it is for the runner to ask
    // only where the reason applies.
    std::optional<std::string> skip_reason_after_failure(const PlanItem& i) override {
        const auto reason = skip_after_failure.find(i.id);
        if (reason == skip_after_failure.end()) return std::nullopt;
        return reason->second;
    }

private:
    // The common path of the item steps. The call is recorded first, then the stop is raised, then
    // the failure is looked up, so one step can both raise the stop and fail, as a stage broken
    // off by a stop does.
    std::expected<void, std::string> step(const PlanItem& i, Step s) {
        calls.emplace_back(i.id, s);
        // An unset `stop_during` equals no pair, so without a script the flag is left alone.
        if (stop_during == std::pair(i.id, s)) stop_.store(true);
        if (const auto failure = failures.find({i.id, s}); failure != failures.end())
            return std::unexpected(failure->second);
        return {};
    }
    fs::path out_;
    std::atomic<bool>& stop_;
};

// Members are built in the order they are declared: the executor takes `out` and `stop`, so both
// must come before it.
struct RunFixture {
    TempDir dir;
    fs::path temp = dir / "temp";
    fs::path out = dir / "out";
    std::atomic<bool> stop{false};
    ScriptedExecutor executor{out, stop};
    PlanStore store;

    // Only `out` is made here. The temporary folder is left for the run to create, which lets a
    // test see whether a refused run touched the disk.
    RunFixture() { fs::create_directories(out); }

    // Inserts the items as a new plan of the Files app and runs it at once with the id and
    // revision just given out, so the confirmation matches.
    std::expected<PlanRunReport, PlanError> run_plan(std::vector<PlanItem> plan_items) {
        auto plan = store.insert(app_work::AppId::Files, std::move(plan_items));
        EXPECT_THAT(plan, HasValue());
        return store.run({plan->id, plan->revision, app_work::AppId::Files}, temp, executor, stop);
    }
};

// Both ends of the range are tried: 0 and 5001 items are refused, 5000 are taken. The error for an
// empty plan carries the maximum as well.
TEST(PlanStore, InsertTakesOneTo5000Items) {
    PlanStore store;
    EXPECT_THAT(store.insert(app_work::AppId::Files, {}),
                HoldsError(PlanError{.code = PlanCode::NothingToDo, .maximum = 5000}));
    EXPECT_THAT(store.insert(app_work::AppId::Files, items(5000)), HasValue());
    const auto too_many = store.insert(app_work::AppId::Files, items(5001));
    EXPECT_THAT(too_many, HoldsError(PlanError{.code = PlanCode::TooManyItems, .count = 5001, .maximum = 5000}));
    EXPECT_EQ(english(too_many.error().message()), "A plan handles a maximum of 5000 items at a time.");
    EXPECT_EQ(english(PlanError{.code = PlanCode::NothingToDo}.message()), "There is nothing to do in this plan.");
}

// Ids come from a counter shared by a store and its copies, not from the plans now held.
TEST(PlanStore, IdsStartAtOneAndNeverRepeatInAStoreAndItsCopies) {
    PlanStore store;
    const auto first = store.insert(app_work::AppId::House, items(2));
    ASSERT_THAT(first, HasValue());
    EXPECT_EQ(first->id, 1U);
    EXPECT_EQ(first->revision, 1U);
    EXPECT_EQ(first->app, app_work::AppId::House);
    // Removing plan 1 does not free its id, and the refused empty plan after it uses none up, so
    // the next plan gets id 2.
    ASSERT_THAT(store.remove(1), HasValue());
    EXPECT_THAT(store.insert(app_work::AppId::House, {}),
                HoldsError(PlanError{.code = PlanCode::NothingToDo, .maximum = 5000}));

    PlanStore copy = store;  // shares plans and counter
    EXPECT_EQ(copy.insert(app_work::AppId::House, items(1))->id, 2U);
    EXPECT_EQ(store.insert(app_work::AppId::House, items(1))->id, 3U);
    // Plan 2 was inserted through the copy and is found through the original, which shows that the
    // plans are shared and not just the counter.
    EXPECT_THAT(store.get(2), HasValue());
    EXPECT_EQ(PlanStore().insert(app_work::AppId::House, items(1))->id, 1U);  // each store counts on its own
}

TEST(PlanStore, GetCheckAndRemoveFindPlansByIdAndRevision) {
    PlanStore store;
    const auto plan = store.insert(app_work::AppId::Media, items(3));
    ASSERT_THAT(plan, HasValue());
    EXPECT_EQ(store.get(plan->id)->items.size(), 3U);
    // A check answers with the plan's id, revision and app, without its items.
    EXPECT_THAT(store.check(plan->id, 1), testing::HoldsValue(PlanHeader{plan->id, 1, app_work::AppId::Media}));
    // `expected` is the revision the caller asked for and `actual` the one the store holds.
    EXPECT_THAT(store.check(plan->id, 2),
                HoldsError(PlanError{.code = PlanCode::SetChanged, .expected = 2, .actual = 1}));
    EXPECT_THAT(store.check(99, 1), HoldsError(PlanError{.code = PlanCode::NotOpen, .plan_id = 99}));
    EXPECT_THAT(store.remove(plan->id), HasValue());
    // Removing a plan twice is an error, the same one an id that was never given out gets.
    EXPECT_THAT(store.remove(plan->id), HoldsError(PlanError{.code = PlanCode::NotOpen, .plan_id = plan->id}));
    EXPECT_THAT(store.get(plan->id), HoldsError(PlanError{.code = PlanCode::NotOpen, .plan_id = plan->id}));
}

TEST(PlanStore, PlansBeyondTheBoundsGoLeastRecentlyUsedFirstAndAnswerNotOpen) {
    PlanStore store;
    // Fills the store exactly to its bound with plans 1 to `max_count`, so the next insert has to
    // drop one.
    for (std::uint64_t i = 0; i < open_plan_bounds.max_count; ++i)
        ASSERT_THAT(store.insert(app_work::AppId::Files, items(1)), HasValue());
    // A successful check counts as use. Without this line plan 1 would be the oldest and be
    // dropped instead of plan 2.
    ASSERT_THAT(store.check(1, 1), HasValue());  // plan 1 is used again: 2 is now the oldest
    const auto newest = store.insert(app_work::AppId::Files, items(1));
    ASSERT_THAT(newest, HasValue());
    const auto gone = store.get(2);
    EXPECT_THAT(gone, HoldsError(PlanError{.code = PlanCode::NotOpen, .plan_id = 2}));
    EXPECT_EQ(english(gone.error().message()), "This plan is no longer open. Prepare it again.");
    EXPECT_FALSE(store.holds(2));
    for (const std::uint64_t kept : {std::uint64_t{1}, std::uint64_t{3}, newest->id})
        EXPECT_TRUE(store.holds(kept)) << kept;

    // In bytes: a plan larger than the bound stays while it is the newest, and goes for the next.
    PlanStore small(KeepBounds{.max_count = 10, .max_bytes = 100'000});
    // The byte bound of 100000 is passed once a thousand items take more than 100 bytes each on
    // average. The count bound of 10 plays no part, as the store holds at most two plans here.
    const auto big = small.insert(app_work::AppId::Files, items(1000));
    ASSERT_THAT(big, HasValue());
    EXPECT_TRUE(small.holds(big->id));
    const auto next = small.insert(app_work::AppId::Files, items(1));
    ASSERT_THAT(next, HasValue());
    EXPECT_FALSE(small.holds(big->id));
    EXPECT_TRUE(small.holds(next->id));
}

// A store with room for one plan gets a second while the first is running. By age alone the
// running plan would have to go, yet it must still be held when its run ends.
TEST(PlanStore, APlanBeingAppliedIsNeverDropped) {
    RunFixture f;
    PlanStore one(KeepBounds{.max_count = 1, .max_bytes = 1'000'000});
    const auto running = one.insert(app_work::AppId::Files, items(1));
    ASSERT_THAT(running, HasValue());
    // Another preview made while it runs finds the store full.
    f.executor.on_stage = [&](const PlanItem&) {
        // Runs inside the stage step, so the insert reaches the store from within its own run. It
        // must succeed without waiting for the run to end.
        EXPECT_THAT(one.insert(app_work::AppId::Files, items(1)), HasValue());
    };
    EXPECT_THAT(one.run({running->id, 1, app_work::AppId::Files}, f.temp, f.executor, f.stop), HasValue());
    EXPECT_TRUE(one.holds(running->id));
}

// After the lock is poisoned, insert, get, check, remove and run answer with the same error,
// although plan 1 was stored before.
TEST(PlanStore, APoisonedLockIsInternalStateAndStillUsesUpAnId) {
    PlanStore store;
    ASSERT_THAT(store.insert(app_work::AppId::Files, items(1)), HasValue());
    store.poison_for_test();
    // Only the code is set: this error names no plan and no revisions.
    const PlanError internal{.code = PlanCode::InternalState};
    EXPECT_THAT(store.insert(app_work::AppId::Files, items(1)), HoldsError(internal));
    EXPECT_THAT(store.get(1), HoldsError(internal));
    EXPECT_THAT(store.check(1, 1), HoldsError(internal));
    EXPECT_THAT(store.remove(1), HoldsError(internal));
    std::atomic<bool> stop{false};
    TempDir dir;
    ScriptedExecutor executor(dir.path(), stop);
    EXPECT_THAT(store.run({1, 1, app_work::AppId::Files}, dir.path(), executor, stop), HoldsError(internal));
    EXPECT_EQ(english(internal.message()), "The internal state of Zelvo is unavailable.");
}

// The first case asks for plan 7 where only plan 1 exists. The second has both the wrong app and
// the wrong revision and expects the app to be reported, which fixes the order of the two checks.
TEST(PlanStore, RunRefusesAConfirmationThatDoesNotMatchBeforeTouchingAnything) {
    const struct {
        const char* name;
        PlanConfirmation confirmation;
        PlanError expected;
        std::string_view message;
    } cases[] = {
        {"no such plan",
         {7, 1, app_work::AppId::Files},
         {.code = PlanCode::NotOpen, .plan_id = 7},
         "This plan is no longer open. Prepare it again."},
        {"another app, wrong revision too",
         {1, 2, app_work::AppId::Backup},
         {.code = PlanCode::OtherAppConfirmation},
         "This confirmation belongs to another Zelvo app."},
        {"a later revision",
         {1, 2, app_work::AppId::Files},
         {.code = PlanCode::SetChanged, .expected = 2, .actual = 1},
         "O conjunto mudou depois de teres confirmado. Revê o plano e confirma de novo."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case makes the inserted plan number 1 at revision 1, which the
        // confirmations count on.
        RunFixture f;
        ASSERT_THAT(f.store.insert(app_work::AppId::Files, items(2)), HasValue());
        const auto report = f.store.run(c.confirmation, f.temp, f.executor, f.stop);
        EXPECT_THAT(report, HoldsError(c.expected));
        EXPECT_EQ(english(c.expected.message()), c.message);
        // A refused run calls no step of the executor and does not even create the temporary
        // folder.
        EXPECT_TRUE(f.executor.calls.empty());
        EXPECT_FALSE(fs::exists(f.temp));
    }
}

// One table of plans, scripted failures and stops, with the outcome expected for each item by its
// position.
TEST(PlanRunner, AppliesEachItemOnItsOwn) {
    // The two texts tell cancelled items apart: this one is for items the run had not taken up
    // when the stop came, the next for the item that was under way.
    const std::string not_started = key_text("backend.shared.plan.itWasNotStarted");
    const std::string stopped = key_text("backend.shared.plan.stoppedBeforeThisItem");
    struct Expected {
        OutcomeKind kind;
        std::optional<std::string> message;
    };
    // A stop ends the item being prepared and those after it, but does not undo a commit. Raised
    // while item 2 of 4 is staged, it gives done, stopped, not started, not started. Raised during
    // the last item's commit, it leaves both items done while the report still says cancelled. A
    // stage that fails once the stop is up counts as stopped, and its own error text is not shown.
    const struct {
        const char* name;
        std::vector<PlanItem> plan;
        std::map<std::pair<std::uint64_t, Step>, std::string> failures;
        std::optional<std::pair<std::uint64_t, Step>> stop_during;
        bool stop_before_run;
        std::vector<Expected> outcomes;
        bool cancelled;
        // The names expected in `out`, in sorted order. They match the items that are done,
        // because the executor names each result after its id.
        std::vector<std::string> committed;
    } cases[] = {
        {"all done",
         items(3),
         {},
         {},
         false,
         {{OutcomeKind::Done, {}}, {OutcomeKind::Done, {}}, {OutcomeKind::Done, {}}},
         false,
         {"1", "2", "3"}},
        {"stop set before the run",
         items(3),
         {},
         {},
         true,
         {{OutcomeKind::Cancelled, not_started},
          {OutcomeKind::Cancelled, not_started},
          {OutcomeKind::Cancelled, not_started}},
         true,
         {}},
        {"stop set while the second item is staged",
         items(4),
         {},
         std::pair(2U, Step::Stage),
         false,
         {{OutcomeKind::Done, {}},
          {OutcomeKind::Cancelled, stopped},
          {OutcomeKind::Cancelled, not_started},
          {OutcomeKind::Cancelled, not_started}},
         true,
         {"1"}},
        {"stop set while the first item is verified",
         items(2),
         {},
         std::pair(1U, Step::Verify),
         false,
         {{OutcomeKind::Cancelled, stopped}, {OutcomeKind::Cancelled, not_started}},
         true,
         {}},
        {"stop set while the last item commits",
         items(2),
         {},
         std::pair(2U, Step::Commit),
         false,
         {{OutcomeKind::Done, {}}, {OutcomeKind::Done, {}}},
         true,
         {"1", "2"}},
        {"a stage the stop breaks off is stopped, not failed",
         items(2),
         {{{1U, Step::Stage}, "broken off"}},
         std::pair(1U, Step::Stage),
         false,
         {{OutcomeKind::Cancelled, stopped}, {OutcomeKind::Cancelled, not_started}},
         true,
         {}},
        {"a blocked item is skipped with its reason",
         {item(1), item(2, "Too big."), item(3)},
         {},
         {},
         false,
         {{OutcomeKind::Done, {}}, {OutcomeKind::Skipped, "Too big."}, {OutcomeKind::Done, {}}},
         false,
         {"1", "3"}},
        {"a blocked item stays skipped when a stop comes after it",
         {item(1), item(2, "No room."), item(3)},
         {},
         std::pair(3U, Step::Stage),
         false,
         {{OutcomeKind::Done, {}}, {OutcomeKind::Skipped, "No room."}, {OutcomeKind::Cancelled, stopped}},
         true,
         {"1"}},
        {"the executor's check skips",
         items(2),
         {{{1U, Step::Check}, "Not now."}},
         {},
         false,
         {{OutcomeKind::Skipped, "Not now."}, {OutcomeKind::Done, {}}},
         false,
         {"2"}},
        {"failures end only their own item",
         items(4),
         {{{1U, Step::Stage}, "stage broke"},
          {{2U, Step::Verify}, "verify broke"},
          {{3U, Step::Commit}, "commit broke"}},
         {},
         false,
         {{OutcomeKind::Failed, "stage broke"},
          {OutcomeKind::Failed, "verify broke"},
          {OutcomeKind::Failed, "commit broke"},
          {OutcomeKind::Done, {}}},
         false,
         {"4"}},
    };
    // An executor that batches its flushes gets the same outcomes.
    for (const bool batching : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // The second trace tells the two passes of one case apart when it fails.
            SCOPED_TRACE(batching ? "in batches" : "one by one");
            RunFixture f;
            f.executor.batching = batching;
            f.executor.failures = c.failures;
            f.executor.stop_during = c.stop_during;
            f.stop = c.stop_before_run;
            const auto report = f.run_plan(c.plan);
            ASSERT_THAT(report, HasValue());
            ASSERT_EQ(report->items.size(), c.plan.size());
            for (std::size_t i = 0; i < c.plan.size(); ++i) {
                SCOPED_TRACE(i);
                // Building the expected outcome from the plan's own item compares its id and label
                // too, so outcomes in the wrong order would be noticed.
                EXPECT_EQ(report->items[i], ItemOutcome::create(c.plan[i], c.outcomes[i].kind, c.outcomes[i].message));
            }
            EXPECT_EQ(report->cancelled, c.cancelled);
            EXPECT_EQ(names_in(f.out), c.committed);
            // Whatever happened, no temporary file stays.
            EXPECT_EQ(names_in(f.temp), std::vector<std::string>{});
            // Blocked and cancelled-before items are never handed to the executor.
            for (const auto& [id, step] : f.executor.calls) {
                // Flushes are recorded under item 0, for which id - 1 would wrap around and index
                // far outside the plan.
                if (step == Step::Flush) continue;
                EXPECT_FALSE(c.plan[id - 1].blocked_reason.has_value()) << id;
            }
            // With the stop up beforehand not even a check may be called.
            if (c.stop_before_run) {
                EXPECT_TRUE(f.executor.calls.empty());
            }
        }
}

// After a failed stage or verify the runner asks the executor whether the item should count as
// skipped instead. Items 1 and 2 fail and have a reason, item 3 fails at its commit, item 4 fails
// without a reason, and item 5 has a reason but does not fail.
TEST(PlanRunner, AFailedStageOrVerifyIsSkippedWithTheReasonTheExecutorGivesAfterIt) {
    for (const bool batching : {false, true}) {
        SCOPED_TRACE(batching ? "in batches" : "one by one");
        RunFixture f;
        f.executor.batching = batching;
        f.executor.failures = {{{1U, Step::Stage}, "stage broke"},
                               {{2U, Step::Verify}, "verify broke"},
                               {{3U, Step::Commit}, "commit broke"},
                               {{4U, Step::Verify}, "verify broke"}};
        f.executor.skip_after_failure = {{1U, "Changed."}, {2U, "Changed."}, {3U, "Changed."}, {5U, "Changed."}};
        const std::vector<PlanItem> plan = items(5);
        const auto report = f.run_plan(plan);
        ASSERT_THAT(report, HasValue());
        // A commit's failure stands, and so does a failure the executor gives no reason for;
        // an item that did not fail is done whatever reason it would have.
        const std::vector<ItemOutcome> expected = {
            ItemOutcome::create(plan[0], OutcomeKind::Skipped, "Changed."),
            ItemOutcome::create(plan[1], OutcomeKind::Skipped, "Changed."),
            ItemOutcome::create(plan[2], OutcomeKind::Failed, "commit broke"),
            ItemOutcome::create(plan[3], OutcomeKind::Failed, "verify broke"),
            ItemOutcome::create(plan[4], OutcomeKind::Done, std::nullopt),
        };
        EXPECT_EQ(report->items, expected);
        EXPECT_EQ(names_in(f.out), std::vector<std::string>{"5"});
        EXPECT_EQ(names_in(f.temp), std::vector<std::string>{});
    }
}

// Where each step of each item falls among the flushes: how many flushes came before it.
std::map<std::pair<std::uint64_t, Step>, std::size_t> flushes_before(const ScriptedExecutor& executor) {
    // Walks the recorded calls once with a running count of flushes. Two steps with different
    // counts have at least one flush between them. A step called twice for one item would keep the
    // later count.
    std::map<std::pair<std::uint64_t, Step>, std::size_t> before;
    std::size_t flushes = 0;
    for (const auto& call : executor.calls) {
        if (call.second == Step::Flush) ++flushes;
        else before[call] = flushes;
    }
    return before;
}

TEST(PlanRunner, ABatchingExecutorIsFlushedBeforeEachCommitAndBeforeEachSettle) {
    RunFixture f;
    f.executor.batching = true;
    // Two full batches and one of 50 items make three batches. Flush 1 covers the first batch's
    // staged files, flush 2 the first batch's new names with the second's staged files, flush 3
    // likewise for the next pair, and flush 4 the last batch's new names.
    const std::size_t count = 2 * plan_flush_batch + 50;
    const auto report = f.run_plan(items(count));
    ASSERT_THAT(report, HasValue());
    for (const ItemOutcome& outcome : report->items) EXPECT_EQ(outcome.outcome, OutcomeKind::Done);
    // One flush per batch and one for the last batch's new names, not one per item.
    EXPECT_EQ(std::ranges::count(f.executor.calls, std::pair<std::uint64_t, Step>(0, Step::Flush)), 4);
    const auto before = flushes_before(f.executor);
    for (std::uint64_t id = 1; id <= count; ++id) {
        SCOPED_TRACE(id);
        // Strictly greater means that a flush lies between an item's verify and its commit; the
        // next line asks the same between commit and settle.
        EXPECT_GT(before.at({id, Step::Commit}), before.at({id, Step::Verify}));
        EXPECT_GT(before.at({id, Step::Settle}), before.at({id, Step::Commit}));
    }
    EXPECT_EQ(names_in(f.temp), std::vector<std::string>{});
}

// An executor may take larger batches than plan_flush_batch, for fewer flushes.
TEST(PlanRunner, ABatchHoldsAsManyItemsAsTheExecutorTakes) {
    // With 1000 items a batch, 2050 items make batches of 1000, 1000 and 50, so 3 + 1 = 4 flushes.
    // With 7 a batch, 14 items make 2 + 1 = 3 and no empty batch follows the last full one. With 1
    // a batch, 2 items also make 3.
    const struct {
        std::size_t batch_items;
        std::size_t count;
        std::size_t flushes;  // one a batch and one for the last batch's new names
    } cases[] = {{1000, 2050, 4}, {7, 14, 3}, {1, 2, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.batch_items);
        RunFixture f;
        f.executor.batching = true;
        f.executor.batch_items = c.batch_items;
        const auto report = f.run_plan(items(c.count));
        ASSERT_THAT(report, HasValue());
        for (const ItemOutcome& outcome : report->items) EXPECT_EQ(outcome.outcome, OutcomeKind::Done);
        EXPECT_EQ(std::ranges::count(f.executor.calls, std::pair<std::uint64_t, Step>(0, Step::Flush)), c.flushes);
        const auto before = flushes_before(f.executor);
        for (std::uint64_t id = 1; id <= c.count; ++id) {
            // Gives the exact batch of each item: with 7 a batch, ids 1 to 7 are verified after 0
            // flushes and ids 8 to 14 after 1. A comparison by order alone would not notice a
            // batch cut at the wrong place.
            EXPECT_EQ(before.at({id, Step::Verify}), (id - 1) / c.batch_items);
            EXPECT_GT(before.at({id, Step::Settle}), before.at({id, Step::Commit}));
        }
    }
}

TEST(PlanRunner, AFailedFlushFailsEveryItemItCoversAndNoOther) {
    RunFixture f;
    f.executor.batching = true;
    // The second flush covers the first batch's new names and the second batch's staged files.
    f.executor.flush_failures = {"", "The disk is gone."};
    // Two full batches and a third of three items. The third batch comes after the failed flush
    // and shows that the run goes on.
    const std::size_t count = 2 * plan_flush_batch + 3;
    const auto report = f.run_plan(items(count));
    ASSERT_THAT(report, HasValue());
    std::vector<std::string> expected_out;
    const auto before = flushes_before(f.executor);
    for (std::uint64_t id = 1; id <= count; ++id) {
        SCOPED_TRACE(id);
        const ItemOutcome& outcome = report->items[id - 1];
        // The failed flush covers both full batches, so their items fail with its message. For the
        // first batch this holds even though its commits had succeeded, since the flush for its
        // new names is the one that failed.
        if (id <= 2 * plan_flush_batch) {
            EXPECT_EQ(outcome.outcome, OutcomeKind::Failed);
            EXPECT_EQ(outcome.message, "The disk is gone.");
        } else {
            EXPECT_EQ(outcome.outcome, OutcomeKind::Done);
        }
        // The first batch's results were put in place, but never settled; the second's never.
        if (id <= plan_flush_batch || id > 2 * plan_flush_batch) expected_out.push_back(std::to_string(id));
        // Settle is called only after a flush has covered the item's new name, so only the third
        // batch's items reach it.
        EXPECT_EQ(before.contains({id, Step::Settle}), id > 2 * plan_flush_batch);
    }
    // The ids were collected as numbers but are compared as text, where "10" comes before "2".
    std::ranges::sort(expected_out);
    EXPECT_EQ(names_in(f.out), expected_out);
    EXPECT_EQ(names_in(f.temp), std::vector<std::string>{});
}

// The run itself still succeeds and returns a report; the error appears once for each item.
TEST(PlanRunner, ATemporaryAreaThatCannotBeMadeFailsEachItem) {
    RunFixture f;
    write_text(f.dir / "file", "x");
    f.temp = f.dir / "file" / "temp";  // below a file
    const auto report = f.run_plan(items(2));
    ASSERT_THAT(report, HasValue());
    for (const auto& outcome : report->items) {
        EXPECT_EQ(outcome.outcome, OutcomeKind::Failed);
        EXPECT_EQ(outcome.message, "Could not prepare the temporary area: Not a directory");
    }
    // No stage was called, as there was no temporary file to hand over.
    EXPECT_TRUE(f.executor.temps.empty());
}

// Two runs in a row use the same item ids in the same process, so those two numbers alone could
// not keep the names apart.
TEST(PlanRunner, TemporaryNamesAreUniqueWithinTheProcess) {
    RunFixture f;
    ASSERT_THAT(f.run_plan(items(2)), HasValue());
    ASSERT_THAT(f.run_plan(items(2)), HasValue());  // same item ids, another plan
    ASSERT_EQ(f.executor.temps.size(), 4U);
    std::set<fs::path> distinct(f.executor.temps.begin(), f.executor.temps.end());
    EXPECT_EQ(distinct.size(), 4U);
    // The process id is part of the name.
    const std::string prefix = ".zelvo-plan-1-" + std::to_string(::getpid()) + "-";
    EXPECT_TRUE(f.executor.temps[0].filename().native().starts_with(prefix)) << f.executor.temps[0];
    EXPECT_TRUE(f.executor.temps[0].filename().native().ends_with(".tmp"));
    EXPECT_EQ(f.executor.temps[0].parent_path(), f.temp);
}

// An executor that prepares `threads` items at once: each item's stage may wait, with a deadline,
// for another item to reach its stage, which only a runner preparing items side by side lets
// happen; steps are recorded under a lock.
class SideBySideExecutor final : public PlanExecutor {
public:
    // As with the scripted executor, the stop flag is only referred to and must outlive this
    // object.
    SideBySideExecutor(fs::path out, std::atomic<bool>& stop) : out_(std::move(out)), stop_(stop) {}

    // The number of items the runner may prepare at once. The runner reads it through
    // `concurrent_items`.
    std::size_t threads = 3;
    std::map<std::uint64_t, std::uint64_t> waits_for;  // item -> the item whose stage it waits for
    std::set<std::uint64_t> refused_checks;
    std::set<std::uint64_t> failed_stages;
    std::optional<std::uint64_t> stops_in;          // raises the stop in this item's stage, after its wait
    std::optional<std::uint64_t> holds_until_stop;  // this item's stage waits for the stop

    std::expected<void, std::string> check(const PlanItem& i) override {
        if (refused_checks.contains(i.id)) return std::unexpected("refused " + std::to_string(i.id));
        // Looks at the disk at the moment of the check, so the answer depends on whether an
        // earlier item with the same destination has been committed by then.
        if (i.destination && fs::exists(*i.destination)) return std::unexpected("taken " + std::to_string(i.id));
        return {};
    }
    std::expected<void, std::string> stage(const PlanItem& i, const fs::path& temp) override {
        // An item announces itself before it waits, so another item waiting for it can go on even
        // while this one is held.
        staged_.lock()->insert(i.id);
        if (const auto other = waits_for.find(i.id); other != waits_for.end()) {
            // The wait has a deadline: a runner that takes items one by one makes the test fail
            // with this message instead of hanging.
            EXPECT_TRUE(testing::eventually([&] { return staged_.lock()->contains(other->second); }))
                << "item " << i.id << " never saw item " << other->second << " staged beside it";
        }
        if (stops_in == i.id) stop_.store(true);
        if (holds_until_stop == i.id) {
            EXPECT_TRUE(testing::eventually([&] { return stop_.load(); }));
        }
        // The file is written before a scripted failure is returned, so failed items leave
        // something for the runner to clear.
        write_text(temp, std::to_string(i.id));
        if (failed_stages.contains(i.id)) return std::unexpected("failed " + std::to_string(i.id));
        return {};
    }
    std::expected<void, std::string> verify(const PlanItem&, const fs::path&) override { return {}; }
    std::expected<void, std::string> commit(const PlanItem& i, const fs::path& temp) override {
        commits.push_back(i.id);  // the runner's own thread only
        // Items without a destination are put in `out` under their id.
        fs::rename(temp, i.destination.value_or(out_ / std::to_string(i.id)));
        return {};
    }
    std::size_t concurrent_items() const override { return threads; }
    // A batch size of 0 means no batching, and then `flush_batch_items` would return 0 as well.
    bool batches_flushes() const override { return batch > 0; }
    std::size_t flush_batch_items() const override { return batch; }
    std::expected<void, std::string> flush(const fs::path&) override {
        // Flushes go into the same list as the commits, which gives one sequence to compare with
        // what a case expects.
        commits.push_back(flushed);
        return {};
    }

    // With a batch size, the executor batches its flushes; each flush is a 0 among the commits.
    std::size_t batch = 0;
    static constexpr std::uint64_t flushed = 0;
    std::vector<std::uint64_t> commits;

private:
    // A std::mutex with the set it guards.
    struct Staged {
        std::mutex mutex;
        std::set<std::uint64_t> ids;
        // Holds the lock for as long as it lives. In `staged_.lock()->insert(id)` the temporary
        // lives to the end of the full expression, so the set is reached under the lock and let go
        // right after.
        struct Guard {
            std::lock_guard<std::mutex> lock;
            std::set<std::uint64_t>* ids;
            std::set<std::uint64_t>* operator->() const { return ids; }
        };
        // A lock_guard can be neither copied nor moved; this works because both objects are built
        // directly in their final place.
        Guard lock() { return Guard{std::lock_guard(mutex), &ids}; }
    } staged_;
    fs::path out_;
    std::atomic<bool>& stop_;
};

// One by one, or in batches whose items are prepared side by side as well, each batch
// committed in plan order after the flush that made its copies durable.
TEST(PlanRunner, AnExecutorOfSeveralItemsAtOncePreparesThemSideBySideAndCommitsThemInPlanOrder) {
    constexpr std::uint64_t flush = SideBySideExecutor::flushed;
    // Item 2 is refused at its check and item 5 fails its stage, so neither is committed. In
    // batches of three, the first flush covers items 1 to 3, the second their new names with items
    // 4 to 6, and the last the names of 4 and 6. The expected commits follow plan order, although
    // item 1 finishes its stage only after item 3 has begun its own.
    const struct {
        std::size_t batch;
        std::vector<std::uint64_t> commits;
    } cases[] = {
        {0, {1, 3, 4, 6}},
        {3, {flush, 1, 3, flush, 4, 6, flush}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.batch);
        TempDir dir;
        fs::create_directories(dir / "out");
        std::atomic<bool> stop{false};
        SideBySideExecutor executor(dir / "out", stop);
        executor.batch = c.batch;
        // The first item's stage ends only once the third is staged, and the fourth once the
        // fifth is (each pair within one batch): one by one, neither would ever happen.
        executor.waits_for = {{1, 3}, {4, 5}};
        // One item is turned away before its stage and one fails within it, so both kinds of gap
        // occur among items prepared side by side.
        executor.refused_checks = {2};
        executor.failed_stages = {5};
        PlanStore store;
        const auto plan = store.insert(app_work::AppId::Files, items(6));
        ASSERT_THAT(plan, HasValue());
        const auto report = store.run({plan->id, plan->revision, app_work::AppId::Files}, dir / "temp", executor, stop);
        ASSERT_THAT(report, HasValue());
        const std::vector<ItemOutcome> expected = {
            ItemOutcome::create(item(1), OutcomeKind::Done, std::nullopt),
            ItemOutcome::create(item(2), OutcomeKind::Skipped, "refused 2"),
            ItemOutcome::create(item(3), OutcomeKind::Done, std::nullopt),
            ItemOutcome::create(item(4), OutcomeKind::Done, std::nullopt),
            ItemOutcome::create(item(5), OutcomeKind::Failed, "failed 5"),
            ItemOutcome::create(item(6), OutcomeKind::Done, std::nullopt),
        };
        EXPECT_EQ(report->items, expected);
        EXPECT_FALSE(report->cancelled);
        EXPECT_EQ(executor.commits, c.commits);
        EXPECT_EQ(names_in(dir / "out"), (std::vector<std::string>{"1", "3", "4", "6"}));
        EXPECT_EQ(names_in(dir / "temp"), std::vector<std::string>{});
    }
}

// Two items planned to one name: the second is checked only once the first is in place, so
// it is skipped as one by one, never staged beside the first to clash at its commit.
TEST(PlanRunner, AnItemWithAnEarlierItemsDestinationIsCheckedAfterThatOnesCommit) {
    // The run uses the default of three items at once, so without regard to destinations items 1
    // and 2 would be prepared together and both find the name free.
    TempDir dir;
    fs::create_directories(dir / "out");
    std::atomic<bool> stop{false};
    SideBySideExecutor executor(dir / "out", stop);
    executor.waits_for = {{1, 3}};  // the first commit comes after the third item's stage
    std::vector<PlanItem> plan_items;
    for (std::uint64_t id = 1; id <= 3; ++id)
        plan_items.push_back(
            PlanItem::create(id, PlanAction::Write, fs::path("/in") / std::to_string(id), dir / "out" / "same"));
    // The third item gets a name of its own, so it can be prepared beside the first, which waits
    // for it.
    plan_items[2].destination = dir / "out" / "other";
    PlanStore store;
    const auto plan = store.insert(app_work::AppId::Files, plan_items);
    ASSERT_THAT(plan, HasValue());
    const auto report = store.run({plan->id, plan->revision, app_work::AppId::Files}, dir / "temp", executor, stop);
    ASSERT_THAT(report, HasValue());
    ASSERT_EQ(report->items.size(), 3u);
    EXPECT_EQ(report->items[0].outcome, OutcomeKind::Done);
    // The reason "taken 2" comes from the executor's check finding the file on disk, so that check
    // ran after item 1 was committed.
    EXPECT_EQ(report->items[1], ItemOutcome::create(plan_items[1], OutcomeKind::Skipped, "taken 2"));
    EXPECT_EQ(report->items[2].outcome, OutcomeKind::Done);
    // The content is the id of the item that wrote it, so this shows that the second item did not
    // replace the first one's result.
    EXPECT_EQ(read_text(dir / "out" / "same"), "1");
    EXPECT_EQ(executor.commits, (std::vector<std::uint64_t>{1, 3}));
}

TEST(PlanRunner, AStopReachesTheItemsBeingPreparedAndLeavesTheRestNotStarted) {
    TempDir dir;
    fs::create_directories(dir / "out");
    std::atomic<bool> stop{false};
    SideBySideExecutor executor(dir / "out", stop);
    // Two at once: the first item raises the stop once the second is staged beside it, which
    // waits for it; the others are taken after the stop.
    executor.threads = 2;
    // Item 1 waits until item 2 is staged, then raises the stop, and item 2 waits for that stop.
    // Both are therefore surely under way when it comes, and items 3 to 5 are not.
    executor.waits_for = {{1, 2}};
    executor.stops_in = 1;
    executor.holds_until_stop = 2;
    PlanStore store;
    const auto plan = store.insert(app_work::AppId::Files, items(5));
    ASSERT_THAT(plan, HasValue());
    const auto report = store.run({plan->id, plan->revision, app_work::AppId::Files}, dir / "temp", executor, stop);
    ASSERT_THAT(report, HasValue());
    // Items 1 and 2 get this text even though their stages return success: the stop is seen before
    // either is committed.
    const std::string stopped = key_text("backend.shared.plan.stoppedBeforeThisItem");
    const std::string not_started = key_text("backend.shared.plan.itWasNotStarted");
    ASSERT_EQ(report->items.size(), 5u);
    EXPECT_EQ(report->items[0], ItemOutcome::create(item(1), OutcomeKind::Cancelled, stopped));
    EXPECT_EQ(report->items[1], ItemOutcome::create(item(2), OutcomeKind::Cancelled, stopped));
    for (std::size_t i = 2; i < 5; ++i)
        EXPECT_EQ(report->items[i], ItemOutcome::create(item(i + 1), OutcomeKind::Cancelled, not_started));
    EXPECT_TRUE(report->cancelled);
    // Both temporary files had been written, yet nothing is put in place and nothing stays behind.
    EXPECT_TRUE(executor.commits.empty());
    EXPECT_EQ(names_in(dir / "out"), std::vector<std::string>{});
    EXPECT_EQ(names_in(dir / "temp"), std::vector<std::string>{});
}

TEST(PlanRunner, ASecondRunOfAPlanUnderWayIsRefused) {
    RunFixture f;
    const auto plan = f.store.insert(app_work::AppId::Files, items(2));
    ASSERT_THAT(plan, HasValue());
    const PlanConfirmation confirmation{plan->id, plan->revision, app_work::AppId::Files};
    // `staging` tells the test that the first run has reached its stage step; `release` lets that
    // run go on. Together they hold the plan in the running state without relying on timing.
    std::promise<void> staging;
    std::promise<void> release;
    auto released = release.get_future().share();
    // Only the first item signals and waits. The flag matters because setting a promise a second
    // time would throw.
    f.executor.on_stage = [&, first = true](const PlanItem&) mutable {
        if (!std::exchange(first, false)) return;
        staging.set_value();
        (void)released.wait_for(std::chrono::seconds(30));
    };
    auto first_run =
        std::async(std::launch::async, [&] { return f.store.run(confirmation, f.temp, f.executor, f.stop); });
    // From here on the first run is surely under way. The waits on both sides are bounded, so if
    // this fails, the destructor of `first_run`, which waits for its thread, still returns.
    ASSERT_EQ(staging.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);

    std::atomic<bool> no_stop{false};
    // The second attempt has an executor and a stop flag of its own, so its list of calls shows
    // just what it was asked to do.
    ScriptedExecutor other(f.out, no_stop);
    const auto second = f.store.run(confirmation, f.temp, other, no_stop);
    EXPECT_THAT(second, HoldsError(PlanError{.code = PlanCode::AlreadyRunning, .plan_id = plan->id}));
    EXPECT_EQ(english(second.error().message()), "This plan is already being applied. Wait for it to finish.");
    EXPECT_TRUE(other.calls.empty());
    // Other plans run meanwhile.
    EXPECT_THAT(f.store.run({f.store.insert(app_work::AppId::Files, items(1))->id, 1, app_work::AppId::Files}, f.temp,
                            other, no_stop),
                HasValue());

    // Must come before `get`, which would otherwise wait for a run that is itself waiting.
    release.set_value();
    ASSERT_THAT(first_run.get(), HasValue());
    // Once it ended, the same confirmation runs again: the plan stays in the store.
    EXPECT_THAT(f.store.run(confirmation, f.temp, other, no_stop), HasValue());
}

TEST(PlanJson, ItemsPlansAndReportsKeepTheirKeysAndNeverShowAPath) {
    // The full paths must not appear in the JSON; only their last names do, as labels.
    PlanItem copy = PlanItem::create(7, PlanAction::Copy, "/home/u/a/report.pdf", fs::path("/media/b/report.pdf"));
    copy.bytes = 1234;
    // The root path has no last name, so its label is the path itself.
    PlanItem blocked = PlanItem::create(8, PlanAction::Restore, "/");
    blocked.blocked_reason = "Not allowed.";
    const Plan plan{.id = 3, .revision = 1, .app = app_work::AppId::House, .items = {copy, blocked}};
    // Unset values of an item are written as null, so its keys are the same whether or not it has
    // a destination or a reason.
    EXPECT_EQ(
        json::to_value(plan).dump(),
        R"({"id":3,"revision":1,"app":"house","items":[)"
        R"({"id":7,"action":"copy","label":"report.pdf","destinationLabel":"report.pdf","bytes":1234,"blockedReason":null},)"
        R"({"id":8,"action":"restore","label":"/","destinationLabel":null,"bytes":0,"blockedReason":"Not allowed."}]})");

    // The report holds five members, while its JSON also has `atomicBatch` and the note, which are
    // supplied when it is written.
    const PlanRunReport report{.plan_id = 3,
                               .revision = 1,
                               .app = app_work::AppId::House,
                               .items = {ItemOutcome::create(copy, OutcomeKind::Done, std::nullopt),
                                         ItemOutcome::create(blocked, OutcomeKind::Skipped, "Not allowed.")},
                               .cancelled = false};
    EXPECT_EQ(
        json::to_value(report).dump(),
        R"({"planId":3,"revision":1,"app":"house","items":[)"
        R"({"itemId":7,"label":"report.pdf","outcome":"done","message":null},)"
        R"({"itemId":8,"label":"/","outcome":"skipped","message":"Not allowed."}],)"
        R"("cancelled":false,"atomicBatch":false,"atomicityNote":"Each file is activated in one step; the set is )"
        R"(not a single transaction. If you stop halfway, the items already done stay done."})");

    // The JSON above shows only copy and restore; this covers the names of all the actions listed
    // here.
    const std::pair<PlanAction, std::string_view> actions[] = {
        {PlanAction::Copy, "copy"},       {PlanAction::Move, "move"},       {PlanAction::Rename, "rename"},
        {PlanAction::Recycle, "recycle"}, {PlanAction::Write, "write"},     {PlanAction::Compress, "compress"},
        {PlanAction::Extract, "extract"}, {PlanAction::Convert, "convert"}, {PlanAction::Restore, "restore"},
    };
    for (const auto& [action, text] : actions) EXPECT_EQ(json::name_of(action), text);
    // Done and skipped are checked in the report above, which leaves these three.
    EXPECT_EQ(json::name_of(OutcomeKind::Partial), "partial");
    EXPECT_EQ(json::name_of(OutcomeKind::Failed), "failed");
    EXPECT_EQ(json::name_of(OutcomeKind::Cancelled), "cancelled");
}

// ---- publishing an item's result ----

// Publishes a result below root/ (which holds taken.jpg, "older"; a file where a folder
// "plain" would go; a dangling link at dangling.jpg; a link at link.jpg to ../elsewhere.txt;
// links at linked/ and a/linked/ to ../outside/) and checks what every case keeps: nothing
// reaches outside/ or elsewhere.txt, no staging copy is left beside the destination, a failure
// leaves the destination's folder as it was and a success puts the result, no link, at the
// destination. Each failure names the step its callers tell apart: the folder, a name already
// taken, or the move itself.
TEST(PublishItemResult, PublishesBeneathTheRootOrNamesTheStepThatFailed) {
    using PublishStep = PublishFailure::Step;
    using Faults = std::vector<std::pair<faults::FsOp, int>>;
    const struct {
        const char* name;
        fs::path destination;  // below root
        ReplaceExisting replace;
        // Unset means the result must be published; otherwise the step and the error expected.
        std::optional<std::pair<PublishStep, std::errc>> failure;
        // Errors to plant, in order. An EXDEV from the first rename stands for a temporary file on
        // another file system, which makes the result go through a staging copy beside the
        // destination. A second planted error then hits that copy or its own rename.
        Faults planted{};
        bool beneath_root = true;  // false: the item names no root, its own folder is one
    } cases[] = {
        {"a new name in a new folder", "new/photo.jpg", ReplaceExisting::No, std::nullopt},
        {"a new folder without a root", "made/sub/photo.jpg", ReplaceExisting::No, std::nullopt, {}, false},
        {"a taken name, replaced", "taken.jpg", ReplaceExisting::Yes, std::nullopt},
        {"a taken name, kept", "taken.jpg", ReplaceExisting::No, {{PublishStep::Exists, std::errc::file_exists}}},
        {"a dangling link at the name is something there too",
         "dangling.jpg",
         ReplaceExisting::No,
         {{PublishStep::Exists, std::errc::file_exists}}},
        {"a link at the name is replaced, not followed", "link.jpg", ReplaceExisting::Yes, std::nullopt},
        {"a file where the folder goes",
         "plain/photo.jpg",
         ReplaceExisting::No,
         {{PublishStep::Folder, std::errc::not_a_directory}}},
        {"a linked folder on the way",
         "linked/photo.jpg",
         ReplaceExisting::Yes,
         {{PublishStep::Folder, std::errc::not_a_directory}}},
        {"a linked folder deeper down",
         "a/linked/b/photo.jpg",
         ReplaceExisting::Yes,
         {{PublishStep::Folder, std::errc::not_a_directory}}},
        {"outside the root",
         "../outside/photo.jpg",
         ReplaceExisting::Yes,
         {{PublishStep::Publish, std::errc::operation_not_permitted}}},
        {"no name", "", ReplaceExisting::Yes, {{PublishStep::Publish, std::errc::invalid_argument}}},
        {"a failing rename",
         "photo.jpg",
         ReplaceExisting::No,
         {{PublishStep::Publish, std::errc::no_space_on_device}},
         {{faults::FsOp::Rename, ENOSPC}}},
        {"across file systems", "photo.jpg", ReplaceExisting::No, std::nullopt, {{faults::FsOp::Rename, EXDEV}}},
        {"across file systems onto a taken name, kept",
         "taken.jpg",
         ReplaceExisting::No,
         {{PublishStep::Exists, std::errc::file_exists}},
         {{faults::FsOp::Rename, EXDEV}}},
        {"across file systems, the staging copy fails",
         "photo.jpg",
         ReplaceExisting::No,
         {{PublishStep::Publish, std::errc::no_space_on_device}},
         {{faults::FsOp::Rename, EXDEV}, {faults::FsOp::Copy, ENOSPC}}},
        {"across file systems, the staging rename fails",
         "photo.jpg",
         ReplaceExisting::No,
         {{PublishStep::Publish, std::errc::io_error}},
         {{faults::FsOp::Rename, EXDEV}, {faults::FsOp::Rename, EIO}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own tree, since a case may replace a file that another one expects to
        // find.
        const TempDir dir;
        const faults::Scope planted;
        const fs::path root = dir / "root";
        fs::create_directories(root / "a");
        fs::create_directories(dir / "outside");
        fs::create_directory_symlink(dir / "outside", root / "linked");
        fs::create_directory_symlink(dir / "outside", root / "a" / "linked");
        fs::create_symlink(dir / "nowhere", root / "dangling.jpg");
        write_text(dir / "elsewhere.txt", "keep me");
        fs::create_symlink(dir / "elsewhere.txt", root / "link.jpg");
        write_text(root / "plain", "a file where the folder goes");
        write_text(root / "taken.jpg", "older");
        write_text(dir / "temp", "result");
        // For the case without a name, joining an empty path leaves a destination that ends in a
        // separator: its file name is empty and its folder is the root itself.
        const fs::path destination = root / c.destination;
        const fs::path folder = destination.parent_path();
        // Listed before the call, so the folder can be compared with itself afterwards.
        const std::vector<std::string> before = names_in(folder);

        PlanItem item = PlanItem::create(1, PlanAction::Copy, dir / "source", destination);
        // Without a root the item's own folder serves as one, so a folder that does not exist yet
        // must still be made.
        if (c.beneath_root) item.destination_root = root;
        // Planted last, right before the call under test. Two errors for the same operation are
        // used up in order: EXDEV and then EIO fail the first rename and then the second.
        for (const auto& [op, error] : c.planted) faults::fail_next(op, error);
        const auto published = publish_item_result(item, dir / "temp", c.replace);

        if (c.failure) {
            ASSERT_FALSE(published.has_value());
            EXPECT_EQ(published.error().step, c.failure->first);
            EXPECT_EQ(published.error().error, std::make_error_code(c.failure->second));
            // An equal listing shows that no staging copy was left and that nothing was added or
            // removed.
            EXPECT_EQ(names_in(folder), before);
        } else {
            ASSERT_THAT(published, HasValue());
            // Asked before the content is read, as reading would follow a link and could find the
            // right bytes in the wrong file.
            EXPECT_FALSE(fs::is_symlink(destination));
            EXPECT_EQ(read_text(destination), "result");
            // The folder must hold what it held before plus the new name, added only if it was not
            // there already. A staging copy left behind would show up as one name too many.
            std::vector<std::string> after = before;
            if (std::ranges::find(after, destination.filename().string()) == after.end())
                after.push_back(destination.filename());
            std::ranges::sort(after);
            EXPECT_EQ(names_in(folder), after);
        }
        // The older file may change only in the case that was to replace it and succeeded; in all
        // the others it keeps its content.
        if (destination != root / "taken.jpg" || c.failure) {
            EXPECT_EQ(read_text(root / "taken.jpg"), "older");
        }
        // Checks the target of link.jpg: a write that followed the link would have changed this
        // file.
        EXPECT_EQ(read_text(dir / "elsewhere.txt"), "keep me");
        EXPECT_EQ(names_in(dir / "outside"), std::vector<std::string>{});
    }
}

// Runs the real copy operation on four items: one plain copy, one whose source was never written,
// one whose destination is taken from the start, and one whose destination becomes taken just
// before its rename.
TEST(PlanCopyOperation, CopiesWhatIsStillThereAndNeverReplacesAName) {
    const faults::Scope planted;
    TempDir dir;
    const fs::path in = dir / "in";
    const fs::path out = dir / "out";
    fs::create_directories(out);
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) write_text(in / name, std::string("from ") + name);
    write_text(out / "taken.txt", "theirs");
    // The second rename is the last item's: a file lands at its name just before it.
    faults::run_before_call(faults::point_of(faults::FsOp::Rename), 2, [&] { write_text(out / "late.txt", "late"); });
    PlanStore store;
    auto plan =
        store.insert(app_work::AppId::House, {PlanItem::create(1, PlanAction::Copy, in / "a.txt", out / "a.txt"),
                                              PlanItem::create(2, PlanAction::Copy, in / "gone.txt", out / "g.txt"),
                                              PlanItem::create(3, PlanAction::Copy, in / "b.txt", out / "taken.txt"),
                                              PlanItem::create(4, PlanAction::Copy, in / "c.txt", out / "late.txt")});
    ASSERT_THAT(plan, HasValue());
    PlanCopyOperation operation(ReplaceExisting::No);
    const std::atomic<bool> stop{false};
    const auto report = store.run({plan->id, 1, app_work::AppId::House}, dir / "tmp", operation, stop);
    ASSERT_THAT(report, HasValue());
    // Items 3 and 4 have the same message but different outcomes. The taken name was found before
    // any work on item 3, which is skipped; item 4 was clear at that point and fails when its
    // result is put in place.
    const std::vector<std::pair<OutcomeKind, std::optional<std::string>>> expected = {
        {OutcomeKind::Done, std::nullopt},
        {OutcomeKind::Skipped, "The source is no longer available."},
        {OutcomeKind::Skipped, "A file with this name already exists in the destination."},
        {OutcomeKind::Failed, "A file with this name already exists in the destination."},
    };
    ASSERT_EQ(report->items.size(), expected.size());
    for (std::size_t at = 0; at < expected.size(); ++at) {
        EXPECT_EQ(report->items[at].outcome, expected[at].first) << at;
        EXPECT_EQ(report->items[at].message, expected[at].second) << at;
    }
    EXPECT_EQ(read_text(out / "a.txt"), "from a.txt");
    EXPECT_EQ(read_text(out / "taken.txt"), "theirs");
    // The file that arrived late keeps its content, so the name is refused at the moment of the
    // move and not only by the earlier check.
    EXPECT_EQ(read_text(out / "late.txt"), "late");
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));

    // Replacing on, an existing destination takes the new bytes.
    auto again =
        store.insert(app_work::AppId::House, {PlanItem::create(1, PlanAction::Copy, in / "b.txt", out / "taken.txt")});
    // The same destination that was skipped above is now overwritten; the one difference is this
    // setting.
    PlanCopyOperation replacing(ReplaceExisting::Yes);
    ASSERT_THAT(store.run({again->id, 1, app_work::AppId::House}, dir / "tmp", replacing, stop), HasValue());
    EXPECT_EQ(read_text(out / "taken.txt"), "from b.txt");
}

TEST(PlanItem, LabelsAreTheDisplayNamesOfItsPaths) {
    // A separator at the end of the destination does not count: "/backup/b/" is shown as "b".
    const PlanItem made = PlanItem::create(4, PlanAction::Move, "/home/u/a.txt", fs::path("/backup/b/"));
    EXPECT_EQ(made.label, "a.txt");
    EXPECT_EQ(made.destination_label, "b");
    EXPECT_EQ(made.bytes, 0U);
    EXPECT_FALSE(made.blocked_reason);
    EXPECT_FALSE(made.destination_root);
    EXPECT_EQ(PlanItem::create(1, PlanAction::Copy, "/").label, "/");
    // Without a destination there is no label for it either, not an empty one.
    EXPECT_FALSE(PlanItem::create(1, PlanAction::Copy, "/x").destination_label);
}

}  // namespace
}  // namespace zelvo::apps
