#include "shell/startup.hpp"

#include "shell/hub.hpp"
#include "apps/shared/handles.hpp"
#include "apps/shared/intent.hpp"
#include "apps/shared/transport/session_hub.hpp"
#include "module_manager.hpp"
#include "platform/linux/linux_process_launcher.hpp"
#include "settings_store.hpp"

namespace zelvo::shell {

std::expected<void, std::string> build_managed_states(StateRegistry& states, const HubConfig& config) {
    // Each service adds its construction here at its place in the start-up order.
    (void)states;
    (void)config;
    // The apps' file handles: after the apps' work port, before the intent bus.
    states.manage(std::make_shared<apps::HandleStore>());
    // The intent bus between apps: right after the handle store.
    states.manage(std::make_shared<apps::IntentBus>());
    // The session hub for paired devices: right after the intent bus.
    states.manage(std::make_shared<transport::SessionHub>());
    // The module manager: the hub's folders, and the file manager it opens them with.
    states.manage(std::make_shared<ModuleManager>(config.data_folder,
                                                  std::make_shared<platform::LinuxProcessLauncher>()));
    // Last: the module settings store.
    states.manage(std::make_shared<ModuleSettingsStore>(config.data_folder / "settings" / "modules"));
    return {};
}

}  // namespace zelvo::shell
