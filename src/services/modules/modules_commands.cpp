// The module manager's and the shell snapshot's commands.
#include <nlohmann/json.hpp>

#include "core/json_write.hpp"
#include "core/result.hpp"
#include "hub/handler_kit.hpp"
#include "hub/module.hpp"
#include "services/modules/module_manager.hpp"
#include "services/modules/modules_contract.hpp"
#include "services/modules/shell_snapshot.hpp"

namespace zelvo::modules {
namespace {

// The two bindings differ in what a handler receives: on_manager adds the ModuleManager after the
// call, on_call passes the call alone.
constexpr auto on_manager = hub::bind<ModuleManager>({"moduleManager"});
constexpr auto on_call = hub::bind<>({});

using hub::Call;

// What a handler answers when it fails unexpectedly.
constexpr std::string_view handler_failed_text = "O supervisor de módulos não respondeu.";

// The catalogue is loaded inside the job, so that work also happens on the blocking pool. The job
// owns its copy of the app handle but holds the manager by reference, so the manager has to
// outlive it.
hub::Outcome<ShellSnapshot> get_shell_snapshot(Call& call, ModuleManager& manager) {
    return hub::on_blocking_pool(
        call, [&manager, app = call.app()] { return take_shell_snapshot(load_module_registry(), manager, app); },
        hub::WorkerText::prefix("the Zelvo snapshot worker stopped unexpectedly: "));
}

hub::Outcome<hub::ShellActionResult> open_managed_folder(Call& call, ModuleManager& manager) {
    // A missing or mistyped argument ends the command here. Which kinds exist is left to the
    // manager.
    const std::string kind = TRY(call.arg<std::string>("kind"));
    return manager.open_managed_folder(kind);
}

hub::Outcome<hub::ShellActionResult> set_module_workspace_state(Call& call, ModuleManager& manager) {
    const std::string module_id = TRY(call.arg<std::string>("moduleId"));
    const bool active = TRY(call.arg<bool>("active"));
    const auto& catalogue = load_module_registry();
    // A catalogue that did not load ends the command with its error text, before the manager
    // changes anything.
    if (!catalogue) return std::unexpected(catalogue.error().text());
    return manager.set_workspace_state(*catalogue, module_id, active);
}

hub::Outcome<hub::ShellActionResult> run_quick_action(Call& call) {
    // The two ids are not const because they are moved into the request below. The revision goes
    // along unchanged, for the action to compare with its own.
    std::string module_id = TRY(call.arg<std::string>("moduleId"));
    std::string action_id = TRY(call.arg<std::string>("actionId"));
    const auto expected_revision = TRY(call.arg<std::uint64_t>("expectedRevision"));
    const auto& catalogue = load_module_registry();
    if (!catalogue) return std::unexpected(catalogue.error().text());
    return run_module_quick_action(call.app(), *catalogue,
                                   {std::move(module_id), std::move(action_id), expected_revision});
}

}  // namespace

// Each name given here must be one that modules_contract lists. The text for an unexpected failure
// is shared by the four commands.
void attach_module_commands(hub::CommandRegistry& commands) {
    auto module = commands.module([] { return std::string(handler_failed_text); });
    on_manager.attach<modules_contract, "get_shell_snapshot">(module, get_shell_snapshot);
    on_manager.attach<modules_contract, "open_managed_folder">(module, open_managed_folder);
    on_manager.attach<modules_contract, "set_module_workspace_state">(module, set_module_workspace_state);
    on_call.attach<modules_contract, "run_module_quick_action">(module, run_quick_action);
}

namespace {

// The hub's folders, and the file manager they are opened with.
std::expected<void, std::string> start_modules(const hub::StartContext& start) {
    // This registers the manager that the on_manager handlers work with, built on the data folder
    // and the launcher port.
    return start.manage(std::make_shared<ModuleManager>(start.data_folder, start.ports.launcher));
}

}  // namespace

// constinit makes the compiler reject an initialiser that would need code at start-up, so the
// descriptor can be read during static initialisation.
constinit const hub::ModuleDescriptor modules_descriptor{
    .name = "modules",
    .start = start_modules,
    .attach_commands = attach_module_commands,
};

}  // namespace zelvo::modules
