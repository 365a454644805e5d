/*
 * Carries one monitoring run from its start to its teardown: it starts the notification worker,
 * confirms the start with the runtime, makes a baseline discovery, then makes another for each
 * batch of changes the worker announces. NotificationSource owns the worker thread and the signal
 * shared with it, while the snapshot is where results and the final state are published. The stop
 * flag is read around the blocking steps, and once the worker has started each way out stops it
 * before the final state is written. The run answers true only when removal of the subscriptions
 * could not be confirmed.
 */
#include "modules/audio_reconciliation/reconciliation_monitor.hpp"

#include <bit>
#include <optional>
#include <utility>

#include "core/saturating.hpp"
#include "core/threads.hpp"

namespace zelvo::audio_reconciliation {
namespace {

using WorkerThread = ReportingThread<std::expected<void, AudioWorkerError>>;

// The monitor's side of the notification worker.
class NotificationSource {
public:
    // The first signal has no senders; it lets signal() and the clearing in start() work before a
    // worker exists.
    explicit NotificationSource(const MonitorPorts& ports)
        : ports_(ports), signal_(std::make_shared<AudioChangeSignal>(std::nullopt, std::nullopt)) {}
    NotificationSource(const NotificationSource&) = delete;
    NotificationSource& operator=(const NotificationSource&) = delete;
    ~NotificationSource() { (void)stop(); }

    // Starts the worker and waits, without a limit, for its start report. The monitor's wake
    // sender moves into the new signal, its only holder.
    [[nodiscard]] bool start(Sender<Wake> monitor_wake) {
        if (started_) return true;
        deactivate();
        auto [wake_sender, wake_receiver] = make_channel<Wake>(1);
        auto [report_sender, report_receiver] = make_channel<WorkerStartReport>(1);
        auto stop = std::make_shared<std::atomic<bool>>(false);
        // The wake sender is copied into the signal for the callbacks, and the original is kept so
        // that stop() can wake the worker.
        signal_ = std::make_shared<AudioChangeSignal>(wake_sender, std::move(monitor_wake));
        auto worker = start_reporting_thread(
            "core-audio", "notifications",
            [in = NotificationWorkerInputs{stop, std::move(wake_receiver), std::move(report_sender), signal_,
                                           ports_.notifications, ports_.clock}]() mutable {
                return run_audio_notification_worker(std::move(in));
            });
        if (!worker) return false;
        auto report = report_receiver.receive();
        // A channel that closed without a report and a reported failure are treated alike: the
        // thread is joined and the source stays unstarted.
        if (!report || !*report) {
            (void)worker->join();
            deactivate();
            return false;
        }
        worker_.emplace(std::move(*worker));
        worker_wake_.emplace(std::move(wake_sender));
        worker_stop_ = std::move(stop);
        started_ = true;
        return true;
    }

    // Stops the worker once and joins it without a limit: whether every subscription was
    // removed. Later calls answer the first result.
    [[nodiscard]] bool stop() {
        if (stop_result_) return *stop_result_;
        // Preset to true: a source that never started has no subscriptions, so their removal
        // counts as confirmed.
        stop_result_ = true;
        if (!started_) return true;
        signal_->active = false;
        // Set before the wake, because the worker reads the flag when it wakes. If the wake
        // channel is full, the wake already in it does the job.
        worker_stop_->store(true);
        (void)worker_wake_->try_send(Wake{});
        auto ended = worker_->join();
        worker_.reset();
        // Confirmed only if the thread ended normally and the worker's own teardown returned no
        // error.
        stop_result_ = ended.has_value() && ended->has_value();
        // Cleared after the join, since the worker could still merge bits into the signal until it
        // ended.
        signal_->pending_kinds = 0;
        signal_->accumulated_kinds = 0;
        return *stop_result_;
    }

    [[nodiscard]] bool running() const { return started_ && !stop_result_; }
    [[nodiscard]] AudioChangeSignal& signal() const { return *signal_; }

private:
    void deactivate() {
        signal_->active = false;
        signal_->pending_kinds = 0;
        signal_->accumulated_kinds = 0;
    }

