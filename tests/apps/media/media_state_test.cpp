/*
 * Drives the batch queue on its own, then through the media state, which also keeps the picked
 * files and the chosen output folder. A batch joins a stored plan to a queue entry: start_batch
 * looks the entry up, takes the drive through the work port, lets an executor carry out the plan's
 * items and leaves the report in the queue. Tests of a run in progress put it on a second thread
 * and act only once its first stage is open. Tests of the stored output folder build another state
 * on the same data folder and ask it what was kept.
 */
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/media/media_state.hpp"
#include "core/faults.hpp"
#include "core/json_write.hpp"
#include "core/paths.hpp"
#include "media_state_fixture.hpp"
#include "platform/sim/fake_environment.hpp"
#include "services/active_work/active_work.hpp"
#include "support/english_messages.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::media {
namespace {

namespace fs = std::filesystem;
using testing::english;
using testing::english_key;
using Code = MediaError::Code;

// Every step succeeds; stage writes the temporary output, which the plan store removes.
class PassingExecutor : public PlanExecutor {
public:
    std::expected<void, std::string> check(const PlanItem&) override { return {}; }
    std::expected<void, std::string> stage(const PlanItem&, const fs::path& temp) override {
        testing::write_text(temp, "x");
        return {};
    }
    std::expected<void, std::string> verify(const PlanItem&, const fs::path&) override { return {}; }
    // Success is reported without moving the temporary file into place, so a finished run with
    // this executor does not mean that an output file exists.
    std::expected<void, std::string> commit(const PlanItem&, const fs::path&) override { return {}; }
};

// Holds its first stage open until released, so a run stays in progress.
class BlockingExecutor final : public PassingExecutor {
public:
    // Entry is announced before the wait, and the wait gives up the mutex, which is what lets
    // release() take it. released_ is not reset, so after a release later stages go straight
    // through.
    std::expected<void, std::string> stage(const PlanItem& item, const fs::path& temp) override {
        std::unique_lock lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        // The predicate covers a wake-up without cause and a release() that came before this wait.
        changed_.wait(lock, [&] { return released_; });
        return PassingExecutor::stage(item, temp);
    }
    // Returns at once if the stage has already been entered, since entered_ stays set. It has no
    // time limit, so it belongs only after the start of a run that is bound to reach its first
    // stage.
    void wait_until_running() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return entered_; });
    }
    // Has to come before get() on the run's future, which would otherwise wait for a stage that
    // cannot return.
    void release() {
        const std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    // Guards both flags, which the running thread and the test thread share.
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool released_ = false;
};

struct MediaFixture : TestMediaState {
    // Stores a plan without touching the disk: plan(2) holds item 1 from in1 to out1 and item 2
    // from in2 to out2, and none of these files is created. The tests can use them because their
    // executors do not open the inputs.
    std::uint64_t plan(std::size_t items) {
        std::vector<PlanItem> planned;
        for (std::size_t i = 1; i <= items; ++i)
            planned.push_back(PlanItem::create(i, PlanAction::Convert, data.path() / ("in" + std::to_string(i)),
                                               data.path() / ("out" + std::to_string(i))));
        return state.plans().insert(app_work::AppId::Media, std::move(planned)).value().id;
    }
    // Queues at revision 1 without starting anything. A test passes plan_id when it needs the
    // plan's id itself, to run that plan by another way as well.
    MediaBatchView prepare(std::size_t items, std::optional<std::uint64_t> plan_id = std::nullopt) {
        return state.queue().enqueue(plan_id.value_or(plan(items)), 1, BatchKind::AudioTransform, items).value();
    }
};

// For errors that carry nothing but a code. Where an error holds a nested cause, the tests compare
// its code field and look into nested separately.
MediaError error(Code code) { return MediaError::of(code); }

// Drops the value and keeps the error, so that calls with different result types fit the one
// function signature in the table of operations below.
template <typename T>
MediaResult<void> no_value(MediaResult<T> result) {
    if (!result) return std::unexpected(std::move(result.error()));
    return {};
}

