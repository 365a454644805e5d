#pragma once
// The settings commands' arguments and answers, as the interface's contract is written from
// them (hub/command_contract.hpp).
#include <cstdint>
#include <string>
#include <tuple>

#include "core/json.hpp"
#include "core/json_table.hpp"
#include "hub/command_contract.hpp"
#include "services/settings/settings.hpp"

namespace zelvo::settings {

namespace contract {
struct ModuleSettingsArgs {
    std::string module_id;
};
constexpr auto json_record(json::For<ModuleSettingsArgs>) {
    return json::record("ModuleSettingsArgs", json::field("moduleId", &ModuleSettingsArgs::module_id));
}

// The whole tree replaces the stored one when the revision is still the stored one.
struct SaveModuleSettingsArgs {
    std::string module_id;
    std::uint64_t expected_revision = 0;
    json::Value settings;
};
constexpr auto json_record(json::For<SaveModuleSettingsArgs>) {
    using json::field;
    using A = SaveModuleSettingsArgs;
    return json::record("SaveModuleSettingsArgs", field("moduleId", &A::module_id),
                        field("expectedRevision", &A::expected_revision), field("settings", &A::settings));
}

inline constexpr auto settings_contract = std::tuple{
    hub::command<ModuleSettingsArgs, ModuleSettingsSnapshot>("get_module_settings"),
    hub::command<SaveModuleSettingsArgs, ModuleSettingsSnapshot>("save_module_settings"),
};
}  // namespace contract

using contract::settings_contract;

}  // namespace zelvo::settings
