// Operations of the files state on temporary folders: the batch thread's run, its status,
// cancel, the history entry it leaves and the watch it tells.
#include <fcntl.h>
#include <sys/stat.h>
#include <chrono>
#include <future>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "apps/files/files_state.hpp"
#include "apps/files/history.hpp"
#include "core/json_write.hpp"
#include "platform/sim/fake_environment.hpp"
#include "services/active_work/active_work.hpp"
#include "services/i18n/i18n.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::files {
namespace {

using std::filesystem::path;

// A Trash that holds its first call until released, then removes what it is given.
class GatedTrash final : public platform::Trash {
public:
    // Stands in for the system's trash. The counter lets later calls pass straight through, so a
    // second operation can run to its end while the first is still held inside its own call.
    std::expected<platform::TrashRun, platform::TrashFailure> send(std::span<const path> items,
                                                                   platform::TrashProgress& progress) override {
        // fetch_add returns the value before the addition, so exactly one caller sees 0. That
        // matters because a second set_value on entered_ would throw std::future_error.
        if (calls_.fetch_add(1) == 0) {
            entered_.set_value();
            // Returns at once if release() was called beforehand, which lets a test open the gate
            // before it starts anything.
            released_.wait();
        }
        for (const auto& item : items) {
            std::filesystem::remove(item);
            // Each item is reported right after its removal and before the next one is touched, so
            // progress never runs ahead of what is on disk.
            progress.item_done({item, {}, true});
        }
        return platform::TrashRun{};
    }
    void wait_entered() { entered_future_.wait(); }
    // Call it at most once per test: a promise accepts one value, and a second call throws.
    void release() { release_.set_value(); }

private:
    std::atomic<int> calls_{0};
    std::promise<void> entered_;
    // Taken from entered_ during construction, so it must stay declared after that promise;
    // released_ depends on release_ in the same way.
    std::future<void> entered_future_ = entered_.get_future();
    std::promise<void> release_;
    std::shared_future<void> released_ = release_.get_future().share();
};

// Keeps each reported outcome in order of arrival as a pair of event id and text, so one
// comparison checks ids, results and order together.
class RecordingWatch final : public FolderWatch {
public:
    void request_stop() override {}
    std::expected<void, std::string> wait_for_thread(std::chrono::milliseconds) override { return {}; }
    void report_event_outcome(std::uint64_t event_id, std::expected<void, std::string> outcome) override {
        // Success becomes the literal "completed" and a failure becomes its own message.
        outcomes.emplace_back(event_id, outcome ? "completed" : outcome.error());
    }
    std::vector<std::pair<std::uint64_t, std::string>> outcomes;
};

class Operations : public ::testing::Test {
protected:
    // A plan of the items, recorded as `kind`: its id.
    std::uint64_t prepare(std::vector<PlanItem> items, PlanKind kind) {
        // The plan goes into the store first because remember_plan needs the id it is given there.
        // A start needs both steps: an id known only to the plan store is refused as no longer
        // open.
        const Plan plan = plans.insert(app_work::AppId::Files, std::move(items)).value();
        EXPECT_THAT(files->remember_plan(plans, plan.id, std::move(kind)), testing::HasValue());
        return plan.id;
    }
    path file(const std::string& name, const std::string& content = "x") {
        testing::write_text(folder / name, content);
        return folder / name;
    }
    // Chooses the temporary folder as the root before each start, so tests need not do it
    // themselves. The default revision 1 is the one a freshly inserted plan answers to; any other
    // value exercises the refusal.
    std::expected<OperationStatus, std::string> start(std::uint64_t plan_id, std::uint64_t revision = 1) {
        EXPECT_THAT(files->choose_roots(handles, {folder.path()}), testing::HasValue());
        return files->start_operation(plans, plan_id, revision, folder.path());
    }
    // Polls until the operation stops running, for at most ten seconds. On a timeout it records a
    // test failure and returns a default status, so a hung run fails the test instead of blocking
    // it. An id the state does not know makes value() throw.
    OperationStatus finished(std::uint64_t operation_id) {
        const auto status =
            testing::read_until([&] { return files->operation_status(operation_id).value(); },
                                [](const OperationStatus& read) { return !read.running; }, std::chrono::seconds(10));
        if (!status.running) return status;
        ADD_FAILURE() << "operation " << operation_id << " did not finish";
        return {};
    }
    // Loads from the store on every call, so the tests see what was really saved and not a copy
    // held in memory.
    std::vector<HistoryEntry> history() { return load_history(files->store()).value(); }