TEST(MediaQueue, NumbersBatchesFromOneAndPrunesTheOldestIdleOne) {
    MediaQueue queue;
    EXPECT_EQ(queue.enqueue(7, 1, BatchKind::VideoTransform, 3)->batch_id, 1u);
    // Batch 1 has to be running before the queue fills up, since that is what spares it when the
    // oldest idle batch is pruned.
    ASSERT_TRUE(queue.mark_running(1).has_value());
    ASSERT_TRUE(queue.enqueue(8, 1, BatchKind::AudioTransform, 1).has_value());  // id 2, prepared
    // Brings the queue to its limit: 1 running, 1 prepared and these 48 make 50, with ids 1 to 50.
    for (int i = 0; i < 48; ++i) ASSERT_TRUE(queue.enqueue(9, 1, BatchKind::ImageTransform, 1).has_value());
    ASSERT_EQ(queue.list()->size(), 50u);
    // The 51st goes in and the oldest batch that is not running (a prepared one) goes out.
    const auto fifty_first = queue.enqueue(10, 1, BatchKind::ImageTransform, 1);
    ASSERT_TRUE(fifty_first.has_value());
    EXPECT_EQ(fifty_first->batch_id, 51u);
    const auto listed = queue.list().value();
    ASSERT_EQ(listed.size(), 50u);
    EXPECT_EQ(listed.front().batch_id, 1u);
    // Id 2 was the oldest idle batch, so the list now goes 1, 3, 4 and on to 51. Ids are not
    // handed out again, and a place in the list is therefore no id.
    EXPECT_EQ(listed[1].batch_id, 3u);
    EXPECT_THAT(queue.snapshot(2), testing::HoldsError(error(Code::JobNotFound)));

    // With every batch running, the new one is the one pruned.
    for (const auto& view : listed)
        if (view.state != BatchState::Running) {
            // Batch 1 is left out by the test above, because marking a running batch again is
            // refused.
            ASSERT_TRUE(queue.mark_running(view.batch_id).has_value());
        }
    // Batch 52 is already gone when enqueue answers, so the caller sees JobNotFound and not an
    // error about a full queue.
    EXPECT_THAT(queue.enqueue(11, 1, BatchKind::ImageTransform, 1), testing::HoldsError(error(Code::JobNotFound)));
    EXPECT_EQ(queue.list()->size(), 50u);
    EXPECT_EQ(queue.enqueue(12, 1, BatchKind::ImageTransform, 1).error(), error(Code::JobNotFound));  // id 53 used up
}

TEST(MediaQueue, FollowsTheBatchLifecycle) {
    MediaQueue queue;
    const auto prepared = queue.enqueue(4, 2, BatchKind::AudioTransform, 2).value();
    // Pins the JSON form: camel-case keys, snake-case kind and state, and a report that is null,
    // not absent, until the batch has finished.
    EXPECT_EQ(json::to_value(prepared),
              json::parse(R"({"batchId":1,"planId":4,"revision":2,"kind":"audio_transform","state":"prepared",
                              "itemCount":2,"report":null,"stopping":false})")
                  ->value());
    // The answer says false, yet the request is remembered: the flag is found raised once the
    // batch starts below.
    EXPECT_EQ(queue.request_stop(1)->stopping, false);  // not running: the flag waits for the start
    EXPECT_EQ(queue.discard(1)->state, BatchState::Discarded);
    // Taken before the start to show that mark_running hands out the same flag. A new flag at the
    // start would lose a stop asked for earlier.
    const StopFlag before = queue.stop_flag(1).value();
    const StopFlag flag = queue.mark_running(1).value();  // a discarded batch may still run
    EXPECT_TRUE(flag->load());
    EXPECT_EQ(flag, before);
    // stopping needs both a raised flag and a running batch, so the request made while the batch
    // was idle shows only now.
    EXPECT_EQ(queue.snapshot(1)->stopping, true);
    EXPECT_THAT(queue.discard(1), testing::HoldsError(error(Code::JobRunning)));
    EXPECT_THAT(queue.mark_running(1), testing::HoldsError(error(Code::JobRunning)));
    // The way back for a run that is refused as a whole: the batch leaves Running without a report
    // and can be started again.
    EXPECT_EQ(queue.return_to_prepared(1)->state, BatchState::Prepared);
    ASSERT_TRUE(queue.mark_running(1).has_value());

    PlanRunReport report{.plan_id = 4, .revision = 2, .app = app_work::AppId::Media, .items = {}};
    // Items 1 and 4 failed, with and without a message. Item 3 is only partial and must not be
    // counted among the failed ones.
    report.items = {{1, "a", OutcomeKind::Failed, "no"},
                    {2, "b", OutcomeKind::Done, {}},
                    {3, "c", OutcomeKind::Partial, {}},
                    {4, "d", OutcomeKind::Failed, {}}};
    // Without a report the answer is an empty list, not an error.
    EXPECT_THAT(queue.failed_items(1), testing::HoldsValue(std::vector<std::uint64_t>{}));
    const auto finished = queue.finish(1, report).value();
    EXPECT_EQ(finished.state, BatchState::Finished);
    // The stop seen during the first run no longer shows, because a finished batch has nothing
    // left to stop.
    EXPECT_EQ(finished.stopping, false);
    EXPECT_THAT(queue.mark_running(1), testing::HoldsError(error(Code::JobFinished)));
    // Discarding changes the state but keeps the report, so the failed items 1 and 4 can still be
    // read afterwards.
    EXPECT_EQ(queue.discard(1)->state, BatchState::Discarded);
    EXPECT_THAT(queue.failed_items(1), testing::HoldsValue(std::vector<std::uint64_t>{1, 4}));
}

