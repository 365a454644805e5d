// get_module_settings and save_module_settings: any module's settings for the interface.
#include "services/settings/settings.hpp"

#include <nlohmann/json.hpp>

#include "hub/dispatcher.hpp"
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

shell::Reply answer(std::expected<ModuleSettingsSnapshot, SettingsError> snapshot) {
    if (!snapshot) return std::unexpected(snapshot.error().text());
    return snapshot->to_json();
}

}  // namespace

void register_settings_commands(shell::CommandRegistry& commands) {
    auto module = commands.module([] { return SettingsError{SettingsError::Code::StoreUnavailable, 0, 0, {}}.text(); });

    module.attach("get_module_settings", [](shell::Call& call) -> shell::Reply {
        auto module_id = call.arg<std::string>("moduleId");
        if (!module_id) return std::unexpected(module_id.error());
        if (auto refusal = refusal_for_reserved(*module_id)) return std::unexpected(std::move(*refusal));
        auto store = call.state<ModuleSettingsStore>("store");
        if (!store) return std::unexpected(store.error());
        return answer((*store)->load(*module_id));
    });

    module.attach("save_module_settings", [](shell::Call& call) -> shell::Reply {
        auto module_id = call.arg<std::string>("moduleId");
        if (!module_id) return std::unexpected(module_id.error());
        auto expected_revision = call.arg<std::uint64_t>("expectedRevision");
        if (!expected_revision) return std::unexpected(expected_revision.error());
        auto settings = call.arg<json::Value>("settings");
        if (!settings) return std::unexpected(settings.error());
        if (auto refusal = refusal_for_reserved(*module_id)) return std::unexpected(std::move(*refusal));
        auto store = call.state<ModuleSettingsStore>("store");
        if (!store) return std::unexpected(store.error());
        return answer((*store)->save(*module_id, *expected_revision, std::move(*settings)));
    });
}

namespace {

std::expected<void, std::string> start_settings(const shell::StartContext& start) {
    return start.manage(std::make_shared<ModuleSettingsStore>(start.data_folder / "settings" / "modules"));
}

}  // namespace

constinit const shell::ModuleDescriptor settings_descriptor{"settings", start_settings, register_settings_commands};

}  // namespace zelvo
