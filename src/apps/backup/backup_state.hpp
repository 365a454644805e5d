#pragma once
// The backup app's managed state: its record store with the plans cache loaded from it, its
// working folder, the record sources of the data snapshot, a handle store, plan store and
// disk-lease coordinator of its own, the wall clock, and the working part under the state
// lock (BackupRuns).
//
// The plans are read from the store once per process; from then on the cache is the
// authority and every change is written as the whole "plans" collection over the revision
// last loaded or saved. Lock order: the state lock, then the record store's and the handle
// store's own. The scheduler's lock is never taken while the state lock is held.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/backup/backup_error.hpp"
#include "apps/backup/copy_environment.hpp"
#include "apps/backup/plan_records.hpp"
#include "apps/backup/plan_views.hpp"
#include "apps/backup/restore.hpp"
#include "apps/backup/retention.hpp"
#include "apps/backup/schedule.hpp"
#include "apps/backup/scheduler.hpp"
#include "apps/backup/version_writer.hpp"
#include "apps/shared/plans.hpp"
#include "apps/shared/record_sources.hpp"
#include "apps/shared/record_store.hpp"
#include "apps/shared/stored_records.hpp"
#include "core/clock.hpp"
#include "core/json.hpp"
#include "core/poisonable.hpp"
#include "platform/environment.hpp"
#include "services/app_work/app_work.hpp"
#include "services/device_leases/device_leases.hpp"
#include "services/handles/handles.hpp"
#include "services/handles/picker.hpp"

namespace zelvo::apps::backup {

// The namespace of the backup's disk reservations.
inline constexpr std::string_view backup_module_id = "com.zelvo.backup";

template <typename T>
using BackupResult = std::expected<T, BackupError>;

using CancelFlag = StopFlag;

// The part of the state the state lock guards.
struct BackupRuns {
    std::vector<std::filesystem::path> picked_sources{};  // for the next plan
    std::optional<std::filesystem::path> picked_destination{};
    std::optional<std::filesystem::path> picked_restore_destination{};
    // The plans cache, by id in byte order.
    std::map<std::string, PlanRecord> plans{};
    // The "plans" collection as last read or written: its revision, the expected one of the
    // next save, and every stored value in its place, so that a record this program cannot
    // read is never lost or moved by a save.
    StoredRecords<PlanRecord> stored_plans{};
    std::map<std::string, CancelFlag> running_copies{};  // one per copy in progress
    // How far each copy in progress is, beside its cancel flag.
    std::map<std::string, std::shared_ptr<const CopyProgress>> copy_progress{};
    std::uint64_t plan_sequence = 0;              // raised by every definition that gets as far as an id
    std::optional<std::uint64_t> last_tick_ms{};  // the previous schedule tick, none since the start
    // The backup plan of each clean-up plan prepared in this process, by clean-up plan id.
    std::map<std::uint64_t, std::string> pending_retentions{};
    // What each restore preview of this process rested on, by its plan's id.
    std::map<std::uint64_t, PendingRestore> pending_restores{};
    // What the start's repairs of killed archive imports did, until an import's answer tells it.
    std::vector<BackupError> untold_repairs{};
    bool plans_loaded = false;
    bool shutting_down = false;
};

// What the backup state reads besides its files: the environment the pickers' path rules
// consult (none: no variable is set) and the clock that times the schedule worker's waits.
struct BackupSurroundings {
    std::shared_ptr<const platform::Environment> environment = nullptr;
    std::shared_ptr<const Clock> wait_clock = std::make_shared<MonotonicClock>();
    // What the apps offer to read their records with; none: a restore takes them as stored.
    std::shared_ptr<const ImportReaders> import_readers = nullptr;
};

class BackupState {
public:
    using RunsGuard = Poisonable<BackupRuns>::Guard;

    // Touches no file: the store is opened, the staging folder <data>/apps/backup/staging
    // named, the record sources registered (house, agenda, focus).
    BackupState(const std::filesystem::path& data_folder, std::shared_ptr<app_work::AppWorkPort> work,
                std::shared_ptr<const WallClock> clock = std::make_shared<SystemWallClock>(),
                BackupSurroundings surroundings = {});
    // Marks the state stopping and raises the cancel flag of every copy in progress, a
    // poisoned lock notwithstanding; then shuts the scheduler down and stops its worker.
    ~BackupState();
    BackupState(const BackupState&) = delete;
    BackupState& operator=(const BackupState&) = delete;

    [[nodiscard]] const RecordStore& store() const { return store_; }
    [[nodiscard]] const std::filesystem::path& staging_dir() const { return staging_dir_; }
    // The notes of running archive imports (archive_import.hpp).
    [[nodiscard]] const std::filesystem::path& import_notes() const { return import_notes_; }
    [[nodiscard]] const std::vector<std::unique_ptr<RecordSource>>& record_sources() const { return record_sources_; }
    [[nodiscard]] HandleStore& handles() { return *handles_; }
    [[nodiscard]] PlanStore& plan_store() { return plan_store_; }
    [[nodiscard]] app_work::AppWorkPort& work_port() { return *work_; }
    [[nodiscard]] const std::shared_ptr<device_leases::DeviceLeaseCoordinator>& leases() { return leases_; }
    [[nodiscard]] const WallClock& clock() const { return *clock_; }
    [[nodiscard]] const platform::Environment& environment() const { return *environment_; }
    [[nodiscard]] BackupScheduler& scheduler() { return scheduler_; }

