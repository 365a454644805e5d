// Copy runs of the backup state: the refusals and registration under the state lock, the
// copy itself outside it with its work ticket and disk reservation, and the plan record
// updated afterwards.
#include <utility>

#include "apps/backup/backup_state.hpp"
#include "core/result.hpp"

namespace zelvo::apps::backup {

namespace {

using Code = BackupError::Code;

// The module id a disk reservation is taken under.

struct RegisteredCopy {
    ResolvedPlan plan;
    // Shared with the runs map: stop_copy raises the same flag the copy was given, and both
    // pointers stay valid here after the map entries are erased.
    CancelFlag stop;
    std::shared_ptr<CopyProgress> progress;
};

// The refusals of a copy run, then its cancel flag in the runs map, under the state lock.
BackupResult<RegisteredCopy> register_copy(BackupState& state, const std::string& plan_id,
                                           std::optional<std::uint64_t> expected_revision) {
    // Held until the return, so two calls for one plan cannot both pass the running check before
    // either has registered.
    auto runs = TRY(state.lock_runs());
    if (runs->shutting_down) return std::unexpected(BackupError::of(Code::NotPossible, "application is stopping"));
    TRY_VOID(state.ensure_plans_loaded(*runs));
    if (runs->running_copies.contains(plan_id)) return std::unexpected(BackupError::of(Code::CopyAlreadyRunning));
    auto plan = TRY(state.authorised_plan(*runs, plan_id));
    // The lookup by at finds its record because authorised_plan has already refused an unknown id.
    if (expected_revision && runs->plans.at(plan_id).plan_revision != *expected_revision)
        return std::unexpected(BackupError::of(Code::PlanChangedBeforeCopy));
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto progress = std::make_shared<CopyProgress>();
    // From here a second run of this plan gets CopyAlreadyRunning, until run_copy erases the
    // entry.
    runs->running_copies.emplace(plan_id, stop);
    runs->copy_progress.insert_or_assign(plan_id, progress);
    return RegisteredCopy{std::move(plan), std::move(stop), std::move(progress)};
}

}  // namespace

BackupResult<app_work::WorkTicketGuard> BackupState::begin_work() {
    const auto ticket =
        TRY_MAP(work_->begin(app_work::AppId::Backup, app_work::AppWorkKind::BackupVersion), BackupError::from);
    return app_work::WorkTicketGuard(ticket, work_);
}

BackupResult<CopyReport> BackupState::run_copy(std::string_view plan_id,
                                               std::optional<std::uint64_t> expected_revision) {
    const std::string id(plan_id);
    // The state lock is free again once register_copy returns, so stop_copy and copy_progress can
    // take it while the copy runs.
    const auto [plan, stop, progress] = TRY(register_copy(*this, id, expected_revision));

    // Kept without TRY: a failed copy must still be unregistered and its attempt recorded before
    // the error is returned.
    auto report = copy_with_reservations(plan, RealEnvironment(), stop, progress.get());

    auto runs = TRY(lock_runs());
    runs->running_copies.erase(id);
    runs->copy_progress.erase(id);
    // Looked up afresh, since the plans may have changed while the lock was released.
    const auto record = runs->plans.find(id);
    // With revision 3 expected and a new schedule raising it to 4 during the copy, the record
    // stays untouched, yet the report is still returned. Without an expected revision the record
    // is updated whatever its revision.
    if (record != runs->plans.end() && (!expected_revision || record->second.plan_revision == *expected_revision)) {
        record->second.last_attempt_ms = clock_->now_ms();
        // A failed or incomplete run leaves the previous completed version in place.
        if (report && report->complete) record->second.last_completed_version = report->version_id;
        if (record->second.plan.persistence == PlanPersistence::Saved) (void)save_plans(*runs);
    }
    return report;
}

BackupResult<CopyReport> BackupState::copy_with_reservations(const ResolvedPlan& plan,
                                                             const CopyEnvironment& environment, const CancelFlag& stop,
                                                             CopyProgress* progress) {
    const auto work = TRY(begin_work());
    // If the reservation is refused, the early return destroys the work guard, which ends the
    // ticket. Otherwise both locals last until write_version has returned.
    const auto reservation =
        TRY_MAP(app_work::reserve_disk_access(leases_, backup_module_id, plan.plan.id,
                                              app_work::storage_endpoint_for_path(plan.destination_root)),
                BackupError::from);
    return write_version(plan, environment, stop, clock_->now_ms(), progress);
}

BackupResult<bool> BackupState::stop_copy(std::string_view plan_id) {
    const auto runs = TRY(lock_runs());
    const auto running = runs->running_copies.find(std::string(plan_id));
    if (running == runs->running_copies.end()) return false;
    // Relaxed is enough because the flag publishes no other data. True means the copy was asked to
    // stop, not that it has ended: the entry stays until run_copy removes it, so a repeated call
    // also answers true.
    running->second->store(true, std::memory_order_relaxed);
    return true;
}

BackupResult<CopyProgressView> BackupState::copy_progress(std::string_view plan_id) {
    const auto runs = TRY(lock_runs());
    const auto running = runs->copy_progress.find(std::string(plan_id));
    if (running == runs->copy_progress.end()) return CopyProgressView{};
    // The reference is good while the guard is held, as run_copy needs the same lock to erase the
    // entry.
    const CopyProgress& progress = *running->second;
    constexpr auto relaxed = std::memory_order_relaxed;
    // The copy does not pause for these loads, so the four numbers may come from slightly
    // different moments, such as a file count read just before a byte count that has already moved
    // on.
    return CopyProgressView{.running = true,
                            .files_done = progress.files_done.load(relaxed),
                            .files_total = progress.files_total.load(relaxed),
                            .bytes_done = progress.bytes_done.load(relaxed),
                            .bytes_total = progress.bytes_total.load(relaxed)};
}

}  // namespace zelvo::apps::backup
