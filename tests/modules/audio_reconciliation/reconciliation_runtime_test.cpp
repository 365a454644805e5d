// The runtime's rules for starting, stopping and reaping monitors, with scripted monitors on a
// clock the test moves.
#include "modules/audio_reconciliation/reconciliation_runtime.hpp"

#include <future>
#include <limits>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "services/i18n/i18n.hpp"

#include "support/test_support.hpp"
#include "worker_fixture.hpp"

namespace zelvo::audio_reconciliation {
namespace {

using testing::ReadCountingClock;
using Lifecycle = ReconciliationLifecycle;
using Source = ReconciliationSourceState;

// Real time, which bounds the test itself. The runtime's own limits run on the test's clock and
// pass only when that is moved.
constexpr auto runtime_patience = std::chrono::seconds(10);

// A gate a scripted monitor waits at until the test opens it.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened_cv;
    // Never goes back to false, so a monitor that arrives after the opening passes straight
    // through.
    bool opened = false;
    void open() {
        {
            // Set under the mutex; otherwise a waiter could check the flag, miss the notification
            // and sleep on.
            const std::lock_guard lock(mutex);
            opened = true;
        }
        opened_cv.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex);
        opened_cv.wait(lock, [&] { return opened; });
    }
};

// How the monitor answers a start: it reports that it runs, reports that it failed, or says
// nothing until the gate opens.
enum class Starts { Reporting, Failing, Silent };
// How it behaves once told to stop. `Late` waits at the gate before a clean end; `Throwing` leaves
// by an exception without writing a final state.
enum class Ends { Clean, Unconfirmed, Throwing, Late };

struct Script {
    Starts starts = Starts::Reporting;
    Ends ends = Ends::Clean;
};

// Writes the final state a monitor leaves in the shared cell and emits it. An unconfirmed removal
// ends as `Error` with an unknown source, a clean one as `Stopped` with no error text.
void finish(const MonitorInputs& in, bool unconfirmed) {
    AudioReconciliationSnapshot copy;
    if (auto cell = in.snapshot->lock()) {
        (*cell)->opted_in = false;
        (*cell)->source_active = false;
        (*cell)->source_state = unconfirmed ? Source::Unknown : Source::Inactive;
        (*cell)->lifecycle_state = unconfirmed ? Lifecycle::Error : Lifecycle::Stopped;
        (*cell)->terminal_error = unconfirmed ? std::optional<std::string>(texts::removal_unconfirmed) : std::nullopt;
        // Copied while the cell is locked and emitted after it is released, so the emitter never
        // runs under the snapshot's lock.
        copy = **cell;
    }
    in.emit(copy);
}

// Owns a runtime whose monitors are the scripted `body()`. The runtime is the last member because
// its setup uses the ledger and clock above it, and because its monitors reach the other members
// through `this`.
struct Harness {
    std::shared_ptr<ReadCountingClock> clock = std::make_shared<ReadCountingClock>();
    std::shared_ptr<active_work::ActiveWorkLedger> ledger = active_work::ActiveWorkLedger::create();
    Script script;
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    std::shared_ptr<std::atomic<int>> runs = std::make_shared<std::atomic<int>>(0);
    std::vector<AudioReconciliationSnapshot> events;
    std::mutex events_mutex;
    StateEmitter emit = [this](const AudioReconciliationSnapshot& s) {
        const std::lock_guard lock(events_mutex);
        events.push_back(s);
    };
    std::unique_ptr<AudioReconciliationRuntime> runtime = std::make_unique<AudioReconciliationRuntime>(
        ReconciliationSetup{ledger, [this](MonitorInputs in) { return body(std::move(in)); }, clock});

    // The gate opens first, or a monitor waiting at it could not end. The runtime then goes while
    // the script, events and mutex that monitors use still exist.
    ~Harness() {
        gate->open();
        runtime.reset();
    }