TEST(MediaQueue, UnknownIdsAndPoisonedLocksAreRefused) {
    MediaQueue queue;
    // Calls that look a batch up by its id. The queue is empty, so id 9 is unknown to them.
    const std::function<MediaResult<void>(MediaQueue&)> operations[] = {
        [](MediaQueue& q) -> MediaResult<void> { return no_value(q.snapshot(9)); },
        [](MediaQueue& q) -> MediaResult<void> { return no_value(q.mark_running(9)); },
        [](MediaQueue& q) -> MediaResult<void> { return no_value(q.request_stop(9)); },
        [](MediaQueue& q) -> MediaResult<void> { return no_value(q.finish(9, {})); },
        [](MediaQueue& q) -> MediaResult<void> { return no_value(q.discard(9)); },
        [](MediaQueue& q) -> MediaResult<void> { return no_value(q.failed_items(9)); },
    };
    for (const auto& operation : operations)
        EXPECT_THAT(operation(queue), testing::HoldsError(error(Code::JobNotFound)));
    // Comes after the first loop because the same queue is used up by it. The same calls with the
    // same unknown id now answer StateUnavailable, so the state of the lock is looked at before
    // the id.
    queue.poison_for_test();
    for (const auto& operation : operations)
        EXPECT_THAT(operation(queue), testing::HoldsError(error(Code::StateUnavailable)));
    // These three take no batch id, so they stand outside the table, but they have to refuse a
    // poisoned lock as well.
    EXPECT_THAT(queue.list(), testing::HoldsError(error(Code::StateUnavailable)));
    EXPECT_THAT(queue.enqueue(1, 1, BatchKind::AudioTransform, 1), testing::HoldsError(error(Code::StateUnavailable)));
    EXPECT_THAT(queue.stop_running_batches(), testing::HoldsError(error(Code::StateUnavailable)));
}

TEST(MediaQueue, StopForExitRaisesOnlyRunningBatches) {
    MediaQueue queue;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(queue.enqueue(1, 1, BatchKind::VideoTransform, 1).has_value());
    // Only batch 2 of the three runs, so the stop below counts 1.
    const StopFlag running = queue.mark_running(2).value();
    EXPECT_THAT(queue.stop_running_batches(), testing::HoldsValue(std::size_t{1}));
    EXPECT_TRUE(running->load());
    EXPECT_TRUE(queue.snapshot(2)->stopping);
    // Batch 1 was idle during the stop and starts with its flag down. This differs from
    // request_stop, which leaves a flag raised on an idle batch for its later start.
    ASSERT_TRUE(queue.mark_running(1).has_value());
    EXPECT_FALSE(queue.snapshot(1)->stopping);
}

TEST(MediaStateStartBatch, AStopBeforeTheStartCancelsEveryItem) {
    MediaFixture f;
    const auto batch = f.prepare(3);
    // The flag goes up while the batch is still prepared, so the run finds it before its first
    // item.
    ASSERT_TRUE(f.state.queue().request_stop(batch.batch_id).has_value());
    PassingExecutor executor;
    const auto report = f.state.start_batch(batch.batch_id, 1, executor);
    ASSERT_TRUE(report.has_value());
    // A cancelled run still counts as a result: the caller gets a report with an outcome for each
    // of the three items, not an error.
    EXPECT_TRUE(report->cancelled);
    ASSERT_EQ(report->items.size(), 3u);
    for (const ItemOutcome& item : report->items) {
        EXPECT_EQ(item.outcome, OutcomeKind::Cancelled);
        EXPECT_EQ(item.message, english_key("backend.shared.plan.itWasNotStarted"));
    }
    const auto finished = f.state.queue().snapshot(batch.batch_id).value();
    EXPECT_EQ(finished.state, BatchState::Finished);
    // The report returned to the caller and the one kept in the queue must agree. They are
    // compared through their JSON form.
    EXPECT_EQ(json::to_value(*finished.report), json::to_value(*report));
    // A cancelled run, too, has to close its entry in the work ledger.
    EXPECT_EQ(f.work->open_count(), 0u);
}