    // The guard of the working part; InternalState when the lock is poisoned.
    [[nodiscard]] BackupResult<RunsGuard> lock_runs();

    // Fills the cache from the store the first time (Other with the store's text on failure,
    // the next call trying again); later calls touch nothing. A later record with an id
    // already read replaces the earlier one.
    [[nodiscard]] BackupResult<void> ensure_plans_loaded(BackupRuns& runs) const;
    // Writes the saved plans of the cache as the whole collection, the records that did not
    // read kept in their places. A failure (Other) leaves the cache and its revision as they were.
    [[nodiscard]] BackupResult<void> save_plans(BackupRuns& runs) const;
    // Puts one plan into the cache and saves; when the save fails the cache gets back the
    // plan it held under that id (or none), so the failed change is never written later.
    [[nodiscard]] BackupResult<void> save_plan(BackupRuns& runs, PlanRecord record) const;
    // The plan resolved, for a loaded cache: PlanNotFound, or AuthorisationRevoked when its
    // authorisation is revoked. A plan without an authorisation counts as authorised.
    [[nodiscard]] BackupResult<ResolvedPlan> authorised_plan(const BackupRuns& runs, std::string_view plan_id) const;
    // The three steps above under the state lock, released before returning.
    [[nodiscard]] BackupResult<ResolvedPlan> resolve_plan(std::string_view plan_id);

    // A ticket of the backup's long work (BackupVersion), ended when the guard goes; Work
    // when the port refuses it.
    [[nodiscard]] BackupResult<app_work::WorkTicketGuard> begin_work();

    // Copies the plan into its next version. Refused, in this order: InternalState,
    // NotPossible while the app is stopping, the failures of loading the plans,
    // CopyAlreadyRunning, PlanNotFound or AuthorisationRevoked, and PlanChangedBeforeCopy when
    // `expected_revision` is given and the plan's revision is another. The run registers a
    // cancel flag while it copies; afterwards the plan record gets lastAttemptMs (the time the
    // copy ended) and, for a complete version, lastCompletedVersion, unless the plan's
    // revision moved away from the expected one; saved plans are then stored (a failure of
    // that is ignored).
    [[nodiscard]] BackupResult<CopyReport> run_copy(std::string_view plan_id,
                                                    std::optional<std::uint64_t> expected_revision);
    // The copy itself, without the lock: a work ticket, the destination's volume reserved
    // (Work when either is refused), then the version written with the clock's reading as its
    // start.
    [[nodiscard]] BackupResult<CopyReport> copy_with_reservations(const ResolvedPlan& plan,
                                                                  const CopyEnvironment& environment,
                                                                  const CancelFlag& stop,
                                                                  CopyProgress* progress = nullptr);
    // Raises the cancel flag of the plan's running copy: true, or false when it is not copying.
    [[nodiscard]] BackupResult<bool> stop_copy(std::string_view plan_id);
    // How far the plan's running copy is; not running, all zero, when it is not copying.
    [[nodiscard]] BackupResult<CopyProgressView> copy_progress(std::string_view plan_id);

    // The picked folders (plan_commands.cpp). The sources replace the earlier pick as a whole:
    // checked as base folders (Picker), the selection renewed (Handle), one folder handle per
    // folder for 30 minutes (Picker; the picked sources stay empty then), the folders kept as
    // received. A destination must be a folder (CannotWrite); a restore destination need not
    // exist. Each answers the folder's display name.
    [[nodiscard]] BackupResult<PickedItems> adopt_picked_sources(std::vector<std::filesystem::path> folders);
    [[nodiscard]] BackupResult<std::string> set_picked_destination(const std::filesystem::path& folder);
    [[nodiscard]] BackupResult<std::string> set_picked_restore_destination(const std::filesystem::path& folder);
    // A folder an archive is exported to or imported into: the first chosen folder gets a
    // folder handle for 30 minutes in the current selection, which is not renewed, so the
    // folders picked for the next plan stay as they were. NothingSelected without a folder.
    [[nodiscard]] BackupResult<PickedItems> adopt_picked_archive_folder(std::vector<std::filesystem::path> folders);
    // A portable archive to import: the first chosen file gets a file handle for 30 minutes,
    // inside its own folder, in the current selection (not renewed, so a folder picked for the
    // same import stays valid). NothingSelected without a file.
    [[nodiscard]] BackupResult<PickedItems> adopt_picked_archive(std::vector<std::filesystem::path> files);