    // Stands in for the monitor on its thread. The return value follows the real one: true means
    // the subscription's removal was not confirmed.
    bool body(MonitorInputs in) {
        ++*runs;
        // A copy, so a test can set the script for the next run without changing how this one
        // ends.
        const Script now = script;
        if (now.starts == Starts::Silent) {
            gate->wait();
            finish(in, false);
            return false;
        }
        // The final state is written before the report, so it is already in place when the runtime
        // hears of the failure.
        if (now.starts == Starts::Failing) {
            finish(in, false);
            (void)in.start_report.send(true);
            return false;
        }
        // Without a go, or with nobody left to take the report, it ends at once and writes no
        // state.
        if (!in.start_report.send(false) || !in.go.receive()) return false;
        // A wake without the stop flag just goes round again; a closed wake channel ends the loop
        // as a stop would.
        while (!in.stop->load())
            if (!in.wake.receive()) break;
        if (now.ends == Ends::Late) gate->wait();
        // Neither `finish` nor the return is reached, so the error text the test expects has to
        // come from the runtime.
        if (now.ends == Ends::Throwing) throw std::runtime_error("the monitor failed");
        finish(in, now.ends == Ends::Unconfirmed);
        return now.ends == Ends::Unconfirmed;
    }

    // Runs `operation` while the test keeps moving the clock past the runtime's limit, so
    // every wait it makes runs out.
    template <class Operation>
    auto past_the_limit(Operation operation, std::uint64_t limit_ms) {
        // The operation blocks on a clock that only the test moves, so it needs a thread of its
        // own. Every 10 ms of real time the clock jumps a whole limit, which also covers an
        // operation that waits several times or begins its wait late.
        auto pending = std::async(std::launch::async, operation);
        const auto deadline = std::chrono::steady_clock::now() + runtime_patience;
        while (pending.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready &&
               std::chrono::steady_clock::now() < deadline)
            clock->advance_ms(limit_ms);
        // Gives an operation that used up the deadline a second chance to finish before its result
        // is taken, since `get()` would block for as long as it runs.
        EXPECT_EQ(pending.wait_for(runtime_patience), std::future_status::ready);
        return pending.get();
    }

    [[nodiscard]] std::size_t ledger_entries() const { return ledger->snapshot()->entries.size(); }
};

TEST(ReconciliationRuntime, AStartedRunIsHeldOnceAndACleanStopRemovesItsEntry) {
    Harness h;
    auto fresh = h.runtime->snapshot();
    ASSERT_TRUE(fresh);
    EXPECT_EQ(*fresh, AudioReconciliationSnapshot{});
    // Compares the whole state with the one read before, not just the lifecycle.
    EXPECT_EQ(h.runtime->stop(h.emit), fresh);  // nothing held: nothing changes
    EXPECT_EQ(h.runtime->exit_blocker(h.emit), std::nullopt);
    EXPECT_EQ(h.runtime->shortcut_status(), ReconciliationPhase::Inactive);

    auto started = h.runtime->start(h.emit);
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(started->lifecycle_state, Lifecycle::Running);
    EXPECT_TRUE(started->source_active);
    EXPECT_EQ(h.ledger_entries(), 1u);
    EXPECT_EQ(h.ledger->snapshot()->entries[0].kind, active_work::ActiveWorkKind::AudioRoutingMonitor);
    EXPECT_EQ(h.ledger->snapshot()->entries[0].owner.module(), active_work::ActiveWorkModule::ZelvoAudio);
    EXPECT_EQ(h.runtime->shortcut_status(), ReconciliationPhase::Active);
    // Equal states and a run count of 1 together show that no second monitor was begun.
    EXPECT_EQ(h.runtime->start(h.emit), started);  // a second start returns the state
    EXPECT_EQ(*h.runs, 1);

    auto stopped = h.runtime->stop(h.emit);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->lifecycle_state, Lifecycle::Stopped);
    EXPECT_EQ(h.ledger_entries(), 0u);
    EXPECT_EQ(h.runtime->shortcut_status(), ReconciliationPhase::Inactive);
    EXPECT_EQ(h.runtime->exit_blocker(h.emit), std::nullopt);
    // The emitted states: starting, running, stopping (the monitor's own end comes between).
    std::vector<Lifecycle> seen;
    for (const auto& s : h.events) seen.push_back(s.lifecycle_state);
    // The list opens with `Starting`, so the stop and the exit question put to the idle runtime
    // above emitted nothing.
    EXPECT_EQ(seen, (std::vector{Lifecycle::Starting, Lifecycle::Running, Lifecycle::Stopping, Lifecycle::Stopped}));
}

