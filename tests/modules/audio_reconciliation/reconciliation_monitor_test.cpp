// One monitoring run on the simulated machine, the test standing where the runtime stands.
#include "modules/audio_reconciliation/reconciliation_monitor.hpp"

#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.hpp"
#include "worker_fixture.hpp"

namespace zelvo::audio_reconciliation {
namespace {

using testing::Machine;
using testing::ReadCountingClock;
using testing::render_endpoint;
using testing::session_on;

// This is real time, not the test clock's. Each wait ends as soon as its condition holds, so only
// a run that goes wrong spends it all.
constexpr auto monitor_patience = std::chrono::seconds(10);

// A rule whose policy is applied and which sits on its target. A later pass that returns the same
// id as `OffTarget` is what the tests count as one transition.
RuleBinding on_target(std::string id) {
    return RuleBinding{std::move(id), 1, RuleState::PolicyApplied, RuleBindingStatus::OnTarget};
}

// The runtime's side of one run, and a scripted discovery that can be held.
class MonitorRun {
public:
    // Only a reference is kept, so the `Machine` must be declared before the run and outlive it.
    explicit MonitorRun(Machine& machine) : machine_(machine) {}
    // Also covers a test that an ASSERT leaves early. The order matters: a worker held inside
    // `discover()` can't end until it is released, so joining first would hang. The join must
    // finish before the members go, because the worker's callbacks use them through `this`.
    ~MonitorRun() {
        stop();
        release_discovery();
        if (thread_) (void)thread_->join();
    }

    // Wires three channels between test and monitor: wakes go in, the start report comes out, and
    // the go follows it. The test keeps one end of each and the monitor's thread owns the other.
    void start() {
        auto [wake_sender, wake_receiver] = make_channel<Wake>(1);
        auto [report_sender, report_receiver] = make_channel<bool>(0);
        auto [go_sender, go_receiver] = make_channel<Wake>(0);
        // Copied here, because the same sender is moved into the inputs below: test and monitor
        // each need one.
        wake_.emplace(wake_sender);
        report_.emplace(std::move(report_receiver));
        go_.emplace(std::move(go_sender));
        MonitorInputs inputs{std::move(wake_receiver),
                             std::move(wake_sender),
                             std::move(report_sender),
                             std::move(go_receiver),
                             stop_,
                             cell_,
                             [this](const AudioReconciliationSnapshot& s) {
                                 // Runs on whichever thread emits. Every state is kept, so a
                                 // short-lived one can still be found after later ones have
                                 // followed.
                                 const std::lock_guard lock(mutex_);
                                 events_.push_back(s);
                                 changed_.notify_all();
                             }};
        MonitorPorts ports{machine_.notifications, [this] { return discover(); }, clock};
        // The closure is `mutable` because the inputs are moved out of it; they can be used for
        // one run only.
        auto thread = start_reporting_thread("audio", "reconciliation", [in = std::move(inputs), ports]() mutable {
            return run_reconciliation_monitor(std::move(in), ports);
        });
        ASSERT_TRUE(thread.has_value());
        thread_.emplace(std::move(*thread));
    }
    // `Withheld` leaves the monitor waiting for its go until the limit. `GivenAfterAStop` raises
    // the stop flag first, so the flag is already set when the go arrives.
    enum class Go { Given, Withheld, GivenAfterAStop };
    // Takes the start report and, when it says started, gives the go.
    [[nodiscard]] std::optional<bool> hand_off(Go go = Go::Given) {
        // The report reads as "failed": false means started, true means it could not start. A
        // channel closed without a report gives nullopt, which differs from both, so comparing
        // with `false` also catches a monitor that ended silently.
        auto report = report_->receive();
        if (!report) return std::nullopt;
        if (go == Go::GivenAfterAStop) stop();
        // After a failed start no go is sent, since nobody would be waiting for it.
        if (!*report && go != Go::Withheld) {
            EXPECT_TRUE(go_->send(Wake{}).has_value());
        }
        return *report;
    }
    // Changes the shared state directly, as a long run would have left it.
    template <class Change>
    void preset(Change change) {
        // Nothing is emitted and nobody is woken; the change shows in the next state the monitor
        // emits. The cell exists from construction, so this works before `start()` too.
        if (auto cell = cell_->lock()) change(**cell);
    }
    // The result can be dropped: if the channel is full, a wake is already waiting and one is
    // enough.
    void wake_only() { (void)wake_->try_send(Wake{}); }
    void stop() {
        // The flag goes up before the wake, so a worker roused by that wake finds it set. In the
        // other order it could look, see no stop and go back to waiting.
        stop_->store(true);
        // `wake_` is empty when `start()` was never called, and the destructor still comes through
        // here.
        if (wake_) (void)wake_->try_send(Wake{});
    }
    // Whether the subscription's removal went unconfirmed.
    [[nodiscard]] bool join() {
        auto ended = thread_->join();
        // Emptied so that the destructor doesn't join a second time.
        thread_.reset();
        EXPECT_TRUE(ended.has_value());
        // A thread that ended with an error fails the test and also counts as unconfirmed.
        return ended.value_or(true);
    }

