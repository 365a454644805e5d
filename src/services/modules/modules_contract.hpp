/*
 * Gives each command's arguments a struct with its JSON keys, and ties command names to argument
 * and answer types in one tuple. The handlers in modules_commands.cpp are attached by the names in
 * that tuple, yet they read their arguments by key from the call. A key renamed here must
 * therefore be renamed in its handler too.
 */
#pragma once
// The module manager's and the shell snapshot's commands: their arguments and answers, as
// the interface's contract is written from them (hub/command_contract.hpp).
#include <cstdint>
#include <string>
#include <tuple>

#include "core/json_table.hpp"
#include "hub/command_contract.hpp"
#include "hub/shell_entry.hpp"
#include "services/modules/shell_snapshot.hpp"

namespace zelvo::modules {

namespace contract {
// `data` or `logs`.
struct ManagedFolderArgs {
    std::string kind;
};
constexpr auto json_record(json::For<ManagedFolderArgs>) {
    return json::record("ManagedFolderArgs", json::field("kind", &ManagedFolderArgs::kind));
}

struct WorkspaceStateArgs {
    std::string module_id;
    bool active = false;
};
constexpr auto json_record(json::For<WorkspaceStateArgs>) {
    // The JSON keys are camel case while the members are not, so the handler asks for "moduleId".
    return json::record("WorkspaceStateArgs", json::field("moduleId", &WorkspaceStateArgs::module_id),
                        json::field("active", &WorkspaceStateArgs::active));
}

struct QuickActionArgs {
    std::string module_id;
    std::string action_id;
    // The revision the caller acts upon, passed on to the action as it came.
    std::uint64_t expected_revision = 0;
};
constexpr auto json_record(json::For<QuickActionArgs>) {
    using json::field;
    return json::record("QuickActionArgs", field("moduleId", &QuickActionArgs::module_id),
                        field("actionId", &QuickActionArgs::action_id),
                        field("expectedRevision", &QuickActionArgs::expected_revision));
}

// void marks a command without arguments. The snapshot's answer type brings its own JSON record
// from shell_snapshot.hpp.
inline constexpr auto modules_contract = std::tuple{
    hub::command<void, ShellSnapshot>("get_shell_snapshot"),
    hub::command<ManagedFolderArgs, ShellActionResult>("open_managed_folder"),
    hub::command<WorkspaceStateArgs, ShellActionResult>("set_module_workspace_state"),
    hub::command<QuickActionArgs, ShellActionResult>("run_module_quick_action"),
};
}  // namespace contract

using contract::modules_contract;

}  // namespace zelvo::modules