TEST(ReconciliationRuntime, ScriptedMonitors) {
    const struct {
        std::string_view name;
        Script script;
        // start: its error text, or none when it starts
        std::optional<std::string_view> start_error;
        // stop after a start that succeeded: the lifecycle it answers
        std::optional<Lifecycle> stopped;
        std::optional<std::string_view> terminal_error;
        bool later_start_refused;  // with the unconfirmed removal text
        // Counted after the stop, or after the failed start. An entry stays in the ledger when the
        // runtime can't tell that the subscription is gone.
        std::size_t ledger_entries_after;
        std::optional<std::string_view> exit_blocker;
    } cases[] = {
        {"clean", {}, std::nullopt, Lifecycle::Stopped, std::nullopt, false, 0, std::nullopt},
        {"source refused",
         {Starts::Failing, Ends::Clean},
         texts::start_refused,
         std::nullopt,
         std::nullopt,
         false,
         0,
         std::nullopt},
        {"removal unconfirmed",
         {Starts::Reporting, Ends::Unconfirmed},
         std::nullopt,
         Lifecycle::Error,
         texts::removal_unconfirmed,
         true,
         1,
         texts::stop_unconfirmed},
        {"an exception in the monitor",
         {Starts::Reporting, Ends::Throwing},
         std::nullopt,
         Lifecycle::Error,
         texts::ended_unexpectedly,
         true,
         1,
         texts::stop_unconfirmed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.script = c.script;
        auto started = h.runtime->start(h.emit);
        if (c.start_error) {
            EXPECT_EQ(started, std::unexpected(std::string(*c.start_error)));
        } else {
            ASSERT_TRUE(started);
            auto stopped = h.runtime->stop(h.emit);
            ASSERT_TRUE(stopped);
            EXPECT_EQ(stopped->lifecycle_state, c.stopped);
            EXPECT_EQ(stopped->terminal_error, c.terminal_error);
        }
        EXPECT_EQ(h.ledger_entries(), c.ledger_entries_after);
        // The next monitor would be a clean one, so a refusal can only come from what the earlier
        // run left behind.
        h.script = {};
        auto again = h.runtime->start(h.emit);
        if (c.later_start_refused) {
            EXPECT_EQ(again, std::unexpected(std::string(texts::removal_unconfirmed)));
            // Asked twice because the refusal must last; the first one doesn't use it up.
            EXPECT_EQ(h.runtime->start(h.emit), std::unexpected(std::string(texts::removal_unconfirmed)));
            EXPECT_EQ(h.ledger_entries(), 1u);  // the retained entry of the unconfirmed run
            EXPECT_EQ(h.runtime->exit_blocker(h.emit), c.exit_blocker);
        } else {
            EXPECT_TRUE(again.has_value());
            // This run is still going. The exit question itself stops it, which is why nothing
            // blocks and the ledger is empty on the next line.
            EXPECT_EQ(h.runtime->exit_blocker(h.emit), std::nullopt);
            EXPECT_EQ(h.ledger_entries(), 0u);
        }
    }
}

TEST(ReconciliationRuntime, AStartReportThatNeverComesKeepsTheHandleUntilTheMonitorEnds) {
    Harness h;
    h.script.starts = Starts::Silent;
    // The monitor waits at the gate without reporting, so the start gives up only because the
    // clock is pushed past its limit.
    auto started = h.past_the_limit([&] { return h.runtime->start(h.emit); }, start_report_limit_ms);
    EXPECT_EQ(started, std::unexpected(std::string(texts::start_unconfirmed)));
    auto held = h.runtime->snapshot();
    ASSERT_TRUE(held);
    EXPECT_EQ(held->lifecycle_state, Lifecycle::Error);
    // Still opted in, with an unknown source: the monitor may yet be running, so its handle is
    // kept and the phase below stays `Active`.
    EXPECT_TRUE(held->opted_in);
    EXPECT_EQ(held->source_state, Source::Unknown);
    // Answers with the held state rather than an error, although that state is `Error`.
    EXPECT_EQ(h.runtime->start(h.emit), held);  // never a second monitor
    // The start may give up before the monitor's thread has begun: it begins all the same.
    EXPECT_TRUE(zelvo::testing::eventually([&] { return *h.runs == 1; }));
    EXPECT_EQ(h.runtime->shortcut_status(), ReconciliationPhase::Active);

    h.gate->open();  // the monitor ends after all, cleanly
    h.script = {};
    // The first calls may still find the old monitor held and return its state. Once it has ended
    // and been reaped, a call starts the second run, which the count of 2 shows.
    const auto again = zelvo::testing::read_until([&] { return h.runtime->start(h.emit); },
                                                  [&](const auto&) { return *h.runs >= 2; }, runtime_patience);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->lifecycle_state, Lifecycle::Running);
}