TEST(MediaStateStartBatch, RefusalsLeaveTheBatchAsItWas) {
    MediaFixture f;
    const auto batch = f.prepare(1);
    PassingExecutor executor;
    // The batch was queued at revision 1, so a start that names revision 2 is refused and must
    // leave it startable.
    const auto refused = f.state.start_batch(batch.batch_id, 2, executor);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, Code::PlanRefused);
    EXPECT_EQ(f.state.queue().snapshot(batch.batch_id)->state, BatchState::Prepared);
    EXPECT_THAT(f.state.start_batch(99, 1, executor), testing::HoldsError(error(Code::JobNotFound)));

    // The same batch runs once the revision is right. After that the refusal is JobFinished, so a
    // finished batch cannot be run twice.
    ASSERT_TRUE(f.state.start_batch(batch.batch_id, 1, executor).has_value());
    EXPECT_THAT(f.state.start_batch(batch.batch_id, 1, executor), testing::HoldsError(error(Code::JobFinished)));
    EXPECT_EQ(f.work->open_count(), 0u);
}

TEST(MediaStateStartBatch, ARunHoldsTheDiskWhileTheQueueStillAnswers) {
    MediaFixture f;
    const auto running = f.prepare(2);
    const auto waiting = f.prepare(1);
    BlockingExecutor blocking;
    // launch::async forces a second thread. A deferred run would not begin before get(), and the
    // wait below would not end.
    auto run = std::async(std::launch::async, [&] { return f.state.start_batch(running.batch_id, 1, blocking); });
    // From here on the first item is inside its stage, so the batch is running and holds the
    // drive. The checks below depend on this.
    blocking.wait_until_running();

    // Would hang if the queue's lock were held for the length of a run.
    EXPECT_EQ(f.state.queue().list()->size(), 2u);
    EXPECT_THAT(f.state.queue().discard(running.batch_id), testing::HoldsError(error(Code::JobRunning)));
    // A second start of the same batch would share the first run's temporary names.
    PassingExecutor passing;
    EXPECT_THAT(f.state.start_batch(running.batch_id, 1, passing), testing::HoldsError(error(Code::JobRunning)));
    // This batch has a plan of its own, so the only thing in its way is the drive, and the refusal
    // is WorkRefused instead of JobRunning.
    const auto other = f.state.start_batch(waiting.batch_id, 1, passing);
    ASSERT_FALSE(other.has_value());
    EXPECT_EQ(other.error().code, Code::WorkRefused);
    EXPECT_EQ(english(other.error().message()), english_key("backend.text.sharedWork.jaExisteOutraOperacao"));
    // The running batch holds the drive under the media app's own id.
    EXPECT_EQ(std::get<app_work::WorkError>(other.error().nested),
              (app_work::WorkError{app_work::WorkError::Code::DiskBusy,
                                   "com.zelvo.media/batch-" + std::to_string(running.batch_id)}));
    // Still prepared after the refusal, which is why the same batch can be started further down.
    EXPECT_EQ(f.state.queue().snapshot(waiting.batch_id)->state, BatchState::Prepared);

    // The request shows at once as stopping, but the state stays Running until the executor
    // returns and the run is wound up.
    const auto stopping = f.state.queue().request_stop(running.batch_id).value();
    EXPECT_TRUE(stopping.stopping);
    EXPECT_EQ(stopping.state, BatchState::Running);
    blocking.release();
    const auto report = run.get();
    ASSERT_TRUE(report.has_value());
    EXPECT_TRUE(report->cancelled);
    // The first item's stage succeeded after the stop was raised, and the item still ends as
    // cancelled. The second was not begun.
    EXPECT_EQ(report->items.at(0).outcome, OutcomeKind::Cancelled);
    EXPECT_EQ(report->items.at(1).outcome, OutcomeKind::Cancelled);
    EXPECT_EQ(f.state.queue().snapshot(running.batch_id)->state, BatchState::Finished);
    // The drive is free again.
    EXPECT_TRUE(f.state.start_batch(waiting.batch_id, 1, passing).has_value());
    EXPECT_EQ(f.work->open_count(), 0u);
}

