// The module manager's and the shell snapshot's commands.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "services/modules/module_blocking.hpp"
#include "services/modules/module_manager.hpp"
#include "hub/dispatcher.hpp"
#include "services/modules/shell_snapshot.hpp"
#include "hub/module.hpp"

namespace zelvo {
namespace {

using shell::Call;
using shell::Reply;

// What a handler answers when it fails unexpectedly.
constexpr std::string_view handler_failed_text = "O supervisor de módulos não respondeu.";

Reply get_shell_snapshot(Call& call) {
    auto manager = call.state<ModuleManager>("moduleManager");
    if (!manager) return std::unexpected(manager.error());
    const ModuleShortcutSources sources = find_shortcut_sources(call.app().states());
    // Read before the rest, on the runtime: the duplicates entry reflects this moment.
    std::optional<DuplicatesActivity> duplicates;
    if (sources.duplicates) {
        auto activity = sources.duplicates->activity();
        if (!activity) return std::unexpected(activity.error());
        duplicates = *activity;
    }
    auto snapshot = detail::wait_on_blocking_pool(call.app(), [manager = *manager, sources, duplicates] {
        return take_shell_snapshot(load_module_registry(), *manager, sources, duplicates);
    });
    if (!snapshot)
        return std::unexpected(fmt::format("the Zelvo snapshot worker stopped unexpectedly: {}", snapshot.error()));
    if (!*snapshot) return std::unexpected(snapshot->error());
    return to_json(**snapshot);
}

Reply open_managed_folder(Call& call) {
    auto kind = call.arg<std::string>("kind");
    if (!kind) return std::unexpected(kind.error());
    auto manager = call.state<ModuleManager>("moduleManager");
    if (!manager) return std::unexpected(manager.error());
    return to_json((*manager)->open_managed_folder(*kind));
}

Reply set_module_workspace_state(Call& call) {
    auto module_id = call.arg<std::string>("moduleId");
    if (!module_id) return std::unexpected(module_id.error());
    auto active = call.arg<bool>("active");
    if (!active) return std::unexpected(active.error());
    auto manager = call.state<ModuleManager>("moduleManager");
    if (!manager) return std::unexpected(manager.error());
    const auto& catalogue = load_module_registry();
    if (!catalogue) return std::unexpected(catalogue.error().text());
    return to_json((*manager)->set_workspace_state(*catalogue, *module_id, *active));
}

Reply run_quick_action(Call& call) {
    auto module_id = call.arg<std::string>("moduleId");
    if (!module_id) return std::unexpected(module_id.error());
    auto action_id = call.arg<std::string>("actionId");
    if (!action_id) return std::unexpected(action_id.error());
    auto expected_revision = call.arg<std::uint64_t>("expectedRevision");
    if (!expected_revision) return std::unexpected(expected_revision.error());
    const auto& catalogue = load_module_registry();
    if (!catalogue) return std::unexpected(catalogue.error().text());
    auto result = run_module_quick_action(call.app(), *catalogue, find_shortcut_sources(call.app().states()),
                                          {std::move(*module_id), std::move(*action_id), *expected_revision});
    if (!result) return std::unexpected(result.error());
    return to_json(*result);
}

}  // namespace

void register_module_commands(shell::CommandRegistry& commands) {
    auto module = commands.module([] { return std::string(handler_failed_text); });
    module.attach("get_shell_snapshot", get_shell_snapshot);
    module.attach("open_managed_folder", open_managed_folder);
    module.attach("set_module_workspace_state", set_module_workspace_state);
    module.attach("run_module_quick_action", run_quick_action);
}

namespace {

// The hub's folders, and the file manager they are opened with.
std::expected<void, std::string> start_modules(const shell::StartContext& start) {
    return start.manage(std::make_shared<ModuleManager>(start.data_folder, start.ports.launcher));
}

}  // namespace

constinit const shell::ModuleDescriptor modules_descriptor{"modules", start_modules, register_module_commands};

}  // namespace zelvo
