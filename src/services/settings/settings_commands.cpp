// get_module_settings and save_module_settings: any module's settings for the interface.
#include "services/settings/settings.hpp"

#include <nlohmann/json.hpp>

#include "core/json_write.hpp"
#include "core/result.hpp"
#include "hub/handler_kit.hpp"
#include "hub/module.hpp"

namespace zelvo {
namespace {

// These two modules change their settings through commands of their own, which check what
// the generic save cannot; the texts are fixed, not translated.
std::optional<std::string> refusal_for_reserved(std::string_view module_id) {
    if (module_id == "com.zelvo.updates")
        return "As definições de actualização só podem ser alteradas pelo comando dedicado.";
    if (module_id == "com.zelvo.camera-safe")
        return "As definições do modo seguro só podem ser alteradas pelo comando dedicado.";
    return std::nullopt;
}

}  // namespace

void register_settings_commands(shell::CommandRegistry& commands) {
    auto module = commands.module([] { return SettingsError{SettingsError::Code::StoreUnavailable, 0, 0, {}}.text(); });

    module.attach("get_module_settings", [](shell::Call& call) -> shell::Reply {
        const std::string module_id = TRY(call.arg<std::string>("moduleId"));
        if (auto refusal = refusal_for_reserved(module_id)) return std::unexpected(std::move(*refusal));
        const auto store = TRY(call.state<ModuleSettingsStore>("store"));
        return shell::reply(store->load(module_id));
    });

    module.attach("save_module_settings", [](shell::Call& call) -> shell::Reply {
        const std::string module_id = TRY(call.arg<std::string>("moduleId"));
        const auto expected_revision = TRY(call.arg<std::uint64_t>("expectedRevision"));
        json::Value settings = TRY(call.arg<json::Value>("settings"));
        if (auto refusal = refusal_for_reserved(module_id)) return std::unexpected(std::move(*refusal));
        const auto store = TRY(call.state<ModuleSettingsStore>("store"));
        return shell::reply(store->save(module_id, expected_revision, std::move(settings)));
    });
}

namespace {

std::expected<void, std::string> start_settings(const shell::StartContext& start) {
    return start.manage(std::make_shared<ModuleSettingsStore>(start.data_folder / "settings" / "modules"));
}

}  // namespace

constinit const shell::ModuleDescriptor settings_descriptor{
    .name = "settings",
    .start = start_settings,
    .attach_commands = register_settings_commands,
};

}  // namespace zelvo