TEST(MediaStateStartBatch, ARunRefusedAsAWholeGoesBackToPrepared) {
    MediaFixture f;
    const std::uint64_t plan = f.plan(1);
    // The batch has to share the plan that is applied below, so its id is passed in.
    const auto batch = f.prepare(1, plan);
    // The same plan already being applied elsewhere makes the plan store refuse the run.
    BlockingExecutor blocking;
    std::atomic<bool> no_stop{false};
    auto elsewhere = std::async(std::launch::async, [&] {
        // Goes straight to the plan store, without start_batch and its hold on the drive. The
        // refusal below therefore comes from the plan (PlanRefused) and not from a busy drive
        // (WorkRefused).
        return f.state.plans().run({plan, 1, app_work::AppId::Media}, f.data.path(), blocking, no_stop);
    });
    blocking.wait_until_running();
    PassingExecutor passing;
    const auto refused = f.state.start_batch(batch.batch_id, 1, passing);
    // Comes before the assertions: one that left the test early would otherwise leave the future's
    // destructor waiting for a blocked stage.
    blocking.release();
    ASSERT_TRUE(elsewhere.get().has_value());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, Code::PlanRefused);
    EXPECT_EQ(f.state.queue().snapshot(batch.batch_id)->state, BatchState::Prepared);
    // A batch still marked as running would refuse this with JobRunning.
    EXPECT_EQ(f.state.queue().discard(batch.batch_id)->state, BatchState::Discarded);
}

TEST(MediaStatePicking, FoldersOfThePickBecomeTheRoots) {
    MediaFixture f;
    std::vector<fs::path> one_folder;
    // Seventeen files in one folder are accepted, while seventeen folders are refused below: the
    // limit counts the folders, not the files.
    for (int i = 0; i < 17; ++i) {
        one_folder.push_back(f.data.path() / ("clip" + std::to_string(i) + ".mp4"));
        testing::write_text(one_folder.back(), "x");
    }
    const auto first = f.state.adopt_picked_files(one_folder);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->tokens.size(), 17u);
    EXPECT_EQ(first->labels.front(), "clip0.mp4");
    // Tokens lead back to the full paths in the order of the pick, though the labels show only
    // file names.
    EXPECT_THAT(f.state.resolve_file_tokens(first->tokens), testing::HoldsValue(one_folder));

    std::vector<fs::path> many_folders;
    for (int i = 0; i < 17; ++i) {
        fs::create_directories(f.data.path() / std::to_string(i));
        many_folders.push_back(f.data.path() / std::to_string(i) / "a.mp4");
        testing::write_text(many_folders.back(), "x");
    }
    const auto refused = f.state.adopt_picked_files(many_folders);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, Code::PickerRefused);
    EXPECT_EQ(std::get<PickerError>(refused.error().nested).code, PickerError::Code::TooManyFolders);

    // An accepted pick replaces the one before it and raises the revision, so the tokens of the
    // first pick no longer resolve.
    const auto second = f.state.adopt_picked_files({many_folders.front()});
    ASSERT_TRUE(second.has_value());
    EXPECT_GT(second->revision, first->revision);
    const auto stale = f.state.resolve_file_tokens(first->tokens);
    ASSERT_FALSE(stale.has_value());
    EXPECT_EQ(stale.error().code, Code::HandleRefused);
}

TEST(MediaStatePicking, TheOutputFolderChangesOnlyToAFolderThatExists) {
    MediaFixture f;
    // No choice yet is a value, an empty optional, and not an error.
    EXPECT_THAT(f.state.chosen_output_folder(), testing::HoldsValue(std::optional<fs::path>()));
    fs::create_directories(f.data.path() / "out");
    // Answers with the folder's display name, not with its path.
    EXPECT_THAT(f.state.set_output_folder(f.data.path() / "out"), testing::HoldsValue(std::string("out")));
    EXPECT_THAT(
        f.state.set_output_folder(f.data.path() / "gone"),
        testing::HoldsError(MediaError::of(Code::NotPossible, english_key("backend.media.main.chosenFolderNoLonger"))));
    // A relative path is refused by the picker's rules, with another code than an absolute path to
    // a folder that is gone.
    const auto relative = f.state.set_output_folder("out");
    ASSERT_FALSE(relative.has_value());
    EXPECT_EQ(relative.error().code, Code::PickerRefused);
    // Neither refusal may disturb the earlier choice.
    EXPECT_THAT(f.state.chosen_output_folder(), testing::HoldsValue(std::optional<fs::path>(f.data.path() / "out")));
    f.state.poison_output_folder_for_test();
    EXPECT_THAT(f.state.set_output_folder(f.data.path() / "out"), testing::HoldsError(error(Code::StateUnavailable)));
    EXPECT_THAT(f.state.chosen_output_folder(), testing::HoldsError(error(Code::StateUnavailable)));
}