    // A reference, so the ports must outlive this source and its worker.
    const MonitorPorts& ports_;
    std::shared_ptr<AudioChangeSignal> signal_;
    std::optional<WorkerThread> worker_;
    std::optional<Sender<Wake>> worker_wake_;
    std::shared_ptr<std::atomic<bool>> worker_stop_;
    bool started_ = false;
    std::optional<bool> stop_result_;
};

template <class Change>
void update_snapshot(const MonitorInputs& in, Change change) {
    (void)change_snapshot(*in.snapshot, std::move(change), &in.emit);
}

void record_discovery(const MonitorInputs& in, const DiscoveryPass& pass, const RuleBindingCounts& counts,
                      bool degraded, bool baseline) {
    update_snapshot(in, [&](AudioReconciliationSnapshot& s) {
        s.discoveries_succeeded = saturating_add(s.discoveries_succeeded, 1);
        s.last_discovery_revision = pass.revision;
        s.last_endpoint_count = pass.endpoint_count;
        s.last_application_count = pass.application_count;
        // A degraded pass still records its counts; this field, the two states and the blocker
        // mark them as incomplete. The next pass with full coverage clears them all.
        s.baseline_complete = !degraded;
        s.source_session_coverage_degraded = degraded;
        s.rule_binding_state = degraded ? RuleBindingState::Degraded : RuleBindingState::Ready;
        s.rules_loaded = counts.rules_loaded;
        s.rules_bound = counts.rules_bound;
        s.rules_pending_application = counts.rules_pending_application;
        s.rules_pending_endpoint = counts.rules_pending_endpoint;
        s.rules_observed_on_target = counts.rules_observed_on_target;
        s.rules_diverged = counts.rules_diverged;
        s.rule_transitions_applied = saturating_add(s.rule_transitions_applied, counts.transitions);
        s.blocker = degraded ? std::string(texts::coverage_incomplete) : std::string();
        // Comes after the addition above and overrides it, so the total counts only transitions
        // seen after the baseline.
        if (baseline) s.rule_transitions_applied = 0;
    });
}

void finish_snapshot(const MonitorInputs& in, const std::optional<std::string_view>& terminal_error, bool unconfirmed) {
    update_snapshot(in, [&](AudioReconciliationSnapshot& s) {
        s.opted_in = false;
        s.source_active = false;
        // Independent of the error: a run that failed but removed its subscriptions ends as Error
        // with an Inactive source. Unknown is kept for a removal that was not confirmed.
        s.source_state = unconfirmed ? ReconciliationSourceState::Unknown : ReconciliationSourceState::Inactive;
        s.lifecycle_state = terminal_error ? ReconciliationLifecycle::Error : ReconciliationLifecycle::Stopped;
        s.terminal_error = terminal_error ? std::optional<std::string>(*terminal_error) : std::nullopt;
    });
}

// The kinds 0 to 5 among the bits; higher bits are not kinds.
std::uint64_t kinds_in(std::uint32_t mask) { return static_cast<std::uint64_t>(std::popcount(mask & 0x3Fu)); }

// One discovery and the tracker's counts: the terminal error when it failed, none when stopping.
struct PassOutcome {
    // False with no error means that a stop cut the pass short.
    bool recorded = false;
    std::optional<std::string_view> error;
};

PassOutcome discovery_pass(const MonitorInputs& in, const MonitorPorts& ports, RuleBindingTracker& tracker,
                           bool degraded, bool baseline) {
    auto stopping = [&] { return in.stop->load(); };
    auto failed = [&]() -> PassOutcome {
        // A failure during a stop is not an error; otherwise an ordinary stop would end with the
        // lifecycle at Error.
        if (stopping()) return {};
        return {false, texts::discovery_failed};
    };
    auto pass = ports.discover();
    if (!pass) return failed();
    if (stopping()) return {};
    auto counts = tracker.update(pass->bindings, !baseline);
    if (!counts) return failed();
    // A stop seen here leaves the snapshot as it was, although the tracker has already been
    // updated; the tracker ends with the run.
    if (stopping()) return {};
    record_discovery(in, *pass, *counts, degraded, baseline);
    return {true, std::nullopt};
}

}  // namespace

bool run_reconciliation_monitor(MonitorInputs in, const MonitorPorts& ports) {
    auto stopping = [&] { return in.stop->load(); };
    NotificationSource source(ports);
    if (!source.start(std::move(in.worker_wake_sender))) {
        // The final state is written before the report, so whoever waits for the report can
        // already read the refusal.
        finish_snapshot(in, texts::start_refused, false);
        (void)in.start_report.send(true);
        return false;
    }

    // The go is awaited for go_limit_ms from the report, so the limit is fixed before it is sent.
    // Once the go is taken the start is confirmed: a stop asked for from then on ends the run as
    // an ordinary stop, however soon it comes.
    const std::uint64_t go_deadline_ms = ports.clock->now_ms() + go_limit_ms;
    // Evaluated left to right: a stop already requested sends no report, and the go is awaited
    // only if the report was delivered.
    const bool handed_off = !stopping() && in.start_report.send(false).has_value() &&
                            in.go.receive_until(*ports.clock, go_deadline_ms).has_value();
    if (!handed_off) {
        in.stop->store(true);
        const bool unconfirmed = !source.stop();
        // A stop that arrives before the go also ends here, so it is recorded as an Error and not
        // as an ordinary stop.
        update_snapshot(in, [&](AudioReconciliationSnapshot& s) {
            s.lifecycle_state = ReconciliationLifecycle::Error;
            s.opted_in = false;
            s.source_active = false;
            s.source_state = unconfirmed ? ReconciliationSourceState::Unknown : ReconciliationSourceState::Inactive;
            s.terminal_error = std::string(unconfirmed ? texts::removal_unconfirmed : texts::start_unconfirmed);
        });
        return unconfirmed;
    }

    RuleBindingTracker tracker;
    std::optional<std::string_view> terminal_error;
    if (!stopping()) {
        // The flag can already be set, because the worker may have made passes while the go was
        // awaited. Bits gathered in that time stay in the signal and lead to a further pass.
        terminal_error =
            discovery_pass(in, ports, tracker, source.signal().coverage_degraded.exchange(false), /*baseline=*/true)
                .error;
    }
    while (!terminal_error && !stopping()) {
        if (!in.wake.receive()) {
            terminal_error = texts::ended_unexpectedly;
            break;
        }
        if (stopping()) break;
        if (!source.running()) continue;
        // Counts kinds, not events: 0x21 gives 2, and ten session changes in one batch give 1.
        const std::uint64_t kinds = kinds_in(source.signal().accumulated_kinds.exchange(0));
        // Taken, not only read: a batch whose passes all succeeded has full coverage again.
        const bool degraded = source.signal().coverage_degraded.exchange(false);
        // One turn may take the bits of several worker passes, so a later wake can find none left.
        if (kinds == 0) continue;
        if (stopping()) break;
        // Counted now, emitted with the pass's record.
        if (auto cell = in.snapshot->lock()) {
            (*cell)->batches_consumed = saturating_add((*cell)->batches_consumed, 1);
            (*cell)->notifications_consumed = saturating_add((*cell)->notifications_consumed, kinds);
        }
        if (stopping()) break;
        // The snapshot's lock ended with the block above, so discovery runs without it and
        // record_discovery can take it again.
        terminal_error = discovery_pass(in, ports, tracker, degraded, /*baseline=*/false).error;
    }

    const bool unconfirmed = !source.stop();
    // Replaces an earlier error such as a failed discovery, so the snapshot names the unconfirmed
    // removal instead.
    if (unconfirmed) terminal_error = texts::removal_unconfirmed;
    finish_snapshot(in, terminal_error, unconfirmed);
    return unconfirmed;
}

}  // namespace zelvo::audio_reconciliation
