#include "shell/startup.hpp"

#include "shell/hub.hpp"
#include "active_work.hpp"
#include "app_work.hpp"
#include "apps/shared/handles.hpp"
#include "apps/shared/intent.hpp"
#include "apps/shared/plans.hpp"
#include "apps/shared/transport/session_hub.hpp"
#include "backend_i18n.hpp"
#include "device_leases.hpp"
#include "module_manager.hpp"
#include "platform/linux/linux_environment.hpp"
#include "platform/linux/linux_process_launcher.hpp"
#include "settings_store.hpp"
#include "shell/shortcut_dispatch.hpp"
#include "tab_self_test.hpp"

namespace zelvo::shell {

std::expected<std::filesystem::path, std::string> resolve_data_folder(const platform::KnownFolders& folders) {
    auto folder = resolve_managed_folder(folders, "data");
    if (folder) return std::move(*folder);
    const Message why = message(folder.error());
    return std::unexpected("Windows did not provide a Zelvo data folder: " +
                           translate_with(why.key_or_text(), why.values()));
}

// The hub's start-up order. Later states receive shared handles of earlier ones, so those
// come first; a step marked "check" stops start-up with its report when it fails. Every
// state is registered as it is built, all before the event loop starts; the set-up step
// adds the states that need the running application (setup_step.cpp). A module that has
// not landed yet keeps its place here as a comment.
std::expected<void, std::string> build_managed_states(StateRegistry& states, const HubConfig& config) {
    const std::filesystem::path& data = config.data_folder;
    // 1. The data folder (check): resolved before the hub is built (resolve_data_folder).
    //    Nothing here creates it; each state decides when its own folder is made.
    const auto settings_folder = data / "settings" / "modules";
    // 2. The active-work ledger: revision 0, no entries.
    const auto ledger = ActiveWorkLedger::create();
    states.manage(ledger);
    // 3. The device-lease coordinator: revision 0, no grants.
    const auto leases = DeviceLeaseCoordinator::create();
    states.manage(leases);
    // 4. The feature-pack manager on the data folder (check).
    // 5. The update state reader. 6. The update controller.
    // 7. The standalone game library. 8. The game install controller.
    // 9. The editor folder (check) and the editor file authority with version "0.4.0".
    // 10. The duplicates scanner on the coordinator and the ledger.
    // 11. The inert voice physical session on the ledger and the coordinator (check).
    // 12. The system-audio engine.
    // 13. The audio routing authority (check).
    // 14. The audio reconciliation runtime with
    //     <data>/audio-routing/zelvo-audio-application-rules.json.
    // 15. The media preview engine in <data>/previews/media.
    // 16. The tab self-test, with the coordinator's and the ledger's revisions as they stand
    //     now (0 for a snapshot that fails); registered whether it is active or not.
    {
        const auto lease_snapshot = leases->snapshot();
        const auto work_snapshot = ledger->snapshot();
        states.manage(TabSelfTest::from_launch(config.arguments, platform::LinuxEnvironment{},
                                               lease_snapshot ? lease_snapshot->revision : 0,
                                               work_snapshot ? work_snapshot->revision : 0));
    }
    // 17. The apps' work port on the ledger: every app state below shares this one.
    const auto work_port = LedgerWorkPort::create(ledger);
    states.manage<AppWorkPort>(work_port);
    // 18. The apps' file handles: after the apps' work port, before the intent bus.
    states.manage(std::make_shared<apps::HandleStore>());
    // 19. The intent bus between apps: right after the handle store.
    states.manage(std::make_shared<apps::IntentBus>());
    // 20. The session hub for paired devices: right after the intent bus.
    states.manage(std::make_shared<transport::SessionHub>());
    // 21. The files app state. 22. The media app state.
    // 23. The shortcut dispatch slot, empty; the desktop's hotkey adapter gets
    //     make_shortcut_callback(slot) here when it lands, then the desktop and display adapters.
    states.manage(std::make_shared<ShortcutDispatchSlot>());
    // 24. The desktop state. 25. The link state (with the session hub). 26. The clipboard
    //     state. 27. The focus state. 28. The backup state.
    // 29. The house, agenda (with the session hub), companions (<data>/companions) and
    //     external-context states.
    // The module manager: the hub's folders, and the file manager it opens them with.
    states.manage(std::make_shared<ModuleManager>(config.data_folder,
                                                  std::make_shared<platform::LinuxProcessLauncher>()));
    // 30. The module settings store in <data>/settings/modules.
    states.manage(std::make_shared<ModuleSettingsStore>(settings_folder));
    // Last, as the assembly registers it: the shared plan store, empty.
    states.manage(std::make_shared<apps::PlanStore>());
    return {};
}

}  // namespace zelvo::shell