    // Members are destroyed in reverse order, so both temporary folders outlast the fixture's hold
    // on the files state declared below them.
    testing::TempDir data;
    testing::TempDir folder;
    std::shared_ptr<app_work::LedgerWorkPort> work =
        app_work::LedgerWorkPort::create(active_work::ActiveWorkLedger::create());
    std::shared_ptr<GatedTrash> trash = std::make_shared<GatedTrash>();
    // GoogleTest builds a new fixture for each test, so operation ids start at 1 every time; the
    // tests below rely on that when they name operations 1, 2 and 3. The work port and the trash
    // are passed in here and must be declared earlier.
    std::shared_ptr<FilesState> files = FilesState::create(
        data.path(), work, std::make_shared<platform::FakeEnvironment>(), std::make_shared<MonotonicClock>(), trash);
    PlanStore plans;
    HandleStore handles{std::make_shared<MonotonicClock>()};
};

TEST_F(Operations, FinishedOperationsBeyondTheKeptNumberAreForgottenOldestFirst) {
    const std::uint64_t held = prepare({PlanItem::create(1, PlanAction::Recycle, file("held.txt"))}, RecyclePlan{});
    const std::uint64_t running = start(held).value().operation_id;
    // The held operation has to take the gate's first call. Without this wait a later operation
    // could be the one that blocks, and finished() would time out on it.
    trash->wait_entered();
    std::vector<std::uint64_t> ended;
    for (std::uint64_t n = 0; n < kept_operations; ++n) {
        const std::uint64_t plan =
            prepare({PlanItem::create(1, PlanAction::Recycle, file("f" + std::to_string(n)))}, RecyclePlan{});
        ended.push_back(start(plan).value().operation_id);
        // Waiting for each run before starting the next fixes the order in which they end, so
        // ended.front() is certainly the oldest finished one.
        EXPECT_FALSE(finished(ended.back()).running);
    }
    // One more than the table keeps were started: the oldest finished one went.
    const auto oldest = files->operation_status(ended.front());
    // An answer that is still there turns into "kept", so a failure prints readable text instead
    // of reading the error of a successful result.
    EXPECT_EQ(oldest ? std::string("kept") : oldest.error(),
              i18n::translate("backend.files.main.thisOperationNoLonger"));
    EXPECT_TRUE(files->operation_status(ended[1]).has_value());
    EXPECT_TRUE(files->operation_status(ended.back()).has_value());
    // The held operation is older than all the others but still running, so it is not the one
    // dropped: age counts only among finished operations.
    EXPECT_TRUE(files->operation_status(running).value().running);
    trash->release();
    EXPECT_FALSE(finished(running).running);
}

TEST_F(Operations, ARunAnswersRunningThenEndsWithItsReportAndItsHistory) {
    std::vector<PlanItem> items;
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        items.push_back(PlanItem::create(items.size() + 1, PlanAction::Recycle, file(name)));
    const std::uint64_t plan_id = prepare(items, RecyclePlan{});

    const OperationStatus started = start(plan_id).value();
    // Compares the whole text, which pins the key order and the explicit nulls as well as the
    // values. Only the plan id is spliced in.
    EXPECT_EQ(json::write_compact(json::to_value(started)).value(),
              R"({"operationId":1,"planId":)" + std::to_string(plan_id) +
                  R"(,"label":"Operação sobre ficheiros","running":true,"stopping":false,"done":0,"total":3,)"
                  R"("bytesDone":0,"bytesTotal":0,"report":null,"comparison":null,"failure":null})");
    EXPECT_EQ(work->open_count(), 1U);
    trash->wait_entered();  // the first item is being recycled
    // The cancel arrives while the first item is inside the trash call. It only marks the
    // operation as stopping; the item in flight is not interrupted.
    EXPECT_TRUE(files->cancel_operation(1).value().stopping);
    trash->release();

    const OperationStatus ended = finished(1);
    ASSERT_TRUE(ended.report.has_value());
    EXPECT_FALSE(ended.stopping);
    EXPECT_TRUE(ended.report->cancelled);
    // Cancelled items count as dealt with here, so done reaches 3 of 3. The history entry below
    // counts only the completed item and says 1 of 3.
    EXPECT_EQ(ended.done, 3U);
    std::vector<OutcomeKind> outcomes;
    for (const ItemOutcome& item : ended.report->items) outcomes.push_back(item.outcome);
    // The first item was already being recycled and completes; the other two are never handed to
    // the trash, which is why b.txt is still on disk.
    EXPECT_THAT(outcomes, ::testing::ElementsAre(OutcomeKind::Done, OutcomeKind::Cancelled, OutcomeKind::Cancelled));
    EXPECT_TRUE(std::filesystem::exists(folder / "b.txt"));

    const auto entries = history();
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_EQ(entries[0].kind, HistoryKind::Recycle);
    EXPECT_EQ(entries[0].item_count, 3U);
    EXPECT_EQ(entries[0].done, 1U);
    EXPECT_EQ(entries[0].labels, (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    // The ticket closes right after the run is marked finished.
    EXPECT_TRUE(testing::eventually([&] { return work->open_count() == 0U; }));

    // Cancelling an ended operation answers its final status.
    const OperationStatus again = files->cancel_operation(1).value();
    EXPECT_FALSE(again.running);
    EXPECT_FALSE(again.stopping);
    // Comparing the JSON forms covers every field that is written out, without listing them.
    EXPECT_EQ(json::to_value(again), json::to_value(ended));
}

TEST_F(Operations, ASecondStartWhileTheFirstRunsFailsWithoutHistoryAndALaterOneRunsAgain) {
    const std::uint64_t plan_id = prepare({PlanItem::create(1, PlanAction::Recycle, file("a.txt"))}, RecyclePlan{});
    ASSERT_TRUE(start(plan_id).has_value());
    trash->wait_entered();
    // The start itself is accepted. The clash with the first run shows up later, as a failure in
    // the second operation's status with no report.
    ASSERT_TRUE(start(plan_id).has_value());
    const OperationStatus second = finished(2);
    EXPECT_EQ(second.failure, "This plan is already being applied. Wait for it to finish.");
    EXPECT_FALSE(second.report.has_value());
    EXPECT_EQ(second.done, 0U);
    // Must be checked before the release: the first run is still held and has saved nothing, so an
    // entry here could only come from the refused second run.
    EXPECT_TRUE(history().empty());
    trash->release();
    EXPECT_TRUE(finished(1).report.has_value());

    // The plan stays: a third start runs it again and meets its item gone.
    ASSERT_TRUE(start(plan_id).has_value());
    const OperationStatus third = finished(3);
    ASSERT_TRUE(third.report.has_value());
    // The first run removed a.txt, so the third finds nothing to recycle and skips the item. It
    // still leaves an entry, which makes two: one each from runs 1 and 3.
    EXPECT_EQ(third.report->items[0].outcome, OutcomeKind::Skipped);
    EXPECT_EQ(history().size(), 2U);
}

TEST_F(Operations, StartsStatusAndCancelRefuse) {
    const std::uint64_t plan_id = prepare({PlanItem::create(1, PlanAction::Recycle, file("a.txt"))}, RecyclePlan{});
    // Inserted without remember_plan, so the plan store knows this id but the files state does
    // not.
    const std::uint64_t unknown_to_files =
        plans.insert(app_work::AppId::Files, {PlanItem::create(1, PlanAction::Recycle, file("b.txt"))})->id;
    const auto refused = [](const std::expected<OperationStatus, std::string>& answer) {
        return answer ? std::string("<started>") : answer.error();
    };
    EXPECT_EQ(refused(start(unknown_to_files)), "This plan is no longer open. Prepare it again.");
    EXPECT_EQ(refused(start(plan_id, 2)),
              "O conjunto mudou depois de teres confirmado. Revê o plano e confirma de novo.");
    ASSERT_THAT(plans.remove(plan_id), testing::HasValue());
    // The reverse case: the files state still remembers the plan, but the store has dropped it.
    // The answer is the same message.
    EXPECT_EQ(refused(start(plan_id)), "This plan is no longer open. Prepare it again.");
    EXPECT_EQ(refused(files->operation_status(9)), "This operation no longer exists.");
    EXPECT_EQ(refused(files->cancel_operation(9)), "This operation no longer exists.");
    // None of the refusals above may leave an open work ticket behind.
    EXPECT_EQ(work->open_count(), 0U);
    ASSERT_THAT(files->close(), testing::HasValue());
    // The plan is already gone from the store, yet the answer is about closing, so that check
    // comes before the plan lookup.
    EXPECT_EQ(refused(start(plan_id)), "Zelvo Files is closing and no longer accepts operations.");
}

TEST_F(Operations, HistoryRecordsEachKindWithWhatNowStandsAtTheDestination) {
    std::filesystem::create_directory(folder / "to");
    // One row per plan kind, with the history kind expected for it and whether the entry must list
    // moves. An undo is recorded as a rename.
    struct Case {
        std::string name;
        PlanKind kind;
        PlanAction action;
        HistoryKind recorded;
        bool keeps_moves;
    };
    const std::vector<Case> cases{
        {"rename", RenamePlan{}, PlanAction::Rename, HistoryKind::Rename, true},
        {"undo", UndoPlan{}, PlanAction::Rename, HistoryKind::Rename, true},
        {"move", TransferPlan{.mode = TransferMode::Move}, PlanAction::Move, HistoryKind::Move, true},
        {"copy", TransferPlan{.mode = TransferMode::Copy}, PlanAction::Copy, HistoryKind::Copy, false},
    };
    std::uint64_t operation = 0;
    for (const Case& c : cases) {
        // The content is the case's own name, so the expected size in the move record is simply
        // the name's length: 6 bytes for "rename".
        const path source = file(c.name + ".txt", c.name);
        const path target =
            c.action == PlanAction::Rename ? folder / (c.name + "-renamed.txt") : folder / "to" / (c.name + ".txt");
        PlanItem item = PlanItem::create(1, c.action, source, target);
        if (c.action != PlanAction::Rename) item.destination_root = folder / "to";
        const std::uint64_t plan_id = prepare({item}, c.kind);
        ASSERT_TRUE(start(plan_id).has_value()) << c.name;
        EXPECT_EQ(finished(++operation).report->items.at(0).outcome, OutcomeKind::Done) << c.name;
        const HistoryEntry entry = history().back();
        EXPECT_EQ(entry.kind, c.recorded) << c.name;
        EXPECT_EQ(entry.done, 1U) << c.name;
        if (!c.keeps_moves) {
            // A copy leaves its source in place, so its entry has no moves to reverse.
            EXPECT_TRUE(entry.moves.empty()) << c.name;
            continue;
        }
        // Read after the run, because the record must describe the file now standing at the
        // target.
        const auto now = read_file_identity(target).value();
        EXPECT_EQ(entry.moves,
                  (std::vector<MoveRecord>{{source.string(), target.string(), c.name.size(), now.modified_ms}}))
            << c.name;
        // Nothing has changed since the run, so the undo check must accept each recorded move
        // unchanged.
        EXPECT_EQ(evaluate_undo(entry, std::vector<path>{folder.path()}).moves, entry.moves) << c.name;
    }
    // Each history id is taken once, in the order of the starts.
    std::vector<std::uint64_t> ids;
    for (const HistoryEntry& entry : history()) ids.push_back(entry.id);
    EXPECT_THAT(ids, ::testing::ElementsAre(1, 2, 3, 4));
}

TEST_F(Operations, TheStagingFolderGoesWhenTheRunEndsAndOnlyStaleOwnTemporariesAreSwept) {
    const path staging = folder / ".zelvo-temporario";
    std::filesystem::create_directories(staging / ".zelvo-plan-dir.tmp");
    // stale marks a file whose time is set back before the sweep; swept says whether it must be
    // gone afterwards. A file goes only when both its age and its name fit.
    const struct {
        path at;
        bool stale;
        bool swept;
    } left[] = {
        {staging / ".zelvo-plan-1-99-1.tmp", true, true},   {folder / ".a.txt.zelvo-parcial-99-1", true, true},
        {staging / ".zelvo-plan-2-99-1.tmp", false, false},  // written after this process started
        {folder / "notes.zelvo-plan-1.tmp", true, false},    // a name the app never gives
        {folder / ".zelvo-plan-1-99-1.txt", true, false},
    };
    // The first entry leaves the access time alone; the second sets the modification time, in
    // seconds since the epoch, to a moment long before this process started.
    const timespec old[2] = {{0, UTIME_OMIT}, {1'600'000'000, 0}};
    for (const auto& file : left) {
        // Writing comes before the time change, since a later write would make the file look new
        // again.
        testing::write_text(file.at, "left");
        if (file.stale) {
            ASSERT_EQ(::utimensat(AT_FDCWD, file.at.c_str(), old, 0), 0);
        }
    }
    // The directory is aged too, so its survival shows that it was spared for being a directory
    // and not for being recent.
    ASSERT_EQ(::utimensat(AT_FDCWD, (staging / ".zelvo-plan-dir.tmp").c_str(), old, 0), 0);
    // Choosing the root is what triggers the sweep; no operation has started yet.
    ASSERT_THAT(files->choose_roots(handles, {folder.path()}), testing::HasValue());
    for (const auto& file : left) EXPECT_EQ(std::filesystem::exists(file.at), !file.swept) << file.at;
    EXPECT_TRUE(std::filesystem::is_directory(staging / ".zelvo-plan-dir.tmp"));  // only files are swept

    // Once emptied, the staging folder goes with the run that used it.
    std::filesystem::remove(staging / ".zelvo-plan-2-99-1.tmp");
    std::filesystem::remove(staging / ".zelvo-plan-dir.tmp");
    // Opened in advance so that the run below does not stop at the gate.
    trash->release();
    const std::uint64_t plan_id = prepare({PlanItem::create(1, PlanAction::Recycle, file("a.txt"))}, RecyclePlan{});
    const OperationStatus ended = finished(start(plan_id).value().operation_id);
    ASSERT_TRUE(ended.report.has_value());
    EXPECT_EQ(ended.report->items.at(0).outcome, OutcomeKind::Done);
    EXPECT_FALSE(std::filesystem::exists(staging));
}

TEST_F(Operations, AFailedHistoryAppendChangesNothingElseAndTheStatusSaysSo) {
    const path stored = files->store().collection_path("history");
    std::filesystem::create_directories(stored.parent_path());
    // The store must be unable to append to a file with this schema version, while the file itself
    // stays valid JSON.
    const std::string newer =
        R"({"schemaVersion":9,"appId":"com.zelvo.files","collection":"history","revision":1,"records":[]})";
    testing::write_text(stored, newer);
    // A rename does not go through the trash, so the gate needs no release here.
    const path source = file("a.txt");
    const std::uint64_t plan_id =
        prepare({PlanItem::create(1, PlanAction::Rename, source, folder / "b.txt")}, RenamePlan{});
    ASSERT_TRUE(start(plan_id).has_value());
    const OperationStatus ended = finished(1);
    ASSERT_TRUE(ended.report.has_value());
    // Here a failure stands beside a full report, unlike a refused run, which has a failure and no
    // report.
    EXPECT_EQ(ended.failure,
              "The items were handled, but this operation could not be saved to the history, so it "
              "cannot be undone from there.");
    EXPECT_EQ(ended.report->items[0].outcome, OutcomeKind::Done);
    EXPECT_TRUE(std::filesystem::exists(folder / "b.txt"));
    // An exact comparison shows that the unreadable history was not overwritten or reset.
    EXPECT_EQ(testing::read_text(stored), newer);
}

TEST_F(Operations, APlanFromAWatchTellsTheWatchHowItEnded) {
    auto watch = std::make_shared<RecordingWatch>();
    // What lock() hands out is a temporary that ends with this statement, so nothing is held when
    // the operations start below.
    files->lock().value()->watches.emplace(7, watch);
    std::filesystem::create_directory(folder / "to");
    // The watch id 7 matches the key registered above and is how the run finds the watch; the
    // event id comes back with the outcome.
    const auto from_watch = [&](std::uint64_t event) {
        return TransferPlan{.from_watch = true, .watch_id = 7, .watcher_event_id = event, .mode = TransferMode::Move};
    };
    PlanItem moved = PlanItem::create(1, PlanAction::Move, file("a.txt"), folder / "to" / "a.txt");
    moved.destination_root = folder / "to";
    PlanItem blocked = PlanItem::create(2, PlanAction::Move, file("b.txt"), folder / "to" / "b.txt");
    // A blocked item is not carried out, so the second run ends without completing everything and
    // the watch gets an error instead of success.
    blocked.blocked_reason = "blocked";
    ASSERT_TRUE(start(prepare({moved}, from_watch(11))).has_value());
    (void)finished(1);
    ASSERT_TRUE(start(prepare({blocked}, from_watch(12))).has_value());
    (void)finished(2);
    EXPECT_THAT(watch->outcomes,
                ::testing::ElementsAre(
                    std::pair<std::uint64_t, std::string>{11, "completed"},
                    std::pair<std::uint64_t, std::string>{12, "The operation finished without completing all items."}));
}

}  // namespace
}  // namespace zelvo::apps::files
