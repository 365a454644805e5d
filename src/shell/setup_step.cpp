#include "shell/setup_step.hpp"

#include "services/lifecycle/lifecycle.hpp"
#include "core/result.hpp"
#include "hub/host.hpp"
#include "modules/camera/camera_setup.hpp"
#include "shell/shortcut_dispatch.hpp"

namespace zelvo::shell {

std::expected<void, std::string> run_setup_step(const AppHandle& app) {
    Host* host = app.host();
    if (host == nullptr) return std::unexpected(std::string("the set-up step runs only in a hub on a host"));
    // 1. The hidden background tray icon. Without it start-up is aborted, before any worker
    //    of this step has started.
    TRY_VOID(create_background_tray_icon(*host));
    // 2. The application handle for the global shortcuts: from here on they reach the desktop.
    if (const auto slot = app.states().find<ShortcutDispatchSlot>()) store_setup_app_handle(*slot, app);
    // 3. The backup scheduler, attached to the registered BackupState with a copy of the
    //    handle (lands with the backups).
    // 4. Camera safe mode, registered as CameraSafeMode, and 5. the camera runtime, registered
    //    as ZelvoCamRuntime with that safe mode; neither starts a process.
    TRY_VOID(camera::set_up_camera(app));
    // 6. The update start-up thread, and 7. the update check thread (land with the updates).
    // 8.-12. The browser runtime over the window "main" (an unsupported surface without it),
    //    its download folder and restored session, the self-check thread when
    //    ZELVO_BROWSER_SMOKE is exactly "1"; registered as BrowserRuntime (lands with the browser).
    // 13. The companion overlay runtime, registered as CompanionOverlayRuntime (lands with
    //    the companions).
    return {};
}

}  // namespace zelvo::shell
