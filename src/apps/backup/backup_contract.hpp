/*
 * Pairs command names with a request type and an answer type at compile time, then gathers the
 * pairs in one tuple, so that a reader of the tuple gets the names and types together. Nothing
 * here runs a command or holds state. The two json_typescript overloads give the page's text for
 * types whose form is written out by hand. Each command stands both as a constant in the nested
 * namespace and as an element of the tuple, and the two places have to be kept in step.
 */
#pragma once
// The backup commands' arguments and answers, as the interface's contract is written from
// them (hub/command_contract.hpp) and its handlers are bound to them: each takes its record
// under `request`.
#include <string>
#include <tuple>
#include <vector>

#include "apps/backup/archive_export.hpp"
#include "apps/backup/archive_import.hpp"
#include "apps/backup/backup_requests.hpp"
#include "apps/backup/data_snapshot.hpp"
#include "apps/backup/plan_views.hpp"
#include "apps/backup/retention.hpp"
#include "apps/backup/schedule.hpp"
#include "apps/backup/verification.hpp"
#include "apps/backup/version_records.hpp"
#include "apps/backup/version_store.hpp"
#include "apps/backup/version_writer.hpp"
#include "core/json_typescript.hpp"
#include "hub/command_contract.hpp"
#include "services/handles/picker.hpp"

