// The files state: ids, roots, plans, closing, shutdown and poisoned locks.
#include "apps/files/files_state.hpp"

#include <future>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/sim/fake_environment.hpp"
#include "support/english_messages.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::files {
namespace {

using ::testing::ElementsAre;

// Drives a FilesState through its public calls, and through direct writes under its lock, over a
// temporary data folder. Most tests build a state with make_state(), plant roots, jobs or watches
// through lock(), then call the method under test and read the outcome back from the state or the
// planted objects. StubWatch stands in for a real folder watch and records the stop requests and
// waits that closing and shutdown hand to it. Time comes from a manual clock, except in the one
// test that has to block for real. The text below is what a call returns once a lock it needs is
// poisoned.
constexpr std::string_view internal_text = "The Zelvo internal state has become unavailable.";

// A watch that notes what it is asked. Its thread, when it has one, runs until released.
class StubWatch final : public FolderWatch {
public:
    explicit StubWatch(bool with_thread = false) {
        if (with_thread) thread_ = std::thread([this] { release_.get_future().wait(); });
        if (!with_thread) ended_.set_value();
    }
    // Joining here is required: destroying a std::thread that is still joinable ends the process.
    ~StubWatch() override { release(); }

    void request_stop() override { ++stop_requests; }
    void report_event_outcome(std::uint64_t event_id, std::expected<void, std::string> outcome) override {
        outcomes.emplace_back(event_id, std::move(outcome));
    }
    // Notes the time offered before deciding anything, so tests can check the budget even for a
    // watch that succeeds at once. After release() the thread is no longer joinable and this
    // returns success.
    std::expected<void, std::string> wait_for_thread(std::chrono::milliseconds left) override {
        waits.push_back(left);
        if (!thread_.joinable()) return {};
        if (ended_future_.wait_for(left) == std::future_status::ready) return {};
        return std::unexpected(std::string("the watch did not finish"));
    }
    // Can be called repeatedly: after the first join the thread is not joinable, so set_value(),
    // which throws on a second call, is not reached again. The promise must be fulfilled before
    // join(), or the join would wait forever.
    void release() {
        if (!thread_.joinable()) return;
        release_.set_value();
        thread_.join();
    }

    int stop_requests = 0;
    std::vector<std::pair<std::uint64_t, std::expected<void, std::string>>> outcomes;
    std::vector<std::chrono::milliseconds> waits;

private:
    std::promise<void> release_;
    std::promise<void> ended_;
    // Initialised from ended_, so it has to stay declared after it.
    std::shared_future<void> ended_future_ = ended_.get_future().share();
    std::thread thread_;
};

class FilesStateTest : public ::testing::Test {
protected:
    // Each call builds a fresh state over the same folder and clock, so a second call in one test
    // plays the part of the next run of the app.
    std::shared_ptr<FilesState> make_state() {
        return FilesState::create(data_folder.path(), nullptr, environment, clock);
    }

    testing::TempDir data_folder;
    std::shared_ptr<platform::FakeEnvironment> environment = std::make_shared<platform::FakeEnvironment>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1000);
};

TEST_F(FilesStateTest, IdsOfARunCountFromOneAndHistoryIdsContinueTheStoredOnes) {
    auto empty = make_state();
    EXPECT_EQ(empty->take_search_id(), 1U);
    EXPECT_EQ(empty->take_search_id(), 2U);
    EXPECT_EQ(empty->take_operation_id(), 1U);
    EXPECT_EQ(empty->take_watch_id(), 1U);
    EXPECT_EQ(empty->take_history_id(), 1U);

    // The records are written before the second state is created, since that state has to find
    // them. Only numeric ids inside objects count: 17 and 3 do, while the string "99" and the
    // array holding 40 are passed over. The highest is 17, so the next history id is 18.
    const RecordStore store = files_record_store(data_folder.path());
    ASSERT_THAT(
        store.save_collection("history", 0,
                              {json::Value::parse(R"({"id":17,"kind":"rename"})"), json::Value::parse(R"({"id":3})"),
                               json::Value::parse(R"({"id":"99"})"), json::Value::parse(R"([40])")}),
        testing::HasValue());
    auto next_run = make_state();
    EXPECT_EQ(next_run->take_history_id(), 18U);
    EXPECT_EQ(next_run->take_history_id(), 19U);
    // Search ids are not carried over: the earlier state had handed out 1 and 2, yet this one
    // starts at 1 again.
    EXPECT_EQ(next_run->take_search_id(), 1U);
}

