// The schedule operations of the backup state: setting a plan's schedule, whether the worker
// is needed, one tick, and the cancel of every job for the exit.
#include <algorithm>
#include <utility>

#include "apps/backup/backup_state.hpp"
#include "core/result.hpp"
#include "core/saturating.hpp"

namespace zelvo::apps::backup {

namespace {

using Code = BackupError::Code;

ScheduledRunOutcome outcome_of(const BackupResult<CopyReport>& copy) {
    if (!copy) return RunFailed{render(copy.error().message())};
    // Completion is tested before cancellation, so a copy that finished although it was also
    // marked cancelled still counts as completed.
    if (copy->complete) return RunCompleted{copy->version_id};
    if (copy->cancelled) return RunCancelled{};
    return RunIncomplete{};
}

}  // namespace

BackupResult<ScheduleStatus> BackupState::set_schedule(std::string_view plan_id, ScheduleSpec spec) {
    // Checked before the lock is taken, so refused times change neither the plan nor its revision.
    if (!valid_daily_minutes(spec.daily_minutes))
        return std::unexpected(
            BackupError::of(Code::NotPossible, render(Message::key("backend.backup.main.thisTimeDoesNot"))));
    ScheduleStatus status;
    {
        auto runs = TRY(lock_runs());
        TRY_VOID(ensure_plans_loaded(*runs));
        const auto found = runs->plans.find(std::string(plan_id));
        if (found == runs->plans.end()) return std::unexpected(plan_not_found(std::string(plan_id)));
        // Edited as a copy, so that a saved plan's new schedule and raised revision go through
        // save_plan together instead of being changed piecemeal in the map.
        PlanRecord changed = found->second;
        changed.schedule = std::move(spec);
        changed.plan_revision = saturating_add(changed.plan_revision, 1);
        // Worked out before the record is moved away below, from the new schedule and the plan's
        // existing last attempt and version.
        status = schedule_status(changed.schedule, clock_->now_ms(), clock_->utc_day_start_ms(),
                                 changed.last_attempt_ms, changed.last_completed_version);
        if (changed.plan.persistence == PlanPersistence::Saved) {
            TRY_VOID(save_plan(*runs, std::move(changed)));
        } else {
            found->second = std::move(changed);
        }
    }
    // The lock has been released by now, as the scheduler is handed this state and its methods
    // take the lock themselves.
    TRY_VOID(scheduler_.sync(*this));
    return status;
}

BackupResult<bool> BackupState::scheduled_plan_exists() {
    auto runs = TRY(lock_runs());
    TRY_VOID(ensure_plans_loaded(*runs));
    return std::ranges::any_of(runs->plans, [](const auto& entry) { return needs_worker(entry.second); });
}

BackupResult<std::vector<TickDecision>> BackupState::decide_schedule_tick(std::uint64_t now,
                                                                          std::uint64_t today_start) {
    auto runs = TRY(lock_runs());
    TRY_VOID(ensure_plans_loaded(*runs));
    // Replaced only once the plans are loaded, so a failed load leaves the last tick time as it
    // was. Every plan in this tick is judged against the same previous time.
    const auto previous = std::exchange(runs->last_tick_ms, now);
    std::vector<TickDecision> decisions;
    for (const auto& [id, record] : runs->plans)
        if (auto decision = decide_tick(id, record, previous, now, today_start))
            decisions.push_back(std::move(*decision));
    return decisions;
}

BackupResult<std::vector<ScheduledRun>> BackupState::run_schedule_tick() {
    // Read once for the whole tick: a long copy does not shift the time by which later plans were
    // decided.
    const std::uint64_t now = clock_->now_ms();
    const std::uint64_t today_start = clock_->utc_day_start_ms();
    const auto decisions = TRY(decide_schedule_tick(now, today_start));
    std::vector<ScheduledRun> runs;
    runs.reserve(decisions.size());
    for (const TickDecision& decision : decisions) {
        ScheduledRun run{.plan_id = decision.plan_id, .missed_count = decision.missed_count, .outcome = RunAsk{}};
        switch (decision.kind) {
            case TickDecision::Kind::Run:
                // The lock is not held here, so a plan may change while an earlier copy runs; the
                // revision seen at decision time goes along to identify the state that was judged.
                // A failed copy becomes RunFailed, and the remaining decisions are still carried
                // out.
                run.outcome = outcome_of(run_copy(decision.plan_id, decision.plan_revision));
                break;
            case TickDecision::Kind::Ask: break;
            case TickDecision::Kind::Skip: run.outcome = RunSkipped{}; break;
        }
        runs.push_back(std::move(run));
    }
    return runs;
}

BackupResult<std::uint64_t> BackupState::cancel_all_jobs() {
    std::uint64_t told = 0;
    {
        auto runs = TRY(lock_runs());
        // Set under the same lock as the cancel flags, so no other holder of the lock sees one
        // without the other.
        runs->shutting_down = true;
        for (const auto& [plan_id, cancel] : runs->running_copies) {
            cancel->store(true);
            // Counts the flags raised, not the copies that have already stopped.
            ++told;
        }
    }
    // Called outside the lock, which a tick needs in decide_schedule_tick.
    TRY_VOID(scheduler_.shutdown());
    return told;
}

}  // namespace zelvo::apps::backup