    // A new plan of the picked folders, when `revision` is the current selection revision
    // (Handle otherwise). Refused with 32 plans held, with nothing picked, and by
    // validate_plan_folders. A saved plan gets its folder grant and is written; when that write
    // fails the plan is not kept.
    [[nodiscard]] BackupResult<PlanSummary> define_plan(std::string_view name, std::vector<std::string> exclusions,
                                                        PlanPersistence persistence, std::uint64_t revision);
    // Every plan in id order; the scheduler is brought in step when a plan is scheduled.
    [[nodiscard]] BackupResult<std::vector<PlanView>> list_plans();
    // Revokes a saved plan's grant for good (NotPossible for a one-off plan); the answer says
    // neither running nor authorised. A revocation whose write fails is not kept.
    [[nodiscard]] BackupResult<PlanView> revoke_authorisation(std::string_view plan_id);

    // The schedule (plan_schedule.cpp). A new schedule raises the plan's revision; a write that
    // fails keeps the old schedule. The scheduler is brought in step afterwards.
    [[nodiscard]] BackupResult<ScheduleStatus> set_schedule(std::string_view plan_id, ScheduleSpec spec);
    // Whether a plan has its schedule on and an authorisation that is not revoked (or none).
    [[nodiscard]] BackupResult<bool> scheduled_plan_exists();
    // Decides under the state lock which plans are due at `now`, moving the last tick's time
    // there (a failure to load the plans leaves it).
    [[nodiscard]] BackupResult<std::vector<TickDecision>> decide_schedule_tick(std::uint64_t now,
                                                                               std::uint64_t today_start);
    // One tick: the decisions, then each run copy in order, outside the lock, with the revision
    // the tick saw.
    [[nodiscard]] BackupResult<std::vector<ScheduledRun>> run_schedule_tick();
    // For the exit: no copy starts from now, every running copy is told to cancel, the
    // scheduler is shut down. Answers how many copies were told.
    [[nodiscard]] BackupResult<std::uint64_t> cancel_all_jobs();

    // Retention (retention.cpp). A new policy replaces the plan's as received, without
    // raising its revision, and is written for a saved plan (it stays in memory when that
    // fails). Refused for a revoked plan before anything changes.
    [[nodiscard]] BackupResult<void> set_retention(std::string_view plan_id, RetentionPolicy policy);
    // What the policy would retire now; the state lock is held only to find the plan.
    [[nodiscard]] BackupResult<RetentionPreview> retention_preview(std::string_view plan_id);
    // The clean-up plan of the retiring versions: RetentionDisabled, NothingToRetire, Plan.
    [[nodiscard]] BackupResult<Plan> plan_retention(std::string_view plan_id);
    // Runs a prepared clean-up plan under a work ticket. Its backup plan must still be
    // authorised; the plan store refuses another revision.
    [[nodiscard]] BackupResult<PlanRunReport> run_retention(std::uint64_t retention_plan_id, std::uint64_t revision);

    // Restore (restore.cpp). A preview of the version's files into the picked restore folder
    // or where they were, stored as a plan with what it rested on; NoFoldersPicked into a
    // picked folder without one.
    [[nodiscard]] BackupResult<Plan> plan_restore(std::string_view plan_id, std::string_view version_id,
                                                  const std::vector<std::string>& wanted, ConflictPolicy policy,
                                                  RestoreInto into = RestoreInto::PickedFolder);
    // Runs a previewed restore under a work ticket and the "restore" reservation of the
    // folder's volume (the first source's, restoring where they were), over the manifest read
    // now. RestorePreviewChanged when the plan, version, target or policy is not the preview's.
    [[nodiscard]] BackupResult<PlanRunReport> run_restore(std::string_view plan_id, std::string_view version_id,
                                                          std::uint64_t restore_plan_id, std::uint64_t revision,
                                                          ConflictPolicy policy,
                                                          RestoreInto into = RestoreInto::PickedFolder);

    void poison_runs_for_test() { runs_.poison_for_test(); }

private:
    struct RetentionInputs {
        ResolvedPlan plan;
        RetentionPolicy policy;
        RetentionPreview preview;
    };
    // The plan resolved and its policy copied under the lock, then its versions decided.
    [[nodiscard]] BackupResult<RetentionInputs> retention_inputs(std::string_view plan_id);
    // The plan resolved and where its restore writes, under the lock.
    [[nodiscard]] BackupResult<std::pair<ResolvedPlan, RestoreTarget>> restore_inputs(std::string_view plan_id,
                                                                                      RestoreInto into);

    RecordStore store_;
    std::filesystem::path staging_dir_;
    std::filesystem::path import_notes_;
    std::vector<std::unique_ptr<RecordSource>> record_sources_;
    std::shared_ptr<HandleStore> handles_;
    PlanStore plan_store_;
    std::shared_ptr<app_work::AppWorkPort> work_;
    std::shared_ptr<device_leases::DeviceLeaseCoordinator> leases_;
    std::shared_ptr<const WallClock> clock_;
    std::shared_ptr<const platform::Environment> environment_;
    Poisonable<BackupRuns> runs_;
    // Last, so that it goes first: its worker may still be waiting to be joined.
    BackupScheduler scheduler_;
};

}  // namespace zelvo::apps::backup
