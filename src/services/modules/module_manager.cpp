#include "services/modules/module_manager.hpp"

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

#include "core/text.hpp"
#include "hub/app_handle.hpp"
#include "hub/module.hpp"
#include "platform/known_folders.hpp"
#include "platform/process_launcher.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::modules {
namespace {

// The file manager that opens a folder on this platform; it gets the folder as its one
// argument, never a command line.
constexpr std::string_view file_manager = "xdg-open";

// The refusals' keys in the message catalogue.
constexpr std::string_view unknown_module_key = "backend.text.moduleManager.moduloZelvoDesconhecido";
constexpr std::string_view engine_not_integrated_key = "backend.text.moduleManager.oMotorDestaFerramenta";
constexpr std::string_view unknown_shortcut_key = "backend.text.moduleManager.atalhoZelvoDesconhecidoPara";
constexpr std::string_view supervisor_silent_key = "backend.text.moduleManager.oSupervisorDeModulos";

ShellActionResult refused(std::string text) { return {false, std::move(text)}; }
ShellActionResult refused_with(std::string_view key) { return refused(render(Message::key(std::string(key)))); }

std::string display_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

bool names(std::span<const std::string_view> actions, std::string_view action_id) {
    return std::ranges::find(actions, action_id) != actions.end();
}

bool known_but_not_wired(ModuleList modules, std::string_view module_id, std::string_view action_id) {
    return std::ranges::any_of(modules, [&](const hub::ModuleDescriptor* module) {
        return module->quick_actions.module == module_id && names(module->quick_actions.not_wired, action_id);
    });
}

}  // namespace

Message message(FolderError error) {
    switch (error) {
        case FolderError::NoAppDataFolder: return Message::key("backend.moduleManager.windowsDidNotProvide");
        case FolderError::UnknownKind: return Message::key("backend.moduleManager.unknownZelvoFolder");
    }
    return Message::key("backend.moduleManager.unknownZelvoFolder");
}

std::expected<std::filesystem::path, FolderError> resolve_managed_folder(
    const std::optional<std::filesystem::path>& data_folder, std::string_view kind) {
    if (!data_folder) return std::unexpected(FolderError::NoAppDataFolder);
    if (kind == "data") return *data_folder;
    if (kind == "logs") return *data_folder / "logs";
    return std::unexpected(FolderError::UnknownKind);
}

std::expected<std::filesystem::path, FolderError> resolve_managed_folder(const platform::KnownFolders& folders,
                                                                         std::string_view kind) {
    auto data_folder = platform::hub_data_folder(folders);
    return resolve_managed_folder(data_folder ? std::optional(std::move(*data_folder)) : std::nullopt, kind);
}

ModuleManager::ModuleManager(std::optional<std::filesystem::path> data_folder,
                             std::shared_ptr<platform::ProcessLauncher> launcher)
    : data_folder_(std::move(data_folder)), launcher_(std::move(launcher)) {}

std::expected<std::filesystem::path, FolderError> ModuleManager::resolve_managed_folder(std::string_view kind) const {
    return modules::resolve_managed_folder(data_folder_, kind);
}

ShellActionResult ModuleManager::open_managed_folder(std::string_view kind) {
    auto folder = resolve_managed_folder(kind);
    if (!folder) return refused(render(message(folder.error())));
    std::error_code error;
    std::filesystem::create_directories(*folder, error);
    // A relative folder is made absolute, so the file manager can never take it for an option.
    if (!error) *folder = std::filesystem::absolute(*folder, error);
    if (error)
        return refused(
            render(Message::key("backend.moduleManager.couldNotPrepareFolder", {{"error", error.message()}})));
    if (auto started = launcher_->start_detached({std::string(file_manager), folder->string()}); !started)
        return refused(render(Message::key("backend.moduleManager.couldNotOpenFolder",
                                           {{"error", std::string(platform::describe(started.error()))}})));
    return {true, render(Message::key("backend.moduleManager.openFolder", {{"path", display_text(*folder)}}))};
}

ShellActionResult ModuleManager::set_workspace_state(const Catalogue& catalogue, std::string_view module_id,
                                                     bool active) {
    const ModuleDefinition* module = catalogue.find(module_id);
    if (module == nullptr) return refused_with(unknown_module_key);
    if (active && module->release_status == ReleaseStatus::Soon)
        return refused(render(Message::key("backend.moduleManager.comingSoon")));
    if (!module->workspace_available || module->integration_status == IntegrationStatus::Blocked)
        return refused(render(Message::key("backend.moduleManager.thisModuleSWorkspace")));
    auto workspaces = workspaces_.lock();
    if (!workspaces) return refused_with(supervisor_silent_key);
    if (active) {
        (*workspaces)->insert(module->id);
        return {true, render(Message::key("backend.moduleManager.interfaceWasLoadedEngine",
                                          {{"name", i18n::translate_name(module->name)}}))};
    }
    (*workspaces)->erase(module->id);
    return {true, render(Message::key("backend.moduleManager.interfaceWasReleasedEngine",
                                      {{"name", i18n::translate_name(module->name)}}))};
}

const hub::QuickActions* quick_actions_for(ModuleList modules, std::string_view module_id, std::string_view action_id) {
    const hub::QuickActions* every_action = nullptr;
    for (const hub::ModuleDescriptor* module : modules) {
        const hub::QuickActions& actions = module->quick_actions;
        if (actions.run == nullptr || actions.module != module_id) continue;
        if (names(actions.actions, action_id)) return &actions;
        if (actions.actions.empty() && every_action == nullptr) every_action = &actions;
    }
    return every_action;
}

ShellActionResult describe_unavailable_shortcut(const Catalogue& catalogue, ModuleList modules,
                                                std::string_view module_id, std::string_view action_id,
                                                std::uint64_t expected_revision) {
    const ModuleDefinition* module = catalogue.find(module_id);
    if (module == nullptr) return refused_with(unknown_module_key);
    if (!module->engine_integrated) return refused_with(engine_not_integrated_key);
    if (known_but_not_wired(modules, module_id, action_id))
        return refused(render(Message::key("backend.moduleManager.thisShortcutSAdapter",
                                           {{"expectedRevision", std::to_string(expected_revision)}})));
    return refused_with(unknown_shortcut_key);
}

std::expected<ShellActionResult, std::string> run_module_quick_action(const hub::AppHandle& app,
                                                                      const Catalogue& catalogue,
                                                                      const QuickActionRequest& request) {
    const auto roster = app.states().find<hub::ModuleRoster>();
    const ModuleList modules = roster ? roster->in_startup_order : ModuleList{};
    const hub::QuickActions* actions = quick_actions_for(modules, request.module_id, request.action_id);
    if (actions != nullptr && actions->check_catalogue) {
        const ModuleDefinition* module = catalogue.find(request.module_id);
        if (module == nullptr) return std::unexpected(render(Message::key("backend.main.unknownZelvoModule")));
        if (!module->engine_integrated) return refused(render(Message::key("backend.main.engineForThisTool")));
    }
    if (actions != nullptr)
        if (auto answer = actions->run(app, request.action_id, request.expected_revision)) return std::move(*answer);
    return describe_unavailable_shortcut(catalogue, modules, request.module_id, request.action_id,
                                         request.expected_revision);
}

}  // namespace zelvo::modules
