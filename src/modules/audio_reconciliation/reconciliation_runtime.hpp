#pragma once
// The audio reconciliation runtime: the one managed state of the opt-in, read-only watch of
// the stored audio rules against the live machine. It holds the public state, starts and
// stops the monitor thread under strict limits (5 s for a start report, 5 s for a stop, 2 s at
// teardown), registers each run as active work, and serves the commands, the shell's quick
// action and the exit.
//
// Its central rule: a monitor whose start or stop the system did not confirm in time is never
// replaced by a second one, and after an unconfirmed stop every start is refused for the life
// of the process; that run's active-work entry stays registered meanwhile. Lock order: the
// runtime lock, then the snapshot lock; the monitor takes only the latter.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/channel.hpp"
#include "core/clock.hpp"
#include "core/poisonable.hpp"
#include "core/threads.hpp"
#include "modules/audio_reconciliation/reconciliation_monitor.hpp"
#include "modules/audio_reconciliation/reconciliation_shortcuts.hpp"
#include "modules/audio_reconciliation/reconciliation_snapshot.hpp"
#include "services/active_work/active_work.hpp"

namespace zelvo::audio_reconciliation {

// Sent once by the monitor thread as it ends.
struct MonitorExitReport {
    bool subscription_unconfirmed = false;
    bool ended_abnormally = false;
};

struct ReapOutcome {
    bool reaped = false;
    bool stop_unconfirmed = false;
    bool ended_abnormally = false;
};

// One monitoring run: whether its subscription's removal went unconfirmed.
using MonitorBody = std::function<bool(MonitorInputs)>;

struct ReconciliationSetup {
    std::shared_ptr<active_work::ActiveWorkLedger> ledger;
    MonitorBody monitor;
    std::shared_ptr<const Clock> clock = std::make_shared<MonotonicClock>();
};

inline constexpr std::uint64_t start_report_limit_ms = 5000;
inline constexpr std::uint64_t stop_limit_ms = 5000;
inline constexpr std::uint64_t teardown_limit_ms = 2000;

class AudioReconciliationRuntime final : public ReconciliationShortcuts {
public:
    explicit AudioReconciliationRuntime(ReconciliationSetup setup);
    // Stops a monitor still held, waiting at most 2 s; one that does not end is abandoned.
    ~AudioReconciliationRuntime() override;
    AudioReconciliationRuntime(const AudioReconciliationRuntime&) = delete;
    AudioReconciliationRuntime& operator=(const AudioReconciliationRuntime&) = delete;

    // Each answers the state, or a fixed text; none throws. Start and stop block for up to
    // their limits and hold the runtime lock meanwhile.
    [[nodiscard]] std::expected<AudioReconciliationSnapshot, std::string> start(const StateEmitter& emit);
    [[nodiscard]] std::expected<AudioReconciliationSnapshot, std::string> stop(const StateEmitter& emit);
    // Reaps a monitor that has ended, then copies the state.
    [[nodiscard]] std::expected<AudioReconciliationSnapshot, std::string> snapshot() const;
    [[nodiscard]] std::expected<AudioReconciliationSnapshot, std::string> read_snapshot() const;
    // Stops the run: none when ready to exit, else the blocker or the failure text.
    [[nodiscard]] std::optional<std::string> exit_blocker(const StateEmitter& emit);

    // The shell snapshot's and the exit's view.
    [[nodiscard]] std::optional<ReconciliationPhase> shortcut_status() const override;
    [[nodiscard]] std::expected<ReconciliationState, std::string> stop_for_shortcut(const hub::AppHandle& app) override;
    [[nodiscard]] std::optional<std::string> exit_readiness(const hub::AppHandle& app);

    // Test hooks: a runtime lock or a snapshot lock whose holder failed.
    void poison_runtime_lock_for_test() { control_.poison_for_test(); }
    void poison_snapshot_lock_for_test() { snapshot_->poison_for_test(); }

private:
    struct MonitorHandle {
        Sender<Wake> wake;
        Receiver<MonitorExitReport> exit_report;
        std::shared_ptr<std::atomic<bool>> stop;
        ReportingThread<void> thread;
        active_work::ActiveWorkGuard guard;
    };
    struct Control {
        std::optional<MonitorHandle> handle;
        std::optional<active_work::ActiveWorkGuard> retained;  // a run whose end went unconfirmed or abnormal
        bool stop_unconfirmed = false;
    };

    // Waits up to `wait_ms` for the held monitor's exit report; called with the runtime lock.
    [[nodiscard]] ReapOutcome reap_monitor(Control& control, std::uint64_t wait_ms) const;
    void absorb(Control& control, const ReapOutcome& outcome, const StateEmitter* emit) const;
    // Changes the state under its lock and emits a copy (when `emit` is given); nothing when
    // the lock is poisoned.
    template <class Change>
    std::optional<AudioReconciliationSnapshot> update(Change change, const StateEmitter* emit) const;

    std::shared_ptr<active_work::ActiveWorkLedger> ledger_;
    MonitorBody monitor_;
    std::shared_ptr<const Clock> clock_;
    std::shared_ptr<SnapshotCell> snapshot_ = std::make_shared<SnapshotCell>();
    mutable Poisonable<Control> control_;
};

// Sends the state to every page of `app`; failures are ignored.
[[nodiscard]] StateEmitter emitter_for(const hub::AppHandle& app);

}  // namespace zelvo::audio_reconciliation
