// The plan operations of the backup state: the picked folders, the definition of a plan from
// them, the list of plans and the revocation of a plan's grant.
#include <utility>

#include "apps/backup/backup_state.hpp"
#include "core/paths.hpp"
#include "core/result.hpp"
#include "core/saturating.hpp"
#include "core/text.hpp"

namespace zelvo::apps::backup {

namespace {

using Code = BackupError::Code;
using app_work::AppId;

// The sequence keeps plans defined in the same millisecond apart: time 1700000000000 with sequence
// 3 gives "plano-1700000000000-3". The id also names the plan's folder in versions_dir.
std::string plan_id_of(std::uint64_t created_at_ms, std::uint64_t sequence) {
    return "plano-" + std::to_string(created_at_ms) + "-" + std::to_string(sequence);
}

PlanRecord new_record(ResolvedPlan plan) {
    // Only the definition is moved out here; the roots of the ResolvedPlan stay intact and are
    // read again below.
    PlanRecord record{.plan = std::move(plan.plan), .destination_root = utf8_lossy(plan.destination_root.string())};
    for (const auto& source : plan.source_roots) record.source_roots.push_back(utf8_lossy(source.string()));
    // Only a saved plan gets a grant. Its roots are comparison keys, while the record's own roots
    // keep the folders' spelling for resolve to turn back into paths.
    if (record.plan.persistence == PlanPersistence::Saved) {
        record.authorisation = PlanAuthorisation{.plan_id = record.plan.id,
                                                 .destination_root = path_comparison_key(plan.destination_root),
                                                 .granted_at_ms = record.plan.created_at_ms};
        for (const auto& source : plan.source_roots)
            record.authorisation->source_roots.push_back(path_comparison_key(source));
    }
    return record;
}

// The plan's view under the lock, with the clock read now.
BackupResult<PlanView> view_of(const BackupRuns& runs, const WallClock& clock, std::string_view plan_id) {
    const auto found = runs.plans.find(std::string(plan_id));
    if (found == runs.plans.end()) return std::unexpected(plan_not_found(std::string(plan_id)));
    return plan_view(found->second, clock.now_ms(), clock.utc_day_start_ms(), false);
}

}  // namespace

BackupResult<PickedItems> BackupState::adopt_picked_sources(std::vector<std::filesystem::path> folders) {
    // Validated before the lock and the renewal, so a refused pick leaves the earlier selection in
    // place.
    const auto scope = TRY_MAP(validate_picked_roots(folders, environment()), BackupError::from);
    auto runs = TRY(lock_runs());
    (void)TRY_MAP(handles_->renew_selection(AppId::Backup), BackupError::from);
    // Cleared before the handles are issued: if issuing fails, define_plan finds no sources and
    // answers NoFoldersPicked instead of pairing the renewed selection with the old folders.
    runs->picked_sources.clear();
    auto picked =
        TRY_MAP(issue_picked_file_handles(*handles_, AppId::Backup, HandleKind::Folder, scope, folders, environment()),
                BackupError::from);
    runs->picked_sources = std::move(folders);
    return picked;
}

BackupResult<PickedItems> BackupState::adopt_picked_archive_folder(std::vector<std::filesystem::path> folders) {
    if (folders.empty())
        return std::unexpected(BackupError::from(PickerError{.code = PickerError::Code::NothingSelected}));
    // Only the first picked folder counts. Unlike adopt_picked_sources, this neither calls
    // renew_selection nor touches picked_sources.
    folders.resize(1);
    const auto scope = TRY_MAP(validate_picked_roots(folders, environment()), BackupError::from);
    return TRY_MAP(issue_picked_file_handles(*handles_, AppId::Backup, HandleKind::Folder, scope, std::move(folders),
                                             environment()),
                   BackupError::from);
}

BackupResult<PickedItems> BackupState::adopt_picked_archive(std::vector<std::filesystem::path> files) {
    if (files.empty())
        return std::unexpected(BackupError::from(PickerError{.code = PickerError::Code::NothingSelected}));
    files.resize(1);
    // The root validated is the folder that holds the archive, while the handle is issued for the
    // file itself.
    const auto scope = TRY_MAP(validate_picked_roots({files.front().parent_path()}, environment()), BackupError::from);
    return TRY_MAP(
        issue_picked_file_handles(*handles_, AppId::Backup, HandleKind::File, scope, std::move(files), environment()),
        BackupError::from);
}

BackupResult<std::string> BackupState::set_picked_destination(const std::filesystem::path& folder) {
    TRY_VOID_MAP(check_picked_path(folder, environment()), BackupError::from);
    std::error_code unexaminable;
    // An examination error also yields false, so a folder that cannot be examined is refused with
    // CannotWrite and the previous destination stays.
    if (!std::filesystem::is_directory(folder, unexaminable))
        return std::unexpected(BackupError::of(Code::CannotWrite, path_display_name(folder)));
    auto runs = TRY(lock_runs());
    runs->picked_destination = folder;
    return path_display_name(folder);
}

BackupResult<std::string> BackupState::set_picked_restore_destination(const std::filesystem::path& folder) {
    TRY_VOID_MAP(check_picked_path(folder, environment()), BackupError::from);
    auto runs = TRY(lock_runs());
    runs->picked_restore_destination = folder;
    return path_display_name(folder);
}

BackupResult<PlanSummary> BackupState::define_plan(std::string_view name, std::vector<std::string> exclusions,
                                                   PlanPersistence persistence, std::uint64_t revision) {
    auto runs = TRY(lock_runs());
    const std::uint64_t generation = TRY_MAP(handles_->current_generation(AppId::Backup), BackupError::from);
    // adopt_picked_sources renews the selection under this same lock, so a matching revision ties
    // the request to the folders now in picked_sources. A request made for an earlier selection is
    // refused rather than applied to a newer pick.
    if (revision != generation)
        return std::unexpected(BackupError::from(
            HandleError{.code = HandleError::Code::EarlierSelection, .issued = revision, .current = generation}));
    TRY_VOID(ensure_plans_loaded(*runs));
    // One-off plans in the map count towards the limit too. With 32 plans held, the refusal
    // reports 33 against 32.
    if (runs->plans.size() >= max_plans)
        return std::unexpected(BackupError::too_many(Code::TooManyPlans, runs->plans.size() + 1, max_plans));
    if (runs->picked_sources.empty() || !runs->picked_destination)
        return std::unexpected(BackupError::of(Code::NoFoldersPicked));
    // Raised before validation, so a refused definition still uses up its number.
    runs->plan_sequence = saturating_add(runs->plan_sequence, 1);
    const std::uint64_t created_at_ms = clock_->now_ms();
    // The picked folders are copied, not moved, so they remain for another definition from the
    // same selection.
    auto plan = TRY(validate_plan_folders(
        plan_id_of(created_at_ms, runs->plan_sequence), std::string(trim_unicode_whitespace(name)),
        runs->picked_sources, *runs->picked_destination, std::move(exclusions), persistence, created_at_ms));
    PlanRecord record = new_record(std::move(plan));
    // Copied before the record is moved away, because the summary is built from the definition on
    // either branch.
    BackupPlan definition = record.plan;
    if (persistence == PlanPersistence::Saved) {
        TRY_VOID(save_plan(*runs, std::move(record)));
    } else {
        // A one-off plan goes straight into the in-memory map, without save_plan.
        runs->plans.insert_or_assign(definition.id, std::move(record));
    }
    return PlanSummary::from_plan(std::move(definition));
}

BackupResult<std::vector<PlanView>> BackupState::list_plans() {
    std::vector<PlanView> views;
    bool scheduled = false;
    {
        auto runs = TRY(lock_runs());
        TRY_VOID(ensure_plans_loaded(*runs));
        // The clock is read once, so every plan in the list is judged at the same instant.
        const std::uint64_t now = clock_->now_ms();
        const std::uint64_t today_start = clock_->utc_day_start_ms();
        views.reserve(runs->plans.size());
        for (const auto& [id, record] : runs->plans) {
            scheduled = scheduled || needs_worker(record);
            views.push_back(plan_view(record, now, today_start, runs->running_copies.contains(id)));
        }
    }
    // Called after the lock is released, because the scheduler receives this state, whose methods
    // such as scheduled_plan_exists take the lock themselves.
    if (scheduled) TRY_VOID(scheduler_.sync(*this));
    return views;
}

BackupResult<PlanView> BackupState::revoke_authorisation(std::string_view plan_id) {
    {
        auto runs = TRY(lock_runs());
        TRY_VOID(ensure_plans_loaded(*runs));
        const auto found = runs->plans.find(std::string(plan_id));
        if (found == runs->plans.end()) return std::unexpected(plan_not_found(std::string(plan_id)));
        if (!found->second.authorisation)
            return std::unexpected(
                BackupError::of(Code::NotPossible, render(Message::key("backend.backup.main.thisPlanDidNot"))));
        // The change is made on a copy, so the record in the map is not altered before save_plan
        // is asked to store it.
        PlanRecord revoked = found->second;
        revoked.authorisation->revoked = true;
        revoked.plan_revision = saturating_add(revoked.plan_revision, 1);
        TRY_VOID(save_plan(*runs, std::move(revoked)));
    }
    TRY_VOID(scheduler_.sync(*this));
    // The lock was let go for the sync, so the plan is looked up afresh; if it has gone in
    // between, the answer is plan_not_found.
    const auto runs = TRY(lock_runs());
    auto view = TRY(view_of(*runs, *clock_, plan_id));
    view.authorised = false;
    return view;
}

}  // namespace zelvo::apps::backup
