/*
 * Runs one background thread that makes the due copies, and starts or ends it as plans and the
 * application's life require. attach and sync decide whether a worker is wanted, start_worker and
 * stop bring that about, and shutdown bars further starts. They share the slots: the application
 * handle, the worker, the last failure text and the stop flag. The thread works from its own copy
 * of the handle, so clearing the slot does not pull it away in mid-tick. A stop alone does not
 * prevent a new start; only a shutdown before it does.
 */
#include "apps/backup/scheduler.hpp"

#include <cstring>
#include <utility>

#include "apps/backup/backup_state.hpp"
#include "core/faults.hpp"

namespace zelvo::apps::backup {

namespace {

using Code = BackupError::Code;

constexpr std::string_view unclean_stop = "the scheduler worker did not stop cleanly";
constexpr std::string_view unavailable = "scheduler state unavailable";

// One tick of the worker on the state the application holds now: false when it holds none.
bool tick_attached(const hub::AppHandle& app) {
    // The state found is held until the return, so this thread can be its last owner and drop it
    // here, which leads to a stop called from the worker itself.
    const auto state = app.states().find<BackupState>();
    if (!state) return false;
    state->scheduler().record_tick(state->run_schedule_tick());
    return true;
}

}  // namespace

BackupScheduler::BackupScheduler(std::shared_ptr<const Clock> wait_clock) : wait_clock_(std::move(wait_clock)) {}

void BackupScheduler::keep_failure(const BackupError& error) { set_last_failure(render(error.message())); }

void BackupScheduler::attach(const hub::AppHandle& app) {
    {
        // The handle is replaced even when a worker is present; that worker goes on with the copy
        // it got at its start.
        auto slots = slots_.lock();
        if (!slots || (*slots)->stop_requested) return;
        (*slots)->app = app;
        if ((*slots)->worker) return;
    }
    // The handle is copied out so that the state is asked with no scheduler lock held. A shutdown
    // between the two locks leaves it empty, and nothing starts.
    std::optional<hub::AppHandle> held;
    if (auto slots = slots_.lock()) held = (*slots)->app;
    if (!held) return;
    const auto state = held->states().find<BackupState>();
    if (!state) return;
    const auto scheduled = state->scheduled_plan_exists();
    if (!scheduled) return keep_failure(scheduled.error());
    if (!*scheduled) return;
    if (auto started = start_worker(); !started) keep_failure(started.error());
}

std::expected<void, BackupError> BackupScheduler::sync(BackupState& state) {
    const auto scheduled = state.scheduled_plan_exists();
    if (!scheduled) {
        keep_failure(scheduled.error());
        return std::unexpected(scheduled.error());
    }
    // Both calls succeed when there is nothing to change, so repeated syncs leave a present worker
    // alone.
    auto brought = *scheduled ? start_worker() : stop();
    if (!brought) keep_failure(brought.error());
    return brought;
}

std::expected<void, BackupError> BackupScheduler::start_worker() {
    const auto control = control_.lock();
    if (!control) return std::unexpected(BackupError::from(control.error()));
    auto slots = slots_.lock();
    if (!slots) return std::unexpected(BackupError::from(slots.error()));
    if ((*slots)->stop_requested || !(*slots)->app || (*slots)->worker) return {};
    if (const int code = faults::take(scheduler_thread_fault); code != 0)
        return std::unexpected(BackupError::of(Code::SchedulerNotStarted, std::strerror(code)));

    // Room for both stop messages (the shutdown's and the stop's), so neither ever waits.
    auto [sender, receiver] = make_channel<Wake>(2);
    auto mark = std::make_shared<Mark>();
    auto thread = start_reporting_thread(
        "backup", "scheduler", [app = *(*slots)->app, stop = std::move(receiver), clock = wait_clock_, mark]() mutable {
            mark->id.store(std::this_thread::get_id());
            // The destructor marks the end on a plain return and also when an exception unwinds
            // the thread.
            struct Ended {
                Mark& mark;
                ~Ended() { mark.ended.store(true); }
            } ended{*mark};
            (void)tick_attached(app);
            for (;;) {
                // The wait is counted from the end of the tick: one that ends at 100'000 ms is
                // followed by a wake at 130'000, and periods missed during a long copy do not pile
                // up.
                const auto woke = stop.receive_until(*clock, clock->now_ms() + scheduler_period_ms);
                if (woke || woke.error() != ReceiveError::Timeout) return;
                if (!tick_attached(app)) return;
            }
        });
    if (!thread) return std::unexpected(BackupError::of(Code::SchedulerNotStarted, std::move(thread).error()));
    (*slots)->worker.emplace(Worker{std::move(sender), std::move(*thread), std::move(mark)});
    return {};
}

std::expected<void, BackupError> BackupScheduler::stop() {
    const auto control = control_.lock();
    if (!control) return std::unexpected(BackupError::from(control.error()));
    std::optional<Worker> worker;
    {
        // The worker is taken out under this lock but joined after its release, because a tick
        // that records its failure needs the same lock and the join would wait for it forever.
        auto slots = slots_.lock();
        if (!slots) return std::unexpected(BackupError::from(slots.error()));
        worker = std::exchange((*slots)->worker, std::nullopt);
    }
    if (!worker) return {};
    (void)worker->stop.try_send(Wake{});
    worker->stop.reset();
    // The state dropped on the worker's own thread, after its tick: it ends by itself.
    if (worker->mark->id.load() == std::this_thread::get_id()) {
        worker->thread.detach();
        return {};
    }
    if (worker->thread.join()) return {};
    if (auto slots = slots_.lock()) (*slots)->last_failure = std::string(unclean_stop);
    return std::unexpected(BackupError::of(Code::SchedulerNotStopped));
}

std::expected<void, BackupError> BackupScheduler::shutdown() {
    // The control lock is not taken, so a shutdown does not queue behind a stop that is waiting
    // for a copy to end.
    auto slots = slots_.lock();
    if (!slots) return std::unexpected(BackupError::from(slots.error()));
    (*slots)->stop_requested = true;
    (*slots)->app.reset();
    if ((*slots)->worker) (void)(*slots)->worker->stop.try_send(Wake{});
    return {};
}

void BackupScheduler::set_last_failure(std::optional<std::string> text) {
    if (auto slots = slots_.lock()) (*slots)->last_failure = std::move(text);
}

void BackupScheduler::record_tick(const std::expected<std::vector<ScheduledRun>, BackupError>& tick) {
    // When failure_after_tick gives no value, the text kept before stays.
    if (auto text = failure_after_tick(tick)) set_last_failure(std::move(*text));
}

ScheduleWorkerStatus BackupScheduler::status() {
    const auto slots = slots_.lock();
    if (!slots) return ScheduleWorkerStatus{.last_failure = std::string(unavailable)};
    const auto& worker = (*slots)->worker;
    return ScheduleWorkerStatus{.attached = (*slots)->app.has_value(),
                                .running = worker && !worker->mark->ended.load(),
                                .last_failure = (*slots)->last_failure};
}

}  // namespace zelvo::apps::backup