// The chosen output folder is there again at the next start (a new state on the same data
// folder) while it is still a folder that may be chosen; a choice that cannot be stored is
// refused and the earlier one stays, for this run and the next.
TEST(MediaStatePicking, TheOutputFolderIsKeptForTheNextStart) {
    const fs::path odd = fs::path("Vídeos \xff\nexportados");  // not UTF-8, with a line break
    const struct {
        std::string name;
        fs::path chosen;
        // Runs between the two states and stands for what may happen to the folder or the record
        // while the program is closed.
        std::function<void(const fs::path& data, const fs::path& chosen)> meanwhile;
        bool kept;
    } cases[] = {
        {"a folder", "out", [](const fs::path&, const fs::path&) {}, true},
        {"a name that is no UTF-8", odd, [](const fs::path&, const fs::path&) {}, true},
        {"a folder gone before the start", "out", [](const fs::path&, const fs::path& chosen) { fs::remove(chosen); },
         false},
        {"a file now at its name", "out",
         [](const fs::path&, const fs::path& chosen) {
             // Something still exists under the name, but it is a file, so a check for mere
             // existence would not be enough.
             fs::remove(chosen);
             testing::write_text(chosen, "x");
         },
         false},
        {"a damaged record", "out",
         [](const fs::path& data, const fs::path&) {
             // The text breaks off inside a string and is no JSON. The next start has to go on
             // with no folder chosen.
             testing::write_text(data / "apps" / "media" / "output-folder.json",
                                 "{\"schemaVersion\":1,\"folderHex\":\"zz");
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Lives outside the inner block, so both states work on the same folder. The fixtures have
        // data folders of their own and lend only their work port.
        testing::TempDir data;
        const fs::path chosen = data.path() / c.chosen;
        fs::create_directories(chosen);
        {
            // The block ends the first state before anything is changed, so the next one can know
            // the folder only from the disk.
            MediaFixture f;
            MediaState first{data.path(), f.work, std::make_shared<platform::FakeEnvironment>()};
            ASSERT_TRUE(first.set_output_folder(chosen).has_value());
        }
        c.meanwhile(data.path(), chosen);
        MediaFixture f;
        MediaState next{data.path(), f.work, std::make_shared<platform::FakeEnvironment>()};
        // A choice that no longer holds comes back as an empty optional, not as an error.
        EXPECT_THAT(next.chosen_output_folder(), testing::HoldsValue(c.kept ? std::optional(chosen) : std::nullopt));
        EXPECT_THAT(next.output_folder_label(),
                    testing::HoldsValue(c.kept ? std::optional(path_display_name(chosen)) : std::nullopt));
    }
}

TEST(MediaStatePicking, AnOutputFolderThatCannotBeStoredIsRefusedAndTheEarlierOneStays) {
    MediaFixture f;
    fs::create_directories(f.data.path() / "first");
    fs::create_directories(f.data.path() / "second");
    ASSERT_TRUE(f.state.set_output_folder(f.data.path() / "first").has_value());
    {
        const faults::Scope faults;
        // Makes the next rename fail as if the disk were full, which is enough to stop the new
        // choice from being stored.
        faults::fail_next(faults::FsOp::Rename, ENOSPC);
        const auto refused = f.state.set_output_folder(f.data.path() / "second");
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().code, Code::NotPossible);
        EXPECT_THAT(render(refused.error().message()), ::testing::HasSubstr("the chosen folder could not be stored"));
    }
    // The live state must still answer with the first folder, so the choice in memory changes only
    // after a successful store.
    EXPECT_THAT(f.state.chosen_output_folder(), testing::HoldsValue(std::optional(f.data.path() / "first")));
    // A second state reads the record from the disk, which must still name the first folder.
    MediaState next{f.data.path(), f.work, std::make_shared<platform::FakeEnvironment>()};
    EXPECT_THAT(next.chosen_output_folder(), testing::HoldsValue(std::optional(f.data.path() / "first")));
}

}  // namespace
}  // namespace zelvo::apps::media
