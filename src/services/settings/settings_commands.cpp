// get_module_settings and save_module_settings: any module's settings for the interface.
#include "services/settings/settings.hpp"
#include "services/settings/settings_contract.hpp"

#include <nlohmann/json.hpp>

#include "core/json_write.hpp"
#include "core/result.hpp"
#include "hub/handler_kit.hpp"
#include "hub/module.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::settings {
namespace {

// Settings that a module changes through commands of its own, which check what the generic
// save cannot, are refused here with the module's text, in the chosen language.
std::expected<void, std::string> check_not_own_commands_only(const ModuleSettingsStore& store,
                                                             std::string_view module_id) {
    if (auto refusal = store.own_commands_only(module_id))
        return std::unexpected(i18n::translate_source_text(*refusal));
    return {};
}

constexpr auto on_store = hub::bind<ModuleSettingsStore>({"store"});

}  // namespace

void attach_settings_commands(hub::CommandRegistry& commands) {
    auto module = commands.module([] { return SettingsError{SettingsError::Code::StoreUnavailable, 0, 0, {}}.text(); });

    on_store.attach<settings_contract, "get_module_settings">(
        module, [](hub::Call& call, ModuleSettingsStore& store) -> hub::Outcome<ModuleSettingsSnapshot> {
            const std::string module_id = TRY(call.arg<std::string>("moduleId"));
            TRY_VOID(check_not_own_commands_only(store, module_id));
            return hub::in_words(store.load(module_id));
        });

    on_store.attach<settings_contract, "save_module_settings">(
        module, [](hub::Call& call, ModuleSettingsStore& store) -> hub::Outcome<ModuleSettingsSnapshot> {
            const std::string module_id = TRY(call.arg<std::string>("moduleId"));
            const auto expected_revision = TRY(call.arg<std::uint64_t>("expectedRevision"));
            json::Value settings = TRY(call.arg<json::Value>("settings"));
            TRY_VOID(check_not_own_commands_only(store, module_id));
            return hub::in_words(store.save(module_id, expected_revision, std::move(settings)));
        });
}

namespace {

// The store of every module of the roster, which start-up registers before any module starts.
std::expected<void, std::string> start_settings(const hub::StartContext& start) {
    const auto roster = start.states.find<hub::ModuleRoster>();
    return start.manage(std::make_shared<ModuleSettingsStore>(
        start.data_folder / "settings" / "modules",
        settings_files(roster ? roster->in_startup_order : std::span<const hub::ModuleDescriptor* const>{})));
}

}  // namespace

constinit const hub::ModuleDescriptor settings_descriptor{
    .name = "settings",
    .start = start_settings,
    .attach_commands = attach_settings_commands,
};

}  // namespace zelvo::settings