    // Waits for an emitted state that satisfies `done`.
    template <class Done>
    [[nodiscard]] std::optional<AudioReconciliationSnapshot> wait_for(Done done) {
        // Searches all states since the start, not just new ones, and returns the latest match.
        // `done` must therefore pick out one moment, such as `discoveries_succeeded == 2`; a
        // looser condition could be met by an old state. Gives nullopt when the patience runs out.
        std::unique_lock lock(mutex_);
        std::optional<AudioReconciliationSnapshot> found;
        changed_.wait_for(lock, monitor_patience, [&] {
            for (const auto& s : events_)
                if (done(s)) found = s;
            return found.has_value();
        });
        return found;
    }
    // Needs at least one emitted state. The tests call it after `join()`, when the monitor can no
    // longer add another.
    [[nodiscard]] AudioReconciliationSnapshot last_event() {
        const std::lock_guard lock(mutex_);
        return events_.back();
    }
    // Counts calls begun, including held and failing ones, unlike the snapshot's
    // `discoveries_succeeded`.
    [[nodiscard]] int discoveries() {
        const std::lock_guard lock(mutex_);
        return discoveries_;
    }

    // The discovery answers these; when held, it waits (counted as begun) until released.
    void answer(std::expected<DiscoveryPass, std::string> pass) {
        // A discovery that is being held returns this new answer too, because `discover()` reads
        // it only after its wait.
        const std::lock_guard lock(mutex_);
        answer_ = std::move(pass);
    }
    // To catch the baseline this must come before `start()`; a discovery already past its wait is
    // not affected.
    void hold_discovery() {
        const std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release_discovery() {
        {
            // Changed under the mutex so that a discovery between its check and its sleep can't
            // miss the release.
            const std::lock_guard lock(mutex_);
            held_ = false;
        }
        changed_.notify_all();
    }
    bool wait_for_discoveries(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, monitor_patience, [&] { return discoveries_ >= count; });
    }

    // Lets the worker see the machine's changes and ends its quiet period.
    void batch() {
        // The count is taken before the changes are delivered, so a different count shows that the
        // worker has read the clock since. Only then may the clock move: a quiet period that began
        // after the jump would start at the later time and, on a clock nobody else moves, not run
        // out.
        const std::uint64_t before = clock->reads();
        machine_.notifications->settle();
        (void)zelvo::testing::eventually([&] { return clock->reads() != before; }, monitor_patience);
        clock->advance_ms(debounce_ms);
    }

    std::shared_ptr<ReadCountingClock> clock = std::make_shared<ReadCountingClock>();

private:
    // Called on the monitor's thread. It counts and notifies before it waits, so
    // `wait_for_discoveries` sees a discovery that is still held. The wait gives the mutex back,
    // which lets the test set an answer or release it meanwhile.
    std::expected<DiscoveryPass, std::string> discover() {
        std::unique_lock lock(mutex_);
        ++discoveries_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !held_; });
        return answer_;
    }

    Machine& machine_;
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<SnapshotCell> cell_ = std::make_shared<SnapshotCell>();
    std::optional<Sender<Wake>> wake_;
    std::optional<Receiver<bool>> report_;
    std::optional<Sender<Wake>> go_;
    // The thread's result is the monitor's own return value: true when the subscription's removal
    // was not confirmed.
    std::optional<ReportingThread<bool>> thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<AudioReconciliationSnapshot> events_;
    // One rule on target; the 7 comes back as `last_discovery_revision`, so a test can tell this
    // pass from one that answers 8.
    std::expected<DiscoveryPass, std::string> answer_ = DiscoveryPass{{on_target("r1")}, 7, 1, 1};
    int discoveries_ = 0;
    bool held_ = false;
};