namespace zelvo::apps::backup {

// The page's form of a scheduled copy's outcome, stated beside its writer.
constexpr json::TypeScript json_typescript(json::For<ScheduledRunOutcome>) {
    // Outcomes that carry a value are objects with one member, and those that carry none are bare
    // strings such as 'skipped'. The compiler sees only text here, so a change to the writer's
    // form has to be made in this string as well.
    return {"ScheduledRunOutcome",
            "{ completed: { version_id: string } } | 'ask' | 'skipped' | 'cancelled' | 'incomplete' | "
            "{ failed: { message: string } }"};
}

// The files app has a conflict policy of the same C++ name; the page names this one apart.
constexpr json::TypeScript json_typescript(json::For<ConflictPolicy>) {
    // The first string is the name the page sees, the second the accepted spellings. Both restore
    // requests carry this type in `policy`, so a new policy needs its spelling added here by hand.
    return {"BackupConflictPolicy", "'new_folder_only' | 'keep_replaced_aside' | 'overwrite'"};
}

namespace contract {
using hub::EmptyRequest;
using hub::InRequest;
// The first type is what the command reads, the second what it answers, and the string is the name
// it is called by. A command without arguments still reads an EmptyRequest.
inline constexpr auto pick_sources = hub::command<InRequest<EmptyRequest>, PickedItems>("zelvo_backup_pick_sources");
// Answers a bare string, as the pick of a restore destination does, where the other picks answer
// PickedItems.
inline constexpr auto pick_destination =
    hub::command<InRequest<EmptyRequest>, std::string>("zelvo_backup_pick_destination");
inline constexpr auto pick_restore_destination =
    hub::command<InRequest<EmptyRequest>, std::string>("zelvo_backup_pick_restore_destination");
inline constexpr auto pick_archive = hub::command<InRequest<EmptyRequest>, PickedItems>("zelvo_backup_pick_archive");
inline constexpr auto pick_archive_folder =
    hub::command<InRequest<EmptyRequest>, PickedItems>("zelvo_backup_pick_archive_folder");
// The request holds no folders, only the revision that the last pick of sources answered, so
// pick_sources has to come before this command.
inline constexpr auto define_plan = hub::command<InRequest<DefinePlanRequest>, PlanSummary>("zelvo_backup_define_plan");
inline constexpr auto list_plans =
    hub::command<InRequest<EmptyRequest>, std::vector<PlanView>>("zelvo_backup_list_plans");
inline constexpr auto revoke_authorisation =
    hub::command<InRequest<PlanRequest>, PlanView>("zelvo_backup_revoke_authorisation");
inline constexpr auto capabilities =
    hub::command<InRequest<EmptyRequest>, BackupCapabilities>("zelvo_backup_capabilities");
inline constexpr auto set_schedule =
    hub::command<InRequest<ScheduleRequest>, ScheduleStatus>("zelvo_backup_set_schedule");
inline constexpr auto schedule_worker_status =
    hub::command<InRequest<EmptyRequest>, ScheduleWorkerStatus>("zelvo_backup_schedule_worker_status");
// Takes no plan id, unlike set_schedule, so a caller can't aim a tick at one plan.
inline constexpr auto run_schedule_tick =
    hub::command<InRequest<EmptyRequest>, ScheduleTickReport>("zelvo_backup_run_schedule_tick");
inline constexpr auto list_versions =
    hub::command<hub::InRequest<PlanRequest>, std::vector<VersionView>>("zelvo_backup_list_versions");
inline constexpr auto search_version =
    hub::command<hub::InRequest<SearchRequest>, std::vector<VersionFileHit>>("zelvo_backup_search_version");
// Running, stopping and watching a copy take the same PlanRequest: a copy is named by its plan,
// and no run id passes between the three.
inline constexpr auto run_copy = hub::command<hub::InRequest<PlanRequest>, CopyReport>("zelvo_backup_run_copy");
inline constexpr auto stop_copy = hub::command<hub::InRequest<PlanRequest>, bool>("zelvo_backup_stop_copy");
inline constexpr auto copy_progress =
    hub::command<hub::InRequest<PlanRequest>, CopyProgressView>("zelvo_backup_copy_progress");
inline constexpr auto verify_version =
    hub::command<hub::InRequest<VerifyRequest>, VerificationReport>("zelvo_backup_verify_version");
inline constexpr auto snapshot_data =
    hub::command<hub::InRequest<SnapshotRequest>, DataBundle>("zelvo_backup_snapshot_data");
// Preview and restore of app data read the same VersionRequest, so the second call carries no id
// or revision from the first, unlike run_restore.
inline constexpr auto preview_data_restore =
    hub::command<hub::InRequest<VersionRequest>, std::vector<AppRestorePreview>>("zelvo_backup_preview_data_restore");
inline constexpr auto restore_data =
    hub::command<hub::InRequest<VersionRequest>, std::vector<AppRestoreOutcome>>("zelvo_backup_restore_data");
inline constexpr auto set_retention =
    hub::command<hub::InRequest<RetentionRequest>, RetentionPreview>("zelvo_backup_set_retention");
inline constexpr auto retention_preview =
    hub::command<hub::InRequest<PlanRequest>, RetentionPreview>("zelvo_backup_retention_preview");
// First of two steps: this answers a Plan, and run_retention then names it by retentionPlanId and
// revision without repeating the backup plan's id.
inline constexpr auto plan_retention = hub::command<hub::InRequest<PlanRequest>, Plan>("zelvo_backup_plan_retention");
inline constexpr auto run_retention =
    hub::command<hub::InRequest<RunRetentionRequest>, PlanRunReport>("zelvo_backup_run_retention");
inline constexpr auto plan_restore =
    hub::command<hub::InRequest<PlanRestoreRequest>, Plan>("zelvo_backup_plan_restore");
// Sends the restore plan's id and revision along with the plan, version, policy and `into` again.
// The list of wanted entries goes only with plan_restore.
inline constexpr auto run_restore =
    hub::command<hub::InRequest<RunRestoreRequest>, PlanRunReport>("zelvo_backup_run_restore");
inline constexpr auto export_archive =
    hub::command<hub::InRequest<ExportArchiveRequest>, ExportArchiveReport>("zelvo_backup_export_archive");
inline constexpr auto import_archive =
    hub::command<hub::InRequest<ImportArchiveRequest>, ImportArchiveReport>("zelvo_backup_import_archive");
}  // namespace contract

// The elements stand in the order of the declarations above, which makes a gap easy to spot. A
// constant that is declared but not listed here still compiles, yet is absent for whatever reads
// the tuple.
inline constexpr auto backup_contract =
    std::tuple{contract::pick_sources,   contract::pick_destination,       contract::pick_restore_destination,
               contract::pick_archive,   contract::pick_archive_folder,    contract::define_plan,
               contract::list_plans,     contract::revoke_authorisation,   contract::capabilities,
               contract::set_schedule,   contract::schedule_worker_status, contract::run_schedule_tick,
               contract::list_versions,  contract::search_version,         contract::run_copy,
               contract::stop_copy,      contract::copy_progress,          contract::verify_version,
               contract::snapshot_data,  contract::preview_data_restore,   contract::restore_data,
               contract::set_retention,  contract::retention_preview,      contract::plan_retention,
               contract::run_retention,  contract::plan_restore,           contract::run_restore,
               contract::export_archive, contract::import_archive};

}  // namespace zelvo::apps::backup
