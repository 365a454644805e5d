// The backup app's commands and its place in start-up. Every command reads its `request`,
// runs one operation on the backup state and answers its JSON, or the sentence of its
// BackupError; each is bound to its entry of backup_contract.hpp. Copies and verifications
// run on the runtime's blocking pool: they may take hours, and must not hold a task thread
// (a stop has to be answered while a copy runs).
#include <expected>
#include <string>

#include "apps/backup/backup.hpp"
#include "apps/backup/backup_contract.hpp"
#include "apps/backup/backup_state.hpp"
#include "apps/backup/data_snapshot.hpp"
#include "apps/backup/verification.hpp"
#include "apps/backup/version_store.hpp"
#include "core/result.hpp"
#include "hub/handler_kit.hpp"
#include "hub/module.hpp"
#include "services/app_work/app_work.hpp"

namespace zelvo::apps::backup {
namespace {

// Attaches `command` with the backup state, taken before the request is read.
template <class Request, class Answer, class Work>
void on_backup(hub::CommandRegistry::Module& module, hub::CommandContract<hub::InRequest<Request>, Answer> command,
               Work work) {
    hub::attach(module, command,
                [work = std::move(work)](hub::Call& call) -> hub::OutcomeOf<Work, BackupState&, const Request&> {
                    const auto state = TRY(call.state<BackupState>("state"));
                    const Request request = TRY(call.request<Request>());
                    return hub::in_words(work(*state, request));
                });
}

// What a command whose job on the blocking pool did not end normally answers.
constexpr hub::WorkerText backup_worker = hub::WorkerText::key("backend.backup.main.internalStateOfZelvo");

// The same for work that runs on the blocking pool; the command answers when it ends.
template <class Request, class Answer, class Work>
void on_backup_blocking(hub::CommandRegistry::Module& module,
                        hub::CommandContract<hub::InRequest<Request>, Answer> command, Work work) {
    hub::attach(module, command,
                [work = std::move(work)](hub::Call& call) -> hub::OutcomeOf<Work, BackupState&, const Request&> {
                    const auto state = TRY(call.state<BackupState>("state"));
                    const Request request = TRY(call.request<Request>());
                    return hub::on_blocking_pool(
                        call, [&work, state, request] { return work(*state, request); }, backup_worker);
                });
}

void attach_backup_commands(hub::CommandRegistry& commands) {
    auto module = commands.module([] { return render(BackupError::of(BackupError::Code::InternalState).message()); });
    on_backup(module, contract::list_versions,
              [](BackupState& state, const PlanRequest& request) { return list_versions(state, request.plan_id); });
    on_backup(module, contract::search_version, [](BackupState& state, const SearchRequest& request) {
        return search_version(state, request.plan_id, request.version_id, request.query);
    });
    on_backup_blocking(module, contract::run_copy, [](BackupState& state, const PlanRequest& request) {
        return state.run_copy(request.plan_id, std::nullopt);
    });
    on_backup_blocking(module, contract::verify_version, [](BackupState& state, const VerifyRequest& request) {
        return verify_version(state, request.plan_id, request.version_id, request.rehearse);
    });
    on_backup(module, contract::snapshot_data, [](BackupState& state, const SnapshotRequest& request) {
        return snapshot_data(state, request.plan_id, request.version_id, request.selection);
    });
    on_backup(module, contract::preview_data_restore, [](BackupState& state, const VersionRequest& request) {
        return preview_data_restore(state, request.plan_id, request.version_id);
    });
    on_backup(module, contract::restore_data, [](BackupState& state, const VersionRequest& request) {
        return restore_data(state, request.plan_id, request.version_id);
    });
    on_backup(module, contract::stop_copy,
              [](BackupState& state, const PlanRequest& request) { return state.stop_copy(request.plan_id); });
}

std::expected<void, std::string> start_backup(const hub::StartContext& start) {
    auto work = start.states.find<app_work::AppWorkPort>();
    if (!work) return std::unexpected(std::string("the backup app: the apps' work port is not built yet"));
    return start.manage(std::make_shared<BackupState>(start.data_folder, std::move(work)));
}

}  // namespace

constexpr hub::SettingsFile backup_settings[] = {{"com.zelvo.backup", "backup"}};

constinit const hub::ModuleDescriptor backup_descriptor{
    .name = "backup",
    .id = "com.zelvo.backup",
    .page_folder = "backup",
    .tab_place = 16,
    .start = start_backup,
    .attach_commands = attach_backup_commands,
    .settings = backup_settings,
};

}  // namespace zelvo::apps::backup