// The headset carries no session, so tests can remove it without touching "game" on the speakers.
void machine_with_speakers(Machine& machine) {
    machine.audio->add(render_endpoint("speakers"));
    machine.audio->add(render_endpoint("headset"));
    machine.audio->add_session(session_on("speakers", "game"));
}

TEST(ReconciliationMonitor, ABatchOfThreeKindsIsCountedOnceAndRecordsTheDiscovery) {
    Machine machine;
    machine_with_speakers(machine);
    MonitorRun run(machine);
    run.start();
    ASSERT_EQ(run.hand_off(), false);
    // The baseline must be over before the machine changes, or the changes could be taken in by it
    // instead of forming a batch.
    auto baseline = run.wait_for([](const auto& s) { return s.discoveries_succeeded == 1; });
    ASSERT_TRUE(baseline);
    EXPECT_EQ(baseline->rule_binding_state, RuleBindingState::Ready);
    EXPECT_EQ(baseline->rules_observed_on_target, 1u);
    // The first sight of a rule is not a transition; only a change against an earlier pass is.
    EXPECT_EQ(baseline->rule_transitions_applied, 0u);
    EXPECT_EQ(baseline->last_discovery_revision, 7u);
    EXPECT_EQ(baseline->blocker, "");

    // A plain wake without a change counts nothing and discovers nothing.
    run.wake_only();
    // Device state changed and removed (0, 2) and a session change (5), in one batch.
    run.answer(DiscoveryPass{{RuleBinding{"r1", 1, RuleState::PolicyApplied, RuleBindingStatus::OffTarget}}, 8, 1, 1});
    machine.audio->remove("headset");
    machine.notifications->raise_session_state_change("game");
    run.batch();
    auto batch = run.wait_for([](const auto& s) { return s.discoveries_succeeded == 2; });
    ASSERT_TRUE(batch);
    // One batch holds all three notifications: two from the removed headset and one from the
    // session, 2 + 1 = 3. The rule r1 went from on target to off target, which makes one
    // transition.
    EXPECT_EQ(batch->batches_consumed, 1u);
    EXPECT_EQ(batch->notifications_consumed, 3u);
    EXPECT_EQ(batch->rules_diverged, 1u);
    EXPECT_EQ(batch->rule_transitions_applied, 1u);
    EXPECT_EQ(batch->last_discovery_revision, 8u);
    // The baseline and the batch make two; the plain wake added none.
    EXPECT_EQ(run.discoveries(), 2);

    run.stop();
    EXPECT_FALSE(run.join());
    const AudioReconciliationSnapshot final = run.last_event();
    EXPECT_EQ(final.lifecycle_state, ReconciliationLifecycle::Stopped);
    EXPECT_EQ(final.source_state, ReconciliationSourceState::Inactive);
    EXPECT_FALSE(final.opted_in);
    EXPECT_EQ(final.terminal_error, std::nullopt);
    EXPECT_EQ(final.discoveries_succeeded, 2u);
    // The monitor has taken its endpoint subscription back by the time it has ended.
    EXPECT_EQ(machine.notifications->registrations().endpoint_clients, 0u);
}

TEST(ReconciliationMonitor, CountersStopAtTheLargestValue) {
    constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    Machine machine;
    machine_with_speakers(machine);
    MonitorRun run(machine);
    // Set before the run, so the baseline already adds to a full `discoveries_succeeded`. The
    // notifications start one below the top and the headset's removal adds two: top - 1 + 2 would
    // wrap to 0 in plain unsigned addition, while the counter has to stay at top.
    run.preset([](AudioReconciliationSnapshot& s) {
        s.discoveries_succeeded = top;
        s.batches_consumed = top;
        s.notifications_consumed = top - 1;
    });
    run.start();
    ASSERT_EQ(run.hand_off(), false);
    // Waits on `rules_loaded`, because the discovery counter is at its top from the start and
    // can't show that a pass has happened.
    ASSERT_TRUE(run.wait_for([](const auto& s) { return s.rules_loaded == 1; }));
    run.preset([](AudioReconciliationSnapshot& s) { s.rule_transitions_applied = top; });
    run.answer(DiscoveryPass{{RuleBinding{"r1", 1, RuleState::PolicyApplied, RuleBindingStatus::OffTarget}}, 8, 1, 1});
    machine.audio->remove("headset");
    run.batch();
    // `rules_diverged` marks the state after the batch, for the same reason.
    auto counted = run.wait_for([](const auto& s) { return s.rules_diverged == 1; });
    ASSERT_TRUE(counted);
    EXPECT_EQ(counted->discoveries_succeeded, top);
    EXPECT_EQ(counted->batches_consumed, top);
    EXPECT_EQ(counted->notifications_consumed, top);
    EXPECT_EQ(counted->rule_transitions_applied, top);
}

