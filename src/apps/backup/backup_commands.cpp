// The backup app's commands and its place in start-up. Every command reads its `request`,
// runs one operation on the backup state and answers its JSON, or the sentence of its
// BackupError; each is bound to its entry of backup_contract.hpp. Copies and verifications
// run on the runtime's blocking pool: they may take hours, and must not hold a task thread
// (a stop has to be answered while a copy runs).
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "apps/backup/archive_export.hpp"
#include "apps/backup/backup.hpp"
#include "apps/backup/backup_contract.hpp"
#include "apps/backup/backup_state.hpp"
#include "apps/backup/data_snapshot.hpp"
#include "apps/backup/verification.hpp"
#include "apps/backup/version_store.hpp"
#include "apps/shared/intent/intent_targets.hpp"
#include "core/crypto.hpp"
#include "core/result.hpp"
#include "hub/app_handle.hpp"
#include "hub/handler_kit.hpp"
#include "hub/host.hpp"
#include "hub/module.hpp"
#include "services/app_work/app_work.hpp"
#include "services/handles/picker.hpp"

namespace zelvo::apps::backup {
namespace {

// The backup state, taken before the request is read.
constexpr auto on_state = hub::bind<BackupState>({"state"});
constexpr auto on_call = hub::bind<>({});

// What a command whose job on the blocking pool did not end normally answers.
constexpr hub::WorkerText backup_worker = hub::WorkerText::key("backend.backup.main.internalStateOfZelvo");

// The folders the user chooses in the system's folder dialog, opened for the application that
// owns the call, without any lock held.
constexpr auto folder_dialog = in_host_dialog<BackupState>(PickedKind::Folders);
// The archive to import, chosen the same way among files.
constexpr auto archive_dialog = in_host_dialog<BackupState>(PickedKind::Files);

// A destination: the first folder of the sorted answer goes to `keep`.
template <class Keep>
auto first_folder(Keep keep) {
    return [keep](BackupState& state, std::vector<std::filesystem::path> folders) -> hub::Outcome<std::string> {
        if (folders.empty())
            return std::unexpected(hub::refusal_of(PickerError{.code = PickerError::Code::NothingSelected}));
        return hub::in_words(std::invoke(keep, state, folders.front()));
    };
}

void attach_plan_commands(hub::CommandRegistry::Module& module) {
    on_state.pick(module, contract::pick_sources, folder_dialog, &BackupState::adopt_picked_sources);
    on_state.pick(module, contract::pick_archive, archive_dialog, &BackupState::adopt_picked_archive);
    on_state.pick(module, contract::pick_archive_folder, folder_dialog, &BackupState::adopt_picked_archive_folder);
    on_state.pick(module, contract::pick_destination, folder_dialog,
                  first_folder(&BackupState::set_picked_destination));
    on_state.pick(module, contract::pick_restore_destination, folder_dialog,
                  first_folder(&BackupState::set_picked_restore_destination));
    on_state(module, contract::define_plan, [](BackupState& state, const DefinePlanRequest& request) {
        return state.define_plan(request.name, request.exclusions, request.persistence, request.revision);
    });
    // These may wait for the schedule worker to end, which waits for a copy in progress.
    on_state.blocking(
        module, contract::list_plans, [](BackupState& state, const EmptyRequest&) { return state.list_plans(); },
        backup_worker);
    on_state.blocking(
        module, contract::revoke_authorisation,
        [](BackupState& state, const PlanRequest& request) { return state.revoke_authorisation(request.plan_id); },
        backup_worker);
    on_call(module, contract::capabilities,
            [](const EmptyRequest&) -> hub::Outcome<BackupCapabilities> { return BackupCapabilities::current(); });
}

void attach_schedule_commands(hub::CommandRegistry::Module& module) {
    on_state.blocking(
        module, contract::set_schedule,
        [](BackupState& state, const ScheduleRequest& request) {
            return state.set_schedule(request.plan_id, request.schedule);
        },
        backup_worker);
    on_state(module, contract::schedule_worker_status, [](BackupState& state, const EmptyRequest&) {
        return std::expected<ScheduleWorkerStatus, BackupError>(state.scheduler().status());
    });
    on_state.blocking(
        module, contract::run_schedule_tick,
        [](BackupState& state, const EmptyRequest&) -> BackupResult<ScheduleTickReport> {
            return ScheduleTickReport{TRY(state.run_schedule_tick())};
        },
        backup_worker);
}

void attach_retention_commands(hub::CommandRegistry::Module& module) {
    on_state(module, contract::set_retention,
             [](BackupState& state, const RetentionRequest& request) -> BackupResult<RetentionPreview> {
                 TRY_VOID(state.set_retention(request.plan_id, request.policy));
                 return state.retention_preview(request.plan_id);
             });
    on_state(module, contract::retention_preview,
             [](BackupState& state, const PlanRequest& request) { return state.retention_preview(request.plan_id); });
    on_state(module, contract::plan_retention,
             [](BackupState& state, const PlanRequest& request) { return state.plan_retention(request.plan_id); });
    on_state(module, contract::run_retention, [](BackupState& state, const RunRetentionRequest& request) {
        return state.run_retention(request.retention_plan_id, request.revision);
    });
    on_state(module, contract::plan_restore, [](BackupState& state, const PlanRestoreRequest& request) {
        return state.plan_restore(request.plan_id, request.version_id, request.wanted, request.policy, request.into);
    });
    on_state(module, contract::run_restore, [](BackupState& state, const RunRestoreRequest& request) {
        return state.run_restore(request.plan_id, request.version_id, request.restore_plan_id, request.revision,
                                 request.policy, request.into);
    });
}

// A request that carries a passphrase: a refusal never quotes a value it holds.
template <class Request>
hub::Outcome<Request> secret_request(hub::Call& call) {
    auto request = call.request<Request>();
    if (!request) return std::unexpected(redacted_request_complaint(request.error()));
    return request;
}

// The folder a folder handle of the backup stands for; NoFoldersPicked when it names none.
BackupResult<std::filesystem::path> picked_folder(BackupState& state, std::string_view token) {
    const HandleTarget target =
        TRY_MAP(state.handles().resolve(token, app_work::AppId::Backup, HandleKind::Folder), BackupError::from);
    const auto* folder = std::get_if<std::filesystem::path>(&target);
    if (folder == nullptr || folder->empty())
        return std::unexpected(BackupError::of(BackupError::Code::NoFoldersPicked));
    return *folder;
}

BackupResult<ExportArchiveReport> export_to_picked_folder(BackupState& state, const ExportArchiveRequest& request) {
    const std::filesystem::path folder = TRY(picked_folder(state, request.destination_token));
    return export_archive(state, request.plan_id, request.version_id,
                          folder / (request.version_id + std::string(archive_extension)), request.passphrase);
}

BackupResult<ImportArchiveReport> import_picked_archive(BackupState& state, const ImportArchiveRequest& request) {
    const HandleTarget archive = TRY_MAP(
        state.handles().resolve(request.archive_token, app_work::AppId::Backup, HandleKind::File), BackupError::from);
    const auto* archive_path = std::get_if<std::filesystem::path>(&archive);
    if (archive_path == nullptr || archive_path->empty())
        return std::unexpected(BackupError::of(BackupError::Code::NotAnArchive));
    const std::filesystem::path folder = TRY(picked_folder(state, request.destination_token));
    ImportArchiveReport report =
        TRY(import_portable_archive(*archive_path, folder, request.passphrase, state.import_notes()));
    // The start's repairs come first, told once.
    auto runs = TRY(state.lock_runs());
    std::vector<std::string> repairs;
    for (const BackupError& repair : std::exchange(runs->untold_repairs, {}))
        repairs.push_back(render(repair.message()));
    report.repairs.insert(report.repairs.begin(), repairs.begin(), repairs.end());
    return report;
}

// The archive commands run on the blocking pool; the passphrase is wiped when they end. They
// read their request themselves, into the one copy that is wiped, so they are attached plainly.
void attach_archive_commands(hub::CommandRegistry::Module& module) {
    hub::attach(module, contract::export_archive, [](hub::Call& call) -> hub::Outcome<ExportArchiveReport> {
        const auto state = TRY(call.state<BackupState>("state"));
        auto request = TRY(secret_request<ExportArchiveRequest>(call));
        auto report = hub::on_blocking_pool(
            call, [state, &request] { return export_to_picked_folder(*state, request); }, backup_worker);
        crypto::wipe(request.passphrase);
        return report;
    });
    hub::attach(module, contract::import_archive, [](hub::Call& call) -> hub::Outcome<ImportArchiveReport> {
        const auto state = TRY(call.state<BackupState>("state"));
        auto request = TRY(secret_request<ImportArchiveRequest>(call));
        auto report = hub::on_blocking_pool(
            call, [state, &request] { return import_picked_archive(*state, request); }, backup_worker);
        crypto::wipe(request.passphrase);
        return report;
    });
}

void attach_backup_commands(hub::CommandRegistry& commands) {
    auto module = commands.module([] { return render(BackupError::of(BackupError::Code::InternalState).message()); });
    attach_plan_commands(module);
    attach_schedule_commands(module);
    attach_retention_commands(module);
    attach_archive_commands(module);
    on_state(module, contract::list_versions,
             [](BackupState& state, const PlanRequest& request) { return list_versions(state, request.plan_id); });
    on_state(module, contract::search_version, [](BackupState& state, const SearchRequest& request) {
        return search_version(state, request.plan_id, request.version_id, request.query);
    });
    on_state.blocking(
        module, contract::run_copy,
        [](BackupState& state, const PlanRequest& request) { return state.run_copy(request.plan_id, std::nullopt); },
        backup_worker);
    on_state.blocking(
        module, contract::verify_version,
        [](BackupState& state, const VerifyRequest& request) {
            return verify_version(state, request.plan_id, request.version_id, request.rehearse);
        },
        backup_worker);
    on_state(module, contract::snapshot_data, [](BackupState& state, const SnapshotRequest& request) {
        return snapshot_data(state, request.plan_id, request.version_id, request.selection);
    });
    on_state(module, contract::preview_data_restore, [](BackupState& state, const VersionRequest& request) {
        return preview_data_restore(state, request.plan_id, request.version_id);
    });
    on_state(module, contract::restore_data, [](BackupState& state, const VersionRequest& request) {
        return restore_data(state, request.plan_id, request.version_id);
    });
    on_state(module, contract::stop_copy,
             [](BackupState& state, const PlanRequest& request) { return state.stop_copy(request.plan_id); });
    on_state(module, contract::copy_progress,
             [](BackupState& state, const PlanRequest& request) { return state.copy_progress(request.plan_id); });
}

// What the intents ask of the backup: an accepted folder offer replaces the picked sources.
class BackupIntents final : public BackupIntentPort {
public:
    explicit BackupIntents(std::shared_ptr<BackupState> state) : state_(std::move(state)) {}
    std::expected<ChosenFolders, Message> adopt_picked_sources(std::vector<std::filesystem::path> folders) override {
        auto picked = state_->adopt_picked_sources(std::move(folders));
        if (!picked) return std::unexpected(picked.error().message());
        return ChosenFolders{std::move(picked->tokens), std::move(picked->labels), picked->revision};
    }

private:
    std::shared_ptr<BackupState> state_;
};

std::expected<void, std::string> start_backup(const hub::StartContext& start) {
    auto work = start.states.find<app_work::AppWorkPort>();
    if (!work) return std::unexpected(std::string("the backup app: the apps' work port is not built yet"));
    auto state =
        std::make_shared<BackupState>(start.data_folder, std::move(work), std::make_shared<SystemWallClock>(),
                                      BackupSurroundings{.environment = start.ports.environment,
                                                         .import_readers = shared_import_readers(start.states)});
    // Originals that an import killed midway left in a recovery folder go back first; the
    // next import's answer says what was done.
    std::vector<BackupError> repairs = repair_noted_imports(state->import_notes());
    if (auto runs = state->lock_runs()) (*runs)->untold_repairs = std::move(repairs);
    TRY_VOID(start.manage(state));
    return start.manage<BackupIntentPort>(std::make_shared<BackupIntents>(std::move(state)));
}

// The scheduler gets the application; its worker starts when a plan is scheduled.
std::expected<void, std::string> set_up_scheduler(const hub::AppHandle& app) {
    if (const auto state = app.states().find<BackupState>()) state->scheduler().attach(app);
    return {};
}

// A failure of the exit, with the app's name in front.
void add_failure(std::vector<std::string>& failures, const BackupError& error) {
    failures.push_back(render(Message::key("catalogue.backup.name")) + ": " + render(error.message()));
}

void cancel_jobs_for_exit(const hub::AppHandle& app, std::vector<std::string>& failures) {
    const auto state = app.states().find<BackupState>();
    if (!state) return;
    if (auto cancelled = state->cancel_all_jobs(); !cancelled) add_failure(failures, cancelled.error());
}

void stop_scheduler_for_exit(const hub::AppHandle& app, std::vector<std::string>& failures) {
    const auto state = app.states().find<BackupState>();
    if (!state) return;
    if (auto stopped = state->scheduler().stop(); !stopped) add_failure(failures, stopped.error());
}

void end_for_exit(const hub::AppHandle& app, std::vector<std::string>& failures) {
    cancel_jobs_for_exit(app, failures);
    stop_scheduler_for_exit(app, failures);
}

}  // namespace

constexpr hub::SettingsFile backup_settings[] = {{"com.zelvo.backup", "backup"}};

constinit const hub::ModuleDescriptor backup_descriptor{
    .name = "backup",
    .id = "com.zelvo.backup",
    .tab_place = 16,
    .start = start_backup,
    .set_up = set_up_scheduler,
    .attach_commands = attach_backup_commands,
    .exit = {.ask_to_stop = {70, cancel_jobs_for_exit},
             .wind_down = {30, stop_scheduler_for_exit},
             .loop_end = {30, end_for_exit}},
    .settings = backup_settings,
};

}  // namespace zelvo::apps::backup