TEST(ReconciliationRuntime, AStopNotConfirmedInTimeIsReapedLater) {
    Harness h;
    h.script.ends = Ends::Late;
    ASSERT_TRUE(h.runtime->start(h.emit));
    // The monitor has its stop but waits at the gate, so the limit runs out and the handle is
    // kept.
    auto stopped = h.past_the_limit([&] { return h.runtime->stop(h.emit); }, stop_limit_ms);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->lifecycle_state, Lifecycle::Error);
    EXPECT_TRUE(stopped->opted_in);
    EXPECT_EQ(stopped->source_state, Source::Unknown);
    EXPECT_EQ(stopped->terminal_error, texts::stop_unconfirmed);
    // The exit asks for a stop again, which again is not confirmed in time.
    EXPECT_EQ(h.past_the_limit([&] { return h.runtime->exit_blocker(h.emit); }, stop_limit_ms),
              texts::stop_unconfirmed);
    // The second stop adds no entry and removes none while the monitor is still out.
    EXPECT_EQ(h.ledger_entries(), 1u);

    h.gate->open();  // it ends on its own and writes its final state
    // Reading the state reaps the monitor once it has reported its end.
    const auto later = zelvo::testing::read_until([&] { return h.runtime->snapshot(); },
                                                  [&](const auto& read) { return !read || h.ledger_entries() == 0; },
                                                  runtime_patience);
    ASSERT_TRUE(later);
    // The monitor's own clean end replaces the `Error` written when the stop timed out.
    EXPECT_EQ(later->lifecycle_state, Lifecycle::Stopped);
    EXPECT_EQ(h.ledger_entries(), 0u);
    // A late end that was confirmed leaves no lasting refusal, unlike an unconfirmed removal.
    EXPECT_TRUE(h.runtime->start(h.emit).has_value());
}

TEST(ReconciliationRuntime, PoisonedLocksAnswerTheirTexts) {
    {
        Harness h;
        h.runtime->poison_runtime_lock_for_test();
        const std::string owner(texts::owner_unavailable);
        EXPECT_EQ(h.runtime->start(h.emit), std::unexpected(owner));
        EXPECT_EQ(h.runtime->stop(h.emit), std::unexpected(owner));
        EXPECT_EQ(h.runtime->snapshot(), std::unexpected(owner));
        // The exit is blocked, not let through, when the runtime can't look at what it holds.
        EXPECT_EQ(h.runtime->exit_blocker(h.emit), owner);
        // No phase at all, which is different from `Inactive`: the state can't be known.
        EXPECT_EQ(h.runtime->shortcut_status(), std::nullopt);
        // The start was refused before any monitor ran.
        EXPECT_EQ(*h.runs, 0);
    }
    Harness h;
    h.runtime->poison_snapshot_lock_for_test();
    EXPECT_EQ(h.runtime->start(h.emit), std::unexpected(std::string(texts::snapshot_unavailable)));
    EXPECT_EQ(h.runtime->snapshot(), std::unexpected(std::string(texts::snapshot_unavailable)));
    EXPECT_TRUE(h.events.empty());  // no update was made, so none was emitted
}