TEST(ReconciliationMonitor, ADegradedPassBlocksAndTheNextFullPassClearsIt) {
    Machine machine;
    machine_with_speakers(machine);
    MonitorRun run(machine);
    run.start();
    ASSERT_EQ(run.hand_off(), false);
    ASSERT_TRUE(run.wait_for([](const auto& s) { return s.discoveries_succeeded == 1; }));
    // 33 new sessions at once: one more than an endpoint's hand-off holds.
    for (int i = 0; i < 33; ++i) machine.audio->add_session(session_on("speakers", "s" + std::to_string(i)));
    run.batch();
    auto degraded = run.wait_for([](const auto& s) { return s.discoveries_succeeded == 2; });
    ASSERT_TRUE(degraded);
    EXPECT_EQ(degraded->rule_binding_state, RuleBindingState::Degraded);
    EXPECT_FALSE(degraded->baseline_complete);
    EXPECT_TRUE(degraded->source_session_coverage_degraded);
    EXPECT_EQ(degraded->blocker, texts::coverage_incomplete);
    // No session changes here. The notification only brings on another batch, and its pass can now
    // cover all sessions.
    machine.notifications->raise_endpoint_notification(4);
    run.batch();
    auto full = run.wait_for([](const auto& s) { return s.discoveries_succeeded == 3; });
    ASSERT_TRUE(full);
    EXPECT_EQ(full->rule_binding_state, RuleBindingState::Ready);
    EXPECT_TRUE(full->baseline_complete);
    EXPECT_FALSE(full->source_session_coverage_degraded);
    EXPECT_EQ(full->blocker, "");
}