TEST_F(FilesStateTest, TheStoreHoldsTheAppsFourCollectionsWithItsLimits) {
    auto state = make_state();
    EXPECT_THAT(state->store().collections(), ElementsAre("history", "tags", "rules", "savedSearches"));
    EXPECT_EQ(state->store().limits(), (StoreLimits{8'388'608, 20'000, 262'144}));
    EXPECT_EQ(state->store().root(), data_folder.path() / "apps" / "files");
}

TEST_F(FilesStateTest, RootsArePlansAreKeptAndWatchesFound) {
    auto state = make_state();
    // Before any choice, roots() is an error and not an empty list.
    EXPECT_THAT(state->roots(),
                testing::HoldsError(std::string("You have not yet selected folders for Zelvo Files to work with.")));
    // The guard returned by lock() is a temporary that ends with this statement, so the lock is
    // free again when roots() needs it.
    state->lock().value()->roots = std::vector<std::filesystem::path>{"/data/a", "/data/b"};
    EXPECT_THAT(state->roots(), testing::HoldsValue(std::vector<std::filesystem::path>{"/data/a", "/data/b"}));

    PlanStore plans;
    const auto item = [] { return std::vector{PlanItem::create(1, PlanAction::Recycle, "/data/a/x")}; };
    const std::uint64_t first = plans.insert(app_work::AppId::Files, item())->id;
    ASSERT_THAT(state->remember_plan(plans, first, RenamePlan{}), testing::HasValue());
    // Remembering a second kind under the same id replaces the first, so at(first) gives the
    // transfer and not the rename.
    ASSERT_THAT(state->remember_plan(plans, first, TransferPlan{.mode = TransferMode::Move}), testing::HasValue());
    EXPECT_EQ(state->lock().value()->plans.at(first), PlanKind(TransferPlan{.mode = TransferMode::Move}));
    // The kind of a plan the store no longer holds goes at the next preview.
    ASSERT_THAT(plans.remove(first), testing::HasValue());
    // The stale entry for first goes only when remember_plan() runs with a store that lacks it, so
    // the removal must come before this step. One entry, second, is then left.
    const std::uint64_t second = plans.insert(app_work::AppId::Files, item())->id;
    ASSERT_THAT(state->remember_plan(plans, second, RecyclePlan{}), testing::HasValue());
    EXPECT_EQ(state->lock().value()->plans.size(), 1U);
    EXPECT_TRUE(state->lock().value()->plans.contains(second));

    auto watch = std::make_shared<StubWatch>();
    state->lock().value()->watches.emplace(2, watch);
    EXPECT_EQ(state->find_watch(2), watch);
    EXPECT_EQ(state->find_watch(3), nullptr);
}

TEST_F(FilesStateTest, ClosingAsksEverythingToStopRefusesStartsAndCanBeRepeated) {
    auto state = make_state();
    auto search = std::make_shared<SearchJob>();
    auto operation = std::make_shared<OperationState>();
    auto watch = std::make_shared<StubWatch>();
    {
        // The block ends the guard's life before close() is called, which needs the same lock.
        auto data = state->lock().value();
        data->searches.emplace(1, search);
        data->operations.emplace(1, operation);
        data->watches.emplace(1, watch);
    }
    ASSERT_THAT(state->begin_start(StartKind::Search), testing::HasValue());

    ASSERT_THAT(state->close(), testing::HasValue());
    EXPECT_TRUE(search->cancel);
    EXPECT_TRUE(operation->cancel);
    EXPECT_EQ(watch->stop_requests, 1);
    EXPECT_THAT(state->stop_watcher(), testing::HasValue());  // the exit's name for closing
    // A repeated close asks the watch again instead of remembering that it already did, so a watch
    // must accept more than one stop request.
    EXPECT_EQ(watch->stop_requests, 2);

    // Closing asks for a stop but does not remove entries. This guard lives until the end of the
    // test, so the checks read through data and call no state method that would lock again.
    const auto data = state->lock().value();
    EXPECT_TRUE(data->closing);
    EXPECT_EQ(data->searches.size(), 1U);
    EXPECT_EQ(data->operations.size(), 1U);
    EXPECT_EQ(data->watches.size(), 1U);
}

