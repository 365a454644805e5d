#pragma once
// The schedule worker of the backup state: one thread, "zelvo-backup-scheduler", that exists
// only while a plan has an enabled schedule and an authorisation that is not revoked. It ticks
// when it starts and then after every 30 seconds of waiting on its stop channel, looking the
// backup state up through the application handle at each wake, and runs the due copies on its
// own thread one after another.
//
// Locks: the control lock is held by start_worker and stop for their whole run, so starting and
// stopping never interleave; it is taken before the scheduler lock. The scheduler lock and the
// backup state's lock are never held together: sync asks the state first, then starts or
// stops, and the worker records a tick only after the tick released the state lock.
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "apps/backup/backup_error.hpp"
#include "apps/backup/schedule.hpp"
#include "core/channel.hpp"
#include "core/clock.hpp"
#include "core/poisonable.hpp"
#include "core/threads.hpp"
#include "hub/app_handle.hpp"

namespace zelvo::apps::backup {

class BackupState;

// The wait between two ticks of the worker.
inline constexpr std::uint64_t scheduler_period_ms = 30'000;
// The fault point a test fails to play a thread that cannot be created.
inline constexpr std::string_view scheduler_thread_fault = "backup scheduler thread";

class BackupScheduler {
public:
    // `wait_clock` times the worker's 30-second waits; a test hands a ManualClock and moves it.
    // The backup state shuts it down and stops its worker when it is dropped.
    explicit BackupScheduler(std::shared_ptr<const Clock> wait_clock);
    BackupScheduler(const BackupScheduler&) = delete;
    BackupScheduler& operator=(const BackupScheduler&) = delete;

    // Keeps the application handle and starts the worker when a plan is scheduled. Never fails:
    // a failure becomes lastFailure. Nothing happens after shutdown.
    void attach(const hub::AppHandle& app);
    // Starts the worker when `state` has a scheduled plan, stops it otherwise; a failure is
    // also kept as lastFailure.
    [[nodiscard]] std::expected<void, BackupError> sync(BackupState& state);
    // A worker for the attached application; nothing after shutdown or before attach, nothing
    // new while one is present (even one whose thread ended). SchedulerNotStarted when the
    // thread cannot be created.
    [[nodiscard]] std::expected<void, BackupError> start_worker();
    // Takes the worker out, tells it to stop and waits for its thread (a copy in progress ends
    // first). SchedulerNotStopped when the thread ended by an escaped exception.
    [[nodiscard]] std::expected<void, BackupError> stop();
    // From now on no worker starts: the handle is dropped and a present worker told to stop;
    // it stays in place so that a later stop waits for it.
    [[nodiscard]] std::expected<void, BackupError> shutdown();

    void set_last_failure(std::optional<std::string> text);
    // The worker's text after one of its ticks (failure_after_tick).
    void record_tick(const std::expected<std::vector<ScheduledRun>, BackupError>& tick);
    [[nodiscard]] ScheduleWorkerStatus status();

    void poison_for_test() { slots_.poison_for_test(); }

private:
    struct Wake {};
    // What the worker's thread tells its owner: that it ended, and its id (a stop that comes
    // from the worker itself, when the state is dropped there, must not wait for it).
    struct Mark {
        std::atomic<bool> ended = false;
        std::atomic<std::thread::id> id{};
    };
    struct Worker {
        Sender<Wake> stop;
        ReportingThread<void> thread;
        std::shared_ptr<Mark> mark;
    };
    struct Slots {
        std::optional<hub::AppHandle> app{};
        std::optional<Worker> worker{};
        std::optional<std::string> last_failure{};
        bool stop_requested = false;
    };
    struct Control {};

    void keep_failure(const BackupError& error);

    std::shared_ptr<const Clock> wait_clock_;
    Poisonable<Control> control_;
    Poisonable<Slots> slots_;
};

}  // namespace zelvo::apps::backup
