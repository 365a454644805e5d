/*
 * Holds the backup app's shared state: it wires up the services, keeps the plans in memory beside
 * their stored list, and cancels running copies when destroyed. Plans are read on first need: a
 * caller takes the runs lock, has the plans loaded, then looks up or saves, as resolve_plan does.
 * The methods that are handed a BackupRuns take no lock themselves, so the caller has to hold the
 * guard throughout.
 */
#include "apps/backup/backup_state.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "core/result.hpp"

namespace zelvo::apps::backup {

namespace {

constexpr std::string_view plans_collection = "plans";

BackupError store_failure(const StoreError& error) { return BackupError::from(error); }

// The environment of a state built without one: no variable is set.
class NoVariables final : public platform::Environment {
public:
    [[nodiscard]] std::optional<std::string> get(std::string_view) const override { return std::nullopt; }
};

}  // namespace

// `surroundings` comes by value so that its environment and wait clock can be moved out. Without
// an environment the state gets NoVariables, so environment_ starts out non-null.
BackupState::BackupState(const std::filesystem::path& data_folder, std::shared_ptr<app_work::AppWorkPort> work,
                         std::shared_ptr<const WallClock> clock, BackupSurroundings surroundings)
    : store_(data_folder, app_work::AppId::Backup, app_collection_names(app_work::AppId::Backup)),
      staging_dir_(data_folder / "apps" / "backup" / "staging"),
      import_notes_(data_folder / "apps" / "backup" / "imports"),
      record_sources_(data_snapshot_sources(data_folder, surroundings.import_readers)),
      handles_(std::make_shared<HandleStore>(std::make_shared<MonotonicClock>())),
      work_(std::move(work)),
      leases_(device_leases::DeviceLeaseCoordinator::create()),
      clock_(std::move(clock)),
      environment_(surroundings.environment ? std::move(surroundings.environment)
                                            : std::make_shared<const NoVariables>()),
      scheduler_(std::move(surroundings.wait_clock)) {}

BackupState::~BackupState() {
    {
        // Copies have to be cancelled even if the lock is poisoned, and a destructor has nobody to
        // hand an error to.
        auto runs = runs_.lock_ignoring_poison();
        runs->shutting_down = true;
        for (const auto& [plan_id, cancel] : runs->running_copies) cancel->store(true);
    }
    // Runs after the block above has released the runs lock, so work that still needs that lock
    // isn't held up by the stop.
    if (scheduler_.shutdown()) (void)scheduler_.stop();
}

BackupResult<BackupState::RunsGuard> BackupState::lock_runs() {
    auto guard = runs_.lock();
    if (!guard) return std::unexpected(BackupError::from(guard.error()));
    return std::move(*guard);
}

// The flag is set last, so a failed read is tried again on the next call. If two stored records
// share an id, the later one wins.
BackupResult<void> BackupState::ensure_plans_loaded(BackupRuns& runs) const {
    if (runs.plans_loaded) return {};
    runs.stored_plans = TRY_MAP(read_records<PlanRecord>(store_, plans_collection), store_failure);
    for (const PlanRecord& record : runs.stored_plans.records) runs.plans.insert_or_assign(record.plan.id, record);
    runs.plans_loaded = true;
    return {};
}

// Plans that aren't Saved stay in memory only and are gone with the state.
BackupResult<void> BackupState::save_plans(BackupRuns& runs) const {
    std::vector<PlanRecord> saved;
    for (const auto& [id, record] : runs.plans)
        if (record.plan.persistence == PlanPersistence::Saved) saved.push_back(record);
    TRY_VOID_MAP(write_whole_list(store_, plans_collection, runs.stored_plans, std::move(saved),
                                  [](const PlanRecord& record) -> const std::string& { return record.plan.id; }),
                 store_failure);
    return {};
}

// Changes memory first, then writes, and undoes the change if the write fails. The plans have to
// be loaded beforehand, because the list to write is built from `runs.plans`. For a new id
// `previous` is empty, and the erase alone restores the old state.
BackupResult<void> BackupState::save_plan(BackupRuns& runs, PlanRecord record) const {
    std::string id = record.plan.id;
    auto previous = runs.plans.extract(id);
    runs.plans.emplace(id, std::move(record));
    auto saved = save_plans(runs);
    if (!saved) {
        runs.plans.erase(id);
        if (previous) runs.plans.insert(std::move(previous));
    }
    return saved;
}

BackupResult<ResolvedPlan> BackupState::authorised_plan(const BackupRuns& runs, std::string_view plan_id) const {
    const auto found = runs.plans.find(std::string(plan_id));
    if (found == runs.plans.end()) return std::unexpected(plan_not_found(std::string(plan_id)));
    const PlanRecord& record = found->second;
    if (record.authorisation && record.authorisation->revoked)
        return std::unexpected(BackupError::of(BackupError::Code::AuthorisationRevoked));
    // Resolves a copy, leaving the record in `runs` untouched.
    return PlanRecord(record).resolve();
}

BackupResult<ResolvedPlan> BackupState::resolve_plan(std::string_view plan_id) {
    auto runs = TRY(lock_runs());
    TRY_VOID(ensure_plans_loaded(*runs));
    return authorised_plan(*runs, plan_id);
}

}  // namespace zelvo::apps::backup