TEST_F(FilesStateTest, StartsAfterClosingAreRefusedButBaseFoldersMayStillBeChosen) {
    auto state = make_state();
    ASSERT_THAT(state->close(), testing::HasValue());
    const std::pair<StartKind, std::string> refusals[] = {
        {StartKind::Operation, "Zelvo Files is closing and no longer accepts operations."},
        {StartKind::Search, "Zelvo Files is closing and no longer accepts searches."},
        {StartKind::Watch, "Zelvo Files is closing and no longer accepts new watches."},
    };
    for (const auto& [kind, text] : refusals) EXPECT_THAT(state->begin_start(kind), testing::HoldsError(text));
    // Choosing roots is the one kind of start tried here that closing leaves open.
    EXPECT_THAT(state->begin_start(StartKind::Roots), testing::HasValue());
}

TEST_F(FilesStateTest, ShutdownWithoutWatchesSucceedsAtOnce) {
    auto state = make_state();
    EXPECT_THAT(state->shutdown(std::chrono::milliseconds(0)), testing::HasValue());
    // shutdown() closes the state by itself; no earlier close() is needed for starts to be
    // refused.
    EXPECT_THAT(state->begin_start(StartKind::Search),
                testing::HoldsError(std::string("Zelvo Files is closing and no longer accepts searches.")));
}

TEST_F(FilesStateTest, AWatchThatOutlivesTheGraceFailsTheShutdownAndTheOthersGetTheTimeLeft) {
    // The stub blocks in real time on a future. A manual clock would not move meanwhile, and the
    // second watch would still be offered the full 50 ms.
    auto state = FilesState::create(data_folder.path(), nullptr, environment);  // the real monotonic clock
    auto stuck = std::make_shared<StubWatch>(/*with_thread=*/true);
    auto done = std::make_shared<StubWatch>();
    {
        auto data = state->lock().value();
        // The stuck watch takes the lower id so that it is waited for first and spends the grace
        // before the other one is reached.
        data->watches.emplace(1, stuck);
        data->watches.emplace(2, done);
    }
    EXPECT_THAT(state->shutdown(std::chrono::milliseconds(50)),
                testing::HoldsError(std::string("the watch did not finish")));
    EXPECT_EQ(stuck->stop_requests, 1);
    EXPECT_EQ(done->stop_requests, 1);
    ASSERT_EQ(stuck->waits.size(), 1U);
    // An upper bound and not an exact value, because some real time may pass between setting the
    // deadline and asking.
    EXPECT_LE(stuck->waits[0], std::chrono::milliseconds(50));
    // The failure of the first watch does not end the loop: the second is still asked, with zero
    // left, and the first error is what shutdown() returns.
    EXPECT_THAT(done->waits, ElementsAre(std::chrono::milliseconds(0)));
    stuck->release();
}

