/*
 * Starts, stops and reaps one monitor thread and keeps a public state that tells how far that
 * went. Start hands the thread its channel ends, waits for its report, marks the state running and
 * then sends the go; stop raises a flag, wakes the thread and waits for its exit report. Both
 * first reap a run that has ended by itself. reap_monitor turns the exit report and the join into
 * an outcome, which absorb carries into a sticky refusal flag and the state. The runtime lock
 * guards the thread's handle, the snapshot lock the state shared with the thread.
 */
#include "modules/audio_reconciliation/reconciliation_runtime.hpp"

#include <utility>

#include "core/json_write.hpp"
#include "hub/app_handle.hpp"

namespace zelvo::audio_reconciliation {
namespace {

using Lifecycle = ReconciliationLifecycle;
using Source = ReconciliationSourceState;

// Leaves the counters alone, so the figures of the failed run stay readable beside the error.
void mark_failed_start(AudioReconciliationSnapshot& s, Source source, std::string_view why) {
    s.opted_in = false;
    s.source_active = false;
    s.source_state = source;
    s.lifecycle_state = Lifecycle::Error;
    s.terminal_error = std::string(why);
}
// Inactive, because no thread ran: exit_blocker then lets the exit through. The two helpers below
// use Unknown, which makes exit_blocker answer its blocker and shortcut_status say Active although
// opted_in is false.
void mark_spawn_failed(AudioReconciliationSnapshot& s) { mark_failed_start(s, Source::Inactive, texts::start_refused); }
void mark_start_refused(AudioReconciliationSnapshot& s) { mark_failed_start(s, Source::Unknown, texts::start_refused); }
void mark_ended_unexpectedly(AudioReconciliationSnapshot& s) {
    mark_failed_start(s, Source::Unknown, texts::ended_unexpectedly);
}
// A run that may still hold its subscription stays opted in.
void mark_unconfirmed(AudioReconciliationSnapshot& s, std::string_view why) {
    s.opted_in = true;
    s.source_active = false;
    s.source_state = Source::Unknown;
    s.lifecycle_state = Lifecycle::Error;
    s.terminal_error = std::string(why);
}
void mark_running(AudioReconciliationSnapshot& s) {
    s.opted_in = true;
    s.source_active = true;
    s.source_state = Source::Active;
    s.lifecycle_state = Lifecycle::Running;
    s.terminal_error = std::nullopt;
}
// Replaces the whole snapshot, so counters, baseline and terminal error of an earlier run do not
// carry over.
void reset_for_start(AudioReconciliationSnapshot& s) {
    s = AudioReconciliationSnapshot{};
    s.opted_in = true;
    s.source_state = Source::Starting;
    s.lifecycle_state = Lifecycle::Starting;
}
// Only a source known to be active can be called stopping: Active becomes Stopping, Starting
// becomes Unknown. After a start that timed out the state is Unknown with Error, and both survive
// a stop request.
void mark_stop_requested(AudioReconciliationSnapshot& s) {
    s.source_state = s.source_state == Source::Active ? Source::Stopping : Source::Unknown;
    if (s.lifecycle_state != Lifecycle::Error) s.lifecycle_state = Lifecycle::Stopping;
}

ReconciliationSource shortcut_source(Source source) {
    switch (source) {
        case Source::Inactive: return ReconciliationSource::Inactive;
        case Source::Starting: return ReconciliationSource::Starting;
        case Source::Active: return ReconciliationSource::Active;
        case Source::Stopping: return ReconciliationSource::Stopping;
        case Source::Unknown: return ReconciliationSource::Unknown;
    }
    // Reached only by a value outside the enumerators; without a default case the compiler can
    // warn about an unmapped one.
    return ReconciliationSource::Unknown;
}

}  // namespace

StateEmitter emitter_for(const hub::AppHandle& app) {
    // Captures the handle by value because the monitor thread keeps a copy of the emitter. An
    // exception let out here would pass through change_snapshot while it holds the snapshot lock.
    return [app](const AudioReconciliationSnapshot& snapshot) {
        try {
            app.emit(reconciliation_event, json::to_value(snapshot));
        } catch (...) {  // NOLINT(bugprone-empty-catch): a page that cannot be told changes nothing here
        }
    };
}

AudioReconciliationRuntime::AudioReconciliationRuntime(ReconciliationSetup setup)
    : ledger_(std::move(setup.ledger)), monitor_(std::move(setup.monitor)), clock_(std::move(setup.clock)) {}

template <class Change>
std::optional<AudioReconciliationSnapshot> AudioReconciliationRuntime::update(Change change,
                                                                              const StateEmitter* emit) const {
    return change_snapshot(*snapshot_, std::move(change), emit);
}

// Answers reaped = false, with the handle untouched, when no monitor is held or its report has not
// come in time. A wait of 0 puts the deadline at the present moment, so the call only polls.
ReapOutcome AudioReconciliationRuntime::reap_monitor(Control& control, std::uint64_t wait_ms) const {
    if (!control.handle) return {};
    auto report = control.handle->exit_report.receive_until(*clock_, clock_->now_ms() + wait_ms);
    // Disconnected means the sender went away without reporting, so the thread can be joined. A
    // timeout must not get as far as the join, which has no limit and would block with the runtime
    // lock held.
    if (!report && report.error() != ReceiveError::Disconnected) return {};
    MonitorHandle handle = std::move(*control.handle);
    control.handle.reset();
    const bool abnormal = !handle.thread.join().has_value();
    ReapOutcome outcome{true, true, abnormal};  // a thread that ended without a report
    if (report) {
        // The thread can still fail after a good report: {false, false} with a failed join gives
        // true for both fields.
        outcome.stop_unconfirmed = report->subscription_unconfirmed || abnormal;
        outcome.ended_abnormally = report->ended_abnormally || abnormal;
    }
    if (outcome.stop_unconfirmed) {
        // The run may still hold its subscription: its ledger entry stays for the process's life.
        if (control.retained) (void)std::move(*control.retained).finish();
        control.retained.emplace(std::move(handle.guard));
    }
    return outcome;
}

void AudioReconciliationRuntime::absorb(Control& control, const ReapOutcome& outcome, const StateEmitter* emit) const {
    if (!outcome.reaped) return;
    // Nothing sets this flag back to false, so one unconfirmed removal makes start refuse from
    // then on.
    control.stop_unconfirmed = control.stop_unconfirmed || outcome.stop_unconfirmed;
    // After an ordinary end the state is left as the monitor wrote it; only an abnormal end
    // overwrites it.
    if (outcome.ended_abnormally) (void)update(mark_ended_unexpectedly, emit);
}

std::expected<AudioReconciliationSnapshot, std::string> AudioReconciliationRuntime::read_snapshot() const {
    auto cell = snapshot_->lock();
    if (!cell) return std::unexpected(texts::said(texts::snapshot_unavailable));
    return **cell;
}

std::expected<AudioReconciliationSnapshot, std::string> AudioReconciliationRuntime::start(const StateEmitter& emit) {
    auto locked = control_.lock();
    if (!locked) return std::unexpected(texts::said(texts::owner_unavailable));
    Control& control = **locked;
    // Must come before the two checks below: it clears the handle of a run that has already ended,
    // which would otherwise pass for a live one, and counts an unconfirmed removal against this
    // start.
    absorb(control, reap_monitor(control, 0), &emit);
    if (control.stop_unconfirmed) return std::unexpected(texts::said(texts::removal_unconfirmed));
    if (control.handle) return read_snapshot();  // never a second monitor

    (void)update(reset_for_start, &emit);
    auto guard =
        ledger_->begin(active_work::ActiveWorkModule::ZelvoAudio, active_work::ActiveWorkKind::AudioRoutingMonitor);
    if (!guard) {
        (void)update(mark_spawn_failed, &emit);
        return std::unexpected(texts::said(texts::start_refused) + " " + guard.error().text());
    }

    // Shared ownership lets the flag outlive this runtime if the destructor has to detach the
    // thread.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto [wake_sender, wake_receiver] = make_channel<Wake>(1);
    auto [report_sender, report_receiver] = make_channel<bool>(0);
    auto [go_sender, go_receiver] = make_channel<Wake>(0);
    // Room for one report, so the thread can leave it and end even when nobody is waiting.
    auto [exit_sender, exit_receiver] = make_channel<MonitorExitReport>(1);
    MonitorInputs inputs{
        std::move(wake_receiver), wake_sender, std::move(report_sender), std::move(go_receiver), stop, snapshot_, emit};
    auto thread =
        start_reporting_thread("audio", "reconciliation",
                               [monitor = monitor_, in = std::move(inputs), exit = std::move(exit_sender)]() mutable {
                                   // If the monitor throws, the send is skipped and reap_monitor
                                   // meets a disconnected channel instead of a report.
                                   const bool unconfirmed = monitor(std::move(in));
                                   (void)exit.try_send(MonitorExitReport{unconfirmed, false});
                               });
    if (!thread) {
        (void)update(mark_spawn_failed, &emit);
        return std::unexpected(texts::said(texts::start_refused));
    }
    // Stored before the wait for the start report, so the failure paths below can reap the thread
    // or leave it for a later call.
    control.handle.emplace(
        MonitorHandle{std::move(wake_sender), std::move(exit_receiver), stop, std::move(*thread), std::move(*guard)});

    auto report = report_receiver.receive_until(*clock_, clock_->now_ms() + start_report_limit_ms);
    // The report says whether the start failed, so false is the good answer. True and a
    // disconnected channel both fall through to the last block.
    if (report && !*report) {
        // Written before the go, so it cannot overwrite what the monitor records once released. It
        // is not emitted yet, because the go may still fail.
        auto running = update(mark_running, nullptr);
        if (!running) return std::unexpected(texts::said(texts::snapshot_unavailable));
        if (go_sender.send(Wake{})) {
            emit(*running);
            return *running;
        }
        stop->store(true);
        (void)control.handle->wake.try_send(Wake{});
        (void)reap_monitor(control, stop_limit_ms);
        (void)update(mark_start_refused, &emit);
        return std::unexpected(texts::said(texts::start_refused));
    }
    if (!report && report.error() == ReceiveError::Timeout) {
        // The handle stays: a later operation reaps the monitor when it ends.
        report_receiver.reset();
        // With both rendezvous ends gone, a monitor that is merely late can neither deliver its
        // report nor receive a go.
        go_sender.reset();
        stop->store(true);
        (void)control.handle->wake.try_send(Wake{});
        (void)update([](AudioReconciliationSnapshot& s) { mark_unconfirmed(s, texts::start_unconfirmed); }, &emit);
        return std::unexpected(texts::said(texts::start_unconfirmed));
    }
    // The source could not start, or the monitor ended without a report.
    const ReapOutcome reaped = reap_monitor(control, stop_limit_ms);
    if (!reaped.reaped) {
        (void)update([](AudioReconciliationSnapshot& s) { mark_unconfirmed(s, texts::start_unconfirmed); }, &emit);
    } else {
        // A run that reported its failure and ended cleanly has written its own final state, so
        // this adds nothing to it.
        absorb(control, reaped, &emit);
    }
    return std::unexpected(texts::said(texts::start_refused));
}

std::expected<AudioReconciliationSnapshot, std::string> AudioReconciliationRuntime::stop(const StateEmitter& emit) {
    auto locked = control_.lock();
    if (!locked) return std::unexpected(texts::said(texts::owner_unavailable));
    Control& control = **locked;
    // A run that is already over is taken in here and never shown as stopping.
    const ReapOutcome ended = reap_monitor(control, 0);
    if (ended.reaped) {
        absorb(control, ended, &emit);
    } else if (control.handle) {
        (void)update(mark_stop_requested, &emit);
        // The flag goes up before the wake, so a monitor roused by it finds the flag set.
        control.handle->stop->store(true);
        (void)control.handle->wake.try_send(Wake{});  // a full channel already holds a wake
        const ReapOutcome reaped = reap_monitor(control, stop_limit_ms);
        if (!reaped.reaped) {
            (void)update([](AudioReconciliationSnapshot& s) { mark_unconfirmed(s, texts::stop_unconfirmed); }, &emit);
        } else {
            absorb(control, reaped, &emit);
        }
    }
    // An unconfirmed stop still answers a state, not an error, so callers must look at its fields.
    // With no monitor held, stop just returns the current state.
    return read_snapshot();
}

std::expected<AudioReconciliationSnapshot, std::string> AudioReconciliationRuntime::snapshot() const {
    {
        // The scope ends before read_snapshot, so the copy is made without the runtime lock.
        // Taking that lock means waiting while a start or stop holds it.
        auto locked = control_.lock();
        if (!locked) return std::unexpected(texts::said(texts::owner_unavailable));
        const ReapOutcome ended = reap_monitor(**locked, 0);
        if (ended.reaped) (*locked)->stop_unconfirmed = (*locked)->stop_unconfirmed || ended.stop_unconfirmed;
    }
    return read_snapshot();
}

std::optional<std::string> AudioReconciliationRuntime::exit_blocker(const StateEmitter& emit) {
    auto stopped = stop(emit);
    if (!stopped) return std::move(stopped).error();
    // All three fields must agree: an Error state with an Inactive source and no opt-in does not
    // block the exit, while an Unknown source does.
    if (stopped->opted_in || stopped->source_active || stopped->source_state != Source::Inactive)
        return texts::said(texts::stop_unconfirmed);
    return std::nullopt;
}

std::optional<ReconciliationPhase> AudioReconciliationRuntime::shortcut_status() const {
    auto state = snapshot();
    if (!state) return std::nullopt;
    const Lifecycle lifecycle = state->lifecycle_state;
    const bool in_motion =
        lifecycle == Lifecycle::Starting || lifecycle == Lifecycle::Running || lifecycle == Lifecycle::Stopping;
    // An error can still count as active: mark_unconfirmed leaves opted_in set and the source
    // Unknown, giving Active, while mark_spawn_failed gives Inactive.
    const bool active = in_motion || state->source_state == Source::Unknown || state->opted_in;
    if (!active) return ReconciliationPhase::Inactive;
    return lifecycle == Lifecycle::Stopping ? ReconciliationPhase::Stopping : ReconciliationPhase::Active;
}

std::expected<ReconciliationState, std::string> AudioReconciliationRuntime::stop_for_shortcut(
    const hub::AppHandle& app) {
    auto stopped = stop(emitter_for(app));
    if (!stopped) return std::unexpected(std::move(stopped).error());
    return ReconciliationState{stopped->opted_in, stopped->source_active, shortcut_source(stopped->source_state)};
}

std::optional<std::string> AudioReconciliationRuntime::exit_readiness(const hub::AppHandle& app) {
    return exit_blocker(emitter_for(app));
}

AudioReconciliationRuntime::~AudioReconciliationRuntime() {
    auto locked = control_.lock();
    if (!locked || !(*locked)->handle) return;
    Control& control = **locked;
    control.handle->stop->store(true);
    (void)control.handle->wake.try_send(Wake{});
    const ReapOutcome reaped = reap_monitor(control, teardown_limit_ms);
    if (!reaped.reaped) {
        // The thread can outlive this object: it holds its own copy of the monitor body and shares
        // ownership of the snapshot and the stop flag.
        control.handle->thread.detach();
        control.handle.reset();
        (void)update([](AudioReconciliationSnapshot& s) { mark_unconfirmed(s, texts::stop_unconfirmed); }, nullptr);
        return;
    }
    // No emitter at teardown: the outcome is recorded without telling the pages.
    absorb(control, reaped, nullptr);
}

}  // namespace zelvo::audio_reconciliation
