#pragma once
// The module manager: runs a quick action by handing it to the module whose descriptor
// runs it (hub/module.hpp), opens one of the hub's own folders in the file manager, records which modules'
// workspaces the interface has open, and resolves the hub's data and log folders.
//
// Nothing here starts or stops a module. Every answer the user can act on is a
// ShellActionResult with ok false; a command error is kept for a catalogue that does not
// load, an unknown module where a module must be named, and the failures a module's own
// quick action reports as such.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "core/message.hpp"
#include "core/poisonable.hpp"
#include "hub/shell_entry.hpp"
#include "services/modules/module_catalogue.hpp"

namespace zelvo::hub {
struct ModuleDescriptor;
struct QuickActions;
class AppHandle;
class CommandRegistry;
}  // namespace zelvo::hub

namespace zelvo::platform {
class KnownFolders;
class ProcessLauncher;
}  // namespace zelvo::platform

namespace zelvo::modules {

enum class FolderError { NoAppDataFolder, UnknownKind };
[[nodiscard]] Message message(FolderError error);

// The hub's folder of `kind`: "data" is the data folder itself, "logs" its logs folder;
// kinds compare exactly. `data_folder` is nothing when the system gave no app-data folder.
// Creates nothing.
[[nodiscard]] std::expected<std::filesystem::path, FolderError> resolve_managed_folder(
    const std::optional<std::filesystem::path>& data_folder, std::string_view kind);
// The same from the user's known folders: the data folder is "Zelvo" in local app data.
[[nodiscard]] std::expected<std::filesystem::path, FolderError> resolve_managed_folder(
    const platform::KnownFolders& folders, std::string_view kind);

// Managed state.
class ModuleManager {
public:
    // `data_folder`: the hub's data folder as start-up resolved it. `launcher` starts the
    // file manager; it may be null only for a manager that never opens a folder.
    ModuleManager(std::optional<std::filesystem::path> data_folder,
                  std::shared_ptr<platform::ProcessLauncher> launcher);

    [[nodiscard]] std::expected<std::filesystem::path, FolderError> resolve_managed_folder(std::string_view kind) const;

    // Creates the folder of `kind` with its missing parents and opens it in the file
    // manager ("xdg-open" with the folder as its one argument), without waiting for it.
    [[nodiscard]] hub::ShellActionResult open_managed_folder(std::string_view kind);

    // Records that the interface opened (`active`) or closed the module's workspace.
    // Only modules with a workspace that are not blocked are recorded; a module coming
    // soon cannot be opened, though it can always be closed.
    [[nodiscard]] hub::ShellActionResult set_workspace_state(const Catalogue& catalogue, std::string_view module_id,
                                                             bool active);

    void poison_workspaces_for_test() { workspaces_.poison_for_test(); }

private:
    std::optional<std::filesystem::path> data_folder_;
    std::shared_ptr<platform::ProcessLauncher> launcher_;
    Poisonable<std::set<std::string, std::less<>>> workspaces_;
};

using ModuleList = std::span<const hub::ModuleDescriptor* const>;

// The quick actions that take `action_id` under `module_id` (exact comparisons): those of the
// module that names the action, else those of the module that takes every action of that
// id; null when no module of `modules` runs it.
[[nodiscard]] const hub::QuickActions* quick_actions_for(ModuleList modules, std::string_view module_id,
                                                         std::string_view action_id);

// The refusal for a shortcut no module runs here (always ok false). A shortcut a module of
// `modules` lists as not wired yet is told apart from an unknown one.
[[nodiscard]] hub::ShellActionResult describe_unavailable_shortcut(const Catalogue& catalogue, ModuleList modules,
                                                                   std::string_view module_id,
                                                                   std::string_view action_id,
                                                                   std::uint64_t expected_revision);

struct QuickActionRequest {
    std::string module_id;
    std::string action_id;
    std::uint64_t expected_revision = 0;
};

// Runs a quick action: finds the module of `app`'s roster that runs it, checks the catalogue
// where that module asks for it, and hands it over with the expected revision unchanged
// (each module compares it with its own). An action no module runs, or whose module's state
// was not built in this run, is answered as an unavailable shortcut. Fails with a command
// error text.
[[nodiscard]] std::expected<hub::ShellActionResult, std::string> run_module_quick_action(
    const hub::AppHandle& app, const Catalogue& catalogue, const QuickActionRequest& request);

// Attaches get_shell_snapshot, open_managed_folder, set_module_workspace_state and
// run_module_quick_action. They take the managed ModuleManager.
void attach_module_commands(hub::CommandRegistry& commands);

// The module's registration with the hub (hub/module.hpp).
extern const hub::ModuleDescriptor modules_descriptor;

}  // namespace zelvo::modules
