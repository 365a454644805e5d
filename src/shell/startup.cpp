#include "shell/startup.hpp"

#include "core/result.hpp"
#include "platform/audio_devices.hpp"
#include "platform/environment.hpp"
#include "platform/known_folders.hpp"
#include "platform/process_launcher.hpp"
#include "platform/registry.hpp"
#include "services/i18n/i18n.hpp"
#include "services/modules/module_manager.hpp"
#include "shell/hub.hpp"
#include "shell/module_list.hpp"

namespace zelvo::shell {
namespace {

// The ports first, under their interface types, so handlers reach them as managed states.
void manage_ports(hub::StateRegistry& states, const platform::Ports& ports) {
    states.manage(ports.environment);
    states.manage(ports.known_folders);
    states.manage(ports.launcher);
    states.manage(ports.registry);
    states.manage(ports.audio_devices);
}

}  // namespace

std::expected<std::filesystem::path, std::string> resolve_data_folder(const platform::KnownFolders& folders) {
    auto folder = modules::resolve_managed_folder(folders, "data");
    if (folder) return std::move(*folder);
    const Message why = message(folder.error());
    return std::unexpected("The system did not provide a Zelvo data folder: " +
                           i18n::translate_with(why.key_or_text(), why.values()));
}

std::expected<void, std::string> build_managed_states(hub::StateRegistry& states, const HubConfig& config) {
    manage_ports(states, config.ports);
    states.manage(std::make_shared<hub::ModuleRoster>(hub::ModuleRoster{modules_in_startup_order()}));
    const hub::StartContext start{states, config.data_folder, config.arguments, config.ports};
    for (const hub::ModuleDescriptor* module : modules_in_startup_order())
        if (module->start != nullptr) TRY_VOID(module->start(start));
    return {};
}

}  // namespace zelvo::shell