TEST_F(FilesStateTest, EachWatchIsAskedWithTheTimeLeftOfOneDeadline) {
    auto state = make_state();
    // Each wait moves the shared manual clock on by 1500 ms, which makes the time left at every
    // following watch exact.
    struct SlowWatch final : FolderWatch {
        explicit SlowWatch(ManualClock& manual_clock) : clock(manual_clock) {}
        void request_stop() override {}
        void report_event_outcome(std::uint64_t, std::expected<void, std::string>) override {}
        std::expected<void, std::string> wait_for_thread(std::chrono::milliseconds left) override {
            waits.push_back(left);
            clock.advance_ms(1500);
            return {};
        }
        ManualClock& clock;
        std::vector<std::chrono::milliseconds> waits;
    };
    std::vector<std::shared_ptr<SlowWatch>> watches;
    for (std::uint64_t id = 1; id <= 5; ++id) {
        watches.push_back(std::make_shared<SlowWatch>(*clock));
        state->lock().value()->watches.emplace(id, watches.back());
    }
    EXPECT_THAT(state->shutdown(std::chrono::seconds(5)), testing::HasValue());
    std::vector<std::chrono::milliseconds> left;
    for (const auto& watch : watches) left.insert(left.end(), watch->waits.begin(), watch->waits.end());
    using std::chrono::milliseconds;
    // Five seconds shrink by 1500 ms per watch: 5000, 3500, 2000, 500. The fifth would get -1000
    // and is given 0 instead. Shutdown still succeeds, since it fails on what a watch reports and
    // not on the deadline having passed.
    EXPECT_THAT(left, ElementsAre(milliseconds(5000), milliseconds(3500), milliseconds(2000), milliseconds(500),
                                  milliseconds(0)));
}

TEST_F(FilesStateTest, APoisonedStateLockFailsEveryCallThatNeedsIt) {
    auto state = make_state();
    auto watch = std::make_shared<StubWatch>();
    // Registered before the poisoning, because lock() gives no access afterwards.
    state->lock().value()->watches.emplace(1, watch);
    state->poison_state_lock_for_test();
    const std::string text(internal_text);
    EXPECT_THAT(state->lock(), testing::HoldsError(text));
    EXPECT_THAT(state->roots(), testing::HoldsError(text));
    EXPECT_THAT(state->remember_plan(PlanStore{}, 1, RecyclePlan{}), testing::HoldsError(text));
    EXPECT_THAT(state->begin_start(StartKind::Roots), testing::HoldsError(text));
    EXPECT_THAT(state->close(), testing::HoldsError(text));
    EXPECT_THAT(state->shutdown(std::chrono::seconds(1)), testing::HoldsError(text));
    // find_watch() returns a bare pointer and has no way to report the lock, so a poisoned state
    // looks the same as an unknown id, even though watch 1 is registered.
    EXPECT_EQ(state->find_watch(1), nullptr);
    // Both close() and shutdown() failed before reaching the watches, so no stop was requested.
    EXPECT_EQ(watch->stop_requests, 0);
}

TEST_F(FilesStateTest, APoisonedStartLockFailsStartsAndClosingButNotReads) {
    auto state = make_state();
    state->lock().value()->roots = std::vector<std::filesystem::path>{"/r"};
    // Starts and closing go through a second lock, separate from the one that guards the data, so
    // roots() and lock() keep working.
    state->poison_start_lock_for_test();
    const std::string text(internal_text);
    EXPECT_THAT(state->begin_start(StartKind::Roots), testing::HoldsError(text));
    EXPECT_THAT(state->close(), testing::HoldsError(text));
    EXPECT_THAT(state->roots(), testing::HasValue());
    // A close that cannot take the start lock leaves the closing flag untouched.
    EXPECT_FALSE(state->lock().value()->closing);
}

TEST_F(FilesStateTest, AnOperationWhoseLockIsPoisonedIsSkippedByClosing) {
    auto state = make_state();
    auto poisoned = std::make_shared<OperationState>();
    auto healthy = std::make_shared<OperationState>();
    // The poisoned lock belongs to this one operation's progress, not to the state, so closing can
    // pass over it, still cancel the next operation and report success.
    poisoned->progress.poison_for_test();
    {
        auto data = state->lock().value();
        data->operations.emplace(1, poisoned);
        data->operations.emplace(2, healthy);
    }
    EXPECT_THAT(state->close(), testing::HasValue());
    EXPECT_FALSE(poisoned->cancel);
    EXPECT_TRUE(healthy->cancel);
}