TEST(ReconciliationMonitor, HowARunEnds) {
    // Each case sets at most one disturbance and gives the final state it must lead to.
    // `unconfirmed` is what `join()` returns, and `discoveries` is the number of successful
    // passes, which stays 0 when the baseline fails or is cut short.
    const struct {
        std::string_view name;
        std::string_view fault_label;  // a call of the machine that fails once
        bool rules_unreadable_at_baseline;
        bool rules_unreadable_in_batch;
        bool stop_during_baseline;
        bool stop_as_the_go_is_given;
        bool unconfirmed;
        ReconciliationLifecycle lifecycle;
        ReconciliationSourceState source;
        std::optional<std::string_view> terminal_error;
        std::uint64_t discoveries;
    } cases[] = {
        {"a stop", "", false, false, false, false, false, ReconciliationLifecycle::Stopped,
         ReconciliationSourceState::Inactive, std::nullopt, 1},
        {"unreadable rules at the baseline", "", true, false, false, false, false, ReconciliationLifecycle::Error,
         ReconciliationSourceState::Inactive, texts::discovery_failed, 0},
        {"unreadable rules after a batch", "", false, true, false, false, false, ReconciliationLifecycle::Error,
         ReconciliationSourceState::Inactive, texts::discovery_failed, 1},
        {"a stop during the baseline", "", false, false, true, false, false, ReconciliationLifecycle::Stopped,
         ReconciliationSourceState::Inactive, std::nullopt, 0},
        {"a removal the system refuses", "unregister the endpoint notification callback", false, false, false, false,
         true, ReconciliationLifecycle::Error, ReconciliationSourceState::Unknown, texts::removal_unconfirmed, 1},
        // The runtime has already said running: the stop is a stop, not a failed start.
        {"a stop as the go is given", "", false, false, false, true, false, ReconciliationLifecycle::Stopped,
         ReconciliationSourceState::Inactive, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Machine machine;
        machine_with_speakers(machine);
        MonitorRun run(machine);
        // Answer and hold are set before the start, since the baseline discovery may run as soon
        // as the go is given.
        if (c.rules_unreadable_at_baseline) run.answer(std::unexpected("rule store unreadable: denied"));
        if (c.stop_during_baseline) run.hold_discovery();
        run.start();
        ASSERT_EQ(run.hand_off(c.stop_as_the_go_is_given ? MonitorRun::Go::GivenAfterAStop : MonitorRun::Go::Given),
                  false);
        // The stop is raised while the discovery is under way and the release comes after it, so
        // the answer returns to a monitor already told to stop. That pass is not counted: the case
        // expects 0.
        if (c.stop_during_baseline) {
            ASSERT_TRUE(run.wait_for_discoveries(1));
            run.stop();
            run.release_discovery();
        } else if (!c.rules_unreadable_at_baseline && !c.stop_as_the_go_is_given) {
            ASSERT_TRUE(run.wait_for([](const auto& s) { return s.discoveries_succeeded == 1; }));
        }
        if (c.rules_unreadable_in_batch) {
            run.answer(std::unexpected("rule store unreadable: denied"));
            machine.notifications->raise_endpoint_notification(3);
            run.batch();
        }
        if (!c.fault_label.empty()) {
            // Armed only after the baseline, just before the stop, so that the failure meets the
            // removal of the subscription.
            machine.audio->fail_next_call({std::string(c.fault_label), "Access is denied.", 0x80070005});
        }
        // With unreadable rules the monitor ends by itself, and the join below must succeed
        // without a stop.
        if (!c.rules_unreadable_at_baseline && !c.rules_unreadable_in_batch) run.stop();
        EXPECT_EQ(run.join(), c.unconfirmed);
        const AudioReconciliationSnapshot final = run.last_event();
        EXPECT_EQ(final.lifecycle_state, c.lifecycle);
        EXPECT_EQ(final.source_state, c.source);
        EXPECT_EQ(final.terminal_error, c.terminal_error);
        EXPECT_FALSE(final.opted_in);
        EXPECT_FALSE(final.source_active);
        EXPECT_EQ(final.discoveries_succeeded, c.discoveries);
    }
}

TEST(ReconciliationMonitor, AStartThatCannotCompleteIsReportedAndUndone) {
    // The subscription fails: the runtime hears "failed" and the state says why.
    {
        Machine machine;
        machine.audio->fail_next_call({"register the endpoint notification callback", "Access is denied.", 0x80070005});
        MonitorRun run(machine);
        run.start();
        // True is the "failed" report, so `hand_off` sends no go and the thread ends unaided.
        EXPECT_EQ(run.hand_off(), true);
        EXPECT_FALSE(run.join());
        const AudioReconciliationSnapshot final = run.last_event();
        EXPECT_EQ(final.lifecycle_state, ReconciliationLifecycle::Error);
        EXPECT_EQ(final.source_state, ReconciliationSourceState::Inactive);
        EXPECT_EQ(final.terminal_error, texts::start_refused);
    }
    // No go within 5 s of the report: the subscription is removed again.
    Machine machine;
    machine_with_speakers(machine);
    MonitorRun run(machine);
    run.start();
    // The clock must not move until the monitor has read it, so that its wait for the go is
    // measured from the unmoved time.
    const std::uint64_t before = run.clock->reads();
    ASSERT_EQ(run.hand_off(MonitorRun::Go::Withheld), false);
    while (run.clock->reads() == before) std::this_thread::yield();
    // One millisecond short of the limit; the single step below then reaches it exactly.
    run.clock->advance_ms(go_limit_ms - 1);
    EXPECT_EQ(run.discoveries(), 0);
    run.clock->advance_ms(1);
    EXPECT_FALSE(run.join());
    const AudioReconciliationSnapshot final = run.last_event();
    EXPECT_EQ(final.lifecycle_state, ReconciliationLifecycle::Error);
    EXPECT_EQ(final.source_state, ReconciliationSourceState::Inactive);
    EXPECT_EQ(final.terminal_error, texts::start_unconfirmed);
    // The baseline needs the go, so without one not a single discovery begins.
    EXPECT_EQ(run.discoveries(), 0);
    EXPECT_EQ(machine.notifications->registrations().endpoint_clients, 0u);
}

}  // namespace
}  // namespace zelvo::audio_reconciliation