TEST(ReconciliationTexts, EveryLocaleHoldsTheKeysAndPortugueseIsTheStoredText) {
    const std::pair<std::string_view, std::string_view> texts_by_key[] = {
        {"aAssociacaoNativaDas", texts::association_after_start},
        {"aDescobertaActualTerminou", texts::coverage_incomplete},
        {"aMonitorizacaoAutomaticaParou", texts::discovery_failed},
        {"aMonitorizacaoAutomaticaParou2", texts::removal_unconfirmed},
        {"aMonitorizacaoAutomaticaTerminou", texts::ended_unexpectedly},
        {"oWindowsNaoConfirmou", texts::start_unconfirmed},
        {"oWindowsNaoConfirmou2", texts::stop_unconfirmed},
        {"oWindowsNaoPermitiu", texts::start_refused},
    };
    const auto catalogue = nlohmann::json::parse(i18n::embedded_catalogue());
    // Without a lower bound the loop over the locales would pass on an empty catalogue.
    ASSERT_GE(catalogue.size(), 20u);
    for (const auto& [name, text] : texts_by_key) {
        const std::string key = "backend.text.audioReconciliationRuntime." + std::string(name);
        SCOPED_TRACE(key);
        for (const auto& [locale, entries] : catalogue.items()) EXPECT_TRUE(entries.contains(key)) << locale;
        // Exact equality, because the constants in the code are the pt-PT sentences; changing one
        // means changing the other.
        EXPECT_EQ(catalogue["pt-PT"][key], text);
    }
}

// The refusals and the exit's blocker are read by the person, in the active locale; the
// snapshot keeps the Portuguese sentence it stores.
TEST(ReconciliationRuntime, RefusalsAndTheExitBlockerSpeakTheActiveLocale) {
    const auto catalogue = nlohmann::json::parse(i18n::embedded_catalogue());
    const auto german = [&](std::string_view name) {
        return catalogue["de-DE"]["backend.text.audioReconciliationRuntime." + std::string(name)].get<std::string>();
    };
    // The locale outlives this test, and others compare with the Portuguese texts. A destructor
    // puts it back even when an ASSERT returns early, and, being declared before the harnesses, it
    // runs after they are gone.
    struct Restore {
        ~Restore() { EXPECT_TRUE(i18n::set_locale("pt-PT")); }
    } restore;
    ASSERT_TRUE(i18n::set_locale("de-DE"));

    Harness refused;
    refused.script.starts = Starts::Failing;
    EXPECT_EQ(refused.runtime->start(refused.emit), std::unexpected(german("oWindowsNaoPermitiu")));

    Harness unconfirmed;
    unconfirmed.script.ends = Ends::Unconfirmed;
    ASSERT_TRUE(unconfirmed.runtime->start(unconfirmed.emit));
    const auto stopped = unconfirmed.runtime->stop(unconfirmed.emit);
    ASSERT_TRUE(stopped);
    // The same reason in two languages: the stored state holds the Portuguese constant, while the
    // refusal two lines on is the German entry for that text.
    EXPECT_EQ(stopped->terminal_error, texts::removal_unconfirmed);
    unconfirmed.script = {};
    EXPECT_EQ(unconfirmed.runtime->start(unconfirmed.emit), std::unexpected(german("aMonitorizacaoAutomaticaParou2")));
    EXPECT_EQ(unconfirmed.runtime->exit_blocker(unconfirmed.emit), german("oWindowsNaoConfirmou2"));
}

}  // namespace
}  // namespace zelvo::audio_reconciliation