TEST_F(FilesStateTest, ChoosingRootsRenewsTheSelectionStopsWatchesAndIssuesOneHandlePerRoot) {
    auto state = make_state();
    HandleStore handles(clock);
    testing::TempDir a;
    testing::TempDir b;
    auto watch = std::make_shared<StubWatch>();
    state->lock().value()->watches.emplace(1, watch);

    // The folder b is given twice and out of order on purpose: the result is sorted and holds it
    // once, giving two tokens for three paths.
    const auto chosen = state->choose_roots(handles, {b.path(), a.path(), b.path()});
    ASSERT_TRUE(chosen.has_value());
    // Temporary folder names are not known beforehand, so the expected order is worked out here.
    const std::vector<std::filesystem::path> sorted =
        a.path() < b.path() ? std::vector{a.path(), b.path()} : std::vector{b.path(), a.path()};
    EXPECT_EQ(chosen->revision, 2U);
    ASSERT_EQ(chosen->tokens.size(), 2U);
    EXPECT_EQ(chosen->labels, (std::vector{sorted[0].filename().string(), sorted[1].filename().string()}));
    EXPECT_THAT(state->roots(), testing::HoldsValue(sorted));
    EXPECT_EQ(watch->stop_requests, 1);
    // Tokens follow the sorted order, not the order of the call, so tokens[0] belongs to
    // sorted[0].
    EXPECT_THAT(resolve_folder(handles, sorted, chosen->tokens[0]), testing::HoldsValue(sorted[0]));

    const auto children =
        state->issue_child_handles(handles, sorted[0], std::vector<std::string>{"x.txt", "y"}, HandleKind::File);
    ASSERT_TRUE(children.has_value());
    EXPECT_THAT(resolve_file(handles, sorted, (*children)[1]), testing::HoldsValue(sorted[0] / "y"));
    // One bad name fails the whole batch: "ok" gets no handle either, because ".." would lead out
    // of the root.
    EXPECT_THAT(state->issue_child_handles(handles, sorted[0], std::vector<std::string>{"ok", ".."}, HandleKind::File),
                testing::HoldsError(std::string("This folder is outside the authorized folders. Select it first.")));

    // The old list is still passed to the resolve calls below, so they fail because of the tokens
    // themselves and not because a root is missing from the list. A folder chosen again needs a
    // new token too.
    ASSERT_TRUE(state->choose_roots(handles, {a.path()}).has_value());
    EXPECT_FALSE(resolve_folder(handles, sorted, chosen->tokens[0]).has_value());  // tokens die with new roots
    EXPECT_FALSE(resolve_file(handles, sorted, (*children)[0]).has_value());
}

TEST_F(FilesStateTest, SeventeenRootsAreRefusedAndTheOldOnesStay) {
    auto state = make_state();
    HandleStore handles(clock);
    // Holding each folder by pointer keeps it in place while the vector grows, and keeps all 17
    // alive until the test ends.
    std::vector<std::unique_ptr<testing::TempDir>> folders;
    std::vector<std::filesystem::path> paths;
    for (int i = 0; i < 17; ++i) {
        folders.push_back(std::make_unique<testing::TempDir>());
        paths.push_back(folders.back()->path());
    }
    // An accepted choice comes first, so that there is something for the refusal to leave in
    // place.
    ASSERT_TRUE(state->choose_roots(handles, {paths[0]}).has_value());
    const auto refused = state->choose_roots(handles, paths);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(testing::english(refused.error()),
              testing::english_key("backend.shared.picker.thisAppWorksWith", {{"maximum", "16"}}));
    EXPECT_THAT(state->roots(), testing::HoldsValue(std::vector{paths[0]}));
    // The accepted choice brought the generation to 2; the refused one must not raise it to 3.
    EXPECT_THAT(handles.current_generation(app_work::AppId::Files), testing::HoldsValue(2U));
}

}  // namespace
}  // namespace zelvo::apps::files
