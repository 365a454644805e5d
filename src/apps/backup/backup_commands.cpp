// The backup app's commands and its place in start-up. Every command reads its `request`,
// runs one operation on the backup state and answers its JSON, or the sentence of its
// BackupError; each is bound to its entry of backup_contract.hpp.
#include <expected>
#include <string>

#include "apps/backup/backup.hpp"
#include "apps/backup/backup_contract.hpp"
#include "apps/backup/backup_state.hpp"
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

void attach_backup_commands(hub::CommandRegistry& commands) {
    auto module = commands.module([] { return render(BackupError::of(BackupError::Code::InternalState).message()); });
    on_backup(module, contract::list_versions,
              [](BackupState& state, const PlanRequest& request) { return list_versions(state, request.plan_id); });
    on_backup(module, contract::search_version, [](BackupState& state, const SearchRequest& request) {
        return search_version(state, request.plan_id, request.version_id, request.query);
    });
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
